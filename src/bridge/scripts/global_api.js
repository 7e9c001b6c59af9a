// The global script API: `__SHELL__`, one frozen object per namespace, whose
// functions turn method calls into bridge commands named
// "plugin:<plug-in>|<operation in snake case>" with camel-case argument keys.
//
// This file is a function expression; the bundle calls it with the page's
// Channel class (scripts/channel.js), so there is one Channel in the page.
//
// Every command goes through `bridge.invoke`, a member of this closure that
// the `mocks` namespace may swap for a page function and restore; the
// internals object itself is read-only and is never touched.
(function (Channel) {
  'use strict';
  const internals = window.__SHELL_INTERNALS__;
  const TO_IPC = '__SHELL_TO_IPC_KEY__';

  const real = Object.freeze({
    invoke: internals.invoke,
    convertFileSrc: internals.convertFileSrc,
    metadata: internals.metadata,
  });
  const bridge = { invoke: real.invoke, convertFileSrc: real.convertFileSrc, metadata: real.metadata, windows: null };

  function invoke(cmd, args = {}, options) {
    return bridge.invoke(cmd, args, options);
  }
  function plugin(name) {
    return (operation, args) => invoke('plugin:' + name + '|' + operation, args);
  }

  // ---- core ----------------------------------------------------------------

  class Resource {
    #rid;
    constructor(rid) {
      this.#rid = rid;
    }
    get rid() {
      return this.#rid;
    }
    close() {
      return invoke('plugin:resources|close', { rid: this.#rid });
    }
  }

  class PluginListener {
    constructor(pluginName, event, channelId) {
      this.plugin = pluginName;
      this.event = event;
      this.channelId = channelId;
    }
    unregister() {
      return invoke('plugin:' + this.plugin + '|remove_listener', { event: this.event, channelId: this.channelId });
    }
  }

  // Plug-ins written before command names were snake case know only the
  // camel-case name: one retry with it, and its failure is the answer.
  async function addPluginListener(pluginName, event, handler) {
    const channel = new Channel(handler);
    const args = { event: event, handler: channel };
    try {
      await invoke('plugin:' + pluginName + '|register_listener', args);
    } catch (_) {
      await invoke('plugin:' + pluginName + '|registerListener', args);
    }
    return new PluginListener(pluginName, event, channel.id);
  }

  const core = Object.freeze({
    invoke: invoke,
    transformCallback: (callback, once = false) => internals.transformCallback(callback, once),
    convertFileSrc: (filePath, protocol = 'asset') => bridge.convertFileSrc(filePath, protocol),
    isShell: () => window.isShell === true,
    Channel: Channel,
    PluginListener: PluginListener,
    addPluginListener: addPluginListener,
    Resource: Resource,
    checkPermissions: (pluginName) => invoke('plugin:' + pluginName + '|check_permissions'),
    requestPermissions: (pluginName) => invoke('plugin:' + pluginName + '|request_permissions'),
    SERIALIZE_TO_IPC_FN: TO_IPC,
  });

  // ---- dpi -----------------------------------------------------------------
  // Sizes and positions go to the native side as their plain fields; the
  // wrappers Size and Position say which kind they hold.

  class LogicalSize {
    constructor(width, height) {
      this.type = 'Logical';
      this.width = width;
      this.height = height;
    }
    toPhysical(scaleFactor) {
      return new PhysicalSize(this.width * scaleFactor, this.height * scaleFactor);
    }
    toLogical() {
      return this;
    }
    [TO_IPC]() {
      return { width: this.width, height: this.height };
    }
    toJSON() {
      return this[TO_IPC]();
    }
  }

  class PhysicalSize {
    constructor(width, height) {
      this.type = 'Physical';
      this.width = width;
      this.height = height;
    }
    toLogical(scaleFactor) {
      return new LogicalSize(this.width / scaleFactor, this.height / scaleFactor);
    }
    toPhysical() {
      return this;
    }
    [TO_IPC]() {
      return { width: this.width, height: this.height };
    }
    toJSON() {
      return this[TO_IPC]();
    }
  }

  class LogicalPosition {
    constructor(x, y) {
      this.type = 'Logical';
      this.x = x;
      this.y = y;
    }
    toPhysical(scaleFactor) {
      return new PhysicalPosition(this.x * scaleFactor, this.y * scaleFactor);
    }
    toLogical() {
      return this;
    }
    [TO_IPC]() {
      return { x: this.x, y: this.y };
    }
    toJSON() {
      return this[TO_IPC]();
    }
  }

  class PhysicalPosition {
    constructor(x, y) {
      this.type = 'Physical';
      this.x = x;
      this.y = y;
    }
    toLogical(scaleFactor) {
      return new LogicalPosition(this.x / scaleFactor, this.y / scaleFactor);
    }
    toPhysical() {
      return this;
    }
    [TO_IPC]() {
      return { x: this.x, y: this.y };
    }
    toJSON() {
      return this[TO_IPC]();
    }
  }

  class Size {
    constructor(size) {
      this.size = size;
    }
    toLogical(scaleFactor) {
      return this.size.toLogical(scaleFactor);
    }
    toPhysical(scaleFactor) {
      return this.size.toPhysical(scaleFactor);
    }
    [TO_IPC]() {
      return { [this.size.type]: this.size[TO_IPC]() };
    }
    toJSON() {
      return this[TO_IPC]();
    }
  }

  class Position {
    constructor(position) {
      this.position = position;
    }
    toLogical(scaleFactor) {
      return this.position.toLogical(scaleFactor);
    }
    toPhysical(scaleFactor) {
      return this.position.toPhysical(scaleFactor);
    }
    [TO_IPC]() {
      return { [this.position.type]: this.position[TO_IPC]() };
    }
    toJSON() {
      return this[TO_IPC]();
    }
  }

  const dpi = Object.freeze({
    LogicalSize: LogicalSize,
    PhysicalSize: PhysicalSize,
    LogicalPosition: LogicalPosition,
    PhysicalPosition: PhysicalPosition,
    Size: Size,
    Position: Position,
  });

  // ---- event ---------------------------------------------------------------

  const ShellEvent = Object.freeze({
    WINDOW_RESIZED: 'shell://resize',
    WINDOW_MOVED: 'shell://move',
    WINDOW_CLOSE_REQUESTED: 'shell://close-requested',
    WINDOW_DESTROYED: 'shell://destroyed',
    WINDOW_FOCUS: 'shell://focus',
    WINDOW_BLUR: 'shell://blur',
    WINDOW_SCALE_FACTOR_CHANGED: 'shell://scale-change',
    WINDOW_THEME_CHANGED: 'shell://theme-changed',
    WINDOW_CREATED: 'shell://window-created',
    WINDOW_SUSPENDED: 'shell://suspended',
    WINDOW_RESUMED: 'shell://resumed',
    WEBVIEW_CREATED: 'shell://webview-created',
    DRAG_ENTER: 'shell://drag-enter',
    DRAG_OVER: 'shell://drag-over',
    DRAG_DROP: 'shell://drag-drop',
    DRAG_LEAVE: 'shell://drag-leave',
  });

  function eventTarget(target) {
    if (target === undefined || target === null) return { kind: 'Any' };
    if (typeof target === 'string') return { kind: 'AnyLabel', label: target };
    return target;
  }

  async function unlisten(event, eventId) {
    window.__SHELL_EVENT_PLUGIN_INTERNALS__.unregisterListener(event, eventId);
    await invoke('plugin:event|unlisten', { event: event, eventId: eventId });
  }

  async function listen(event, handler, options = {}) {
    const handlerId = internals.transformCallback(handler);
    let eventId;
    try {
      eventId = await invoke('plugin:event|listen', {
        event: event,
        target: eventTarget(options && options.target),
        handler: handlerId,
      });
    } catch (error) {
      // Refused: nothing will ever call the handler.
      internals.unregisterCallback(handlerId);
      throw error;
    }
    return () => unlisten(event, eventId);
  }

  function once(event, handler, options = {}) {
    return listen(event, (eventData) => {
      unlisten(event, eventData.id).catch(() => {});
      return handler(eventData);
    }, options);
  }

  async function emit(event, payload) {
    await invoke('plugin:event|emit', { event: event, payload: payload });
  }

  async function emitTo(target, event, payload) {
    await invoke('plugin:event|emit_to', { target: eventTarget(target), event: event, payload: payload });
  }

  const eventNamespace = Object.freeze({
    listen: listen,
    once: once,
    emit: emit,
    emitTo: emitTo,
    ShellEvent: ShellEvent,
  });

  // ---- window --------------------------------------------------------------
  // A Window holds only its label and asks the native side for the rest.

  const windowCommand = plugin('window');
  const physicalSize = (s) => new PhysicalSize(s.width, s.height);
  const physicalPosition = (p) => new PhysicalPosition(p.x, p.y);

  class CloseRequestedEvent {
    #prevented = false;
    constructor(eventData) {
      this.event = eventData.event;
      this.id = eventData.id;
    }
    preventDefault() {
      this.#prevented = true;
    }
    isPreventDefault() {
      return this.#prevented;
    }
  }

  class Window {
    constructor(label) {
      this.label = label;
    }
    #send(operation, args = {}) {
      return windowCommand(operation, Object.assign({ label: this.label }, args));
    }
    // The six commands of the page's own title bar.
    close() {
      return this.#send('close');
    }
    hide() {
      return this.#send('hide');
    }
    isMaximized() {
      return this.#send('is_maximized');
    }
    minimize() {
      return this.#send('minimize');
    }
    startDragging() {
      return this.#send('start_dragging');
    }
    toggleMaximize() {
      return this.#send('toggle_maximize');
    }
    // The rest of the window's commands.
    show() {
      return this.#send('show');
    }
    maximize() {
      return this.#send('maximize');
    }
    unmaximize() {
      return this.#send('unmaximize');
    }
    unminimize() {
      return this.#send('unminimize');
    }
    isMinimized() {
      return this.#send('is_minimized');
    }
    isVisible() {
      return this.#send('is_visible');
    }
    isFocused() {
      return this.#send('is_focused');
    }
    isFullscreen() {
      return this.#send('is_fullscreen');
    }
    setFocus() {
      return this.#send('set_focus');
    }
    setFullscreen(fullscreen) {
      return this.#send('set_fullscreen', { value: fullscreen });
    }
    setDecorations(decorations) {
      return this.#send('set_decorations', { value: decorations });
    }
    setTitle(title) {
      return this.#send('set_title', { value: title });
    }
    title() {
      return this.#send('title');
    }
    center() {
      return this.#send('center');
    }
    setSize(size) {
      return this.#send('set_size', { value: size instanceof Size ? size : new Size(size) });
    }
    setPosition(position) {
      return this.#send('set_position', { value: position instanceof Position ? position : new Position(position) });
    }
    scaleFactor() {
      return this.#send('scale_factor');
    }
    async innerSize() {
      return physicalSize(await this.#send('inner_size'));
    }
    async outerSize() {
      return physicalSize(await this.#send('outer_size'));
    }
    async innerPosition() {
      return physicalPosition(await this.#send('inner_position'));
    }
    async outerPosition() {
      return physicalPosition(await this.#send('outer_position'));
    }
    // Events of this window.
    listen(event, handler) {
      return listen(event, handler, { target: { kind: 'Window', label: this.label } });
    }
    once(event, handler) {
      return once(event, handler, { target: { kind: 'Window', label: this.label } });
    }
    emit(event, payload) {
      return emit(event, payload);
    }
    emitTo(target, event, payload) {
      return emitTo(target, event, payload);
    }
    onResized(handler) {
      return this.listen(ShellEvent.WINDOW_RESIZED, (e) => handler(Object.assign({}, e, { payload: physicalSize(e.payload) })));
    }
    onMoved(handler) {
      return this.listen(ShellEvent.WINDOW_MOVED, (e) => handler(Object.assign({}, e, { payload: physicalPosition(e.payload) })));
    }
    // The handler decides: unless it calls preventDefault(), the window is
    // closed. That close is the page's answer to the close it was handed,
    // and ends the window.
    onCloseRequested(handler) {
      return this.listen(ShellEvent.WINDOW_CLOSE_REQUESTED, async (e) => {
        const request = new CloseRequestedEvent(e);
        await handler(request);
        if (!request.isPreventDefault()) await this.close();
      });
    }
  }

  function getCurrentWindow() {
    return new Window(bridge.metadata.currentWindow.label);
  }

  async function getAllWindows() {
    const labels = bridge.windows ? bridge.windows : await windowCommand('get_all_windows');
    return labels.map((label) => new Window(label));
  }

  const monitor = (m) => m && Object.assign({}, m, {
    size: physicalSize(m.size),
    position: physicalPosition(m.position),
  });

  const windowNamespace = Object.freeze({
    Window: Window,
    CloseRequestedEvent: CloseRequestedEvent,
    getCurrentWindow: getCurrentWindow,
    getAllWindows: getAllWindows,
    currentMonitor: async () => monitor(await windowCommand('current_monitor', { label: getCurrentWindow().label })),
    primaryMonitor: async () => monitor(await windowCommand('primary_monitor')),
    monitorFromPoint: async (x, y) => monitor(await windowCommand('monitor_from_point', { x: x, y: y })),
    availableMonitors: async () => (await windowCommand('available_monitors')).map(monitor),
    cursorPosition: async () => physicalPosition(await windowCommand('cursor_position')),
    LogicalSize: LogicalSize,
    PhysicalSize: PhysicalSize,
    LogicalPosition: LogicalPosition,
    PhysicalPosition: PhysicalPosition,
  });

  // ---- webview and webviewWindow -------------------------------------------

  const webviewCommand = plugin('webview');

  class Webview {
    constructor(label) {
      this.label = label;
    }
    #send(operation, args = {}) {
      return webviewCommand(operation, Object.assign({ label: this.label }, args));
    }
    close() {
      return this.#send('webview_close');
    }
    show() {
      return this.#send('webview_show');
    }
    hide() {
      return this.#send('webview_hide');
    }
    setFocus() {
      return this.#send('set_webview_focus');
    }
    setZoom(scaleFactor) {
      return this.#send('set_webview_zoom', { value: scaleFactor });
    }
    async position() {
      return physicalPosition(await this.#send('webview_position'));
    }
    async size() {
      return physicalSize(await this.#send('webview_size'));
    }
    listen(event, handler) {
      return listen(event, handler, { target: { kind: 'Webview', label: this.label } });
    }
    once(event, handler) {
      return once(event, handler, { target: { kind: 'Webview', label: this.label } });
    }
  }

  function getCurrentWebview() {
    return new Webview(bridge.metadata.currentWebview.label);
  }

  async function getAllWebviews() {
    const labels = bridge.windows ? bridge.windows : await webviewCommand('get_all_webviews');
    return labels.map((label) => new Webview(label));
  }

  // A window and the one web view it hosts, under one label: the window's
  // commands, plus the web view's zoom.
  class WebviewWindow extends Window {
    setZoom(scaleFactor) {
      return webviewCommand('set_webview_zoom', { label: this.label, value: scaleFactor });
    }
    listen(event, handler) {
      return listen(event, handler, { target: { kind: 'WebviewWindow', label: this.label } });
    }
    once(event, handler) {
      return once(event, handler, { target: { kind: 'WebviewWindow', label: this.label } });
    }
  }

  const webview = Object.freeze({
    Webview: Webview,
    getCurrentWebview: getCurrentWebview,
    getAllWebviews: getAllWebviews,
  });

  const webviewWindow = Object.freeze({
    WebviewWindow: WebviewWindow,
    getCurrentWebviewWindow: () => new WebviewWindow(bridge.metadata.currentWebview.label),
    getAllWebviewWindows: async () => (await getAllWindows()).map((w) => new WebviewWindow(w.label)),
  });

  // ---- app -----------------------------------------------------------------

  const appCommand = plugin('app');
  const app = Object.freeze({
    getName: () => appCommand('name'),
    getVersion: () => appCommand('version'),
    getIdentifier: () => appCommand('identifier'),
    setTheme: (theme) => appCommand('set_app_theme', { theme: theme === undefined ? null : theme }),
    show: () => appCommand('app_show'),
    hide: () => appCommand('app_hide'),
  });

  // ---- image ---------------------------------------------------------------

  const imageCommand = plugin('image');

  class Image extends Resource {
    static async new(rgba, width, height) {
      return new Image(await imageCommand('new', { rgba: rgba, width: width, height: height }));
    }
    static async fromBytes(bytes) {
      return new Image(await imageCommand('from_bytes', { bytes: bytes }));
    }
    static async fromPath(path) {
      return new Image(await imageCommand('from_path', { path: path }));
    }
    rgba() {
      return imageCommand('rgba', { rid: this.rid });
    }
    size() {
      return imageCommand('size', { rid: this.rid });
    }
  }

  const image = Object.freeze({ Image: Image });

  // ---- menu ----------------------------------------------------------------

  const menuCommand = plugin('menu');

  class MenuItemBase extends Resource {
    #id;
    #kind;
    constructor(rid, id, kind) {
      super(rid);
      this.#id = id;
      this.#kind = kind;
    }
    get id() {
      return this.#id;
    }
    get kind() {
      return this.#kind;
    }
    static async create(kind, options = {}) {
      const [rid, id] = await menuCommand('new', { kind: kind, options: options });
      return new this(rid, id, kind);
    }
  }

  class TextItem extends MenuItemBase {
    text() {
      return menuCommand('text', { rid: this.rid, kind: this.kind });
    }
    setText(text) {
      return menuCommand('set_text', { rid: this.rid, kind: this.kind, text: text });
    }
    isEnabled() {
      return menuCommand('is_enabled', { rid: this.rid, kind: this.kind });
    }
    setEnabled(enabled) {
      return menuCommand('set_enabled', { rid: this.rid, kind: this.kind, enabled: enabled });
    }
  }

  class MenuItem extends TextItem {
    static new(options) {
      return MenuItemBase.create.call(MenuItem, 'MenuItem', options);
    }
  }

  class CheckMenuItem extends TextItem {
    static new(options) {
      return MenuItemBase.create.call(CheckMenuItem, 'Check', options);
    }
    isChecked() {
      return menuCommand('is_checked', { rid: this.rid });
    }
    setChecked(checked) {
      return menuCommand('set_checked', { rid: this.rid, checked: checked });
    }
  }

  class IconMenuItem extends TextItem {
    static new(options) {
      return MenuItemBase.create.call(IconMenuItem, 'Icon', options);
    }
  }

  class PredefinedMenuItem extends MenuItemBase {
    static new(options) {
      return MenuItemBase.create.call(PredefinedMenuItem, 'Predefined', options);
    }
  }

  const itemArgs = (items) => [].concat(items).map((item) => [item.rid, item.kind]);

  class Submenu extends TextItem {
    static new(options) {
      return MenuItemBase.create.call(Submenu, 'Submenu', options);
    }
    append(items) {
      return menuCommand('append', { rid: this.rid, kind: this.kind, items: itemArgs(items) });
    }
    items() {
      return menuCommand('items', { rid: this.rid, kind: this.kind });
    }
  }

  class Menu extends MenuItemBase {
    static new(options) {
      return MenuItemBase.create.call(Menu, 'Menu', options);
    }
    append(items) {
      return menuCommand('append', { rid: this.rid, kind: this.kind, items: itemArgs(items) });
    }
    items() {
      return menuCommand('items', { rid: this.rid, kind: this.kind });
    }
    popup(at, window) {
      return menuCommand('popup', {
        rid: this.rid,
        kind: this.kind,
        window: window ? window.label : null,
        at: at instanceof Position || at === undefined || at === null ? at || null : new Position(at),
      });
    }
    setAsAppMenu() {
      return menuCommand('set_as_app_menu', { rid: this.rid });
    }
  }

  const menu = Object.freeze({
    Menu: Menu,
    MenuItem: MenuItem,
    Submenu: Submenu,
    CheckMenuItem: CheckMenuItem,
    IconMenuItem: IconMenuItem,
    PredefinedMenuItem: PredefinedMenuItem,
  });

  // ---- tray ----------------------------------------------------------------

  const trayCommand = plugin('tray');

  class TrayIcon extends Resource {
    #id;
    constructor(rid, id) {
      super(rid);
      this.#id = id;
    }
    get id() {
      return this.#id;
    }
    static async new(options = {}) {
      const [rid, id] = await trayCommand('new', { options: options });
      return new TrayIcon(rid, id);
    }
    static async getById(id) {
      const rid = await trayCommand('get_by_id', { id: id });
      return rid === null ? null : new TrayIcon(rid, id);
    }
    static removeById(id) {
      return trayCommand('remove_by_id', { id: id });
    }
    setIcon(icon) {
      return trayCommand('set_icon', { rid: this.rid, icon: icon instanceof Resource ? icon.rid : icon });
    }
    setMenu(menuObject) {
      return trayCommand('set_menu', { rid: this.rid, menu: menuObject ? [menuObject.rid, menuObject.kind] : null });
    }
    setTooltip(tooltip) {
      return trayCommand('set_tooltip', { rid: this.rid, tooltip: tooltip });
    }
    setTitle(title) {
      return trayCommand('set_title', { rid: this.rid, title: title });
    }
    setVisible(visible) {
      return trayCommand('set_visible', { rid: this.rid, visible: visible });
    }
  }

  const tray = Object.freeze({ TrayIcon: TrayIcon });

  // ---- path ----------------------------------------------------------------

  const pathCommand = plugin('path');
  const BaseDirectory = Object.freeze({
    Audio: 1, Cache: 2, Config: 3, Data: 4, LocalData: 5, Document: 6, Download: 7, Picture: 8, Public: 9,
    Video: 10, Resource: 11, Temp: 12, AppConfig: 13, AppData: 14, AppLocalData: 15, AppCache: 16, AppLog: 17,
    Desktop: 18, Executable: 19, Font: 20, Home: 21, Runtime: 22, Template: 23,
  });
  const directory = (name) => () => pathCommand('resolve_directory', { directory: BaseDirectory[name] });

  const path = Object.freeze({
    BaseDirectory: BaseDirectory,
    sep: () => internals.plugins.path.sep,
    delimiter: () => internals.plugins.path.delimiter,
    appConfigDir: directory('AppConfig'),
    appDataDir: directory('AppData'),
    appLocalDataDir: directory('AppLocalData'),
    appCacheDir: directory('AppCache'),
    appLogDir: directory('AppLog'),
    homeDir: directory('Home'),
    tempDir: directory('Temp'),
    downloadDir: directory('Download'),
    documentDir: directory('Document'),
    resolve: (...paths) => pathCommand('resolve', { paths: paths }),
    normalize: (p) => pathCommand('normalize', { path: p }),
    join: (...paths) => pathCommand('join', { paths: paths }),
    dirname: (p) => pathCommand('dirname', { path: p }),
    extname: (p) => pathCommand('extname', { path: p }),
    basename: (p, ext) => pathCommand('basename', { path: p, ext: ext === undefined ? null : ext }),
    isAbsolute: (p) => pathCommand('is_absolute', { path: p }),
  });

  // ---- mocks ---------------------------------------------------------------
  // For tests of a page outside the shell, or inside it without the native
  // side: the library's bridge members are replaced by page functions.

  const mocks = Object.freeze({
    // Every command of the library (and core.invoke) goes to `handler(cmd,
    // payload, options)`; its value or its rejection is the answer.
    mockIPC: (handler) => {
      bridge.invoke = async (cmd, payload = {}, options) => handler(cmd, payload, options);
    },
    // The current window and web view become `current`; getAllWindows and
    // getAllWebviews answer `current` and `others` without the native side.
    mockWindows: (current, ...others) => {
      bridge.metadata = Object.freeze({
        currentWindow: Object.freeze({ label: current }),
        currentWebview: Object.freeze({ label: current }),
      });
      bridge.windows = Object.freeze([current].concat(others));
    },
    // convertFileSrc forms addresses as on `osName` ("windows", "linux", ...).
    mockConvertFileSrc: (osName) => {
      bridge.convertFileSrc = (filePath, protocol = 'asset') => {
        const encoded = encodeURIComponent(filePath);
        return osName === 'windows' || osName === 'android'
          ? 'http://' + protocol + '.localhost/' + encoded
          : protocol + '://localhost/' + encoded;
      };
    },
    clearMocks: () => {
      bridge.invoke = real.invoke;
      bridge.convertFileSrc = real.convertFileSrc;
      bridge.metadata = real.metadata;
      bridge.windows = null;
    },
  });

  // A plain property: the page may replace it with its own library.
  window.__SHELL__ = {
    app: app,
    core: core,
    dpi: dpi,
    event: eventNamespace,
    image: image,
    menu: menu,
    mocks: mocks,
    path: path,
    tray: tray,
    webview: webview,
    webviewWindow: webviewWindow,
    window: windowNamespace,
  };
})

// The window-state member of the global script API: `__SHELL__.windowState`,
// added only where `__SHELL__` exists, as a read-only property. Its commands
// go through `__SHELL__.core.invoke`, so the library's mocks reach them too.
(function () {
  'use strict';
  const shell = window.__SHELL__;
  if (!shell || !shell.core) return;
  const core = shell.core;
  const metadata = window.__SHELL_INTERNALS__.metadata;

  // Usable both ways: StateFlags.SIZE === 1 and StateFlags[1] === 'SIZE'.
  const StateFlags = {};
  for (const [name, value] of [['SIZE', 1], ['POSITION', 2], ['MAXIMIZED', 4], ['VISIBLE', 8],
    ['DECORATIONS', 16], ['FULLSCREEN', 32], ['ALL', 63]]) {
    StateFlags[name] = value;
    StateFlags[value] = name;
  }
  Object.freeze(StateFlags);

  function restoreState(label, flags = StateFlags.ALL) {
    return core.invoke('plugin:window-state|restore_state', { label: label, flags: flags });
  }

  Object.defineProperty(shell, 'windowState', {
    value: Object.freeze({
      StateFlags: StateFlags,
      saveWindowState: (flags = StateFlags.ALL) =>
        core.invoke('plugin:window-state|save_window_state', { flags: flags }),
      restoreState: restoreState,
      restoreStateCurrent: (flags = StateFlags.ALL) => restoreState(metadata.currentWindow.label, flags),
      filename: () => core.invoke('plugin:window-state|filename'),
    }),
  });
})();

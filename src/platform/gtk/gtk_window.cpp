// The native window on Linux (GTK 3 on X11 or Wayland).
//
// Sizes: GTK 3 measures windows in application pixels, which are physical
// pixels divided by the integer scale GTK gives each monitor
// (gdk_monitor_get_scale_factor). That integer scale stands in for the
// Windows monitor DPI / 96; the runtime's physical values are multiplied and
// divided by it here and nowhere else.
#include "platform/gtk/gtk_window.h"

#include "platform/gtk/gtk_pointer.h"

#include <cmath>
#include <string>

#include "platform/gtk/gtk_launch_activation.h"
#include "runtime/messages.h"
#include "runtime/placement.h"

namespace marlo::gtk {

namespace {

int toApp(std::int64_t physical, int scale) {
    return static_cast<int>(std::lround(static_cast<double>(physical) / (scale > 0 ? scale : 1)));
}

runtime::PhysicalRect toPhysical(const GdkRectangle& r, int scale) {
    return {{r.x * scale, r.y * scale},
            {static_cast<std::uint32_t>(std::max(0, r.width * scale)),
             static_cast<std::uint32_t>(std::max(0, r.height * scale))}};
}

// One display as the runtime sees it. GTK gives an empty work area when the
// window manager publishes none; the monitor's bounds stand in then.
runtime::Monitor readMonitor(GdkMonitor* monitor, int index) {
    const int s = std::max(1, gdk_monitor_get_scale_factor(monitor));
    GdkRectangle geometry;
    GdkRectangle workArea;
    gdk_monitor_get_geometry(monitor, &geometry);
    gdk_monitor_get_workarea(monitor, &workArea);
    runtime::Monitor m;
    const char* model = gdk_monitor_get_model(monitor);
    m.name = model ? model : ("monitor " + std::to_string(index));
    m.bounds = toPhysical(geometry, s);
    m.workArea = workArea.width > 0 && workArea.height > 0 ? toPhysical(workArea, s) : m.bounds;
    m.scaleFactor = s;
    m.primary = gdk_monitor_is_primary(monitor) == TRUE;
    return m;
}

GdkMonitor* primaryMonitor(GdkDisplay* display) {
    if (display == nullptr) return nullptr;
    GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
    if (monitor == nullptr && gdk_display_get_n_monitors(display) > 0) monitor = gdk_display_get_monitor(display, 0);
    return monitor;
}

}  // namespace

Result<std::shared_ptr<GtkNativeWindow>> GtkNativeWindow::create(const runtime::WindowOptions& options) {
    // GTK's own start-up runs with the loop (the platform opens only the
    // display before the services' set-up); a window made before that
    // completes it here. Once done, this returns at once.
    if (!gtk_init_check(nullptr, nullptr)) return fail("cannot start GTK on the display");
    std::shared_ptr<GtkNativeWindow> self(new GtkNativeWindow());
    GtkWidget* widget = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    if (widget == nullptr) return fail("cannot create a GTK window");
    // GTK keeps toplevels alive itself; this reference lets destroy() decide
    // when ours ends.
    self->window_ = GTK_WINDOW(g_object_ref(widget));
    GtkWindow* window = self->window_;

    gtk_window_set_title(window, options.title.c_str());
    // No frame: the window manager draws no title bar or border. The system
    // shadow of Windows has no counterpart for undecorated X11 windows; a
    // compositing window manager may still draw one.
    gtk_window_set_decorated(window, options.decorated ? TRUE : FALSE);
    gtk_window_set_resizable(window, options.resizable ? TRUE : FALSE);
    // The bands follow the window's frame and resizable settings themselves.
    self->edges_ = std::make_unique<GtkResizeEdges>(window);
    if (options.alwaysOnTop) gtk_window_set_keep_above(window, TRUE);
    if (options.skipTaskbar) gtk_window_set_skip_taskbar_hint(window, TRUE);

    // Sizes and the position are computed for the primary monitor before the
    // window is shown.
    GdkMonitor* monitor = primaryMonitor(gdk_display_get_default());
    runtime::PlacementMonitor placementMonitor;
    if (monitor != nullptr) {
        const runtime::Monitor primary = readMonitor(monitor, 0);
        placementMonitor.scaleFactor = primary.scaleFactor;
        placementMonitor.bounds = primary.bounds;
        placementMonitor.workArea = primary.workArea;
    }
    const double scale = placementMonitor.scaleFactor;
    const int intScale = static_cast<int>(scale);
    auto appLength = [&](double logical) { return toApp(runtime::toPhysicalLength(logical, scale), intScale); };

    gtk_window_set_default_size(window, appLength(options.innerSize.width), appLength(options.innerSize.height));
    if (options.minInnerSize || options.maxInnerSize) {
        GdkGeometry hints{};
        int mask = 0;
        if (options.minInnerSize) {
            hints.min_width = appLength(options.minInnerSize->width);
            hints.min_height = appLength(options.minInnerSize->height);
            mask |= GDK_HINT_MIN_SIZE;
        }
        if (options.maxInnerSize) {
            hints.max_width = options.maxInnerSize->width > 0 ? appLength(options.maxInnerSize->width) : G_MAXINT;
            hints.max_height = options.maxInnerSize->height > 0 ? appLength(options.maxInnerSize->height) : G_MAXINT;
            mask |= GDK_HINT_MAX_SIZE;
        }
        gtk_window_set_geometry_hints(window, nullptr, &hints, static_cast<GdkWindowHints>(mask));
    }

    if (options.centre && monitor != nullptr) {
        // A frameless window adds nothing to its size before centring.
        auto placed = runtime::centreOnMonitor(options.innerSize, placementMonitor);
        gtk_window_move(window, static_cast<int>(placed.logicalPosition.x),
                        static_cast<int>(placed.logicalPosition.y));
    } else if (options.position) {
        gtk_window_move(window, toApp(std::llround(options.position->x * scale), intScale),
                        toApp(std::llround(options.position->y * scale), intScale));
    }

    // The client area is painted in the configured colour, so it shows
    // before the web view exists and wherever the web view does not cover it.
    self->background_ = options.background;
    if (self->background_) gtk_widget_set_app_paintable(widget, TRUE);

    if (options.icon && !options.icon->rgba.empty()) {
        // Copied: the pixbuf must not depend on the caller's bytes.
        GBytes* bytes = g_bytes_new(options.icon->rgba.data(), options.icon->rgba.size());
        GdkPixbuf* icon = gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8,
                                                    static_cast<int>(options.icon->width),
                                                    static_cast<int>(options.icon->height),
                                                    static_cast<int>(options.icon->width * 4));
        g_bytes_unref(bytes);
        if (icon != nullptr) {
            gtk_window_set_icon(window, icon);
            g_object_unref(icon);
        }
    }

    self->connectSignals();

    if (options.maximized) gtk_window_maximize(window);
    if (options.fullscreen) gtk_window_fullscreen(window);
    if (!options.focus) gtk_window_set_focus_on_map(window, FALSE);
    if (options.visible) {
        gtk_widget_show(widget);
        if (options.focus) gtk_window_present(window);
    }
    self->lastScale_ = gtk_widget_get_scale_factor(widget);
    return self;
}

GtkNativeWindow::~GtkNativeWindow() { destroy(); }

void GtkNativeWindow::connectSignals() {
    GtkWidget* widget = GTK_WIDGET(window_);
    g_signal_connect(widget, "draw", G_CALLBACK(&GtkNativeWindow::onDraw), this);
    g_signal_connect(widget, "configure-event", G_CALLBACK(&GtkNativeWindow::onConfigure), this);
    g_signal_connect(widget, "window-state-event", G_CALLBACK(&GtkNativeWindow::onWindowState), this);
    g_signal_connect(widget, "focus-in-event", G_CALLBACK(&GtkNativeWindow::onFocusIn), this);
    g_signal_connect(widget, "focus-out-event", G_CALLBACK(&GtkNativeWindow::onFocusOut), this);
    g_signal_connect(widget, "delete-event", G_CALLBACK(&GtkNativeWindow::onDelete), this);
    g_signal_connect(widget, "notify::scale-factor", G_CALLBACK(&GtkNativeWindow::onScaleFactor), this);
    g_signal_connect(widget, "map-event", G_CALLBACK(&GtkNativeWindow::onMap), this);
    g_signal_connect(widget, "unmap-event", G_CALLBACK(&GtkNativeWindow::onUnmap), this);

    // Files dragged from the desktop onto the window.
    drop_ = std::make_unique<GtkDropTarget>(
        widget, [this] { return sink_; }, [this] { return scale(); });
    // The desktop's light or dark setting, for the page and as theme-changed.
    theme_ = std::make_unique<GtkThemeWatch>([this](runtime::Theme theme) {
        if (sink_) sink_->notify(runtime::window_event::ThemeChanged{theme});
    });
}

void GtkNativeWindow::setContent(GtkWidget* child) {
    if (window_ == nullptr || child == nullptr) return;
    gtk_container_add(edges_ ? edges_->contentParent() : GTK_CONTAINER(window_), child);
    gtk_widget_show(child);
}

Result<void> GtkNativeWindow::alive() const {
    if (window_ == nullptr) return fail(std::string(runtime::messages::kWindowDestroyed));
    return {};
}

int GtkNativeWindow::scale() const {
    int s = window_ ? gtk_widget_get_scale_factor(GTK_WIDGET(window_)) : 1;
    return s > 0 ? s : 1;
}

// ---- Requests ----

Result<void> GtkNativeWindow::hide() {
    if (auto ok = alive(); !ok) return ok;
    gtk_widget_hide(GTK_WIDGET(window_));
    return {};
}

Result<void> GtkNativeWindow::show() {
    if (auto ok = alive(); !ok) return ok;
    gtk_widget_show(GTK_WIDGET(window_));
    return {};
}

// Iconify stands in for SW_MINIMIZE.
Result<void> GtkNativeWindow::minimize() {
    if (auto ok = alive(); !ok) return ok;
    gtk_window_iconify(window_);
    return {};
}

// Deiconify stands in for SW_RESTORE of a minimised window.
Result<void> GtkNativeWindow::unminimize() {
    if (auto ok = alive(); !ok) return ok;
    gtk_window_deiconify(window_);
    return {};
}

// SW_SHOWMAXIMIZED also leaves the minimised state; deiconify first does the same.
Result<void> GtkNativeWindow::maximize() {
    if (auto ok = alive(); !ok) return ok;
    GdkWindow* gdkWindow = gtk_widget_get_window(GTK_WIDGET(window_));
    if (gdkWindow && (gdk_window_get_state(gdkWindow) & GDK_WINDOW_STATE_ICONIFIED)) gtk_window_deiconify(window_);
    startStateRequest(true, true);
    return {};
}

// SW_RESTORE of a maximised window: back to its normal placement.
Result<void> GtkNativeWindow::unmaximize() {
    if (auto ok = alive(); !ok) return ok;
    GdkWindow* gdkWindow = gtk_widget_get_window(GTK_WIDGET(window_));
    if (gdkWindow && (gdk_window_get_state(gdkWindow) & GDK_WINDOW_STATE_ICONIFIED)) gtk_window_deiconify(window_);
    startStateRequest(true, false);
    return {};
}

Result<void> GtkNativeWindow::setDecorations(bool decorated) {
    if (auto ok = alive(); !ok) return ok;
    gtk_window_set_decorated(window_, decorated ? TRUE : FALSE);
    return {};
}

// The default gravity places the window's outer (frame) corner, as
// SetWindowPos does.
Result<void> GtkNativeWindow::setPosition(runtime::PhysicalPosition position) {
    if (auto ok = alive(); !ok) return ok;
    int s = scale();
    const int x = toApp(position.x, s);
    const int y = toApp(position.y, s);
    gtk_window_move(window_, x, y);
    // A hidden window is only placed when it is shown: nothing to wait for.
    const runtime::PhysicalPosition target{x * s, y * s};
    if (gtk_widget_get_visible(GTK_WIDGET(window_)) && !(mapped_ && lastPosition_ == target)) {
        pendingPosition_ = target;
        armSettleLimit();
    }
    return {};
}

Result<void> GtkNativeWindow::setClientSize(runtime::PhysicalSize size) {
    if (auto ok = alive(); !ok) return ok;
    if (size.width == 0 || size.height == 0) return fail("a window cannot be 0 pixels wide or high");
    int s = scale();
    const int width = std::max(1, toApp(size.width, s));
    const int height = std::max(1, toApp(size.height, s));
    gtk_window_resize(window_, width, height);
    const runtime::PhysicalSize target{static_cast<std::uint32_t>(width * s), static_cast<std::uint32_t>(height * s)};
    if (gtk_widget_get_visible(GTK_WIDGET(window_)) && !(mapped_ && lastSize_ == target)) {
        pendingSize_ = target;
        armSettleLimit();
    }
    return {};
}

// The window manager's full-screen state stands in for the borderless
// full-screen placement on the window's monitor.
Result<void> GtkNativeWindow::setFullscreen(bool fullscreen) {
    if (auto ok = alive(); !ok) return ok;
    startStateRequest(false, fullscreen);
    return {};
}

// _NET_ACTIVE_WINDOW (through gtk_window_present) stands in for
// SetForegroundWindow and SetFocus.
Result<void> GtkNativeWindow::setFocus() {
    if (auto ok = alive(); !ok) return ok;
    if (gtk_window_is_active(window_)) return {};
    // On behalf of another process's launch: with that launch's token.
    if (const std::string* token = LaunchActivation::current()) {
        presentForLaunch(window_, *token);
        return {};
    }
    guint32 time = gtk_get_current_event_time();
    gtk_window_present_with_time(window_, time);
    return {};
}

// The window manager's interactive move (_NET_WM_MOVERESIZE on X11) stands
// in for the caption press (WM_NCLBUTTONDOWN with HTCAPTION) and the system's
// move loop. It starts only while the primary button is held, so a late
// request never leaves the window stuck to the pointer.
Result<void> GtkNativeWindow::beginMove() {
    if (auto ok = alive(); !ok) return ok;
    GdkWindow* gdkWindow = gtk_widget_get_window(GTK_WIDGET(window_));
    if (gdkWindow == nullptr) return fail("the window is not shown");
    const PointerState pointer = pointerState(gdk_window_get_display(gdkWindow));
    if (!pointer.present) return fail("no pointer device");
    if (!pointer.primaryDown || dragging_) return {};
    gtk_window_begin_move_drag(window_, 1, pointer.rootX, pointer.rootY, gtk_get_current_event_time());
    // The dragging mark. Measured under openbox: once the window manager has
    // the pointer, the window sees no button release at all (the grab takes
    // it); a focus change, an enter and a ConfigureNotify arrive only after
    // the button is up, and a ConfigureNotify only when the window moved. So
    // the mark ends when the pointer's primary button is seen up, checked a
    // few times a second while it is set. Nothing is sent to the page then:
    // the engine already sees later pointer motion without a button, and a
    // synthetic release could click whatever lies under the pointer.
    dragging_ = true;
    if (dragWatch_ == 0) dragWatch_ = g_timeout_add(50, &GtkNativeWindow::onDragWatch, this);
    return {};
}

gboolean GtkNativeWindow::onDragWatch(gpointer raw) {
    auto* self = static_cast<GtkNativeWindow*>(raw);
    GdkDisplay* display = self->window_ ? gtk_widget_get_display(GTK_WIDGET(self->window_)) : nullptr;
    if (pointerState(display).primaryDown) return G_SOURCE_CONTINUE;
    self->dragging_ = false;
    self->dragWatch_ = 0;
    return G_SOURCE_REMOVE;
}

// ---- Queries ----

Result<runtime::PhysicalSize> GtkNativeWindow::clientSize() const {
    if (auto ok = alive(); !ok) return std::unexpected(ok.error());
    int width = 0;
    int height = 0;
    gtk_window_get_size(window_, &width, &height);
    int s = scale();
    return runtime::PhysicalSize{static_cast<std::uint32_t>(std::max(0, width * s)),
                                 static_cast<std::uint32_t>(std::max(0, height * s))};
}

Result<runtime::PhysicalPosition> GtkNativeWindow::outerPosition() const {
    if (auto ok = alive(); !ok) return std::unexpected(ok.error());
    int s = scale();
    GdkWindow* gdkWindow = gtk_widget_get_window(GTK_WIDGET(window_));
    if (gdkWindow != nullptr && gtk_widget_get_mapped(GTK_WIDGET(window_))) {
        GdkRectangle frame;
        gdk_window_get_frame_extents(gdkWindow, &frame);
        return runtime::PhysicalPosition{frame.x * s, frame.y * s};
    }
    int x = 0;
    int y = 0;
    gtk_window_get_position(window_, &x, &y);
    return runtime::PhysicalPosition{x * s, y * s};
}

Result<bool> GtkNativeWindow::isVisible() const {
    if (auto ok = alive(); !ok) return std::unexpected(ok.error());
    return gtk_widget_get_visible(GTK_WIDGET(window_)) == TRUE;
}

Result<bool> GtkNativeWindow::isDecorated() const {
    if (auto ok = alive(); !ok) return std::unexpected(ok.error());
    return gtk_window_get_decorated(window_) == TRUE;
}

Result<double> GtkNativeWindow::scaleFactor() const {
    if (auto ok = alive(); !ok) return std::unexpected(ok.error());
    return static_cast<double>(scale());
}

Result<std::vector<runtime::Monitor>> GtkNativeWindow::monitors() const {
    if (auto ok = alive(); !ok) return std::unexpected(ok.error());
    GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window_));
    std::vector<runtime::Monitor> out;
    int count = display ? gdk_display_get_n_monitors(display) : 0;
    for (int i = 0; i < count; ++i) {
        GdkMonitor* monitor = gdk_display_get_monitor(display, i);
        if (monitor != nullptr) out.push_back(readMonitor(monitor, i));
    }
    return out;
}

// ---- Settling ----
//
// X11 carries out window requests asynchronously: gtk_window_move sends its
// ConfigureWindow at once, gtk_window_resize only at the next layout, and
// gtk_window_maximize its _NET_WM_STATE message at once, so the window
// manager can see the maximise before the resize and remember the wrong
// normal size. The ConfigureNotify events of a request, and those of the
// window's first mapping, arrive later than the request returned, in either
// order with the _NET_WM_STATE change.
//
// So the window keeps what it still waits to hear: the map of a shown
// window, the outer position and client size of the latest move and resize,
// and for a maximise or full-screen request both the state change and a
// configure with a different geometry. A maximise or full-screen request made
// while a move or resize is unanswered is held back and sent once it is
// answered, so the window manager records the requested normal placement.
// whenSettled() runs its callbacks once nothing is awaited. A window manager
// that ignores or adjusts a request (a size below the minimum, a position it
// keeps on screen) never answers it exactly; then kSettleLimitMs after the
// latest request the window stops waiting, sends what it held back, and waits
// that long once more at most.

bool GtkNativeWindow::awaitingAnswers() const {
    const bool unmapped = window_ != nullptr && gtk_widget_get_visible(GTK_WIDGET(window_)) && !mapped_;
    return unmapped || pendingPosition_ || pendingSize_ || pendingState_ || !heldStateRequests_.empty();
}

void GtkNativeWindow::armSettleLimit() {
    if (settleLimit_ != 0) g_source_remove(settleLimit_);
    settleLimit_ = g_timeout_add(kSettleLimitMs, &GtkNativeWindow::onSettleLimit, this);
}

void GtkNativeWindow::startStateRequest(bool maximize, bool on) {
    const bool geometryUnanswered =
        pendingPosition_ || pendingSize_ || (gtk_widget_get_visible(GTK_WIDGET(window_)) && !mapped_);
    if (geometryUnanswered || !heldStateRequests_.empty() || pendingState_) {
        heldStateRequests_.emplace_back(maximize, on);
        armSettleLimit();
        return;
    }
    GdkWindow* gdkWindow = gtk_widget_get_window(GTK_WIDGET(window_));
    const GdkWindowState bit = maximize ? GDK_WINDOW_STATE_MAXIMIZED : GDK_WINDOW_STATE_FULLSCREEN;
    const bool already = gdkWindow != nullptr && ((gdk_window_get_state(gdkWindow) & bit) != 0) == on;
    if (maximize) {
        on ? gtk_window_maximize(window_) : gtk_window_unmaximize(window_);
    } else {
        on ? gtk_window_fullscreen(window_) : gtk_window_unfullscreen(window_);
    }
    if (already || !mapped_) return;
    PendingState pending;
    pending.maximize = maximize;
    pending.on = on;
    pending.before = {lastPosition_.value_or(runtime::PhysicalPosition{}), lastSize_.value_or(runtime::PhysicalSize{})};
    pendingState_ = pending;
    armSettleLimit();
}

void GtkNativeWindow::checkSettled() {
    if (window_ == nullptr) return;
    if (pendingPosition_ && lastPosition_ == pendingPosition_) pendingPosition_.reset();
    if (pendingSize_ && lastSize_ == pendingSize_) pendingSize_.reset();
    if (pendingState_ && pendingState_->stateSeen && pendingState_->geometrySeen) pendingState_.reset();
    // Held requests go out one at a time, each once everything before it is
    // answered.
    while (!heldStateRequests_.empty() && !pendingPosition_ && !pendingSize_ && !pendingState_ &&
           !(gtk_widget_get_visible(GTK_WIDGET(window_)) && !mapped_)) {
        auto [maximize, on] = heldStateRequests_.front();
        heldStateRequests_.erase(heldStateRequests_.begin());
        auto held = std::move(heldStateRequests_);
        heldStateRequests_.clear();
        startStateRequest(maximize, on);
        heldStateRequests_.insert(heldStateRequests_.end(), held.begin(), held.end());
    }
    if (awaitingAnswers() || settleWaiters_.empty()) return;
    if (settleLimit_ != 0) g_source_remove(settleLimit_);
    settleLimit_ = 0;
    auto waiters = std::move(settleWaiters_);
    settleWaiters_.clear();
    for (auto& done : waiters) done();
}

gboolean GtkNativeWindow::onSettleLimit(gpointer raw) {
    auto* self = static_cast<GtkNativeWindow*>(raw);
    self->settleLimit_ = 0;
    self->pendingPosition_.reset();
    self->pendingSize_.reset();
    self->pendingState_.reset();
    // Given up waiting for the map as well.
    self->mapped_ = true;
    if (!self->heldStateRequests_.empty()) {
        // Sent now, and given one more period of their own.
        auto held = std::move(self->heldStateRequests_);
        self->heldStateRequests_.clear();
        for (auto [maximize, on] : held) {
            if (maximize) {
                on ? gtk_window_maximize(self->window_) : gtk_window_unmaximize(self->window_);
            } else {
                on ? gtk_window_fullscreen(self->window_) : gtk_window_unfullscreen(self->window_);
            }
        }
        if (!self->settleWaiters_.empty()) {
            self->settleLimit_ = g_timeout_add(kSettleLimitMs, &GtkNativeWindow::onSettleLimit, self);
        }
        return G_SOURCE_REMOVE;
    }
    self->checkSettled();
    return G_SOURCE_REMOVE;
}

gboolean GtkNativeWindow::onMap(GtkWidget*, GdkEvent*, gpointer raw) {
    auto* self = static_cast<GtkNativeWindow*>(raw);
    self->mapped_ = true;
    self->checkSettled();
    return FALSE;
}

gboolean GtkNativeWindow::onUnmap(GtkWidget*, GdkEvent*, gpointer raw) {
    static_cast<GtkNativeWindow*>(raw)->mapped_ = false;
    return FALSE;
}

void GtkNativeWindow::whenSettled(std::function<void()> done) {
    if (!done) return;
    if (window_ == nullptr) {
        done();
        return;
    }
    settleWaiters_.push_back(std::move(done));
    if (!awaitingAnswers()) {
        checkSettled();
    } else if (settleLimit_ == 0) {
        armSettleLimit();
    }
}

void GtkNativeWindow::destroy() {
    if (window_ == nullptr) return;
    if (settleLimit_ != 0) g_source_remove(settleLimit_);
    settleLimit_ = 0;
    // Nothing more will be answered: whoever waits is told now.
    auto waiters = std::move(settleWaiters_);
    settleWaiters_.clear();
    for (auto& done : waiters) done();
    GtkWindow* window = window_;
    window_ = nullptr;
    sink_ = nullptr;
    theme_.reset();
    drop_.reset();
    if (dragWatch_ != 0) g_source_remove(dragWatch_);
    dragWatch_ = 0;
    dragging_ = false;
    edges_.reset();
    g_signal_handlers_disconnect_by_data(window, this);
    gtk_widget_destroy(GTK_WIDGET(window));
    g_object_unref(window);
}

// ---- Notifications ----

gboolean GtkNativeWindow::onDraw(GtkWidget*, cairo_t* cr, gpointer raw) {
    auto* self = static_cast<GtkNativeWindow*>(raw);
    if (self->background_) {
        const auto& c = *self->background_;
        cairo_save(cr);
        cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
        cairo_set_source_rgba(cr, c.red / 255.0, c.green / 255.0, c.blue / 255.0, c.alpha / 255.0);
        cairo_paint(cr);
        cairo_restore(cr);
    }
    return FALSE;  // the children (the web view) draw on top
}

// ConfigureNotify stands in for WM_MOVE and WM_SIZE.
gboolean GtkNativeWindow::onConfigure(GtkWidget*, GdkEventConfigure*, gpointer raw) {
    auto* self = static_cast<GtkNativeWindow*>(raw);
    if (self->sink_ == nullptr) return FALSE;
    if (auto position = self->outerPosition(); position && self->lastPosition_ != *position) {
        self->lastPosition_ = *position;
        self->sink_->notify(runtime::window_event::Moved{*position});
    }
    if (self->sink_ == nullptr) return FALSE;
    if (auto size = self->clientSize(); size && self->lastSize_ != *size) {
        self->lastSize_ = *size;
        self->sink_->notify(runtime::window_event::Resized{*size});
    }
    if (self->window_ == nullptr) return FALSE;
    if (self->pendingState_ && (self->lastPosition_ != self->pendingState_->before.position ||
                                self->lastSize_ != self->pendingState_->before.size)) {
        self->pendingState_->geometrySeen = true;
    }
    self->checkSettled();
    return FALSE;
}

// _NET_WM_STATE changes stand in for the size notifications of WM_SIZE
// (SIZE_MAXIMIZED / SIZE_MINIMIZED / SIZE_RESTORED). Focus changes come
// through here too and are not size-state changes.
gboolean GtkNativeWindow::onWindowState(GtkWidget*, GdkEventWindowState* event, gpointer raw) {
    auto* self = static_cast<GtkNativeWindow*>(raw);
    constexpr int kSizeState = GDK_WINDOW_STATE_MAXIMIZED | GDK_WINDOW_STATE_ICONIFIED | GDK_WINDOW_STATE_FULLSCREEN;
    if (self->sink_ == nullptr || !(event->changed_mask & kSizeState)) return FALSE;
    const auto state = event->new_window_state;
    if (self->pageLeaving_ && !(state & GDK_WINDOW_STATE_FULLSCREEN)) self->pageFullscreen_ = self->pageLeaving_ = false;
    self->reportState(state);
    if (self->window_ == nullptr) return FALSE;
    if (auto& pending = self->pendingState_) {
        const GdkWindowState bit = pending->maximize ? GDK_WINDOW_STATE_MAXIMIZED : GDK_WINDOW_STATE_FULLSCREEN;
        if (((state & bit) != 0) == pending->on) pending->stateSeen = true;
    }
    self->checkSettled();
    return FALSE;
}

void GtkNativeWindow::reportState(GdkWindowState state) {
    if (sink_ == nullptr) return;
    sink_->stateChanged({(state & GDK_WINDOW_STATE_MAXIMIZED) != 0, (state & GDK_WINDOW_STATE_ICONIFIED) != 0,
                         (state & GDK_WINDOW_STATE_FULLSCREEN) != 0, pageFullscreen_});
}

// WebKitGTK's element full screen takes the whole top-level window full
// screen (ContainsFullScreenElementChanged is WebView2's counterpart). The
// mark is set before the engine asks the window manager, so no geometry of
// that full screen is taken for the window's own; it is cleared once the
// window manager has given the window back its normal state.
void GtkNativeWindow::pageFullscreenChanged(bool on) {
    if (window_ == nullptr) return;
    GdkWindow* gdkWindow = gtk_widget_get_window(GTK_WIDGET(window_));
    const GdkWindowState state = gdkWindow ? gdk_window_get_state(gdkWindow) : GdkWindowState{};
    if (on) {
        pageFullscreen_ = true;
        pageLeaving_ = false;
    } else if (state & GDK_WINDOW_STATE_FULLSCREEN) {
        pageLeaving_ = pageFullscreen_;
        return;
    } else {
        pageFullscreen_ = pageLeaving_ = false;
    }
    reportState(state);
}

gboolean GtkNativeWindow::onFocusIn(GtkWidget*, GdkEventFocus*, gpointer raw) {
    auto* self = static_cast<GtkNativeWindow*>(raw);
    if (self->sink_) self->sink_->notify(runtime::window_event::Focused{true});
    return FALSE;
}

gboolean GtkNativeWindow::onFocusOut(GtkWidget*, GdkEventFocus*, gpointer raw) {
    auto* self = static_cast<GtkNativeWindow*>(raw);
    if (self->sink_) self->sink_->notify(runtime::window_event::Focused{false});
    return FALSE;
}

// WM_DELETE_WINDOW (the window manager's close, Alt+F4) stands in for
// WM_CLOSE. The window is never destroyed here: the runtime's close-requested
// flow decides, and destroys it through destroy().
gboolean GtkNativeWindow::onDelete(GtkWidget*, GdkEvent*, gpointer raw) {
    auto* self = static_cast<GtkNativeWindow*>(raw);
    if (self->sink_) self->sink_->closeRequested();
    return TRUE;
}

// A change of the monitor's integer scale stands in for WM_DPICHANGED.
void GtkNativeWindow::onScaleFactor(GObject*, GParamSpec*, gpointer raw) {
    auto* self = static_cast<GtkNativeWindow*>(raw);
    if (self->window_ == nullptr) return;
    int s = self->scale();
    if (s == self->lastScale_) return;
    self->lastScale_ = s;
    auto size = self->clientSize();
    if (self->sink_ && size) self->sink_->notify(runtime::window_event::ScaleFactorChanged{double(s), *size});
}

}  // namespace marlo::gtk

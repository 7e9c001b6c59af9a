// The native window on Linux: a GtkWindow built from a WindowOptions, carrying
// out the runtime's requests and reporting what the window system tells it.
// Loop thread only, like every GTK call.
#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "platform/gtk/gtk_drop_target.h"
#include "platform/gtk/gtk_resize_edges.h"
#include "platform/gtk/gtk_theme_watch.h"
#include "runtime/window.h"
#include "runtime/window_options.h"

namespace marlo::gtk {

class GtkNativeWindow final : public runtime::NativeWindow {
public:
    // Builds the window: title, no frame when asked, the inner and minimum
    // size scaled for the primary monitor, the position computed before it is
    // shown (centred on the work area when asked), the background colour and
    // the icon; then shows and focuses it as its `WindowOptions` asks.
    static Result<std::shared_ptr<GtkNativeWindow>> create(const runtime::WindowOptions& options);

    ~GtkNativeWindow() override;
    GtkNativeWindow(const GtkNativeWindow&) = delete;
    GtkNativeWindow& operator=(const GtkNativeWindow&) = delete;

    // The GtkWindow, for the web view to put itself in; null once destroyed.
    GtkWindow* gtkWindow() const { return window_; }
    // Puts `child` (the web view) into the window's client area, filling it.
    void setContent(GtkWidget* child);

    void setSink(runtime::NativeWindowSink* sink) override { sink_ = sink; }
    Result<void> hide() override;
    Result<void> show() override;
    Result<void> minimize() override;
    Result<void> unminimize() override;
    Result<void> maximize() override;
    Result<void> unmaximize() override;
    Result<void> setDecorations(bool decorated) override;
    Result<void> setPosition(runtime::PhysicalPosition position) override;
    Result<void> setClientSize(runtime::PhysicalSize size) override;
    Result<void> setFullscreen(bool fullscreen) override;
    Result<void> setFocus() override;
    Result<void> beginMove() override;
    // The dragging mark: set while the window manager moves the window for
    // beginMove(), cleared once the primary button is up again.
    bool isDragging() const { return dragging_; }
    Result<runtime::PhysicalSize> clientSize() const override;
    Result<runtime::PhysicalPosition> outerPosition() const override;
    Result<bool> isVisible() const override;
    Result<bool> isDecorated() const override;
    Result<double> scaleFactor() const override;
    Result<std::vector<runtime::Monitor>> monitors() const override;
    // Runs `done` once the window manager has answered every move, resize,
    // maximise and full-screen request made so far (see "Settling" in the
    // source), at most kSettleLimitMs after the latest request.
    void whenSettled(std::function<void()> done) override;
    void destroy() override;

    // The engine is about to take the window full screen for a page's element
    // (`on`), or to give it back. Reported with the size state; the mark stays
    // until the window manager reports the window out of full screen.
    void pageFullscreenChanged(bool on);

    // How long the window waits for the window manager's answer to a request.
    static constexpr unsigned kSettleLimitMs = 2000;

private:
    GtkNativeWindow() = default;

    Result<void> alive() const;
    int scale() const;
    void connectSignals();

    static gboolean onDraw(GtkWidget* widget, cairo_t* cr, gpointer self);
    static gboolean onConfigure(GtkWidget* widget, GdkEventConfigure* event, gpointer self);
    static gboolean onWindowState(GtkWidget* widget, GdkEventWindowState* event, gpointer self);
    static gboolean onFocusIn(GtkWidget* widget, GdkEventFocus* event, gpointer self);
    static gboolean onFocusOut(GtkWidget* widget, GdkEventFocus* event, gpointer self);
    static gboolean onDelete(GtkWidget* widget, GdkEvent* event, gpointer self);
    static void onScaleFactor(GObject* object, GParamSpec* options, gpointer self);

    static gboolean onDragWatch(gpointer self);

    // Settling: what the window still waits to hear from the window manager.
    static gboolean onMap(GtkWidget* widget, GdkEvent* event, gpointer self);
    static gboolean onUnmap(GtkWidget* widget, GdkEvent* event, gpointer self);
    static gboolean onSettleLimit(gpointer self);
    bool awaitingAnswers() const;
    void armSettleLimit();
    void checkSettled();
    void startStateRequest(bool maximize, bool on);

    GtkWindow* window_ = nullptr;  // a reference of ours, dropped in destroy()
    // The resize bands of the frameless window; the content goes under them.
    std::unique_ptr<GtkResizeEdges> edges_;
    bool dragging_ = false;
    guint dragWatch_ = 0;
    runtime::NativeWindowSink* sink_ = nullptr;
    std::optional<runtime::Rgba> background_;
    std::optional<runtime::PhysicalPosition> lastPosition_;
    std::optional<runtime::PhysicalSize> lastSize_;
    int lastScale_ = 1;
    // The page's full screen (pageFullscreenChanged): held, then leaving.
    bool pageFullscreen_ = false;
    bool pageLeaving_ = false;
    void reportState(GdkWindowState state);

    // Settling (loop thread). Targets of requests the window manager has not
    // confirmed yet; a maximise or full-screen request made while a move or
    // resize is unconfirmed is held back until it is.
    bool mapped_ = false;
    std::optional<runtime::PhysicalPosition> pendingPosition_;
    std::optional<runtime::PhysicalSize> pendingSize_;
    struct PendingState {
        bool maximize = false;  // else full screen
        bool on = false;
        bool stateSeen = false;
        bool geometrySeen = false;
        runtime::PhysicalRect before;
    };
    std::optional<PendingState> pendingState_;
    std::vector<std::pair<bool, bool>> heldStateRequests_;  // (maximize?, on)
    std::vector<std::function<void()>> settleWaiters_;
    guint settleLimit_ = 0;

    // The shell's own file-drop target (the engine's is switched off).
    std::unique_ptr<GtkDropTarget> drop_;
    std::unique_ptr<GtkThemeWatch> theme_;
};

}  // namespace marlo::gtk

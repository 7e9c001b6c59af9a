// Resize edges of a frameless GTK window: the Linux counterpart of the
// Windows border child (SHELL_DRAG_RESIZE_BORDERS) and the invisible
// non-client frame.
//
// An undecorated X11 window gets no border from the window manager, so the
// user has nothing to grab. This unit lays thin, invisible input bands along
// the left, right and bottom edges and the top of the client area, in a
// GtkOverlay above the content (the web view). A primary press on a band
// hands the window to the window manager's interactive resize
// (gtk_window_begin_resize_drag, _NET_WM_MOVERESIZE on X11) from that edge;
// the lower ends of the side bands and the outer ends of the bottom band are
// the lower corners, and the whole top band is the top edge, as on Windows.
// Presses on a band never reach the page.
//
// Why an overlay and not client-side decorations: measured under Xvfb +
// openbox (no compositing manager), a window with an empty GTK title bar is
// drawn with a solid, visible frame (5 px of theme colour around the page,
// the X window 810 x 611 for an 800 x 600 content) and no shadow, so it is no
// longer the borderless window of the configured size; the overlay bands are
// input-only windows that paint nothing, so the page shows through them
// pixel for pixel and the window keeps its exact size.
//
// Band size: GTK exposes no frame metrics for an undecorated window (the
// window manager's border width is internal to its theme), so the bands are a
// fixed kResizeBandLogical application pixels, which GTK multiplies by the
// monitor's integer scale: 4 logical pixels, the sizing-frame height Windows
// reports at 96 DPI. The corner zones are kResizeCornerLogical long.
//
// The bands exist while the window is frameless and resizable; they are
// hidden while it is maximised or full screen (a maximised window offers no
// band); they are removed when the frame is switched on
// (gtk_window_set_decorated(TRUE), which NativeWindow::setDecorations does) and
// made again, once, when it is switched off. All of this follows the window's
// own "decorated" and "resizable" properties and its state events, so the
// window code only has to put its content into contentParent().
//
// Loop thread only, like every GTK call.
#pragma once

#include <gtk/gtk.h>

#include <array>

namespace marlo::gtk {

inline constexpr int kResizeBandLogical = 4;
inline constexpr int kResizeCornerLogical = 16;

// Which band a point is on.
enum class ResizeBand { Top, Left, Right, Bottom };

// The edge a press at (x, y) inside a band of `width` x `height` resizes
// from: the top band is always the top edge; the last `corner` pixels of the
// side bands and the outer `corner` pixels of the bottom band are the lower
// corners.
GdkWindowEdge resizeEdgeAt(ResizeBand band, int x, int y, int width, int height, int corner);

class GtkResizeEdges {
public:
    // Puts a GtkOverlay into `window` (which must not have a child yet) and
    // attaches the bands when the window is frameless and resizable. The
    // overlay lives as long as the window; this object must not outlive it.
    explicit GtkResizeEdges(GtkWindow* window);
    ~GtkResizeEdges();
    GtkResizeEdges(const GtkResizeEdges&) = delete;
    GtkResizeEdges& operator=(const GtkResizeEdges&) = delete;

    // Where the window's content goes (it fills the client area, under the
    // bands).
    GtkContainer* contentParent() const { return GTK_CONTAINER(overlay_); }

    // True while the bands exist (frameless and resizable window).
    bool attached() const { return bands_[0] != nullptr; }

private:
    void update();
    void attach();
    void detach();
    void showOrHide();

    static void onPropertyChanged(GObject* object, GParamSpec* options, gpointer self);
    static gboolean onWindowState(GtkWidget* widget, GdkEventWindowState* event, gpointer self);
    static gboolean onBandPress(GtkWidget* band, GdkEventButton* event, gpointer self);
    static gboolean onBandMotion(GtkWidget* band, GdkEventMotion* event, gpointer self);
    static void onBandRealize(GtkWidget* band, gpointer self);

    GtkWindow* window_ = nullptr;
    GtkWidget* overlay_ = nullptr;
    std::array<GtkWidget*, 4> bands_{};  // indexed by ResizeBand; null when detached
    bool fillsScreen_ = false;           // maximised or full screen
};

}  // namespace marlo::gtk

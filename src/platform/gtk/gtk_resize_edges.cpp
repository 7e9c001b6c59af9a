// Resize bands of a frameless GTK window (see the header for the mechanism
// and what was measured to choose it).
#include "platform/gtk/gtk_resize_edges.h"

#include "platform/gtk/gtk_pointer.h"

namespace marlo::gtk {

namespace {

constexpr const char* kBandKey = "marlo-resize-band";
constexpr const char* kEdgeKey = "marlo-resize-edge";  // the edge whose cursor the band shows, + 1

// CSS cursor names, which every cursor theme GTK loads provides.
const char* cursorName(GdkWindowEdge edge) {
    switch (edge) {
        case GDK_WINDOW_EDGE_NORTH_WEST: return "nw-resize";
        case GDK_WINDOW_EDGE_NORTH: return "n-resize";
        case GDK_WINDOW_EDGE_NORTH_EAST: return "ne-resize";
        case GDK_WINDOW_EDGE_WEST: return "w-resize";
        case GDK_WINDOW_EDGE_EAST: return "e-resize";
        case GDK_WINDOW_EDGE_SOUTH_WEST: return "sw-resize";
        case GDK_WINDOW_EDGE_SOUTH: return "s-resize";
        case GDK_WINDOW_EDGE_SOUTH_EAST: return "se-resize";
    }
    return "default";
}

ResizeBand bandOf(GtkWidget* widget) {
    return static_cast<ResizeBand>(GPOINTER_TO_INT(g_object_get_data(G_OBJECT(widget), kBandKey)));
}

GdkWindowEdge edgeUnder(GtkWidget* band, int x, int y) {
    GtkAllocation size;
    gtk_widget_get_allocation(band, &size);
    return resizeEdgeAt(bandOf(band), x, y, size.width, size.height, kResizeCornerLogical);
}

// Shows the resize cursor of `edge` over the band; only when it changes.
void showCursor(GtkWidget* band, GdkWindowEdge edge) {
    GdkWindow* window = gtk_widget_get_window(band);
    if (window == nullptr) return;
    const int stored = GPOINTER_TO_INT(g_object_get_data(G_OBJECT(band), kEdgeKey));
    if (stored == static_cast<int>(edge) + 1) return;
    GdkCursor* cursor = gdk_cursor_new_from_name(gtk_widget_get_display(band), cursorName(edge));
    gdk_window_set_cursor(window, cursor);
    if (cursor != nullptr) g_object_unref(cursor);
    g_object_set_data(G_OBJECT(band), kEdgeKey, GINT_TO_POINTER(static_cast<int>(edge) + 1));
}

}  // namespace

GdkWindowEdge resizeEdgeAt(ResizeBand band, int x, int y, int width, int height, int corner) {
    switch (band) {
        case ResizeBand::Top: return GDK_WINDOW_EDGE_NORTH;
        case ResizeBand::Left: return y >= height - corner ? GDK_WINDOW_EDGE_SOUTH_WEST : GDK_WINDOW_EDGE_WEST;
        case ResizeBand::Right: return y >= height - corner ? GDK_WINDOW_EDGE_SOUTH_EAST : GDK_WINDOW_EDGE_EAST;
        case ResizeBand::Bottom:
            if (x < corner) return GDK_WINDOW_EDGE_SOUTH_WEST;
            if (x >= width - corner) return GDK_WINDOW_EDGE_SOUTH_EAST;
            return GDK_WINDOW_EDGE_SOUTH;
    }
    return GDK_WINDOW_EDGE_SOUTH_EAST;
}

GtkResizeEdges::GtkResizeEdges(GtkWindow* window) : window_(GTK_WINDOW(g_object_ref(window))) {
    overlay_ = GTK_WIDGET(g_object_ref(gtk_overlay_new()));
    gtk_container_add(GTK_CONTAINER(window_), overlay_);
    gtk_widget_show(overlay_);

    if (GdkWindow* gdkWindow = gtk_widget_get_window(GTK_WIDGET(window_))) {
        fillsScreen_ = (gdk_window_get_state(gdkWindow) &
                        (GDK_WINDOW_STATE_MAXIMIZED | GDK_WINDOW_STATE_FULLSCREEN)) != 0;
    }
    g_signal_connect(window_, "notify::decorated", G_CALLBACK(&GtkResizeEdges::onPropertyChanged), this);
    g_signal_connect(window_, "notify::resizable", G_CALLBACK(&GtkResizeEdges::onPropertyChanged), this);
    g_signal_connect(window_, "window-state-event", G_CALLBACK(&GtkResizeEdges::onWindowState), this);
    update();
}

GtkResizeEdges::~GtkResizeEdges() {
    detach();
    g_signal_handlers_disconnect_by_data(window_, this);
    g_object_unref(overlay_);
    g_object_unref(window_);
}

void GtkResizeEdges::update() {
    const bool wanted = !gtk_window_get_decorated(window_) && gtk_window_get_resizable(window_) &&
                        !gtk_widget_in_destruction(GTK_WIDGET(window_));
    if (wanted && !attached()) attach();
    if (!wanted && attached()) detach();
}

void GtkResizeEdges::attach() {
    struct Layout {
        ResizeBand band;
        GtkAlign horizontal;
        GtkAlign vertical;
        int width;
        int height;
    };
    // Added in this order, so the top band lies above the ends of the side
    // bands (it resizes from the top, as on Windows).
    const std::array<Layout, 4> layouts{{
        {ResizeBand::Left, GTK_ALIGN_START, GTK_ALIGN_FILL, kResizeBandLogical, -1},
        {ResizeBand::Right, GTK_ALIGN_END, GTK_ALIGN_FILL, kResizeBandLogical, -1},
        {ResizeBand::Bottom, GTK_ALIGN_FILL, GTK_ALIGN_END, -1, kResizeBandLogical},
        {ResizeBand::Top, GTK_ALIGN_FILL, GTK_ALIGN_START, -1, kResizeBandLogical},
    }};
    for (const auto& layout : layouts) {
        // An event box without a visible window is an input-only window: it
        // paints nothing, so the page shows through.
        GtkWidget* band = gtk_event_box_new();
        gtk_event_box_set_visible_window(GTK_EVENT_BOX(band), FALSE);
        gtk_widget_set_halign(band, layout.horizontal);
        gtk_widget_set_valign(band, layout.vertical);
        gtk_widget_set_size_request(band, layout.width, layout.height);
        gtk_widget_add_events(band, GDK_BUTTON_PRESS_MASK | GDK_BUTTON_RELEASE_MASK | GDK_POINTER_MOTION_MASK |
                                        GDK_ENTER_NOTIFY_MASK);
        g_object_set_data(G_OBJECT(band), kBandKey, GINT_TO_POINTER(static_cast<int>(layout.band)));
        g_signal_connect(band, "button-press-event", G_CALLBACK(&GtkResizeEdges::onBandPress), this);
        g_signal_connect(band, "button-release-event", G_CALLBACK(+[](GtkWidget*, GdkEventButton*, gpointer) {
                             return TRUE;  // the press was ours; so is its end
                         }), nullptr);
        g_signal_connect(band, "motion-notify-event", G_CALLBACK(&GtkResizeEdges::onBandMotion), this);
        g_signal_connect(band, "enter-notify-event", G_CALLBACK(+[](GtkWidget* widget, GdkEventCrossing* event,
                                                                    gpointer) {
                             showCursor(widget, edgeUnder(widget, static_cast<int>(event->x),
                                                          static_cast<int>(event->y)));
                             return FALSE;
                         }), nullptr);
        g_signal_connect_after(band, "realize", G_CALLBACK(&GtkResizeEdges::onBandRealize), this);
        gtk_overlay_add_overlay(GTK_OVERLAY(overlay_), band);
        bands_[static_cast<std::size_t>(layout.band)] = band;
        // The band goes when the window does, before this object may.
        g_signal_connect(band, "destroy", G_CALLBACK(+[](GtkWidget* widget, gpointer self) {
                             auto& bands = static_cast<GtkResizeEdges*>(self)->bands_;
                             for (auto& entry : bands) {
                                 if (entry == widget) entry = nullptr;
                             }
                         }), this);
    }
    showOrHide();
}

void GtkResizeEdges::detach() {
    for (auto& band : bands_) {
        if (band == nullptr) continue;
        GtkWidget* gone = band;
        band = nullptr;
        gtk_widget_destroy(gone);
    }
}

void GtkResizeEdges::showOrHide() {
    for (GtkWidget* band : bands_) {
        if (band != nullptr) gtk_widget_set_visible(band, !fillsScreen_);
    }
}

void GtkResizeEdges::onPropertyChanged(GObject*, GParamSpec*, gpointer self) {
    static_cast<GtkResizeEdges*>(self)->update();
}

// The maximised window fills its monitor's work area (the window manager
// places it so); like the Windows band that shrinks to 0 x 0, ours go away
// until the window is restored.
gboolean GtkResizeEdges::onWindowState(GtkWidget*, GdkEventWindowState* event, gpointer raw) {
    auto* self = static_cast<GtkResizeEdges*>(raw);
    const bool fills =
        (event->new_window_state & (GDK_WINDOW_STATE_MAXIMIZED | GDK_WINDOW_STATE_FULLSCREEN)) != 0;
    if (fills != self->fillsScreen_) {
        self->fillsScreen_ = fills;
        self->showOrHide();
    }
    return FALSE;
}

// Every press on a band is swallowed (it never reaches the page); a primary
// press starts the window manager's resize from the band's edge.
gboolean GtkResizeEdges::onBandPress(GtkWidget* band, GdkEventButton* event, gpointer raw) {
    auto* self = static_cast<GtkResizeEdges*>(raw);
    if (event->type != GDK_BUTTON_PRESS || event->button != GDK_BUTTON_PRIMARY) return TRUE;
    // A click that is already over (the release came before this handler
    // ran) must not start a resize that then follows the pointer without a
    // button held.
    if (!primaryButtonDown(event->device)) return TRUE;
    const GdkWindowEdge edge = edgeUnder(band, static_cast<int>(event->x), static_cast<int>(event->y));
    gtk_window_begin_resize_drag(self->window_, edge, static_cast<gint>(event->button),
                                 static_cast<gint>(event->x_root), static_cast<gint>(event->y_root), event->time);
    return TRUE;
}

gboolean GtkResizeEdges::onBandMotion(GtkWidget* band, GdkEventMotion* event, gpointer) {
    showCursor(band, edgeUnder(band, static_cast<int>(event->x), static_cast<int>(event->y)));
    return TRUE;
}

void GtkResizeEdges::onBandRealize(GtkWidget* band, gpointer) {
    g_object_set_data(G_OBJECT(band), kEdgeKey, nullptr);
    showCursor(band, edgeUnder(band, 0, 0));
}

}  // namespace marlo::gtk

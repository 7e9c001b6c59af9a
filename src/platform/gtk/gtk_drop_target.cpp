// The window's file-drop target. Enter carries the paths (asked for on the
// first motion), Over the pointer, Drop the paths again, Leave nothing. GTK
// sends drag-leave also right before drag-drop; the leave is therefore
// reported from an idle callback that a drop cancels.
#include "platform/gtk/gtk_drop_target.h"

#include <string>
#include <utility>
#include <vector>

namespace marlo::gtk {

namespace {

std::vector<std::string> droppedPaths(GtkSelectionData* data) {
    std::vector<std::string> paths;
    gchar** uris = data ? gtk_selection_data_get_uris(data) : nullptr;
    for (gchar** uri = uris; uri && *uri; ++uri) {
        gchar* path = g_filename_from_uri(*uri, nullptr, nullptr);
        if (path != nullptr) {
            paths.emplace_back(path);
            g_free(path);
        }
    }
    g_strfreev(uris);
    return paths;
}

GdkAtom uriListAtom() { return gdk_atom_intern_static_string("text/uri-list"); }

}  // namespace

GtkDropTarget::GtkDropTarget(GtkWidget* widget, SinkOf sink, ScaleOf scale)
    : widget_(widget), sink_(std::move(sink)), scale_(std::move(scale)) {
    static GtkTargetEntry uriList{const_cast<gchar*>("text/uri-list"), 0, 0};
    // No default behaviour is asked of GTK, so the handlers here must answer each motion, request
    // the data and finish the drag themselves.
    gtk_drag_dest_set(widget_, static_cast<GtkDestDefaults>(0), &uriList, 1, GDK_ACTION_COPY);
    g_signal_connect(widget_, "drag-motion", G_CALLBACK(&GtkDropTarget::onMotion), this);
    g_signal_connect(widget_, "drag-leave", G_CALLBACK(&GtkDropTarget::onLeave), this);
    g_signal_connect(widget_, "drag-drop", G_CALLBACK(&GtkDropTarget::onDrop), this);
    g_signal_connect(widget_, "drag-data-received", G_CALLBACK(&GtkDropTarget::onDataReceived), this);
}

GtkDropTarget::~GtkDropTarget() {
    // The idle source holds a raw pointer to this object and must not fire after it is gone.
    cancelLeave();
    g_signal_handlers_disconnect_by_data(widget_, this);
}

void GtkDropTarget::notify(const runtime::WindowEvent& event) const {
    if (auto* sink = sink_()) sink->notify(event);
}

void GtkDropTarget::cancelLeave() {
    if (leaveSource_ != 0) g_source_remove(leaveSource_);
    // Zero means no leave is pending. A removed source's id must not be kept, or the next cancel
    // would remove it a second time.
    leaveSource_ = 0;
}

gboolean GtkDropTarget::onMotion(GtkWidget* widget, GdkDragContext* context, gint x, gint y, guint time,
                                 gpointer raw) {
    auto* self = static_cast<GtkDropTarget*>(raw);
    self->cancelLeave();  // left and came back before the leave was reported
    const int s = self->scale_();
    // GTK gives logical pixels and the notifications carry physical ones: at scale 2, (100, 50)
    // becomes (200, 100).
    self->position_ = {x * s, y * s};
    // The paths are requested once per entry. Motions that come before the reply only update
    // position_, which the Enter then carries, so no Over precedes its Enter.
    if (self->stage_ == Stage::None) {
        self->stage_ = Stage::Entering;
        gtk_drag_get_data(widget, context, uriListAtom(), time);
    } else if (self->stage_ == Stage::Inside) {
        self->notify(runtime::window_event::DragDrop{runtime::DragDropKind::Over, {}, self->position_});
    }
    gdk_drag_status(context, GDK_ACTION_COPY, time);
    return TRUE;
}

void GtkDropTarget::onLeave(GtkWidget*, GdkDragContext*, guint, gpointer raw) {
    auto* self = static_cast<GtkDropTarget*>(raw);
    // A second leave adds no second source, and a leave after a finished drop has nothing to
    // report.
    if (self->stage_ == Stage::None || self->leaveSource_ != 0) return;
    self->leaveSource_ = g_idle_add(&GtkDropTarget::onLeaveIdle, self);
}

gboolean GtkDropTarget::onLeaveIdle(gpointer raw) {
    auto* self = static_cast<GtkDropTarget*>(raw);
    self->leaveSource_ = 0;
    // Read before the stage is reset. A drag that leaves while still Entering gets no Leave, as
    // the sink never heard of it, and paths arriving later find stage None and are ignored.
    const bool wasInside = self->stage_ == Stage::Inside;  // an Enter was reported
    self->stage_ = Stage::None;
    if (wasInside) self->notify(runtime::window_event::DragDrop{runtime::DragDropKind::Leave, {}, {}});
    return G_SOURCE_REMOVE;
}

gboolean GtkDropTarget::onDrop(GtkWidget* widget, GdkDragContext* context, gint x, gint y, guint time, gpointer raw) {
    auto* self = static_cast<GtkDropTarget*>(raw);
    self->cancelLeave();
    const int s = self->scale_();
    self->position_ = {x * s, y * s};
    // The drag stays open until onDataReceived has the paths and finishes it.
    self->stage_ = Stage::Dropping;
    gtk_drag_get_data(widget, context, uriListAtom(), time);
    return TRUE;
}

void GtkDropTarget::onDataReceived(GtkWidget*, GdkDragContext* context, gint, gint, GtkSelectionData* data, guint,
                                   guint time, gpointer raw) {
    auto* self = static_cast<GtkDropTarget*>(raw);
    // Both requests are answered through this one signal, so the stage tells whether the paths
    // belong to an Enter or a Drop.
    if (self->stage_ == Stage::Entering) {
        self->stage_ = Stage::Inside;
        self->notify(runtime::window_event::DragDrop{runtime::DragDropKind::Enter, droppedPaths(data), self->position_});
    } else if (self->stage_ == Stage::Dropping) {
        auto paths = droppedPaths(data);
        self->stage_ = Stage::None;
        // The source is told the drop succeeded only if it held a local file. FALSE says not to
        // delete the originals, as this is a copy. The Drop is reported even with no paths, which
        // closes the sequence for the sink.
        gtk_drag_finish(context, !paths.empty(), FALSE, time);
        self->notify(runtime::window_event::DragDrop{runtime::DragDropKind::Drop, std::move(paths), self->position_});
    }
}

}  // namespace marlo::gtk

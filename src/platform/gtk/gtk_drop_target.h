// The window's own file-drop target on Linux: files dragged from the desktop
// onto the window are reported as DragDrop notifications (Enter with the
// paths, Over with the pointer, Drop with the paths again, Leave). The web
// view inside is no drop target, so GTK offers the drag to the window. This
// stands in for the shell's own IDropTarget on Windows. Loop thread only.
#pragma once

#include <gtk/gtk.h>

#include <functional>

#include "runtime/window.h"

namespace marlo::gtk {

class GtkDropTarget {
public:
    // Where notifications go (may be null: nothing is reported) and the
    // window's integer scale, asked at each event.
    using SinkOf = std::function<runtime::NativeWindowSink*()>;
    using ScaleOf = std::function<int()>;

    // Makes `widget` (the toplevel) a drop target for files.
    GtkDropTarget(GtkWidget* widget, SinkOf sink, ScaleOf scale);
    // Stops reporting; a pending Leave is never reported.
    ~GtkDropTarget();
    GtkDropTarget(const GtkDropTarget&) = delete;
    GtkDropTarget& operator=(const GtkDropTarget&) = delete;

private:
    static gboolean onMotion(GtkWidget* widget, GdkDragContext* context, gint x, gint y, guint time, gpointer self);
    static void onLeave(GtkWidget* widget, GdkDragContext* context, guint time, gpointer self);
    static gboolean onDrop(GtkWidget* widget, GdkDragContext* context, gint x, gint y, guint time, gpointer self);
    static void onDataReceived(GtkWidget* widget, GdkDragContext* context, gint x, gint y, GtkSelectionData* data,
                               guint info, guint time, gpointer self);
    static gboolean onLeaveIdle(gpointer self);
    void notify(const runtime::WindowEvent& event) const;
    void cancelLeave();

    GtkWidget* widget_;
    SinkOf sink_;
    ScaleOf scale_;
    enum class Stage { None, Entering, Inside, Dropping };
    Stage stage_ = Stage::None;
    runtime::PhysicalPosition position_;
    guint leaveSource_ = 0;
};

}  // namespace marlo::gtk

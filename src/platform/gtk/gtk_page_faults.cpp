// Engine faults under one web view. See gtk_page_faults.h.
#include "platform/gtk/gtk_page_faults.h"

#include <utility>

namespace marlo::gtk {

std::unique_ptr<GtkPageFaults> GtkPageFaults::attach(WebKitWebView* view, runtime::PageFaultHandler handler,
                                                     std::chrono::milliseconds unresponsiveAfter, Hooks hooks) {
    std::unique_ptr<GtkPageFaults> self(new GtkPageFaults());
    self->view_ = view;
    self->handler_ = std::move(handler);
    self->unresponsiveAfter_ = unresponsiveAfter;
    self->hooks_ = std::move(hooks);
    g_signal_connect(view, "web-process-terminated", G_CALLBACK(&GtkPageFaults::onTerminated), self.get());
    g_signal_connect(view, "notify::is-web-process-responsive", G_CALLBACK(&GtkPageFaults::onResponsiveChanged),
                     self.get());
    return self;
}

GtkPageFaults::~GtkPageFaults() {
    stopWaiting();
    g_signal_handlers_disconnect_by_data(view_, this);
}

void GtkPageFaults::stopWaiting() {
    if (unresponsiveTimer_ != 0) g_source_remove(unresponsiveTimer_);
    unresponsiveTimer_ = 0;
}

void GtkPageFaults::report(runtime::PageFaultKind kind, std::string detail) {
    stopWaiting();
    runtime::PageFault fault;
    fault.kind = kind;
    fault.lastAddress = hooks_.lastAddress();
    fault.detail = std::move(detail);
    const runtime::PageFaultResponse response = handler_(fault);
    hooks_.documentGone();
    if (response.page) {
        hooks_.showPage(*response.page, response.address);
    } else if (!response.address.empty()) {
        webkit_web_view_load_uri(view_, response.address.c_str());
    }
}

// WebKitGTK cannot tell a kill from outside from a crash: both read CRASHED.
void GtkPageFaults::onTerminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer raw) {
    auto* self = static_cast<GtkPageFaults*>(raw);
    switch (reason) {
        case WEBKIT_WEB_PROCESS_CRASHED:
            self->report(runtime::PageFaultKind::Crashed, "WEBKIT_WEB_PROCESS_CRASHED");
            return;
        case WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT:
            self->report(runtime::PageFaultKind::OutOfMemory, "WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT");
            return;
        case WEBKIT_WEB_PROCESS_TERMINATED_BY_API:
            // Ours, for an unresponsive page: reported from there.
            return;
    }
}

void GtkPageFaults::onResponsiveChanged(GObject*, GParamSpec*, gpointer raw) {
    auto* self = static_cast<GtkPageFaults*>(raw);
    if (webkit_web_view_get_is_web_process_responsive(self->view_)) {
        self->stopWaiting();
        return;
    }
    if (self->unresponsiveTimer_ != 0) return;
    self->unresponsiveTimer_ = g_timeout_add(static_cast<guint>(self->unresponsiveAfter_.count()),
                                             &GtkPageFaults::onStillUnresponsive, self);
}

gboolean GtkPageFaults::onStillUnresponsive(gpointer raw) {
    auto* self = static_cast<GtkPageFaults*>(raw);
    self->unresponsiveTimer_ = 0;
    // A hung process loads nothing: it goes first, and the next load gets a
    // new one.
    webkit_web_view_terminate_web_process(self->view_);
    self->report(runtime::PageFaultKind::Unresponsive, "is-web-process-responsive false");
    return G_SOURCE_REMOVE;
}

}  // namespace marlo::gtk

// Engine faults under one web view. See gtk_page_faults.h.
#include "platform/gtk/gtk_page_faults.h"

#include <utility>

namespace marlo::gtk {

namespace {

// The probe's own world: the page's scripts cannot see it or hold it up
// with anything but the main thread they share.
constexpr const char* kProbeWorld = "marlo-probe";
constexpr const char* kProbeScript = "0";

}  // namespace

struct GtkPageFaults::Probe {
    std::weak_ptr<GtkPageFaults*> owner;
    std::uint64_t id = 0;
};

std::unique_ptr<GtkPageFaults> GtkPageFaults::attach(WebKitWebView* view, runtime::PageFaultHandler handler,
                                                     std::chrono::milliseconds unresponsiveAfter, Hooks hooks) {
    std::unique_ptr<GtkPageFaults> self(new GtkPageFaults());
    self->view_ = view;
    self->handler_ = std::move(handler);
    self->unresponsiveAfter_ = unresponsiveAfter;
    self->hooks_ = std::move(hooks);
    self->self_ = std::make_shared<GtkPageFaults*>(self.get());
    g_signal_connect(view, "web-process-terminated", G_CALLBACK(&GtkPageFaults::onTerminated), self.get());
    if (unresponsiveAfter.count() > 0) {
        g_signal_connect(view, "notify::is-web-process-responsive", G_CALLBACK(&GtkPageFaults::onResponsiveChanged),
                         self.get());
        self->ticker_ = g_timeout_add(static_cast<guint>(kProbeEvery.count()), &GtkPageFaults::onTick, self.get());
    }
    return self;
}

GtkPageFaults::~GtkPageFaults() {
    if (ticker_ != 0) g_source_remove(ticker_);
    g_signal_handlers_disconnect_by_data(view_, this);
}

void GtkPageFaults::report(runtime::PageFaultKind kind, std::string detail) {
    waiting_.reset();
    engineSaysUnresponsive_.reset();
    runtime::PageFault fault;
    fault.kind = kind;
    fault.lastAddress = hooks_.lastAddress();
    fault.detail = std::move(detail);
    const runtime::PageFaultResponse response = handler_(fault);
    if (!response.page && response.address.empty()) return;
    hooks_.documentGone();
    if (response.page) {
        hooks_.showPage(*response.page, response.address);
    } else {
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
            // Ours, for a page that does not answer: reported from there.
            self->waiting_.reset();
            return;
    }
}

void GtkPageFaults::onResponsiveChanged(GObject*, GParamSpec*, gpointer raw) {
    auto* self = static_cast<GtkPageFaults*>(raw);
    if (webkit_web_view_get_is_web_process_responsive(self->view_)) {
        self->engineSaysUnresponsive_.reset();
    } else if (!self->engineSaysUnresponsive_) {
        self->engineSaysUnresponsive_ = Clock::now();
    }
}

void GtkPageFaults::answered(std::uint64_t probe) {
    if (waiting_ && waiting_->first == probe) waiting_.reset();
}

void GtkPageFaults::onProbeDone(GObject* view, GAsyncResult* result, gpointer raw) {
    auto* probe = static_cast<Probe*>(raw);
    // Any outcome is an answer: a result, a script error, or the process's
    // end (reported on its own).
    JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, nullptr);
    if (value != nullptr) g_object_unref(value);
    if (auto owner = probe->owner.lock()) (*owner)->answered(probe->id);
    delete probe;
}

gboolean GtkPageFaults::onTick(gpointer raw) {
    auto* self = static_cast<GtkPageFaults*>(raw);
    const auto now = Clock::now();
    std::optional<Clock::time_point> since = self->engineSaysUnresponsive_;
    if (self->waiting_ && (!since || self->waiting_->second < *since)) since = self->waiting_->second;
    if (since && now - *since >= self->unresponsiveAfter_) {
        // A hung process loads nothing: it goes first, and the next load
        // gets a new one.
        webkit_web_view_terminate_web_process(self->view_);
        self->report(runtime::PageFaultKind::Unresponsive, "the page did not answer");
        return G_SOURCE_CONTINUE;
    }
    if (!self->waiting_) {
        auto* probe = new Probe{self->self_, ++self->probes_};
        self->waiting_ = std::make_pair(probe->id, now);
        webkit_web_view_evaluate_javascript(self->view_, kProbeScript, -1, kProbeWorld, nullptr, nullptr,
                                            &GtkPageFaults::onProbeDone, probe);
    }
    return G_SOURCE_CONTINUE;
}

}  // namespace marlo::gtk

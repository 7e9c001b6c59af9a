// Engine faults under one WebKitWebView, reported to the program's handler
// and carried out: the web process ended ("web-process-terminated" with its
// reason), or it has not answered for the handler's time, after which the
// process is ended so that a page can be shown at all. The answer is a load
// of the address, or a page of the program's own (through GtkStandIn), after
// the view has reported the dead document gone. WebKitGTK starts a new web
// process for the next load by itself, so "make the engine again" needs
// nothing here. (On Windows, ICoreWebView2::ProcessFailed plays this part,
// RENDER_PROCESS_UNRESPONSIVE included.) Loop thread only.
//
// Whether the page answers: WebKitGTK's "is-web-process-responsive", and a
// probe of our own. Measured with WebKitGTK 2.50 under Xvfb: a page whose
// main thread spins was never reported unresponsive in 25 s of clicks and
// key presses, so every kProbeEvery the view also runs an empty script in a
// script world of its own (invisible to the page); a probe still unanswered
// after the handler's time means the page does not answer.
#pragma once

#include <webkit2/webkit2.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "runtime/webview.h"

namespace marlo::gtk {

inline constexpr std::chrono::milliseconds kProbeEvery{2000};

class GtkPageFaults {
public:
    struct Hooks {
        // The address of the last document committed, stand-in pages aside.
        std::function<std::string()> lastAddress;
        // The document the view showed is gone: tell the program.
        std::function<void()> documentGone;
        // Show a page of the program's own, with `address` as its history entry.
        std::function<void(const runtime::StandInPage& page, const std::string& address)> showPage;
    };

    static std::unique_ptr<GtkPageFaults> attach(WebKitWebView* view, runtime::PageFaultHandler handler,
                                                 std::chrono::milliseconds unresponsiveAfter, Hooks hooks);
    ~GtkPageFaults();
    GtkPageFaults(const GtkPageFaults&) = delete;
    GtkPageFaults& operator=(const GtkPageFaults&) = delete;

private:
    using Clock = std::chrono::steady_clock;
    struct Probe;

    GtkPageFaults() = default;
    void report(runtime::PageFaultKind kind, std::string detail);
    void answered(std::uint64_t probe);

    static void onTerminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer self);
    static void onResponsiveChanged(GObject* view, GParamSpec* property, gpointer self);
    static gboolean onTick(gpointer self);
    static void onProbeDone(GObject* view, GAsyncResult* result, gpointer probe);

    WebKitWebView* view_ = nullptr;  // not ours: the web view owns this object
    runtime::PageFaultHandler handler_;
    std::chrono::milliseconds unresponsiveAfter_{0};
    Hooks hooks_;
    guint ticker_ = 0;
    // Probes hold this weakly: a reply after the view went finds nothing.
    std::shared_ptr<GtkPageFaults*> self_;
    std::uint64_t probes_ = 0;
    // The probe in flight and when it went; when the engine said "not responsive".
    std::optional<std::pair<std::uint64_t, Clock::time_point>> waiting_;
    std::optional<Clock::time_point> engineSaysUnresponsive_;
};

}  // namespace marlo::gtk

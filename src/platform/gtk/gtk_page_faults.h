// Engine faults under one WebKitWebView, reported to the program's handler
// and carried out: the web process ended ("web-process-terminated" with its
// reason), or it has not answered for a while ("is-web-process-responsive"
// false for the handler's time, after which the process is ended so that a
// page can be shown at all). The answer is a load of the address, or a page
// of the program's own (through GtkStandIn), after the view has reported the
// dead document gone. WebKitGTK starts a new web process for the next load by
// itself, so "make the engine again" needs nothing here. (On Windows,
// ICoreWebView2::ProcessFailed plays this part.) Loop thread only.
#pragma once

#include <webkit2/webkit2.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "runtime/webview.h"

namespace marlo::gtk {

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
    GtkPageFaults() = default;
    void report(runtime::PageFaultKind kind, std::string detail);
    void stopWaiting();

    static void onTerminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer self);
    static void onResponsiveChanged(GObject* view, GParamSpec* property, gpointer self);
    static gboolean onStillUnresponsive(gpointer self);

    WebKitWebView* view_ = nullptr;  // not ours: the web view owns this object
    runtime::PageFaultHandler handler_;
    std::chrono::milliseconds unresponsiveAfter_{0};
    Hooks hooks_;
    guint unresponsiveTimer_ = 0;
};

}  // namespace marlo::gtk

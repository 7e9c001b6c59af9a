// Pages of the program's own in place of failed top-level loads, on one
// WebKitWebView: it watches the engine's load failures ("load-failed", with
// "load-failed-with-tls-errors" before it) and the top-level HTTP answers
// ("decide-policy" for responses), asks the program's handler for a page and
// shows it with webkit_web_view_load_alternate_html, which keeps the failed
// address as the history entry, so nothing of the stand-in stays in the
// history once the product loads. It refuses every other navigation to the
// stand-in origin, and tells a shown stand-in page when GNetworkMonitor
// reports the network back. A top-level load that has not committed within
// the pages' time-out is asked about as timed out, and stopped when a page
// is given for it (the engine sets no limit of its own on a server that
// accepts and never answers). (On Windows, NavigationCompleted with its
// WebErrorStatus and NavigateToString play this part.) Loop thread only.
#pragma once

#include <webkit2/webkit2.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "runtime/webview.h"

namespace marlo::gtk {

class GtkStandIn {
public:
    // Fails when `pages.origin` is not an absolute "scheme://host[:port]".
    static Result<std::unique_ptr<GtkStandIn>> attach(WebKitWebView* view, runtime::StandInPages pages);
    ~GtkStandIn();
    GtkStandIn(const GtkStandIn&) = delete;
    GtkStandIn& operator=(const GtkStandIn&) = delete;

    // Called by the view at every top-level commit: the address the
    // committed document is known by when it is a stand-in page (the engine
    // reports the failed address for it), else nullopt.
    std::optional<std::string> committed();

    // Shows `page` (an answer to an engine fault) with `address` as its
    // history entry.
    void showPage(const runtime::StandInPage& page, const std::string& address);
    // The document the view showed is gone with its process.
    void pageGone();

private:
    GtkStandIn() = default;
    bool onStandInOrigin(const char* uri) const;
    void show(const runtime::StandInPage& page, const char* failedAddress);

    static gboolean onDecidePolicy(WebKitWebView* view, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                   gpointer self);
    static gboolean onTlsErrors(WebKitWebView* view, const char* uri, GTlsCertificate* certificate,
                                GTlsCertificateFlags errors, gpointer self);
    static gboolean onLoadFailed(WebKitWebView* view, WebKitLoadEvent event, const char* uri, GError* error,
                                 gpointer self);
    static void onNetworkChanged(GNetworkMonitor* monitor, gboolean available, gpointer self);
    static void onLoadChanged(WebKitWebView* view, WebKitLoadEvent event, gpointer self);
    static gboolean onLoadTimedOut(gpointer self);
    void stopTimer();

    WebKitWebView* view_ = nullptr;  // not ours: the web view owns this object
    GNetworkMonitor* monitor_ = nullptr;
    std::string scheme_;
    std::string host_;
    runtime::LoadFailureHandler handler_;
    std::chrono::milliseconds loadTimeout_{0};
    guint loadTimer_ = 0;  // runs from a top-level load's start to its commit or failure

    // A page asked for at an HTTP answer, shown once the engine reports the
    // load it cut off.
    std::optional<runtime::StandInPage> pending_;
    // The page load_alternate_html is loading, until it commits.
    std::optional<runtime::StandInPage> loading_;
    // The stand-in page the view shows, if any.
    std::optional<runtime::StandInPage> shown_;
    bool tlsFailure_ = false;
    // The latest top-level navigation was started from a shown stand-in page
    // without a user gesture.
    bool automatic_ = false;
};

}  // namespace marlo::gtk

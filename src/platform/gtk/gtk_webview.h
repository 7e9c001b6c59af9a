// The web view on Linux: a WebKitWebView (WebKitGTK 4.1) built from a
// WebViewOptions inside a GtkNativeWindow. Loop thread only.
//
// The page bridge's GTK unit (gtk_page_channel) reaches the engine through
// webKitView() and contentManager(): it adds the start-up scripts and the
// message channel there before the first navigate().
#pragma once

#include <webkit2/webkit2.h>

#include <memory>
#include <string>

#include "platform/gtk/gtk_window.h"
#include "runtime/webview.h"
#include "runtime/window_options.h"

namespace marlo::gtk {

class GtkWebView final : public runtime::WebView {
public:
    // Builds the engine's context (profile folder, proxy), the settings, the
    // view, and puts it into `window`'s client area. Does not navigate.
    static Result<std::shared_ptr<GtkWebView>> create(GtkNativeWindow& window, const runtime::WebViewOptions& options);

    ~GtkWebView() override;
    GtkWebView(const GtkWebView&) = delete;
    GtkWebView& operator=(const GtkWebView&) = delete;

    // Null once closed.
    WebKitWebView* webKitView() const { return view_; }
    WebKitUserContentManager* contentManager() const { return contentManager_; }

    Result<void> evaluateScript(const std::string& script) override;
    std::string currentAddress() const override;
    Result<void> navigate(const std::string& address) override;
    void close() override;

private:
    GtkWebView() = default;

    static GtkWidget* onCreate(WebKitWebView* view, WebKitNavigationAction* action, gpointer self);
    static gboolean onDecidePolicy(WebKitWebView* view, WebKitPolicyDecision* decision,
                                   WebKitPolicyDecisionType type, gpointer self);
    static gboolean onEvent(GtkWidget* widget, GdkEvent* event, gpointer self);

    WebKitWebView* view_ = nullptr;  // a reference of ours
    WebKitUserContentManager* contentManager_ = nullptr;  // a reference of ours
};

}  // namespace marlo::gtk

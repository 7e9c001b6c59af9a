// The web view on Linux: a WebKitWebView (WebKitGTK 4.1) built from a
// WebViewOptions inside a GtkNativeWindow, with the page channel (start-up
// scripts and messages, gtk_page_channel) and the program's custom schemes
// (gtk_scheme) installed before the first navigate(). It tracks the
// top-level document the view has committed, so that every message carries
// its document and scripts can be aimed at one document. Loop thread only.
#pragma once

#include <webkit2/webkit2.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/gtk/gtk_page_channel.h"
#include "platform/gtk/gtk_window.h"
#include "runtime/webview.h"
#include "runtime/window_options.h"

namespace marlo::gtk {

class GtkWebView final : public runtime::WebView {
public:
    // Builds the engine's context (profile folder, proxy, custom schemes),
    // the settings and the view with its page channel, and starts loading the
    // options' start address, if any. The view belongs to no window yet:
    // content() goes into one.
    static Result<std::shared_ptr<GtkWebView>> create(runtime::WebViewOptions options);

    ~GtkWebView() override;
    GtkWebView(const GtkWebView&) = delete;
    GtkWebView& operator=(const GtkWebView&) = delete;

    // Null once closed.
    WebKitWebView* webKitView() const { return view_; }
    // The widget for the window's client area: the view under its bars.
    GtkWidget* content() const;

    Result<void> evaluateScript(const std::string& script) override;
    Result<void> evaluateScriptIn(std::uint64_t documentId, const std::string& script) override;
    std::optional<runtime::PageDocument> currentDocument() const override;
    Result<void> navigate(const std::string& address) override;
    void close() override;

private:
    GtkWebView() = default;

    static GtkWidget* onCreate(WebKitWebView* view, WebKitNavigationAction* action, gpointer self);
    static gboolean onDecidePolicy(WebKitWebView* view, WebKitPolicyDecision* decision,
                                   WebKitPolicyDecisionType type, gpointer self);
    static gboolean onEvent(GtkWidget* widget, GdkEvent* event, gpointer self);
    static void onLoadChanged(WebKitWebView* view, WebKitLoadEvent event, gpointer self);
    void attachFaults(runtime::StandInPages& pages);

    WebKitWebView* view_ = nullptr;  // a reference of ours
    std::unique_ptr<GtkPageChannel> channel_;
    std::unique_ptr<class GtkSchemes> schemes_;
    std::unique_ptr<class GtkStandIn> standIn_;
    std::unique_ptr<class GtkEngineDefaults> defaults_;
    std::unique_ptr<class GtkPageFaults> faults_;
    // The address of the last committed document, stand-in pages aside.
    std::string lastPageAddress_;
    runtime::PageMessageHandler onMessage_;
    std::function<void(const runtime::PageDocument&)> onDocumentCommitted_;
    // The committed top-level document; ids count commits from 1.
    std::optional<runtime::PageDocument> document_;
    std::uint64_t commits_ = 0;
};

}  // namespace marlo::gtk

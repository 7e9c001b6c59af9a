// What WebView2 gives a Windows user without a line of the program, carried
// out for a WebKitGTK view: the browser keys and the find bar, spell checking
// in the locale's languages, downloads with their notice, permission prompts. The web view makes one when it is built and puts
// its content() (the view under an overlay for the bars) into the window.
// Loop thread only.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "runtime/window_options.h"

namespace marlo::gtk {

class GtkBrowserKeys;
class GtkDownloads;
class GtkPermissions;
class GtkFindBar;

class GtkEngineDefaults {
public:
    // `view` outlives the result; `context` is the view's; `document` gives
    // the address of the view's committed top-level document.
    static std::unique_ptr<GtkEngineDefaults> attach(WebKitWebView* view, WebKitWebContext* context,
                                                     const runtime::WebViewOptions& options,
                                                     std::function<std::optional<std::string>()> document);
    ~GtkEngineDefaults();
    GtkEngineDefaults(const GtkEngineDefaults&) = delete;
    GtkEngineDefaults& operator=(const GtkEngineDefaults&) = delete;

    // The widget to put into the window: the web view with the bars over it.
    GtkWidget* content() const { return overlay_; }

private:
    GtkEngineDefaults() = default;

    GtkWidget* overlay_ = nullptr;  // a reference of ours
    std::unique_ptr<GtkFindBar> findBar_;
    std::unique_ptr<GtkBrowserKeys> keys_;
    std::unique_ptr<GtkDownloads> downloads_;
    std::unique_ptr<GtkPermissions> permissions_;
};

}  // namespace marlo::gtk

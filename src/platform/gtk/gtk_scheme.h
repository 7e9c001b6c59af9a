// The program's custom schemes on one web view's engine context: each scheme
// is registered as secure (or an https page's fetch to it is blocked as mixed
// content) and CORS-enabled, and every request becomes a runtime
// SchemeRequest handed to the scheme's handler with a reply that finishes the
// engine's request. The handler reads the body only if it wants it. (On Windows, WebView2's custom scheme registrations and
// WebResourceRequested play this part.) Loop thread only.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "runtime/webview.h"

typedef struct _WebKitWebContext WebKitWebContext;
typedef struct _WebKitUserContentManager WebKitUserContentManager;

namespace marlo::gtk {

class GtkSchemes {
public:
    // Registers every scheme of `schemes` on `context`. The context keeps the
    // registrations for its life; they serve only while this object exists.
    static std::unique_ptr<GtkSchemes> install(WebKitWebContext* context, std::vector<runtime::CustomScheme> schemes);

    // Requests that arrive later finish with a network error.
    ~GtkSchemes();
    GtkSchemes(const GtkSchemes&) = delete;
    GtkSchemes& operator=(const GtkSchemes&) = delete;

    struct Entry;

private:
    GtkSchemes() = default;
    std::vector<std::shared_ptr<Entry>> entries_;
};

// Stops every request to one of `schemes` that a frame makes, in the web
// process before it is sent: a content rule ("load-context": child-frame,
// action "block"), which the page sees as a network error. The engine keeps
// compiled rules in a folder, `storeFolder`; the rules compile off the loop
// thread and apply to the view's loads from when they are ready (start-up
// does not wait for them; until then a frame's request reaches the handler,
// which refuses it).
void keepFramesOut(WebKitUserContentManager* manager, const std::vector<std::string>& schemes,
                   const std::filesystem::path& storeFolder);

}  // namespace marlo::gtk

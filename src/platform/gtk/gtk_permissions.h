// Permission requests on Linux. WebView2 asks the user itself when a page
// wants the camera, the microphone, the location or the clipboard, and keeps
// the answer in its profile; WebKitGTK refuses every request nobody handles.
// Here the engine's permission-request signal is answered by the rules of
// services/site_permissions: a top-level product document is asked with a
// native dialog ("Allow" / "Block"; closing it blocks), the answer is kept
// per origin and kind in a file in the profile folder (written atomically),
// and every other request is settled without asking; navigator.permissions
// queries are answered by the same rules. At most one dialog is
// shown at a time and a few requests wait behind it; more are refused, so a
// page cannot pile up dialogs. Loop thread only.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <deque>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "services/site_permissions.h"

namespace marlo::gtk {

class GtkPermissions {
public:
    // Requests that wait while a dialog is shown; more are refused.
    static constexpr std::size_t kMaxWaiting = 4;
    // The file in the profile folder.
    static constexpr const char* kFileName = "permissions.json";

    // `view` outlives this object. `originOf` gives the origin a top-level
    // document's address is asked and remembered under (nullopt: it is
    // granted nothing); `document` the address of the view's committed
    // top-level document. Without `folder` the answers live in memory only.
    GtkPermissions(WebKitWebView* view, std::function<std::optional<std::string>(const std::string&)> originOf,
                   std::function<std::optional<std::string>()> document, std::optional<std::filesystem::path> folder);
    ~GtkPermissions();
    GtkPermissions(const GtkPermissions&) = delete;
    GtkPermissions& operator=(const GtkPermissions&) = delete;

private:
    struct Request {
        WebKitPermissionRequest* request;  // a reference of ours
        services::PermissionKind kind;
        std::string origin;
    };

    std::optional<std::string> currentOrigin() const;
    void askNext();
    void answer(bool allow, bool remember);
    void save();

    static gboolean onRequest(WebKitWebView* view, WebKitPermissionRequest* request, gpointer self);
    static gboolean onQuery(WebKitWebView* view, WebKitPermissionStateQuery* query, gpointer self);
    static void onResponse(GtkDialog* dialog, gint response, gpointer self);

    WebKitWebView* view_;
    std::function<std::optional<std::string>(const std::string&)> originOf_;
    std::function<std::optional<std::string>()> document_;
    std::optional<std::filesystem::path> file_;
    services::PermissionAnswers answers_;
    std::deque<Request> waiting_;  // the front one is being asked when dialog_ is set
    GtkWidget* dialog_ = nullptr;
};

}  // namespace marlo::gtk

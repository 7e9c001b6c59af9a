// Downloads on Linux. WebView2 saves a download into the user's download
// folder and shows its download panel; here the engine's download is given a
// destination in the XDG download folder under a name of its own (never an
// existing file's: services::chooseDownloadName), and a notice at the bottom
// of the window shows it while it runs ("Downloading NAME"), when it ends
// ("Saved NAME", with "Open" and "Show in folder") and when it fails. Only the
// downloads of this view are handled. Loop thread only.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <filesystem>
#include <string>
#include <vector>

namespace marlo::gtk {

class GtkDownloads {
public:
    // At most this many downloads run at once; more are refused (and shown).
    static constexpr std::size_t kMaxRunning = 8;

    // `context` and `view` outlive this object.
    GtkDownloads(WebKitWebContext* context, WebKitWebView* view);
    ~GtkDownloads();
    GtkDownloads(const GtkDownloads&) = delete;
    GtkDownloads& operator=(const GtkDownloads&) = delete;

    // The notice, for the overlay over the web view; hidden until a download.
    GtkWidget* widget() const { return notice_; }

private:
    struct Running {
        WebKitDownload* download;  // a reference of ours
        std::string name;
        std::filesystem::path path;
        bool failed = false;
    };

    Running* find(WebKitDownload* download);
    void forget(WebKitDownload* download);
    void show(const std::string& text, bool saved);

    static void onStarted(WebKitWebContext* context, WebKitDownload* download, gpointer self);
    static gboolean onDecideDestination(WebKitDownload* download, gchar* suggested, gpointer self);
    static void onFailed(WebKitDownload* download, GError* error, gpointer self);
    static void onFinished(WebKitDownload* download, gpointer self);
    static void onOpen(GtkButton* button, gpointer self);
    static void onShowInFolder(GtkButton* button, gpointer self);

    WebKitWebContext* context_;
    WebKitWebView* view_;
    std::vector<Running> running_;
    std::filesystem::path saved_;  // the file the notice offers to open
    GtkWidget* notice_ = nullptr;  // a reference of ours
    GtkWidget* label_ = nullptr;
    GtkWidget* open_ = nullptr;
    GtkWidget* showInFolder_ = nullptr;
};

}  // namespace marlo::gtk

// Downloads. See gtk_downloads.h.
#include "platform/gtk/gtk_downloads.h"

#include <algorithm>
#include <system_error>

#include "services/download_names.h"

namespace marlo::gtk {

namespace {

// The XDG download folder ($XDG_DOWNLOAD_DIR from user-dirs.dirs), or
// ~/Downloads when the user has none configured.
std::filesystem::path downloadFolder() {
    // GLib gives null when the user has no such folder configured, and an empty string is treated
    // the same way.
    if (const char* dir = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD); dir != nullptr && *dir != '\0')
        return dir;
    return std::filesystem::path(g_get_home_dir()) / "Downloads";
}

// Anything there, a dangling link included (the engine would write through
// it), or a path that cannot be looked at (type "none") counts as taken.
bool taken(const std::filesystem::path& path) {
    // The error_code overload keeps a failed lookup from throwing through the engine's signal
    // emission. The code itself is not read, since the file type alone decides.
    std::error_code error;  // set for a missing file too
    return std::filesystem::symlink_status(path, error).type() != std::filesystem::file_type::not_found;
}

void launchUri(const std::string& uri) {
    g_app_info_launch_default_for_uri_async(uri.c_str(), nullptr, nullptr, nullptr, nullptr);
}

std::string fileUri(const std::filesystem::path& path) {
    gchar* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
    std::string text = uri ? uri : "";
    g_free(uri);
    return text;
}

}  // namespace

GtkDownloads::GtkDownloads(WebKitWebContext* context, WebKitWebView* view) : context_(context), view_(view) {
    GtkWidget* box = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 8);
    gtk_style_context_add_class(gtk_widget_get_style_context(box), "background");
    gtk_container_set_border_width(GTK_CONTAINER(box), 8);
    label_ = gtk_label_new("");
    // Cutting in the middle keeps both the message's first words and the end of a long file name,
    // with its extension, readable within 60 characters.
    gtk_label_set_ellipsize(GTK_LABEL(label_), PANGO_ELLIPSIZE_MIDDLE);
    gtk_label_set_max_width_chars(GTK_LABEL(label_), 60);
    open_ = gtk_button_new_with_label("Open");
    showInFolder_ = gtk_button_new_with_label("Show in folder");
    GtkWidget* close = gtk_button_new_from_icon_name("window-close-symbolic", GTK_ICON_SIZE_BUTTON);
    gtk_button_set_relief(GTK_BUTTON(close), GTK_RELIEF_NONE);
    gtk_widget_set_tooltip_text(close, "Close");
    gtk_box_pack_start(GTK_BOX(box), label_, TRUE, TRUE, 0);
    gtk_box_pack_start(GTK_BOX(box), open_, FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(box), showInFolder_, FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(box), close, FALSE, FALSE, 0);
    GtkWidget* frame = gtk_frame_new(nullptr);
    gtk_container_add(GTK_CONTAINER(frame), box);
    gtk_widget_set_halign(frame, GTK_ALIGN_CENTER);
    gtk_widget_set_valign(frame, GTK_ALIGN_END);
    gtk_widget_set_margin_bottom(frame, 16);
    gtk_widget_show_all(box);
    // The children are already shown, so showing the frame alone reveals the whole notice. The
    // flag keeps a gtk_widget_show_all() on the window from revealing it before there is something
    // to say.
    gtk_widget_set_no_show_all(frame, TRUE);
    // Sinks the floating reference, so the notice stays valid for show() until the destructor,
    // whatever container it is put into.
    notice_ = GTK_WIDGET(g_object_ref_sink(frame));

    g_signal_connect(open_, "clicked", G_CALLBACK(&GtkDownloads::onOpen), this);
    g_signal_connect(showInFolder_, "clicked", G_CALLBACK(&GtkDownloads::onShowInFolder), this);
    g_signal_connect_swapped(close, "clicked", G_CALLBACK(gtk_widget_hide), notice_);
    // The engine's downloads are the context's; only this view's are ours.
    g_signal_connect(context, "download-started", G_CALLBACK(&GtkDownloads::onStarted), this);
}

GtkDownloads::~GtkDownloads() {
    g_signal_handlers_disconnect_by_data(context_, this);
    // Downloads still running are not cancelled here. Their handlers must go, because the engine
    // may keep a download alive and would otherwise call back with a dangling `this`.
    for (auto& r : running_) {
        g_signal_handlers_disconnect_by_data(r.download, this);
        g_object_unref(r.download);
    }
    g_object_unref(notice_);
}

// The pointer leads into running_, so it holds only until the next push_back or erase. Callers
// look the download up afresh in each signal; null means it is not one of ours.
GtkDownloads::Running* GtkDownloads::find(WebKitDownload* download) {
    auto it = std::find_if(running_.begin(), running_.end(), [&](const Running& r) { return r.download == download; });
    return it == running_.end() ? nullptr : &*it;
}

void GtkDownloads::forget(WebKitDownload* download) {
    auto it = std::find_if(running_.begin(), running_.end(), [&](const Running& r) { return r.download == download; });
    if (it == running_.end()) return;
    // Handlers go first, while our reference still keeps the download alive; the unref may be the
    // last one.
    g_signal_handlers_disconnect_by_data(download, this);
    g_object_unref(download);
    running_.erase(it);
}

// Every message replaces the one before it, and brings the notice back if the user had closed it.
// The two buttons appear only with a saved file, so a later "Downloading" message hides them
// again.
void GtkDownloads::show(const std::string& text, bool saved) {
    gtk_label_set_text(GTK_LABEL(label_), text.c_str());
    gtk_widget_set_visible(open_, saved);
    gtk_widget_set_visible(showInFolder_, saved);
    gtk_widget_show(notice_);
}

void GtkDownloads::onStarted(WebKitWebContext*, WebKitDownload* download, gpointer raw) {
    auto* self = static_cast<GtkDownloads*>(raw);
    if (webkit_download_get_web_view(download) != self->view_) return;
    // With eight entries in running_ the ninth download is cancelled. None of our handlers are
    // connected to it yet, so its end changes nothing here and the refusal stays on display.
    if (self->running_.size() >= kMaxRunning) {
        webkit_download_cancel(download);
        self->show("Download refused: too many downloads at once", false);
        return;
    }
    // The entry is made before the handlers are connected, since each of them finds its state
    // through find(). Name and path stay empty until a destination is chosen.
    self->running_.push_back(Running{WEBKIT_DOWNLOAD(g_object_ref(download)), {}, {}});
    webkit_download_set_allow_overwrite(download, FALSE);
    g_signal_connect(download, "decide-destination", G_CALLBACK(&GtkDownloads::onDecideDestination), self);
    g_signal_connect(download, "failed", G_CALLBACK(&GtkDownloads::onFailed), self);
    g_signal_connect(download, "finished", G_CALLBACK(&GtkDownloads::onFinished), self);
}

gboolean GtkDownloads::onDecideDestination(WebKitDownload* download, gchar* suggested, gpointer raw) {
    auto* self = static_cast<GtkDownloads*>(raw);
    Running* r = self->find(download);
    // FALSE leaves the decision to the engine's other handlers; TRUE below means it has been dealt
    // with here.
    if (r == nullptr) return FALSE;
    const std::filesystem::path folder = downloadFolder();
    // Does nothing when the folder exists, and otherwise creates it with any missing parents.
    g_mkdir_with_parents(folder.c_str(), 0755);
    // The callback tests each candidate name against the download folder. No result means no free
    // name was found.
    auto name = services::chooseDownloadName(suggested ? suggested : "",
                                             [&](const std::string& n) { return taken(folder / n); });
    if (!name) {
        // Must be set before the cancel: cancelling makes the engine report "failed", and onFailed
        // would then replace this message with its own.
        r->failed = true;
        self->show("Download failed: no free name for " + services::safeDownloadName(suggested ? suggested : ""),
                   false);
        webkit_download_cancel(download);
        return TRUE;
    }
    r->name = *name;
    r->path = folder / *name;
    // The engine refuses to write over a file that appears meanwhile (allow-overwrite is off).
    webkit_download_set_destination(download, r->path.c_str());
    self->show("Downloading " + r->name + "\u2026", false);
    return TRUE;
}

void GtkDownloads::onFailed(WebKitDownload* download, GError* error, gpointer raw) {
    auto* self = static_cast<GtkDownloads*>(raw);
    Running* r = self->find(download);
    if (r == nullptr || r->failed) return;  // refused above, and already shown
    r->failed = true;
    // The name is empty when the failure comes before a destination was chosen. The text then
    // starts "Download failed: ", and otherwise, for a.pdf, "Download of a.pdf failed: ".
    const std::string what = r->name.empty() ? std::string("Download") : "Download of " + r->name;
    self->show(what + " failed: " + (error && error->message ? error->message : "unknown error"), false);
}

// The engine ends every download with "finished", a failed one after "failed".
void GtkDownloads::onFinished(WebKitDownload* download, gpointer raw) {
    auto* self = static_cast<GtkDownloads*>(raw);
    Running* r = self->find(download);
    if (r == nullptr) return;
    if (!r->failed) {
        // Open and Show in folder act on this path, so they concern the download saved last, even
        // while others run.
        self->saved_ = r->path;
        self->show("Saved " + r->name, true);
    }
    // Frees the entry `r` points to, so nothing may use `r` after this. Failed downloads are
    // dropped here too, which frees their place under kMaxRunning.
    self->forget(download);
}

void GtkDownloads::onOpen(GtkButton*, gpointer raw) {
    auto* self = static_cast<GtkDownloads*>(raw);
    if (!self->saved_.empty()) launchUri(fileUri(self->saved_));
}

// The file manager's ShowItems selects the file in its folder; without a file
// manager on the session bus, the folder opens.
void GtkDownloads::onShowInFolder(GtkButton*, gpointer raw) {
    auto* self = static_cast<GtkDownloads*>(raw);
    if (self->saved_.empty()) return;
    const std::string file = fileUri(self->saved_);
    const std::string folder = fileUri(self->saved_.parent_path());
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (bus == nullptr) {
        launchUri(folder);
        return;
    }
    // The null ends the array for "^as", which copies the strings into the variant, so `file` may
    // go out of scope while the call is under way.
    const gchar* items[] = {file.c_str(), nullptr};
    // The call is asynchronous and gives up after 5000 ms. The callback gets its own heap copy of
    // the folder's URI and not `self`, so it can still run after this object is gone.
    g_dbus_connection_call(
        bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1", "org.freedesktop.FileManager1",
        "ShowItems", g_variant_new("(^ass)", items, ""), nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr,
        +[](GObject* source, GAsyncResult* result, gpointer folderUri) {
            // Set only when no reply comes, for instance on a timeout or when no file manager owns
            // the name; the folder is then opened instead.
            GError* error = nullptr;
            GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
            auto* uri = static_cast<std::string*>(folderUri);
            if (reply != nullptr) g_variant_unref(reply);
            else {
                g_error_free(error);
                launchUri(*uri);
            }
            // Reached on success and failure alike, as the callback owns the string.
            delete uri;
        },
        new std::string(folder));
    // Drops only the reference from g_bus_get_sync; the pending call holds its own.
    g_object_unref(bus);
}

}  // namespace marlo::gtk

// Permission requests. See gtk_permissions.h.
#include "platform/gtk/gtk_permissions.h"

namespace marlo::gtk {

namespace {

using services::PermissionAction;
using services::PermissionKind;

// Display capture comes as a user media request too, so it is told apart before the audio and
// video flags are read. A type that matches no test becomes Other and still goes through
// permissionDecision.
PermissionKind kindOf(WebKitPermissionRequest* request) {
    if (WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(request)) {
        auto* media = WEBKIT_USER_MEDIA_PERMISSION_REQUEST(request);
        if (webkit_user_media_permission_is_for_display_device(media)) return PermissionKind::DisplayCapture;
        const bool audio = webkit_user_media_permission_is_for_audio_device(media);
        const bool video = webkit_user_media_permission_is_for_video_device(media);
        // Both flags together are tested before either alone; otherwise a request for camera and
        // microphone would be asked and remembered as Camera only.
        if (audio && video) return PermissionKind::CameraAndMicrophone;
        if (video) return PermissionKind::Camera;
        if (audio) return PermissionKind::Microphone;
        return PermissionKind::Other;
    }
    if (WEBKIT_IS_GEOLOCATION_PERMISSION_REQUEST(request)) return PermissionKind::Geolocation;
    if (WEBKIT_IS_CLIPBOARD_PERMISSION_REQUEST(request)) return PermissionKind::ClipboardRead;
    if (WEBKIT_IS_NOTIFICATION_PERMISSION_REQUEST(request)) return PermissionKind::Notifications;
    if (WEBKIT_IS_POINTER_LOCK_PERMISSION_REQUEST(request)) return PermissionKind::PointerLock;
    if (WEBKIT_IS_DEVICE_INFO_PERMISSION_REQUEST(request)) return PermissionKind::DeviceInfo;
    if (WEBKIT_IS_MEDIA_KEY_SYSTEM_PERMISSION_REQUEST(request)) return PermissionKind::MediaKeySystem;
    if (WEBKIT_IS_WEBSITE_DATA_ACCESS_PERMISSION_REQUEST(request)) return PermissionKind::StorageAccess;
    return PermissionKind::Other;
}

// Leaves the reference count alone: a caller that took a reference drops it after this.
void settle(WebKitPermissionRequest* request, bool allow) {
    if (allow) webkit_permission_request_allow(request);
    else webkit_permission_request_deny(request);
}

}  // namespace

GtkPermissions::GtkPermissions(WebKitWebView* view,
                               std::function<std::optional<std::string>(const std::string&)> originOf,
                               std::function<std::optional<std::string>()> document,
                               std::optional<std::filesystem::path> folder)
    : view_(view), originOf_(std::move(originOf)), document_(std::move(document)) {
    if (folder) {
        // Set even when the file does not exist yet, so that save() can create it; without a
        // folder it stays empty and save() does nothing.
        file_ = *folder / kFileName;
        gchar* text = nullptr;
        gsize length = 0;
        // A missing or unreadable file is no answer yet; bad content is ignored by the parser.
        if (g_file_get_contents(file_->c_str(), &text, &length, nullptr)) {
            answers_ = services::PermissionAnswers::parse(std::string_view(text, length));
            g_free(text);
        }
    }
    // getUserMedia needs the engine's media stream on (WebView2 has it on).
    webkit_settings_set_enable_media_stream(webkit_web_view_get_settings(view), TRUE);
    // Connected after the kept answers are loaded, so the first request is already decided by
    // them. The handlers hold a bare `this`, which the destructor takes off the view again.
    g_signal_connect(view, "permission-request", G_CALLBACK(&GtkPermissions::onRequest), this);
    g_signal_connect(view, "query-permission-state", G_CALLBACK(&GtkPermissions::onQuery), this);
}

GtkPermissions::~GtkPermissions() {
    g_signal_handlers_disconnect_by_data(view_, this);
    if (dialog_ != nullptr) {
        // Disconnected before the dialog is destroyed, so no response can reach an object that is
        // being torn down.
        g_signal_handlers_disconnect_by_data(dialog_, this);
        gtk_widget_destroy(dialog_);
        dialog_ = nullptr;
    }
    // Includes the request the dialog was asking about, which stays at the front until it is
    // answered. These denials are not remembered.
    for (auto& r : waiting_) {
        webkit_permission_request_deny(r.request);
        g_object_unref(r.request);
    }
}

// Worked out anew on each call, so comparing it with the origin stored in a request shows whether
// the view has moved to another origin since. Empty when there is no document, or when either
// callback is unset.
std::optional<std::string> GtkPermissions::currentOrigin() const {
    auto address = document_ ? document_() : std::nullopt;
    if (!address || !originOf_) return std::nullopt;
    return originOf_(*address);
}

gboolean GtkPermissions::onRequest(WebKitWebView*, WebKitPermissionRequest* request, gpointer raw) {
    auto* self = static_cast<GtkPermissions*>(raw);
    const PermissionKind kind = kindOf(request);
    const std::optional<std::string> origin = self->currentOrigin();
    const PermissionAction action = services::permissionDecision(origin, kind, self->answers_);
    if (action != PermissionAction::Ask) {
        settle(request, action == PermissionAction::Allow);
        return TRUE;
    }
    // The request being asked counts too: with kMaxWaiting at 4, one is in the dialog, three wait
    // behind it, and a fifth is denied at once without being remembered.
    if (self->waiting_.size() >= kMaxWaiting) {
        webkit_permission_request_deny(request);
        return TRUE;
    }
    // The extra reference keeps the request alive after this handler returns. Reading *origin
    // relies on permissionDecision not answering Ask when there is no origin.
    self->waiting_.push_back(Request{WEBKIT_PERMISSION_REQUEST(g_object_ref(request)), kind, *origin});
    if (self->dialog_ == nullptr) self->askNext();
    return TRUE;
}

// navigator.permissions.query: what a request would get now. A frame of
// another origin than the top-level product document would get nothing.
gboolean GtkPermissions::onQuery(WebKitWebView*, WebKitPermissionStateQuery* query, gpointer raw) {
    auto* self = static_cast<GtkPermissions*>(raw);
    const auto kind = services::permissionKindOfQuery(webkit_permission_state_query_get_name(query));
    if (!kind) return FALSE;  // the engine's own answer
    std::optional<std::string> origin = self->currentOrigin();
    gchar* asking = webkit_security_origin_to_string(webkit_permission_state_query_get_security_origin(query));
    // An empty origin also differs from the string, so a document without an origin and a foreign
    // frame are decided alike.
    if (asking == nullptr || origin != std::string(asking)) origin.reset();
    g_free(asking);
    const PermissionAction action = services::permissionDecision(origin, *kind, self->answers_);
    // Ask is reported as PROMPT; a query opens no dialog and joins no queue.
    webkit_permission_state_query_finish(query, action == PermissionAction::Allow  ? WEBKIT_PERMISSION_STATE_GRANTED
                                                : action == PermissionAction::Deny ? WEBKIT_PERMISSION_STATE_DENIED
                                                                                   : WEBKIT_PERMISSION_STATE_PROMPT);
    return TRUE;
}

// Shows the dialog for the front request; settles at once the ones an earlier
// answer (or a change of document) has decided meanwhile.
void GtkPermissions::askNext() {
    // Two waiting requests of the same origin and kind show why this loops: once the first is
    // allowed and remembered, the second is settled here without a dialog. Had the first dialog
    // been closed, nothing would be remembered and the second would be asked.
    while (!waiting_.empty()) {
        Request& front = waiting_.front();
        const std::optional<std::string> origin = currentOrigin();
        // A request whose origin is no longer the current one is denied without consulting
        // answers_, so an allowance kept for the old origin is not applied.
        const PermissionAction action =
            origin == front.origin ? services::permissionDecision(origin, front.kind, answers_) : PermissionAction::Deny;
        if (action == PermissionAction::Ask) break;
        settle(front.request, action == PermissionAction::Allow);
        g_object_unref(front.request);
        waiting_.pop_front();
    }
    if (waiting_.empty()) return;
    const Request& front = waiting_.front();
    GtkWidget* top = gtk_widget_get_toplevel(GTK_WIDGET(view_));
    const std::string question = services::permissionQuestion(front.origin, front.kind);
    // The question goes in through "%s" so that a percent sign in it is not read as a format.
    dialog_ = gtk_message_dialog_new(GTK_IS_WINDOW(top) ? GTK_WINDOW(top) : nullptr,
                                     static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
                                     GTK_MESSAGE_QUESTION, GTK_BUTTONS_NONE, "%s", question.c_str());
    gtk_window_set_title(GTK_WINDOW(dialog_), "Permission request");
    gtk_dialog_add_button(GTK_DIALOG(dialog_), "_Block", GTK_RESPONSE_REJECT);
    gtk_dialog_add_button(GTK_DIALOG(dialog_), "_Allow", GTK_RESPONSE_ACCEPT);
    // Enter pressed by reflex therefore blocks, and counts as an explicit answer.
    gtk_dialog_set_default_response(GTK_DIALOG(dialog_), GTK_RESPONSE_REJECT);
    g_signal_connect(dialog_, "response", G_CALLBACK(&GtkPermissions::onResponse), this);
    // Returns without waiting; the front request stays queued until onResponse.
    gtk_widget_show(dialog_);
}

// Closing the dialog (or Escape) blocks this time, and is not remembered.
void GtkPermissions::onResponse(GtkDialog* dialog, gint response, gpointer raw) {
    auto* self = static_cast<GtkPermissions*>(raw);
    g_signal_handlers_disconnect_by_data(dialog, self);
    gtk_widget_destroy(GTK_WIDGET(dialog));
    self->dialog_ = nullptr;
    // Allow gives (true, true) to answer(), Block (false, true), and closing (false, false), since
    // its response id is neither of the two.
    const bool explicitAnswer = response == GTK_RESPONSE_ACCEPT || response == GTK_RESPONSE_REJECT;
    self->answer(response == GTK_RESPONSE_ACCEPT, explicitAnswer);
    // Comes after answer(), so the new answer already counts for the requests behind, and after
    // dialog_ is cleared, since askNext() may set it again.
    self->askNext();
}

void GtkPermissions::answer(bool allow, bool remember) {
    if (waiting_.empty()) return;
    // A copy, because pop_front() destroys the element while its origin and kind are still needed;
    // the one reference moves along and is dropped below.
    Request front = waiting_.front();
    waiting_.pop_front();
    // The page that asked may be gone by now: its answer is not another document's.
    const bool sameDocument = currentOrigin() == front.origin;
    settle(front.request, allow && sameDocument);
    g_object_unref(front.request);
    if (remember) {
        // Keeps what the user chose for the asking origin, even if this request was denied because
        // the document had changed.
        answers_.remember(front.origin, front.kind, allow);
        save();
    }
}

// Written to a new file that then replaces the old one, so a crash leaves
// either file whole. A failed write keeps the answers for this run.
void GtkPermissions::save() {
    if (!file_) return;
    const std::string text = answers_.serialize();
    GError* error = nullptr;
    // Mode 0600 lets only the user's own account read or write the file.
    if (!g_file_set_contents_full(file_->c_str(), text.data(), static_cast<gssize>(text.size()),
                                  G_FILE_SET_CONTENTS_CONSISTENT, 0600, &error)) {
        g_printerr("cannot keep the permission answers in %s: %s\n", file_->c_str(), error->message);
        g_error_free(error);
    }
}

}  // namespace marlo::gtk

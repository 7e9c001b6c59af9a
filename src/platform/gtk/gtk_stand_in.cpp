// Pages of the program's own in place of failed loads. See gtk_stand_in.h.
#include "platform/gtk/gtk_stand_in.h"

#include <cstring>
#include <utility>

namespace marlo::gtk {

namespace {

// The engine's error, in the program's words. The engine passes the network
// library's GError through: GResolver for names, GIO for sockets and time-outs,
// GTls for certificates, and its own domains for cancelled loads and loads
// cut off by a policy decision.
runtime::LoadFailureKind kindOf(const GError* error) {
    using Kind = runtime::LoadFailureKind;
    if (error == nullptr) return Kind::Other;
    if (error->domain == G_RESOLVER_ERROR) return Kind::NameNotResolved;
    // A refused certificate comes through "load-failed-with-tls-errors" first;
    // the engine's other TLS errors are connections that broke during the
    // handshake (a reset there reads "Peer failed to perform TLS handshake").
    if (error->domain == G_TLS_ERROR)
        return error->code == G_TLS_ERROR_BAD_CERTIFICATE ? Kind::NotSecure : Kind::ConnectionLost;
    if (error->domain == WEBKIT_POLICY_ERROR) return Kind::Cancelled;
    if (error->domain == WEBKIT_NETWORK_ERROR) {
        return error->code == WEBKIT_NETWORK_ERROR_CANCELLED ? Kind::Cancelled : Kind::Other;
    }
    if (error->domain == G_IO_ERROR) {
        switch (error->code) {
            case G_IO_ERROR_CONNECTION_REFUSED:
            case G_IO_ERROR_HOST_UNREACHABLE:
            case G_IO_ERROR_NETWORK_UNREACHABLE:
                return Kind::CannotConnect;
            case G_IO_ERROR_CONNECTION_CLOSED:  // also G_IO_ERROR_BROKEN_PIPE
            case G_IO_ERROR_PARTIAL_INPUT:
                return Kind::ConnectionLost;
            case G_IO_ERROR_TIMED_OUT:
            // The network library gives up on a server that accepted the
            // connection and never finished the TLS handshake (measured:
            // about 10 s) and says "cancelled"; a load the engine or the
            // user stopped comes as WEBKIT_NETWORK_ERROR_CANCELLED.
            case G_IO_ERROR_CANCELLED:
                return Kind::TimedOut;
            default:
                return Kind::Other;
        }
    }
    return Kind::Other;
}

}  // namespace

Result<std::unique_ptr<GtkStandIn>> GtkStandIn::attach(WebKitWebView* view, runtime::StandInPages pages) {
    std::unique_ptr<GtkStandIn> self(new GtkStandIn());
    GUri* origin = g_uri_parse(pages.origin.c_str(), G_URI_FLAGS_NONE, nullptr);
    if (origin == nullptr || g_uri_get_host(origin) == nullptr) {
        if (origin != nullptr) g_uri_unref(origin);
        return fail("the origin of the program's own pages is not an address: " + pages.origin);
    }
    self->scheme_ = g_uri_get_scheme(origin);
    self->host_ = g_uri_get_host(origin);
    g_uri_unref(origin);
    self->view_ = view;
    self->handler_ = std::move(pages.onLoadFailed);
    self->loadTimeout_ = pages.loadTimeout;
    GtkStandIn* raw = self.get();
    g_signal_connect(view, "load-changed", G_CALLBACK(&GtkStandIn::onLoadChanged), raw);
    g_signal_connect(view, "decide-policy", G_CALLBACK(&GtkStandIn::onDecidePolicy), raw);
    g_signal_connect(view, "load-failed-with-tls-errors", G_CALLBACK(&GtkStandIn::onTlsErrors), raw);
    g_signal_connect(view, "load-failed", G_CALLBACK(&GtkStandIn::onLoadFailed), raw);
    self->monitor_ = G_NETWORK_MONITOR(g_object_ref(g_network_monitor_get_default()));
    g_signal_connect(self->monitor_, "network-changed", G_CALLBACK(&GtkStandIn::onNetworkChanged), raw);
    return self;
}

GtkStandIn::~GtkStandIn() {
    stopTimer();
    g_signal_handlers_disconnect_by_data(view_, this);
    g_signal_handlers_disconnect_by_data(monitor_, this);
    g_object_unref(monitor_);
}

std::optional<std::string> GtkStandIn::committed() {
    shown_ = std::exchange(loading_, std::nullopt);
    if (!shown_) return std::nullopt;
    return shown_->address;
}

// Scheme and host: every port of the stand-in host counts, so no server there
// can ever be taken for the program's own page.
bool GtkStandIn::onStandInOrigin(const char* uri) const {
    if (uri == nullptr) return false;
    GUri* parsed = g_uri_parse(uri, G_URI_FLAGS_NONE, nullptr);
    if (parsed == nullptr) return false;
    const char* scheme = g_uri_get_scheme(parsed);
    const char* host = g_uri_get_host(parsed);
    const bool same = scheme != nullptr && host != nullptr && g_ascii_strcasecmp(scheme, scheme_.c_str()) == 0 &&
                      g_ascii_strcasecmp(host, host_.c_str()) == 0;
    g_uri_unref(parsed);
    return same;
}

void GtkStandIn::showPage(const runtime::StandInPage& page, const std::string& address) {
    show(page, address.c_str());
}

void GtkStandIn::pageGone() {
    shown_.reset();
    pending_.reset();
    automatic_ = false;
}

void GtkStandIn::stopTimer() {
    if (loadTimer_ != 0) g_source_remove(loadTimer_);
    loadTimer_ = 0;
}

void GtkStandIn::onLoadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer raw) {
    auto* self = static_cast<GtkStandIn*>(raw);
    if (event == WEBKIT_LOAD_STARTED) {
        self->stopTimer();
        if (self->loadTimeout_.count() > 0)
            self->loadTimer_ =
                g_timeout_add(static_cast<guint>(self->loadTimeout_.count()), &GtkStandIn::onLoadTimedOut, self);
    } else if (event != WEBKIT_LOAD_REDIRECTED) {
        self->stopTimer();
    }
}

// The load is stopped only when the program has a page for it; the engine
// then reports it as failed (cancelled), and the page is shown from there.
gboolean GtkStandIn::onLoadTimedOut(gpointer raw) {
    auto* self = static_cast<GtkStandIn*>(raw);
    self->loadTimer_ = 0;
    if (self->loading_ || !self->handler_) return G_SOURCE_REMOVE;
    const char* uri = webkit_web_view_get_uri(self->view_);
    runtime::LoadFailure failure;
    failure.address = uri ? uri : "";
    failure.kind = runtime::LoadFailureKind::TimedOut;
    failure.automaticRetry = self->automatic_;
    auto page = self->handler_(failure);
    if (!page) return G_SOURCE_REMOVE;
    self->pending_ = std::move(page);
    webkit_web_view_stop_loading(self->view_);
    return G_SOURCE_REMOVE;
}

void GtkStandIn::show(const runtime::StandInPage& page, const char* failedAddress) {
    loading_ = page;
    webkit_web_view_load_alternate_html(view_, page.html.c_str(), failedAddress, page.address.c_str());
}

gboolean GtkStandIn::onDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                    gpointer raw) {
    auto* self = static_cast<GtkStandIn*>(raw);
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
        WebKitNavigationAction* action =
            webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
        const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
        // Only the program's own load reaches the stand-in origin, in any
        // frame; a page that goes there itself gets nothing.
        if (self->onStandInOrigin(uri) && !self->loading_) {
            webkit_policy_decision_ignore(decision);
            return TRUE;
        }
        self->automatic_ = self->shown_.has_value() && !webkit_navigation_action_is_user_gesture(action);
        return FALSE;
    }
    if (type != WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
    auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
    if (!webkit_response_policy_decision_is_main_frame_main_resource(response)) return FALSE;
    WebKitURIResponse* answer = webkit_response_policy_decision_get_response(response);
    const char* uri = webkit_uri_response_get_uri(answer);
    if (self->onStandInOrigin(uri)) {
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }
    const guint status = webkit_uri_response_get_status_code(answer);
    if (status < 400 || !self->handler_) return FALSE;
    runtime::LoadFailure failure;
    failure.address = uri ? uri : "";
    failure.kind = runtime::LoadFailureKind::ServerAnswer;
    failure.status = static_cast<int>(status);
    failure.automaticRetry = self->automatic_;
    auto page = self->handler_(failure);
    if (!page) return FALSE;
    // The engine reports the load it cut off as failed; the page is shown
    // from there, where the history entry is kept for it.
    self->pending_ = std::move(page);
    webkit_policy_decision_ignore(decision);
    return TRUE;
}

// Returns FALSE: "load-failed" follows with the TLS error, and the page is
// shown from there. Nothing offers to continue past the certificate.
gboolean GtkStandIn::onTlsErrors(WebKitWebView*, const char*, GTlsCertificate*, GTlsCertificateFlags, gpointer raw) {
    static_cast<GtkStandIn*>(raw)->tlsFailure_ = true;
    return FALSE;
}

gboolean GtkStandIn::onLoadFailed(WebKitWebView*, WebKitLoadEvent, const char* uri, GError* error, gpointer raw) {
    auto* self = static_cast<GtkStandIn*>(raw);
    self->stopTimer();
    const bool tls = std::exchange(self->tlsFailure_, false);
    // A stand-in that failed to load is left to the engine: asking again
    // would only fail again.
    if (std::exchange(self->loading_, std::nullopt)) return FALSE;
    // The engine's own error page would be known by the failed address: none
    // is shown for the stand-in origin.
    if (self->onStandInOrigin(uri)) return TRUE;
    std::optional<runtime::StandInPage> page = std::exchange(self->pending_, std::nullopt);
    if (!page && self->handler_) {
        runtime::LoadFailure failure;
        failure.address = uri ? uri : "";
        failure.kind = tls ? runtime::LoadFailureKind::NotSecure : kindOf(error);
        failure.detail = error && error->message ? error->message : "";
        failure.automaticRetry = self->automatic_;
        page = self->handler_(failure);
    }
    if (!page) return FALSE;
    self->show(*page, uri);
    return TRUE;
}

void GtkStandIn::onNetworkChanged(GNetworkMonitor*, gboolean available, gpointer raw) {
    auto* self = static_cast<GtkStandIn*>(raw);
    if (!available || !self->shown_ || self->shown_->networkBackScript.empty()) return;
    const std::string& script = self->shown_->networkBackScript;
    webkit_web_view_evaluate_javascript(self->view_, script.data(), static_cast<gssize>(script.size()), nullptr,
                                        nullptr, nullptr, nullptr, nullptr);
}

}  // namespace marlo::gtk

// A call whose endpoint answer is cut off: the endpoint has sent its headers
// and part of its body when the document stops its loads (window.stop(), or a
// navigation under way, which the engine starts by stopping the loads of the
// document it is leaving). The call was answered, so it is not sent again; its
// promise rejects once, with the bridge's text, never with the engine's error
// object, and that text says the command ran only when the answer was a success.
//
// This process serves the "ipc" scheme itself, as the program's endpoint
// does, so the page's calls go to the endpoint first: each request is held
// until the test answers it, and the answer's body can be held half-sent.
#include <fcntl.h>
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "bridge/bridge_texts.h"
#include "engine_host.h"

namespace marlo::enginetest {
namespace {

using nlohmann::json;
namespace texts = bridge::texts;

// --- A body stream that gives its first part, then waits ---
//
// The engine reads a scheme answer's body in turns: it sends the page the
// headers and the first part when the first read ends, then asks for more. A
// second read asked for therefore means the page has been sent the headers.
// That read waits until the engine cancels it (the load stopped).

struct HeldBodyState {
    std::string first;
    bool firstGiven = false;
    bool secondAsked = false;
    GTask* waiting = nullptr;
    gulong cancelHandler = 0;
    GCancellable* cancellable = nullptr;
};

HeldBodyState& heldBody() {
    static HeldBodyState state;
    return state;
}

typedef struct {
    GInputStream parent;
} HeldStream;
typedef struct {
    GInputStreamClass parent;
} HeldStreamClass;

G_DEFINE_TYPE(HeldStream, held_stream, G_TYPE_INPUT_STREAM)

gssize heldRead(GInputStream*, void*, gsize, GCancellable*, GError** error) {
    g_set_error_literal(error, G_IO_ERROR, G_IO_ERROR_NOT_SUPPORTED, "only read asynchronously");
    return -1;
}

void finishWaiting(gssize result) {
    HeldBodyState& state = heldBody();
    GTask* task = state.waiting;
    if (task == nullptr) return;
    state.waiting = nullptr;
    if (state.cancellable) {
        // Not g_cancellable_disconnect: it would wait for this very handler.
        g_signal_handler_disconnect(state.cancellable, state.cancelHandler);
        g_object_unref(state.cancellable);
        state.cancellable = nullptr;
    }
    if (result < 0) g_task_return_new_error(task, G_IO_ERROR, G_IO_ERROR_CANCELLED, "the load stopped");
    else g_task_return_int(task, result);
    g_object_unref(task);
}

void heldReadAsync(GInputStream* stream, void* buffer, gsize count, int, GCancellable* cancellable,
                   GAsyncReadyCallback callback, gpointer data) {
    HeldBodyState& state = heldBody();
    GTask* task = g_task_new(stream, cancellable, callback, data);
    if (!state.firstGiven) {
        state.firstGiven = true;
        const gsize size = std::min(count, state.first.size());
        std::memcpy(buffer, state.first.data(), size);
        g_task_return_int(task, static_cast<gssize>(size));
        g_object_unref(task);
        return;
    }
    state.secondAsked = true;
    state.waiting = task;
    if (cancellable) {
        state.cancellable = G_CANCELLABLE(g_object_ref(cancellable));
        // Deferred: the handler may run inside g_cancellable_cancel on any stack.
        state.cancelHandler = g_signal_connect(cancellable, "cancelled", G_CALLBACK(+[](GCancellable*, gpointer) {
            g_idle_add([](gpointer) -> gboolean {
                finishWaiting(-1);
                return G_SOURCE_REMOVE;
            }, nullptr);
        }), nullptr);
    }
}

gssize heldReadFinish(GInputStream*, GAsyncResult* result, GError** error) {
    return g_task_propagate_int(G_TASK(result), error);
}

void held_stream_class_init(HeldStreamClass* klass) {
    GInputStreamClass* stream = G_INPUT_STREAM_CLASS(klass);
    stream->read_fn = heldRead;
    stream->read_async = heldReadAsync;
    stream->read_finish = heldReadFinish;
}

void held_stream_init(HeldStream*) {}

// --- The "ipc" scheme and a scheme whose pages never arrive ---

std::vector<WebKitURISchemeRequest*>& endpointRequests() {
    static std::vector<WebKitURISchemeRequest*> requests;
    return requests;
}

std::vector<WebKitURISchemeRequest*>& pageRequests() {
    static std::vector<WebKitURISchemeRequest*> requests;
    return requests;
}

void keepRequest(WebKitURISchemeRequest* request, gpointer list) {
    static_cast<std::vector<WebKitURISchemeRequest*>*>(list)->push_back(
        WEBKIT_URI_SCHEME_REQUEST(g_object_ref(request)));
}

constexpr const char* kEndpointScheme = "ipc";
constexpr const char* kHeldPageScheme = "marlohold";

void registerSchemes() {
    static std::once_flag once;
    std::call_once(once, [] {
        WebKitWebContext* context = webkit_web_context_get_default();
        WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
        webkit_web_context_register_uri_scheme(context, kEndpointScheme, keepRequest, &endpointRequests(), nullptr);
        webkit_security_manager_register_uri_scheme_as_secure(security, kEndpointScheme);
        webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kEndpointScheme);
        webkit_web_context_register_uri_scheme(context, kHeldPageScheme, keepRequest, &pageRequests(), nullptr);
    });
}

void dropRequests(std::vector<WebKitURISchemeRequest*>& requests) {
    for (WebKitURISchemeRequest* request : requests) {
        GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_FAILED, "the test is over");
        webkit_uri_scheme_request_finish_error(request, error);
        g_error_free(error);
        g_object_unref(request);
    }
    requests.clear();
}

// Answers `request` as the endpoint answers (`outcome` "ok" or "error"), with
// only the first `sent` bytes of its JSON body given; the rest never comes.
void answerHalfway(WebKitURISchemeRequest* request, const char* outcome, const std::string& body,
                   std::size_t sent) {
    HeldBodyState& state = heldBody();
    state = HeldBodyState{};
    state.first = body.substr(0, sent);
    GInputStream* stream = G_INPUT_STREAM(g_object_new(held_stream_get_type(), nullptr));
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(body.size()));
    webkit_uri_scheme_response_set_status(response, 200, nullptr);
    webkit_uri_scheme_response_set_content_type(response, "application/json");
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Content-Type", "application/json");
    soup_message_headers_append(headers, "Shell-Response", outcome);
    soup_message_headers_append(headers, "Access-Control-Allow-Origin", "*");
    soup_message_headers_append(headers, "Access-Control-Expose-Headers", "Shell-Response");
    webkit_uri_scheme_response_set_http_headers(response, headers);
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
}

constexpr const char* kCommand = "plugin:window|is_maximized";

TEST(EndpointCutOff, AnAnswerCutOffAsTheDocumentStopsItsLoadsRejectsOnceWithTheBridgesText) {
    struct Case {
        const char* name;
        // Cuts the answer off; false when it could not.
        std::function<bool(EngineHost&)> cut;
    };
    const std::vector<Case> cases = {
        {"window.stop()", [](EngineHost& host) { return host.evaluate("window.stop();"); }},
        // The old document still runs while the next one is awaited.
        {"a navigation under way",
         [](EngineHost& host) {
             webkit_web_view_load_uri(host.view(), (std::string(kHeldPageScheme) + "://next/").c_str());
             return spinUntil([] { return !pageRequests().empty(); });
         }},
    };
    struct Answer {
        const char* outcome;
        std::string body;
        // What the page is told: a refusal is an error answer too, so only a
        // success may say the command ran.
        std::string_view text;
    };
    const std::vector<Answer> answers = {
        {"ok", json(true).dump(), texts::kAnswerCutOff},
        {"error", json(texts::fillText(texts::kNotAllowed, {kCommand})).dump(), texts::kErrorCutOff},
    };
    registerSchemes();
    for (const auto& c : cases) for (const auto& answer : answers) {
        SCOPED_TRACE(std::string(c.name) + ", " + answer.outcome + " answer");
        EngineHost host;
        ASSERT_TRUE(host.loadHtml(kBlankPage));
        json ids = host.run(std::string(R"JS(
            window.__settled = [];
            const before = new Set(__SHELL_INTERNALS__.callbacks.keys());
            const record = (how) => (value) => window.__settled.push([how, typeof value === 'string' ? value
                                                                     : 'non-text: ' + String(value)]);
            __SHELL_INTERNALS__.invoke()JS") + json(kCommand).dump() + R"JS().then(record('resolved'), record('rejected'));
            return [...__SHELL_INTERNALS__.callbacks.keys()].filter((id) => !before.has(id));)JS");
        ASSERT_EQ(ids.size(), 2u) << ids.dump();
        ASSERT_TRUE(spinUntil([] { return !endpointRequests().empty(); })) << "the call did not reach the endpoint";
        ASSERT_EQ(endpointRequests().size(), 1u);
        EXPECT_EQ(std::string(webkit_uri_scheme_request_get_uri(endpointRequests()[0])),
                  "ipc://localhost/plugin%3Awindow%7Cis_maximized");
        answerHalfway(endpointRequests()[0], answer.outcome, answer.body, answer.body.size() / 2);
        ASSERT_TRUE(spinUntil([] { return heldBody().secondAsked; })) << "the engine did not read the answer";
        // The headers went to the page before that second read; a round trip
        // through the page, and a turn of its event loop, let its transport
        // take the response and start reading the body.
        host.run("await new Promise((resolve) => setTimeout(resolve, 0));");
        EXPECT_EQ(host.run("return window.__settled;"), json::array()) << "settled before the cut";

        ASSERT_TRUE(c.cut(host));
        ASSERT_TRUE(spinUntil([&] { return host.run("return window.__settled.length;") != json(0); }))
            << "the call never settled";
        // A few more turns: a second settlement, or a resent call, would show now.
        host.run("await new Promise((resolve) => setTimeout(resolve, 50));");
        host.flush();
        EXPECT_EQ(host.run("return window.__settled;"),
                  json::array({json::array({"rejected", texts::fillText(answer.text, {kCommand})})}));
        EXPECT_EQ(host.messages(), std::vector<std::string>{}) << "the call was sent again over messages";
        EXPECT_EQ(endpointRequests().size(), 1u) << "the call was sent to the endpoint again";
        json stillRegistered = host.run("return " + ids.dump() +
                                        ".filter((id) => __SHELL_INTERNALS__.callbacks.has(id));");
        EXPECT_EQ(stillRegistered, json::array());

        finishWaiting(-1);
        dropRequests(endpointRequests());
        dropRequests(pageRequests());
        host.destroyView();
    }
}

}  // namespace
}  // namespace marlo::enginetest

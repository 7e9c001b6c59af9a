// The engine test host: one offscreen GTK window with one WebKitGTK web view.
#include "engine_host.h"

#include <gtest/gtest.h>
#include <webkit2/webkit2.h>

#include <map>
#include <mutex>

namespace marlo::enginetest {

namespace {

constexpr std::string_view kTestScheme = "marlotest";

// Built on first use and kept for the whole process, so pages registered by one test stay servable
// in later ones. serveTestPage writes it and serveTestScheme reads it.
std::map<std::string, std::string>& testPages() {
    static std::map<std::string, std::string> pages;
    return pages;
}

// WebKit calls this for each request in the test scheme. The lookup takes the request's full
// address as the key, so a page stored without a query is not found when the request carries one;
// a miss ends as a load error.
void serveTestScheme(WebKitURISchemeRequest* request, gpointer) {
    const char* uri = webkit_uri_scheme_request_get_uri(request);
    auto it = testPages().find(uri);
    if (it == testPages().end()) {
        GError* error = g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "no test page at %s", uri);
        webkit_uri_scheme_request_finish_error(request, error);
        g_error_free(error);
        return;
    }
    // g_bytes_new copies the page, so replacing the map entry later cannot change a response still
    // being read. The two unrefs below drop only this function's own references.
    GBytes* bytes = g_bytes_new(it->second.data(), it->second.size());
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    webkit_uri_scheme_request_finish(request, stream, static_cast<gint64>(it->second.size()), "text/html");
    g_object_unref(stream);
    g_bytes_unref(bytes);
}

// GTK and the test scheme, once per process. False without a display.
bool initEngine() {
    static std::once_flag once;
    static bool ready = false;
    // The outcome of the first call holds for the process: without a display, every later host
    // gets false with no second try. Running once also keeps the scheme from being registered
    // twice on the shared default context.
    std::call_once(once, [] {
        if (!gtk_init_check(nullptr, nullptr)) return;
        ready = true;
        WebKitWebContext* context = webkit_web_context_get_default();
        webkit_web_context_register_uri_scheme(context, std::string(kTestScheme).c_str(), serveTestScheme, nullptr,
                                               nullptr);
        webkit_security_manager_register_uri_scheme_as_secure(webkit_web_context_get_security_manager(context),
                                                              std::string(kTestScheme).c_str());
    });
    return ready;
}

struct LoadState {
    bool finished = false;
    bool failed = false;
    std::string error;
};

void onLoadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
    if (event == WEBKIT_LOAD_FINISHED) static_cast<LoadState*>(data)->finished = true;
}

// Only records the failure. Returning FALSE leaves WebKit's default handling in place, and the
// finished event that follows a failed load is what ends the wait, so `finished` and `failed` can
// both be true.
gboolean onLoadFailed(WebKitWebView*, WebKitLoadEvent, gchar* uri, GError* error, gpointer data) {
    auto* state = static_cast<LoadState*>(data);
    state->failed = true;
    state->error = std::string(uri ? uri : "") + ": " + (error ? error->message : "");
    return FALSE;
}

bool waitForLoad(WebKitWebView* view, const std::function<void()>& start) {
    LoadState state;
    // Both handlers are connected before start() so that no event of this load is missed, and
    // disconnected before returning because they hold a pointer to the local `state`.
    gulong changed = g_signal_connect(view, "load-changed", G_CALLBACK(onLoadChanged), &state);
    gulong failed = g_signal_connect(view, "load-failed", G_CALLBACK(onLoadFailed), &state);
    start();
    bool done = spinUntil([&] { return state.finished; });
    g_signal_handler_disconnect(view, changed);
    g_signal_handler_disconnect(view, failed);
    if (!done) ADD_FAILURE() << "the page did not finish loading";
    if (state.failed) ADD_FAILURE() << "the page failed to load: " << state.error;
    return done && !state.failed;
}

}  // namespace

bridge::PageScriptValues linuxTestValues() {
    bridge::PageScriptValues values;
    values.bridgeKey = std::string(kTestKey);
    values.osName = "linux";
    values.windowLabel = "main";
    values.webviewLabel = "main";
    values.scheme = "http";
    values.pathSeparator = "/";
    values.pathDelimiter = ":";
    return values;
}

// Call this before loading or framing the address. A second call with the same address replaces
// the page for later requests.
void serveTestPage(const std::string& uri, const std::string& html) {
    testPages()[uri] = html;
}

bool spinUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // A short tick so that the wait notices its deadline while nothing happens.
    guint tick = g_timeout_add(5, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr);
    bool ok = true;
    // The condition is tested before the deadline, so one that already holds returns true without
    // running the loop, even with a zero timeout. `done` may itself spin the loop, as a condition
    // that calls run() does; each level has its own tick.
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline) {
            ok = false;
            break;
        }
        // Blocks until some source is ready, then dispatches it. WebKit's signals and the
        // callbacks that change the awaited state run inside this call.
        g_main_context_iteration(nullptr, TRUE);
    }
    g_source_remove(tick);
    return ok;
}

EngineHost::EngineHost(bridge::PageScriptValues values, std::vector<std::string> preScripts) {
    // On failure view_ stays null, which the load, run and evaluate methods check before doing
    // anything.
    if (!initEngine()) {
        ADD_FAILURE() << "no X display: run the engine tests through tests/engine/run_with_xvfb.sh";
        return;
    }
    WebKitUserContentManager* manager = webkit_user_content_manager_new();
    // Added to the manager ahead of the scripts that attach() receives below, which gives them
    // their place at the front at document start.
    for (const auto& source : preScripts) {
        WebKitUserScript* script =
            webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                   WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
        webkit_user_content_manager_add_script(manager, script);
        webkit_user_script_unref(script);
    }
    view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "user-content-manager", manager, nullptr));
    g_object_unref(manager);
    window_ = gtk_offscreen_window_new();
    gtk_window_set_default_size(GTK_WINDOW(window_), 800, 600);
    // The container takes over the view's floating reference, so destroying the window also
    // disposes of the view.
    gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
    gtk_widget_show_all(window_);

    auto channel = gtk::GtkPageChannel::attach(view_, bridge::buildPageScripts(values), [this](gtk::GtkPageChannel::Text message) {
        std::string text = std::move(message.text);
        // The marker is empty except during flush(), and the emptiness test keeps an ordinary
        // empty text from being taken for it.
        if (!flushMarker_.empty() && text == flushMarker_) {
            flushSeen_ = true;
            return;
        }
        messages_.push_back(std::move(text));
        // When not kept, the reply goes away with `message` as the handler returns. Indexes in
        // replies_ match those in messages_ only if replies were kept from the first text and
        // neither list was cleared alone.
        if (keepReplies_) replies_.push_back(std::move(message.reply));
    });
    if (!channel) {
        ADD_FAILURE() << channel.error().message;
        return;
    }
    channel_ = std::move(*channel);
}

EngineHost::~EngineHost() {
    // Members are destroyed in reverse order, so without this reset messages_ and replies_ would
    // go before the channel whose handler writes to them.
    channel_.reset();
    destroyView();
}

// Nulling both pointers makes a repeated call harmless, including the destructor's after a test
// has already called this.
void EngineHost::destroyView() {
    if (window_) gtk_widget_destroy(window_);
    window_ = nullptr;
    view_ = nullptr;
}

bool EngineHost::evaluate(std::string_view script) {
    if (!view_) return false;
    // The explicit length means `script` needs no terminating zero. With no callback given, a
    // script error is not reported here: true means only that the script was handed over.
    webkit_web_view_evaluate_javascript(view_, script.data(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                        nullptr, nullptr, nullptr);
    return true;
}

std::string EngineHost::address() const {
    const char* uri = view_ ? webkit_web_view_get_uri(view_) : nullptr;
    return uri ? uri : "";
}

bool EngineHost::loadHtml(std::string_view html, std::string_view baseUri) {
    if (!view_) return false;
    // The load calls take zero-terminated strings, which a string_view does not promise.
    const std::string text(html);
    const std::string base(baseUri);
    return waitForLoad(view_, [&] { webkit_web_view_load_html(view_, text.c_str(), base.c_str()); });
}

bool EngineHost::loadUri(std::string_view uri) {
    if (!view_) return false;
    const std::string address(uri);
    return waitForLoad(view_, [&] { webkit_web_view_load_uri(view_, address.c_str()); });
}

// Starts the function, then spins the main loop until the completion callback has filled `call`.
// Texts the page sends meanwhile are recorded during this wait, so messages_ may grow before run()
// returns.
nlohmann::json EngineHost::run(std::string_view body) {
    if (!view_) return nlohmann::json(nlohmann::json::value_t::discarded);
    struct Call {
        bool done = false;
        std::string json;
        bool undefinedResult = false;
        std::string error;
    } call;
    const std::string source(body);
    webkit_web_view_call_async_javascript_function(
        view_, source.c_str(), static_cast<gssize>(source.size()), nullptr, nullptr, nullptr, nullptr,
        [](GObject* object, GAsyncResult* result, gpointer data) {
            auto* c = static_cast<Call*>(data);
            GError* error = nullptr;
            JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(object), result,
                                                                                  &error);
            if (!value) {
                c->error = error ? error->message : "unknown error";
                if (error) g_error_free(error);
            } else {
                // Undefined has no JSON form, so it is flagged apart: `return null` gives a JSON
                // null, while a body without a return gives a discarded value.
                if (jsc_value_is_undefined(value)) {
                    c->undefinedResult = true;
                } else {
                    char* text = jsc_value_to_json(value, 0);
                    c->json = text ? text : "null";
                    g_free(text);
                }
                g_object_unref(value);
            }
            c->done = true;
        },
        &call);
    if (!spinUntil([&] { return call.done; })) {
        ADD_FAILURE() << "page script did not finish: " << source;
        return nlohmann::json(nlohmann::json::value_t::discarded);
    }
    if (!call.error.empty()) {
        ADD_FAILURE() << "page script failed: " << call.error << "\nscript: " << source;
        return nlohmann::json(nlohmann::json::value_t::discarded);
    }
    if (call.undefinedResult) return nlohmann::json(nlohmann::json::value_t::discarded);
    // Exceptions are off, so text that does not parse also becomes a discarded value.
    return nlohmann::json::parse(call.json, nullptr, false);
}

nlohmann::json EngineHost::message(std::size_t index) const {
    if (index >= messages_.size()) return nlohmann::json(nlohmann::json::value_t::discarded);
    return nlohmann::json::parse(messages_[index], nullptr, false);
}

// Counts all texts held since the last clearMessages(), not new ones: with two already recorded,
// waiting for 2 returns at once.
bool EngineHost::waitForMessages(std::size_t count) {
    bool ok = spinUntil([&] { return messages_.size() >= count; });
    if (!ok) ADD_FAILURE() << "expected " << count << " texts at the native side, got " << messages_.size();
    return ok;
}

bool EngineHost::flush() {
    // The counter makes each marker distinct, such as engine-host-flush-1 and then
    // engine-host-flush-2, so a late marker from an earlier flush cannot end this one. Marker and
    // flag are set before run(), whose own wait may already deliver the text.
    flushMarker_ = "engine-host-flush-" + std::to_string(++flushCount_);
    flushSeen_ = false;
    // Dumping it as JSON yields a quoted literal that can be spliced into the script.
    nlohmann::json marker = flushMarker_;
    run("window.ipc.postMessage(" + marker.dump() + ");");
    bool ok = spinUntil([&] { return flushSeen_; });
    if (!ok) ADD_FAILURE() << "the flush marker did not reach the native side";
    flushMarker_.clear();
    return ok;
}

}  // namespace marlo::enginetest

// Custom schemes on WebKitGTK. See gtk_scheme.h.
#include "platform/gtk/gtk_scheme.h"

#include <webkit2/webkit2.h>

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <strings.h>
#include <utility>

namespace marlo::gtk {

// Shared state between a GtkSchemes object and the engine context. Both hold the same entry
// through a shared_ptr, so clearing the handler on one side is seen by requests arriving on the
// other, and the entry is freed when the last of the two lets go.
struct GtkSchemes::Entry {
    std::string name;
    runtime::SchemeHandler handler;  // emptied when the web view goes
};

namespace {

// Free function of the GBytes made in respond(). It gets the vector itself, not its data pointer,
// and runs when the last reference to the bytes is dropped, which may be long after respond() has
// returned.
void deleteBody(gpointer body) { delete static_cast<std::vector<std::uint8_t>*>(body); }

// Finishes one engine request exactly once; an unanswered reply finishes it
// with an error when it is destroyed.
class GtkSchemeReply final : public runtime::SchemeReply {
public:
    // Takes its own reference, so a handler may keep the reply and answer after serve() has
    // returned.
    explicit GtkSchemeReply(WebKitURISchemeRequest* request)
        : request_(WEBKIT_URI_SCHEME_REQUEST(g_object_ref(request))) {}
    // fail() does nothing if an answer was given, so this only finishes requests whose reply was
    // dropped. It needs request_, hence the unref comes last.
    ~GtkSchemeReply() override {
        fail("the request was not answered");
        g_object_unref(request_);
    }
    GtkSchemeReply(const GtkSchemeReply&) = delete;
    GtkSchemeReply& operator=(const GtkSchemeReply&) = delete;

    // The first answer wins: a later respond() or fail() returns without touching the request.
    void respond(runtime::SchemeResponse answer) override {
        if (answered_) return;
        answered_ = true;
        // Taken before the move below, which empties answer.body; read afterwards, a 300-byte
        // answer would be announced as 0 bytes.
        const auto size = static_cast<gint64>(answer.body.size());
        // The body's storage goes to the engine as it is: a large answer is not copied again.
        auto* body = new std::vector<std::uint8_t>(std::move(answer.body));
        GBytes* bytes = g_bytes_new_with_free_func(body->data(), body->size(), &deleteBody, body);
        GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
        WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, size);
        webkit_uri_scheme_response_set_status(response, static_cast<guint>(answer.status), nullptr);
        SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
        // Appending keeps repeated names as separate headers, where replacing would leave only the
        // last value.
        for (const auto& [name, value] : answer.headers) {
            soup_message_headers_append(headers, name.c_str(), value.c_str());
            // The engine takes the type from here; page scripts read the header.
            if (strcasecmp(name.c_str(), "content-type") == 0) {
                webkit_uri_scheme_response_set_content_type(response, value.c_str());
            }
        }
        webkit_uri_scheme_response_set_http_headers(response, headers);  // takes ownership
        webkit_uri_scheme_request_finish_with_response(request_, response);
        // The response, stream and bytes each hold a reference to the next, so these calls drop
        // only the local ones and the body lives until the engine has finished with it.
        g_object_unref(response);
        g_object_unref(stream);
        g_bytes_unref(bytes);
    }

    void fail(const std::string& reason) override {
        if (answered_) return;
        answered_ = true;
        GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_FAILED, reason.c_str());
        webkit_uri_scheme_request_finish_error(request_, error);
        g_error_free(error);
    }

private:
    WebKitURISchemeRequest* request_;
    bool answered_ = false;
};

void collectHeader(const char* name, const char* value, gpointer data) {
    static_cast<runtime::HeaderList*>(data)->emplace_back(name, value);
}

// The body of one request, read from the engine's stream in slices by GIO's
// asynchronous reads: the loop never waits on it, and a body over the limit
// is read no further than the limit.
class GtkSchemeBody final : public runtime::SchemeBody {
public:
    explicit GtkSchemeBody(WebKitURISchemeRequest* request)
        : request_(WEBKIT_URI_SCHEME_REQUEST(g_object_ref(request))) {}
    ~GtkSchemeBody() override { g_object_unref(request_); }
    GtkSchemeBody(const GtkSchemeBody&) = delete;
    GtkSchemeBody& operator=(const GtkSchemeBody&) = delete;

    // Without a body, `done` runs before read() returns; otherwise it runs later from the event
    // loop. Callers must cope with both.
    void read(std::size_t limit, Done done) override {
        GInputStream* stream = webkit_uri_scheme_request_get_http_body(request_);  // ours; null without a body
        if (stream == nullptr) {
            done(Outcome::Read, {});
            return;
        }
        // Owned by the chain of asynchronous reads: each step passes the pointer on, and
        // sliceRead() deletes it once there is an outcome.
        auto* reading = new Reading{stream, limit, std::move(done), {}};
        next(reading);
    }

private:
    // Everything a read in progress needs. It holds the stream and not the GtkSchemeBody, so the
    // body object may be destroyed while slices are still arriving.
    struct Reading {
        GInputStream* stream;
        std::size_t limit;
        Done done;
        std::vector<std::uint8_t> bytes;
    };

    static constexpr gsize kSlice = 64 * 1024;

    // Called only while the bytes held do not exceed the limit, so the subtraction cannot wrap.
    static void next(Reading* reading) {
        // One byte past the limit tells a body that is too large.
        const std::size_t room = reading->limit - reading->bytes.size();
        // With a limit of 100000 the first read asks for 65536 bytes; if all arrive, room is 34464
        // and the next asks for 34465. Getting them all makes 100001, which is too large. Adding 1
        // only when room is below a slice also keeps the largest possible limit from overflowing.
        const gsize want = room >= kSlice ? kSlice : room + 1;
        g_input_stream_read_bytes_async(reading->stream, want, G_PRIORITY_DEFAULT, nullptr, &sliceRead, reading);
    }

    // Handles one slice, then either asks for the next or reports the outcome. A slice may be
    // shorter than requested, so only an empty one marks the end of the body.
    static void sliceRead(GObject* source, GAsyncResult* result, gpointer data) {
        auto* reading = static_cast<Reading*>(data);
        GBytes* slice = g_input_stream_read_bytes_finish(G_INPUT_STREAM(source), result, nullptr);
        std::optional<Outcome> outcome;
        if (slice == nullptr) {
            outcome = Outcome::Failed;
        } else {
            gsize size = 0;
            const auto* bytes = static_cast<const std::uint8_t*>(g_bytes_get_data(slice, &size));
            if (size == 0) outcome = Outcome::Read;
            else reading->bytes.insert(reading->bytes.end(), bytes, bytes + size);
            g_bytes_unref(slice);
            // A body of exactly the limit passes here and is confirmed by one more read, of a
            // single byte, that comes back empty.
            if (reading->bytes.size() > reading->limit) outcome = Outcome::TooLarge;
        }
        if (!outcome) {
            next(reading);
            return;
        }
        g_object_unref(reading->stream);
        // The callback and bytes are moved out and the state deleted before the call, so nothing
        // here is touched after `done` runs. A failed or oversized read hands over no partial
        // bytes.
        Done done = std::move(reading->done);
        std::vector<std::uint8_t> bytes = *outcome == Outcome::Read ? std::move(reading->bytes) : std::vector<std::uint8_t>{};
        delete reading;
        done(*outcome, std::move(bytes));
    }

    WebKitURISchemeRequest* request_;
};

// Runs for each request to a registered scheme. The reply is created first so that every way out,
// including the early return, finishes the request.
void serve(WebKitURISchemeRequest* request, gpointer data) {
    const auto& entry = *static_cast<std::shared_ptr<GtkSchemes::Entry>*>(data);
    auto reply = std::make_unique<GtkSchemeReply>(request);
    if (!entry->handler) return;  // the web view is gone: the reply fails the request

    runtime::SchemeRequest in;
    const char* method = webkit_uri_scheme_request_get_http_method(request);
    // The engine's strings are checked because building a std::string from a null pointer is
    // undefined.
    in.method = method ? method : "GET";
    const char* uri = webkit_uri_scheme_request_get_uri(request);
    in.uri = uri ? uri : "";
    const char* path = webkit_uri_scheme_request_get_path(request);
    in.path = path ? path : "";
    if (SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request)) {
        soup_message_headers_foreach(headers, &collectHeader, &in.headers);
    }
    // Nothing is read yet; this only keeps the request available until the handler calls read().
    in.body = std::make_shared<GtkSchemeBody>(request);
    entry->handler(std::move(in), std::move(reply));
}

// Drops the context's share of the entry when the registration's data is released.
void releaseEntry(gpointer data) { delete static_cast<std::shared_ptr<GtkSchemes::Entry>*>(data); }

}  // namespace

std::unique_ptr<GtkSchemes> GtkSchemes::install(WebKitWebContext* context,
                                                std::vector<runtime::CustomScheme> schemes) {
    std::unique_ptr<GtkSchemes> self(new GtkSchemes());
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    for (auto& scheme : schemes) {
        auto entry = std::make_shared<Entry>(Entry{std::move(scheme.name), std::move(scheme.handler)});
        // The context gets a heap-allocated shared_ptr of its own, which serve() reads and
        // releaseEntry() deletes.
        webkit_web_context_register_uri_scheme(context, entry->name.c_str(), &serve,
                                               new std::shared_ptr<Entry>(entry), &releaseEntry);
        webkit_security_manager_register_uri_scheme_as_secure(security, entry->name.c_str());
        webkit_security_manager_register_uri_scheme_as_cors_enabled(security, entry->name.c_str());
        // Moves the local pointer away, so it has to follow the last use of entry->name.
        self->entries_.push_back(std::move(entry));
    }
    return self;
}

// The registrations stay on the context, so the entries are disarmed rather than removed; serve()
// finds the empty handler. Replies already handed out can still be answered.
GtkSchemes::~GtkSchemes() {
    for (auto& entry : entries_) entry->handler = nullptr;
}

// Builds one blocking rule per scheme and starts an asynchronous save, returning before the filter
// is compiled or added.
void keepFramesOut(WebKitUserContentManager* manager, const std::vector<std::string>& schemes,
                   const std::filesystem::path& storeFolder) {
    if (schemes.empty()) return;
    auto rules = nlohmann::json::array();
    for (const auto& name : schemes) {
        // The rule's address filter is a regular expression; a scheme name may
        // hold '+', '-' and '.'.
        std::string pattern = "^";
        for (char c : name) {
            // Only '+' and '.' are special here; '-' is literal outside brackets. "web+app"
            // becomes `^web\+app:`, and the closing colon keeps a scheme from matching longer
            // names that begin with it.
            if (c == '+' || c == '.') pattern += '\\';
            pattern += c;
        }
        rules.push_back({{"trigger", {{"url-filter", pattern + ":"}, {"load-context", {"child-frame"}}}},
                         {"action", {{"type", "block"}}}});
    }
    const std::string text = rules.dump();
    // Copies the text, which goes out of scope while the save is still running.
    GBytes* source = g_bytes_new(text.data(), text.size());
    WebKitUserContentFilterStore* store = webkit_user_content_filter_store_new(storeFolder.c_str());
    // The identifier is fixed, so each save replaces the filter stored under it in this folder.
    webkit_user_content_filter_store_save(
        store, "frames-kept-out", source, nullptr,
        [](GObject* object, GAsyncResult* result, gpointer data) {
            // The reference taken when the save was started keeps the manager alive until this
            // callback, which releases it on success and failure alike.
            auto* target = static_cast<WebKitUserContentManager*>(data);
            GError* error = nullptr;
            WebKitUserContentFilter* filter =
                webkit_user_content_filter_store_save_finish(WEBKIT_USER_CONTENT_FILTER_STORE(object), result, &error);
            if (filter != nullptr) {
                webkit_user_content_manager_add_filter(target, filter);
                // The manager keeps its own reference to the filter, so the one returned by the
                // finish call is released here.
                webkit_user_content_filter_unref(filter);
            } else {
                // Nothing is lost but the early stop: the handler still refuses.
                g_printerr("the rule keeping frames off the program's schemes did not compile: %s\n", error->message);
                g_error_free(error);
            }
            g_object_unref(target);
        },
        g_object_ref(manager));
    g_bytes_unref(source);
    g_object_unref(store);
}

}  // namespace marlo::gtk

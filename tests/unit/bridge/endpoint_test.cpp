// Reading endpoint requests (every 500 text, in order of precedence), the
// responses the page reads, and serving: what is decided on the headers
// before any of the body is read.
#include "bridge/endpoint.h"

#include <string>

#include <gtest/gtest.h>

#include "bridge/dispatcher.h"
#include "bridge/page_connection.h"
#include "config/permission_data.h"
#include "runtime/loop_queue.h"
#include "runtime/worker_pool.h"
#include "settle.h"

namespace marlo::bridge {
namespace {

using nlohmann::json;

// The baseline that the other header lists are made from, one field at a time. Its ids sit at both
// ends of the accepted range: 4294967295 is the largest unsigned 32-bit value, and 0 the smallest.
// X-Extra has no meaning to the reader and shows that an unrelated header is still handed on.
runtime::HeaderList goodHeaders() {
    return {{"Content-Type", "application/json"},
            {"Shell-Invoke-Key", "HelloWorld0123456789"},
            {"Origin", "https://www.talvorenix.com"},
            {"Shell-Callback", "4294967295"},
            {"Shell-Error", "0"},
            {"X-Extra", "1"}};
}

// The defaults make a well-formed call of plugin:window|minimize, with ":" written as %3A and "|"
// as %7C. The same path goes into the address and the path field, so the two agree. The body is
// copied by its iterators, so a NUL byte inside it survives.
runtime::SchemeRequest request(runtime::HeaderList headers, std::string body = "{\"label\":\"main\"}",
                               std::string path = "/plugin%3Awindow%7Cminimize") {
    return runtime::SchemeRequest{"POST", "ipc://localhost" + path, path, std::move(headers),
                                  runtime::bodyOf(std::vector<std::uint8_t>(body.begin(), body.end()))};
}

// The whole reading of a request whose body is in memory: its headers, then
// its body.
Result<BridgeCall> parse(const runtime::SchemeRequest& request, bool alive) {
    // A header failure returns before the body is touched, which is why a request with both a bad
    // header and a bad body reports the header.
    auto head = parseEndpointHeaders(request, alive);
    if (!head) return std::unexpected(head.error());
    std::vector<std::uint8_t> bytes;
    // This works only because an in-memory body calls back before read() returns: the callback
    // writes to a local that the next line parses. The outcome is ignored, since the limit of
    // 1048576 bytes is far above the bodies given here.
    request.body->read(1 << 20, [&](runtime::SchemeBody::Outcome, std::vector<std::uint8_t> read) { bytes = read; });
    auto body = parseEndpointBody(head->mediaType, std::move(bytes));
    if (!body) return std::unexpected(body.error());
    head->call.body = std::move(*body);
    return std::move(head->call);
}

// Gives goodHeaders() with one field changed: a value replaces the field, or adds it if there is
// none, and nullopt leaves it out. Names are compared exactly, so a different letter case would
// add a second field instead of replacing the first. For example, with("Origin", std::nullopt)
// returns the other five fields.
runtime::HeaderList with(std::string_view name, std::optional<std::string> value) {
    runtime::HeaderList list;
    bool found = false;
    // The list is a temporary, but the loop binds it to a reference, so it lives until the loop
    // ends.
    for (auto& [field, text] : goodHeaders()) {
        if (field != name) {
            list.emplace_back(field, text);
        } else if (found = true; value) {
            list.emplace_back(field, *value);
        }
    }
    if (value && !found) list.emplace_back(name, *value);
    return list;
}

std::string header(const runtime::SchemeResponse& response, std::string_view name) {
    return findHeader(response.headers, name).value_or("<none>");
}

std::string text(const std::vector<std::uint8_t>& body) { return std::string(body.begin(), body.end()); }

TEST(Endpoint, ReadsAGoodRequestIntoACall) {
    auto call = parse(request(goodHeaders()), true);
    ASSERT_TRUE(call) << call.error().message;
    EXPECT_EQ(call->command, "plugin:window|minimize");
    EXPECT_EQ(call->callbackId, 4294967295u);
    EXPECT_EQ(call->errorId, 0u);
    EXPECT_EQ(std::get<json>(call->body), json({{"label", "main"}}));
    // The Origin header has no trailing slash. Parsing it as a URL gives the path "/", which then
    // shows in href().
    EXPECT_EQ(call->pageAddress.href(), "https://www.talvorenix.com/");
    EXPECT_EQ(call->bridgeKey, "HelloWorld0123456789");
    EXPECT_EQ(call->headers.at("X-Extra"), "1");
    EXPECT_EQ(call->headers.at("Shell-Callback"), "4294967295");
    // The key is moved to its own field and kept out of the header map a command sees, while the
    // other Shell- headers, such as Shell-Callback, stay in it.
    EXPECT_FALSE(call->headers.contains("Shell-Invoke-Key"));
}

TEST(Endpoint, RawBodiesStayBytes) {
    // NUL, 0xff, a quote and a backslash are neither JSON nor valid UTF-8, so they come through
    // unchanged only if nothing decodes them. The explicit length keeps the leading NUL from
    // ending the string.
    const std::string bytes("\x00\xff\"\\", 4);
    // The exact type, no Content-Type at all, and the type in another letter case with a parameter
    // must each give raw bytes: a missing header is read as application/octet-stream.
    for (std::optional<std::string> type : {std::optional<std::string>("application/octet-stream"),
                                            std::optional<std::string>(), std::optional<std::string>("Application/Octet-Stream; x=1")}) {
        auto call = parse(request(with("Content-Type", type), bytes), true);
        ASSERT_TRUE(call) << call.error().message;
        EXPECT_EQ(std::get<Bytes>(call->body), Bytes(bytes.begin(), bytes.end()));
    }
}

// Each case breaks one thing; where several are broken the earlier step's
// text wins, as the rows marked "order" show.
TEST(Endpoint, EveryFailureHasItsTextInOrder) {
    struct Case {
        const char* what;
        runtime::SchemeRequest request;
        bool alive;
        std::string message;
    };
    // Leaves the named field out, for the "missing ... header" rows.
    auto without = [](std::string_view name) { return with(name, std::nullopt); };
    // Puts two faults into one request, to show which is reported. The second field is overwritten
    // in place, so it has to be one goodHeaders() carries; any other name would change nothing and
    // leave a single fault.
    auto both = [](std::string_view a, std::string b, std::string_view c, std::string d) {
        runtime::HeaderList list = with(a, b);
        for (auto& field : list) {
            if (field.first == c) field.second = d;
        }
        return list;
    };
    // The first row has no headers at all, so its text also shows that the web view is checked
    // before them. An id of 4294967296 is one past the largest accepted value, and 400 digits
    // overflow any built-in integer; both get the same text as a non-number. The body {"a": is
    // five characters long, so its end is reported at column 6. The NUL row follows a complete {}
    // with a NUL byte, and its length of 3 keeps that byte in the string.
    const std::vector<Case> cases{
        {"web view gone", request(runtime::HeaderList{}), false, "failed to acquire webview reference"},
        {"bad media type", request(with("Content-Type", "json")), true, "unknown content type"},
        {"empty subtype", request(with("Content-Type", "application/ ;a=b")), true, "unknown content type"},
        {"list", request(with("Content-Type", "application/json, text/plain")), true, "unknown content type"},
        {"order: type before key", request(both("Content-Type", "x", "Shell-Invoke-Key", "\x01")), true,
         "unknown content type"},
        {"no key", request(without("Shell-Invoke-Key")), true, "missing Shell-Invoke-Key header"},
        {"key with control", request(with("Shell-Invoke-Key", "abc\x7f")), true,
         "Shell-Invoke-Key header value must be a string"},
        {"key not ascii", request(with("Shell-Invoke-Key", "k\xc3\xa9")), true,
         "Shell-Invoke-Key header value must be a string"},
        {"order: key before origin", request(both("Shell-Invoke-Key", "\n", "Origin", "null")), true,
         "Shell-Invoke-Key header value must be a string"},
        {"no origin", request(without("Origin")), true, "missing Origin header"},
        {"origin with control", request(with("Origin", "https://a.example\x1b")), true,
         "Origin header value must be a string"},
        {"opaque origin", request(with("Origin", "null")), true, "Origin header is not a valid URL"},
        {"order: origin before ids", request(both("Origin", "", "Shell-Callback", "x")), true,
         "Origin header is not a valid URL"},
        {"no callback", request(without("Shell-Callback")), true, "missing Shell-Callback header"},
        {"callback with control", request(with("Shell-Callback", "1\r")), true,
         "Shell-Callback header value must be a string"},
        {"callback not a number", request(with("Shell-Callback", "12a")), true,
         "Shell-Callback header value must be a numeric string"},
        {"callback overflows", request(with("Shell-Callback", "4294967296")), true,
         "Shell-Callback header value must be a numeric string"},
        {"callback huge", request(with("Shell-Callback", std::string(400, '9'))), true,
         "Shell-Callback header value must be a numeric string"},
        {"callback signed", request(with("Shell-Callback", "-1")), true,
         "Shell-Callback header value must be a numeric string"},
        {"callback padded", request(with("Shell-Callback", " 1")), true,
         "Shell-Callback header value must be a numeric string"},
        {"order: callback before error", request(both("Shell-Callback", "", "Shell-Error", "")), true,
         "Shell-Callback header value must be a numeric string"},
        {"no error id", request(without("Shell-Error")), true, "missing Shell-Error header"},
        {"error id not a number", request(with("Shell-Error", "0x1")), true,
         "Shell-Error header value must be a numeric string"},
        {"other media type", request(with("Content-Type", "Text/Plain;charset=UTF-8")), true,
         "content type text/plain is not implemented"},
        {"bad json", request(goodHeaders(), "{\"a\":"), true,
         "parse error at line 1, column 6: syntax error while parsing value - unexpected end of input; expected '[', '{', or a literal"},
        {"json with NUL", request(goodHeaders(), std::string("{}\0", 3)), true, "the message holds a NUL byte"},
        {"json too deep", request(goodHeaders(), std::string(600, '[')), true,
         "the message is nested deeper than 512 levels"},
    };
    for (const Case& c : cases) {
        auto call = parse(c.request, c.alive);
        // error() may be read only from a failed result, so a case that passes by mistake has to
        // end the test here.
        ASSERT_FALSE(call) << c.what;
        EXPECT_EQ(call.error().message, c.message) << c.what;
    }
}

TEST(Endpoint, CommandIsThePercentDecodedPath) {
    // Only the first slash is dropped, so the one before "x" stays in the command. Escapes are
    // decoded as bytes and then read as UTF-8: %E2%82%AC becomes one character of three bytes. An
    // empty path gives an empty command, not an error.
    const std::vector<std::pair<std::string, std::string>> cases{
        {"/plugin:window|close", "plugin:window|close"},
        {"/plugin%3A__SHELL_CHANNEL__%7Cfetch", "plugin:__SHELL_CHANNEL__|fetch"},
        {"/%E2%82%AC/x", "\xe2\x82\xac/x"},
        {"/%ff", "\xef\xbf\xbd"},  // not UTF-8: U+FFFD
        {"", ""},
    };
    for (const auto& [path, command] : cases) {
        // The body "null" is complete JSON, so the reading succeeds and only the path decides the
        // result.
        auto call = parse(request(goodHeaders(), "null", path), true);
        ASSERT_TRUE(call) << path;
        EXPECT_EQ(call->command, command) << path;
    }
}

TEST(Endpoint, ResponsesAsThePageReadsThem) {
    struct Case {
        runtime::SchemeResponse response;
        int status;
        std::string contentType, shellResponse, body;
    };
    // A failed command is still a 200: the page tells it from a success by Shell-Response, and its
    // message is a quoted JSON string. Plain-text refusals carry no Shell-Response at all. The
    // byte 0xff cannot stand in JSON text, so it is replaced by U+FFFD rather than making the
    // answer fail.
    const std::vector<Case> cases{
        {plainTextResponse(405, "only POST and OPTIONS are allowed"), 405, "text/plain", "<none>",
         "only POST and OPTIONS are allowed"},
        {plainTextResponse(500, "missing Origin header"), 500, "text/plain", "<none>", "missing Origin header"},
        {answerResponse(Answer::success(json({{"a", "\xff"}}))), 200, "application/json", "ok",
         "{\"a\":\"\xef\xbf\xbd\"}"},
        {answerResponse(Answer::successBytes({0, 255})), 200, "application/octet-stream", "ok",
         std::string("\x00\xff", 2)},
        {answerResponse(Answer::failure("Command x not allowed by ACL")), 200, "application/json", "error",
         "\"Command x not allowed by ACL\""},
        {preflightResponse(), 200, "<none>", "<none>", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.response.status, c.status) << c.body;
        EXPECT_EQ(header(c.response, "content-type"), c.contentType) << c.body;
        EXPECT_EQ(header(c.response, "Shell-Response"), c.shellResponse) << c.body;
        EXPECT_EQ(text(c.response.body), c.body);
        // Checked on each kind of response, the plain-text errors included, because a browser
        // hides a cross-origin response without it from the page.
        EXPECT_EQ(header(c.response, "Access-Control-Allow-Origin"), "*");
        // A cross-origin script can read a custom response header only if it is listed here;
        // without it the page could not tell "ok" from "error".
        EXPECT_EQ(header(c.response, "Access-Control-Expose-Headers"), "Shell-Response");
    }
    // The Shell- request headers are custom ones, so the browser sends the real request only after
    // the preflight has allowed them.
    EXPECT_EQ(header(preflightResponse(), "Access-Control-Allow-Headers"), "*");
}

TEST(Endpoint, MediaTypeEssence) {
    // The result is type/subtype in lower case, without outer spaces and parameters. There is none
    // when either half is empty, when a space stands inside a half, or when a character is not
    // ASCII.
    const std::vector<std::pair<std::string, std::optional<std::string>>> cases{
        {" application/JSON ; charset=utf-8", "application/json"},
        {"text/plain;", "text/plain"},
        {"a/b c", std::nullopt},
        {"/json", std::nullopt},
        {"application/", std::nullopt},
        {"", std::nullopt},
        {"applic\xc3\xa9tion/json", std::nullopt},
    };
    for (const auto& [value, essence] : cases) EXPECT_EQ(mediaTypeEssence(value), essence) << value;
}

}  // namespace

// ---------------------------------------------------------------------------
// Serving

// The key goodHeaders() carries.
constexpr std::string_view kKey = "HelloWorld0123456789";

// A body that says whether anybody read it; its read answers when the test says.
class WatchedBody final : public runtime::SchemeBody {
public:
    // With holdBack set, read() only stores its callback and the test answers later through
    // finish(), which leaves the call waiting in between.
    explicit WatchedBody(std::string bytes, bool holdBack = false) : bytes_(bytes.begin(), bytes.end()), holdBack_(holdBack) {}
    void read(std::size_t limit, Done done) override {
        ++reads;
        limit_ = limit;
        done_ = std::move(done);
        if (!holdBack_) finish();
    }
    // Needs a read() first, since that supplies the limit and the callback. A body of exactly the
    // limit is still read; one byte more reports TooLarge and hands over no bytes.
    void finish() {
        if (bytes_.size() > limit_) done_(Outcome::TooLarge, {});
        else done_(Outcome::Read, bytes_);
    }
    int reads = 0;

private:
    std::vector<std::uint8_t> bytes_;
    bool holdBack_;
    std::size_t limit_ = 0;
    Done done_;
};

// What became of a reply; neither field set means it is still open. It is shared with the test
// because RecordingReply may write to it as late as its own destruction. Inside WatchedBody the
// same name means the one nested in SchemeBody.
struct Outcome {
    bool failed = false;
    std::optional<runtime::SchemeResponse> response;
};

class RecordingReply final : public runtime::SchemeReply {
public:
    explicit RecordingReply(std::shared_ptr<Outcome> outcome) : outcome_(std::move(outcome)) {}
    // A reply destroyed without an answer counts as failed, so a dropped call shows up as
    // "<failed>". After an answer this does nothing, because answered_ is already set.
    ~RecordingReply() override { fail("dropped"); }
    void respond(runtime::SchemeResponse response) override {
        // The first answer stands; later calls to respond() or fail() are ignored.
        if (answered_) return;
        answered_ = true;
        outcome_->response = std::move(response);
    }
    void fail(const std::string&) override {
        if (answered_) return;
        answered_ = true;
        outcome_->failed = true;
    }

private:
    std::shared_ptr<Outcome> outcome_;
    bool answered_ = false;
};

// The document on show. Its address has the same origin as goodHeaders(), and its labels match the
// grant made in Served. A test clears `current` to act as if the user had gone to another
// document.
class Document final : public PageConnection {
public:
    void evaluateScript(const std::string&) override {}
    bool isCurrent() const override { return current; }
    std::optional<web::Url> address() const override { return web::parseUrl("https://www.talvorenix.com/?app=influencer"); }
    std::string windowLabel() const override { return "main"; }
    std::string webviewLabel() const override { return "main"; }
    bool current = true;
};

// "window" answers minimize with the arguments it was given.
class EchoPlugin final : public Plugin {
public:
    std::string_view name() const override { return "window"; }
    bool run(std::string_view command, InvokeRequest request, Responder& responder) override {
        // False says that the plug-in has no such command.
        if (command != "minimize") return false;
        // Expects a JSON body: std::get throws if the request was read as raw bytes.
        responder.resolve(std::get<json>(request.body));
        return true;
    }
};

// A dispatcher with one plug-in and one grant, plus the loop and the worker it runs on. Members
// are destroyed in reverse order, so this object lets go of the page and the dispatcher before the
// pool and the loop end.
struct Served {
    runtime::LoopQueue loop;
    runtime::WorkerPool pool{1};
    std::shared_ptr<Dispatcher> dispatcher;
    std::shared_ptr<Document> page = std::make_shared<Document>();

    Served() {
        loop.bindLoopThread();
        config::PermissionTableData data;
        // Only minimize is granted, and only for "main". A call of plugin:window|close therefore
        // stops at the permission check, before the question of whether the plug-in knows it.
        data.allowed.emplace("plugin:window|minimize",
                             std::vector<config::GrantData>{{std::nullopt, {"main"}, {}, std::nullopt}});
        auto table = CommandPermissionTable::compile(data);
        EXPECT_TRUE(table);
        dispatcher = std::make_shared<Dispatcher>(std::string(kKey), OriginPolicy{web::parseUrl("https://www.talvorenix.com/?app=influencer"), {}},
                                                  std::move(*table), loop, pool, [](std::string_view) {});
        EXPECT_TRUE(dispatcher->registerPlugin(std::make_shared<EchoPlugin>()));
    }

    // Settles before it returns, so the outcome is final unless the body is held back; then it is
    // still empty and is filled in by a later finish() and settle().
    std::shared_ptr<Outcome> serve(std::string method, runtime::HeaderList headers, std::shared_ptr<runtime::SchemeBody> body,
                                   std::string path = "/plugin%3Awindow%7Cminimize") {
        auto outcome = std::make_shared<Outcome>();
        serveEndpointRequest(dispatcher, loop,
                             runtime::SchemeRequest{std::move(method), "ipc://localhost" + path, path, std::move(headers),
                                                    std::move(body)},
                             std::make_unique<RecordingReply>(outcome), page);
        settle();
        return outcome;
    }

    // Runs what the worker and the loop have to do until both are idle.
    void settle() { testing_support::settle(pool, loop); }
};

// One line to compare: status, Shell-Response and body, with "-" for a missing Shell-Response. A
// preflight has neither that header nor a body and reads "200 - ", with the space at its end.
std::string answerText(const Outcome& outcome) {
    if (outcome.failed) return "<failed>";
    if (!outcome.response) return "<nothing>";
    return std::to_string(outcome.response->status) + " " + findHeader(outcome.response->headers, "Shell-Response").value_or("-") +
           " " + text(outcome.response->body);
}

// What is refused is refused on the headers: its body is never read, however
// large; what would run has its body read once, within the limit.
TEST(EndpointServing, DecidesOnTheHeadersBeforeReadingTheBody) {
    // One byte over the limit, 65537 spaces. The refused rows use it too: had their body been
    // read, the count would be 1.
    const std::string big(kMaxEndpointBody + 1, ' ');
    struct Case {
        const char* what;
        runtime::HeaderList headers;
        std::string path;
        std::string body;
        int reads;
        std::string answer;
    };
    // A foreign origin or a wrong key fails without any response, while a missing grant is
    // answered with its reason. Only the granted rows reach the body, so only they can end in 413
    // or in a parse error. The lone "{" is one character long, which puts its end at column 2.
    const std::vector<Case> cases{
        {"a frame of another origin", with("Origin", "https://evil.example"), "/plugin%3Awindow%7Cminimize", big, 0,
         "<failed>"},
        {"a wrong key", with("Shell-Invoke-Key", "0123456789HelloWorld"), "/plugin%3Awindow%7Cminimize", big, 0,
         "<failed>"},
        {"a command without a grant", goodHeaders(), "/plugin%3Awindow%7Cclose", big, 0,
         "200 error \"Command plugin:window|close not allowed by ACL\""},
        {"a granted call over the limit", goodHeaders(), "/plugin%3Awindow%7Cminimize", big, 1,
         "413 - the request body is larger than the 65536 bytes a call may carry"},
        {"a granted call", goodHeaders(), "/plugin%3Awindow%7Cminimize", "{\"label\":\"main\"}", 1,
         "200 ok {\"label\":\"main\"}"},
        {"a granted call with a body that does not parse", goodHeaders(), "/plugin%3Awindow%7Cminimize", "{", 1,
         "500 - parse error at line 1, column 2: syntax error while parsing object key - unexpected end of input; expected string literal"},
    };
    for (const Case& c : cases) {
        // Built anew for each row, so no call leaves state behind for the next.
        Served served;
        auto body = std::make_shared<WatchedBody>(c.body);
        auto outcome = served.serve("POST", c.headers, body, c.path);
        EXPECT_EQ(body->reads, c.reads) << c.what;
        EXPECT_EQ(answerText(*outcome), c.answer) << c.what;
        // A failed reply has no response and so no headers to check.
        if (outcome->response) {
            EXPECT_EQ(findHeader(outcome->response->headers, "Access-Control-Allow-Origin"), "*") << c.what;
        }
    }
}

TEST(EndpointServing, AnswersThePreflightOfTheShownDocumentOnly) {
    Served served;
    // The preflight passes no body at all, so it has to be answered without reading one.
    EXPECT_EQ(answerText(*served.serve("OPTIONS", goodHeaders(), nullptr)), "200 - ");
    EXPECT_EQ(answerText(*served.serve("OPTIONS", with("Origin", "https://evil.example"), nullptr)), "<failed>");
    EXPECT_EQ(answerText(*served.serve("OPTIONS", with("Origin", std::nullopt), nullptr)), "<failed>");
    EXPECT_EQ(answerText(*served.serve("OPTIONS", with("Origin", "null"), nullptr)), "<failed>");
}

// The document is left while its call's body is still being read: the call
// goes with it, unanswered, and nothing runs.
TEST(EndpointServing, DropsACallWhoseDocumentIsLeftWhileItsBodyIsRead) {
    Served served;
    auto body = std::make_shared<WatchedBody>("{\"label\":\"main\"}", true);
    // The body is held back, so the call has passed its header checks and waits for its bytes when
    // serve() returns.
    auto outcome = served.serve("POST", goodHeaders(), body);
    EXPECT_EQ(answerText(*outcome), "<nothing>");
    // Has to come before finish(): the bytes then arrive for a document that is no longer current,
    // and the call must notice this after the read. Had the plug-in run, the answer would be "200
    // ok" with the arguments.
    served.page->current = false;
    body->finish();
    served.settle();
    EXPECT_EQ(answerText(*outcome), "<failed>");
}

}  // namespace marlo::bridge

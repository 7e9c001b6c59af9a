// The web view a window hosts, as the runtime and the bridge see it, and what
// the page can send it: message texts bound to the document that sent them,
// and requests to the program's own custom schemes. The platform implements
// it over its engine (WebKitGTK on Linux, WebView2 on Windows).
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "runtime/error.h"

namespace marlo::runtime {

// One top-level document as the web view committed it. `id` is unique among
// the documents of one web view and never reused; `address` is where the
// document was loaded from as the engine committed it.
struct PageDocument {
    std::uint64_t id = 0;
    std::string address;
    friend bool operator==(const PageDocument&, const PageDocument&) = default;
};

class PageReply;

// One text the page passed to the message channel. The text is carried with
// its length: it may hold NUL bytes. `document` is the document the view had
// committed when the text arrived; `sender` is the address of the document
// that sent it, as that document's own location gave it at sending time
// where page scripts cannot change it (it moves with history.pushState, never
// to another origin). A text sent by a document the view has left behind
// arrives with that document's `sender` and the next one's `document`.
// A text longer than the view's limit is not copied: `text` is empty and
// `oversize` holds its length.
//
// `reply`, where the engine offers one, answers the message in the document
// that sent it, and only there: once that document is gone the answer goes
// nowhere. Null where the engine has no per-message answer (answers then run
// as scripts in the committed document).
struct PageMessage {
    std::string text;
    PageDocument document;
    std::string sender;
    std::size_t oversize = 0;
    std::shared_ptr<PageReply> reply;
};

// The answer to one page message. Its first send() settles the page's
// postMessage() promise with `answer` (a text the page's channel reads);
// later ones do nothing, and one never sent settles it with nothing when the
// last reference goes. The engine takes at most a bounded window of
// unanswered messages from a document (the rest wait in the page), so an
// answer given late holds one place in that window until then.
// send() on the loop thread only; the reply may be released on any thread.
class PageReply {
public:
    virtual ~PageReply() = default;
    virtual void send(std::string answer) = 0;
};

// Loop thread. Must not close the web view.
using PageMessageHandler = std::function<void(PageMessage message)>;

using HeaderList = std::vector<std::pair<std::string, std::string>>;

// The body of one scheme request, read only when the handler asks for it:
// a request refused on its headers costs no read of its body.
class SchemeBody {
public:
    enum class Outcome {
        Read,      // the whole body, at most the limit
        TooLarge,  // longer than the limit: reading stopped there
        Failed,    // the engine could not give it
    };
    // `bytes` holds the body with Read, nothing otherwise.
    using Done = std::function<void(Outcome outcome, std::vector<std::uint8_t> bytes)>;

    virtual ~SchemeBody() = default;
    // Loop thread. Reads at most `limit` bytes of the body without blocking
    // the loop for long; `done` runs once on the loop thread, possibly
    // before read() returns. Call it once.
    virtual void read(std::size_t limit, Done done) = 0;
};

// A body already in memory (tests, engines that hand the body over whole).
// Its read() answers at once.
std::shared_ptr<SchemeBody> bodyOf(std::vector<std::uint8_t> bytes);

// One request the page made to a custom scheme of the program.
struct SchemeRequest {
    std::string method;
    std::string uri;   // the whole address, query included
    std::string path;  // still percent-encoded, without the query
    HeaderList headers;
    std::shared_ptr<SchemeBody> body;  // null: the request has no body
};

struct SchemeResponse {
    int status = 200;
    HeaderList headers;
    std::vector<std::uint8_t> body;
};

// The answer channel of one scheme request. Loop thread only. The first
// respond() or fail() answers; later calls do nothing. Destroying a reply
// that was never answered finishes the request with a network error, so a
// request the program drops never hangs the page.
class SchemeReply {
public:
    virtual ~SchemeReply() = default;
    virtual void respond(SchemeResponse response) = 0;
    virtual void fail(const std::string& reason) = 0;
};

// Loop thread. Takes the request and its reply; may answer at once or keep
// the reply and answer later on the loop thread.
using SchemeHandler = std::function<void(SchemeRequest request, std::unique_ptr<SchemeReply> reply)>;

struct CustomScheme {
    std::string name;  // lower case, e.g. "ipc"
    SchemeHandler handler;
    // Only the top document has any business with the scheme: where the
    // engine can, it stops requests from frames before they are sent, so a
    // frame's request carries nothing to the program (on Windows every
    // request is intercepted and answered by the handler as before).
    bool topDocumentOnly = false;
};

// Why a top-level navigation showed no page, as the engine reported it.
enum class LoadFailureKind {
    NameNotResolved,
    CannotConnect,   // refused, or no route to the host
    ConnectionLost,  // closed or reset before a whole answer
    TimedOut,
    NotSecure,      // the certificate was not accepted (unknown issuer, other host, expired...)
    ServerAnswer,   // the server answered with an HTTP error status, before its page is shown
    Cancelled,      // stopped or replaced by another navigation
    Other,
};

struct LoadFailure {
    std::string address;  // the address that failed
    LoadFailureKind kind = LoadFailureKind::Other;
    int status = 0;       // the HTTP status of a ServerAnswer
    std::string detail;   // the engine's own text, for the technical line
    // The navigation was started from a page the program showed in place of
    // an earlier failure, and not by a user gesture there: a retry of its own.
    bool automaticRetry = false;
};

// A page of the program's own shown in place of a failed load. The failed
// address keeps its place in the history (going there again is a retry);
// the document's own address is `address`.
struct StandInPage {
    std::string html;
    std::string address;
    // Run in the page when the system reports the network back.
    std::string networkBackScript;
};

// Loop thread. Asked for every failed top-level navigation and for every
// top-level HTTP answer with a status of 400 or more (before its page is
// shown): a page to show instead, or nullopt to leave the load as it is.
using LoadFailureHandler = std::function<std::optional<StandInPage>(const LoadFailure& failure)>;

// What went wrong with the engine under a page: the process that ran the
// page ended (the engine says why, where it can tell), or it stopped
// answering, or the engine itself (WebView2's browser process) ended.
enum class PageFaultKind {
    Crashed,
    Killed,       // ended from outside (the system, a user)
    OutOfMemory,  // ended by the engine over its memory limit
    Unresponsive,
    EngineExited,
    // A process that serves only part of the page (a frame's renderer, a
    // utility or graphics process) ended; the page itself goes on.
    PartFailed,
};

struct PageFault {
    PageFaultKind kind = PageFaultKind::Crashed;
    // The address of the last document the view committed, stand-in pages
    // aside; empty before the first.
    std::string lastAddress;
    std::string detail;  // the engine's own words, for the technical line
};

// What the view does about a fault. When it reloads or shows a page, the
// dead document is gone: the view reports a new, empty document at once
// (onDocumentCommitted). Neither an address nor a page: the view does
// nothing.
struct PageFaultResponse {
    // Make the engine (environment and controller) again first, as at start.
    bool recreate = false;
    // Loaded at once; or, when `page` is given, kept as the history entry of
    // the page shown in its place.
    std::string address;
    std::optional<StandInPage> page;
};

// Loop thread. Asked once per fault.
using PageFaultHandler = std::function<PageFaultResponse(const PageFault& fault)>;

struct StandInPages {
    // "scheme://host[:port]" that every stand-in page's address is on. The
    // view loads nothing else from it: a navigation there is refused, so no
    // other document is ever known by that origin.
    std::string origin;
    LoadFailureHandler onLoadFailed;
    // A top-level navigation that has not committed within this time is
    // asked about as a TimedOut failure; when a page is given for it, the
    // view stops the load and shows the page. Zero: never.
    std::chrono::milliseconds loadTimeout{0};
    // Asked about engine faults; absent: the engine's own handling. A page
    // that has stopped answering is reported once it has stayed so for
    // `unresponsiveAfter`.
    PageFaultHandler onPageFault{};
    std::chrono::milliseconds unresponsiveAfter{0};
    // Loop thread. The engine ended and could not be made again: the program
    // ends as when it cannot make the web view at start. Absent: the view
    // stays empty.
    std::function<void(const Error& error)> onEngineLost{};
};

class WebView {
public:
    virtual ~WebView() = default;

    // Loop thread only. Runs `script` in the main world of whatever top-level
    // document the view shows now, without waiting for its result. Fails once
    // the web view is closed.
    virtual Result<void> evaluateScript(const std::string& script) = 0;

    // Loop thread only. Runs `script` in the main world of the document
    // `documentId`, and only there: when the view has committed another
    // document since, the script is dropped and this fails.
    virtual Result<void> evaluateScriptIn(std::uint64_t documentId, const std::string& script) = 0;

    // Loop thread only. The top-level document the view shows now; nullopt
    // before the first commit and once closed.
    virtual std::optional<PageDocument> currentDocument() const = 0;

    // Loop thread only. Navigates the main frame to `address`.
    virtual Result<void> navigate(const std::string& address) = 0;

    // Loop thread only. Detaches the web view from the page; every later call
    // fails and no message or scheme request is delivered any more. Called by
    // the shell when the window that hosts it is destroyed.
    virtual void close() = 0;
};

}  // namespace marlo::runtime

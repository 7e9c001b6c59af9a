// The Linux web view behind the runtime's seam, in a real engine: start-up
// scripts, messages bound to the document that sent them, scripts aimed at
// one document, and the program's custom schemes with asynchronous replies.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine_host.h"
#include "platform/gtk/gtk_window_factory.h"
#include "runtime/platform.h"

namespace marlo::enginetest {
namespace {

// Each test builds a Seam, a window with a web view whose message and scheme callbacks append to
// vectors. It loads a page that posts a message when ready, runs scripts in that page or answers
// its requests, and compares what the vectors then hold. Results arrive through the event loop, so
// a test spins the loop until a condition holds before it reads them. Messages stay in one growing
// list, which makes the position of a message part of what is checked.
constexpr const char* kPage = "seamtest://app/page";

// The callbacks given to the view capture this, so a Seam has to stay where it was built; the
// unique_ptr members and the declared destructor rule out copies and moves. After one load,
// messages[0] is the page's "ready" and a test's own first message is messages[1].
struct Seam {
    std::vector<runtime::PageMessage> messages;
    std::vector<runtime::SchemeRequest> requests;
    std::unique_ptr<runtime::SchemeReply> held;  // a reply answered later
    std::string page = "<!doctype html><title>seam</title>";
    runtime::WindowFactory::Created made;

    // A failure here is recorded and leaves made empty, since a constructor cannot use the ASSERT
    // macros. That is why each test begins by asserting that made.webView is set.
    explicit Seam(std::size_t maxMessageBytes = SIZE_MAX, bool topDocumentOnly = false) {
        if (!gtk_init_check(nullptr, nullptr)) {
            ADD_FAILURE() << "no X display: run through tests/engine/run_with_xvfb.sh";
            return;
        }
        runtime::WindowOptions window;
        window.label = "main";
        window.innerSize = {400, 300};
        runtime::WebViewOptions options;
        options.maxMessageBytes = maxMessageBytes;
        // The second script reads what the first one set, so the order shows in the value: 1 + 1
        // gives 2, while the reverse order would give NaN.
        options.startupScripts = {"window.__first = 1;", "window.__second = window.__first + 1;"};
        options.onMessage = [this](runtime::PageMessage message) { messages.push_back(std::move(message)); };
        options.schemes.push_back({"seamtest", [this](runtime::SchemeRequest request,
                                                      std::unique_ptr<runtime::SchemeReply> reply) {
                                       serve(std::move(request), std::move(reply));
                                   },
                                   topDocumentOnly});
        auto created = gtk::GtkWindowFactory().create(window, std::move(options));
        if (!created) {
            ADD_FAILURE() << created.error().message;
            return;
        }
        made = std::move(*created);
    }
    // Closes the view before its window, while the vectors that the callbacks write to still
    // exist. The null checks cover a constructor that returned early.
    ~Seam() {
        if (made.webView) made.webView->close();
        if (made.window) made.window->destroy();
    }

    void serve(runtime::SchemeRequest request, std::unique_ptr<runtime::SchemeReply> reply) {
        // Copied because the request is moved into the vector on the next line, while the path
        // still has to choose the answer.
        const std::string path = request.path;
        requests.push_back(std::move(request));
        if (path == "/page") {
            reply->respond({200, {{"Content-Type", "text/html"}}, {page.begin(), page.end()}});
        } else if (path == "/later") {
            held = std::move(reply);  // answered by the test
        } else if (path == "/never") {
            // dropped: the reply's destructor must finish the request
        } else {
            reply->fail("no such resource");
        }
    }

    using BodyRead = std::pair<runtime::SchemeBody::Outcome, std::vector<std::uint8_t>>;
    // Reads a request's body through the seam, up to `limit` bytes.
    BodyRead readBody(const runtime::SchemeRequest& request, std::size_t limit) {
        // A request without a body counts as an empty body that was read, not as a failure.
        if (!request.body) return {runtime::SchemeBody::Outcome::Read, {}};
        std::optional<BodyRead> read;
        request.body->read(limit, [&](runtime::SchemeBody::Outcome outcome, std::vector<std::uint8_t> bytes) {
            read.emplace(outcome, std::move(bytes));
        });
        // The callback writes to the local variable above, so this waits for it before returning.
        // Giving up is reported as Failed, which a caller cannot tell from a failed read.
        if (!spinUntil([&] { return read.has_value(); })) return {runtime::SchemeBody::Outcome::Failed, {}};
        return *read;
    }

    bool load(const std::string& html, const char* address = kPage) {
        // Set before navigating, because serve() copies the page text at the moment the request
        // arrives.
        page = html;
        const std::size_t before = commits();
        if (!made.webView->navigate(address)) return false;
        // Needs a newer document as well as a last message of "ready", so a "ready" left by an
        // earlier load is not enough by itself. A page that never posts it makes load() return
        // false.
        return spinUntil([&] { return commits() > before && messages.size() > 0 && lastIsReady(); });
    }
    // Each test page posts "ready" once loaded.
    bool lastIsReady() const { return !messages.empty() && messages.back().text == "ready"; }
    // Gives the current document's id, not a tally, with 0 for no document. load() therefore
    // relies on ids being above 0 and growing with each commit.
    std::size_t commits() const {
        auto document = made.webView->currentDocument();
        return document ? document->id : 0;
    }
    // The count is the total since the Seam was made, not the number of new messages: after one
    // load, waitFor(2) waits for a single further message.
    bool waitFor(std::size_t count) {
        return spinUntil([&] { return messages.size() >= count; });
    }
};

constexpr const char* kReadyPage = "<!doctype html><script>window.ipc.postMessage('ready');</script>";

TEST(WebViewSeam, MessagesCarryTheDocumentThatCommittedAndScriptsReachOnlyTheirDocument) {
    Seam seam;
    ASSERT_TRUE(seam.made.webView);
    EXPECT_FALSE(seam.made.webView->currentDocument());
    ASSERT_TRUE(seam.load(kReadyPage));
    const runtime::PageDocument first = *seam.made.webView->currentDocument();
    EXPECT_EQ(first.address, kPage);
    EXPECT_EQ(seam.messages.back().document, first);
    EXPECT_EQ(seam.messages.back().sender, kPage);

    // The start-up scripts ran in order, before the page.
    ASSERT_TRUE(seam.made.webView->evaluateScriptIn(first.id, "window.ipc.postMessage('' + window.__second);"));
    ASSERT_TRUE(seam.waitFor(2));
    EXPECT_EQ(seam.messages[1].text, "2");

    // history.pushState keeps the document and the address it committed with.
    ASSERT_TRUE(seam.made.webView->evaluateScript(
        "history.pushState(null, '', '/elsewhere'); window.ipc.postMessage(location.pathname);"));
    ASSERT_TRUE(seam.waitFor(3));
    EXPECT_EQ(seam.messages[2].text, "/elsewhere");
    EXPECT_EQ(seam.messages[2].document, first);
    // The sender follows the pushed path, while the document compared above still has the address
    // it committed with.
    EXPECT_EQ(seam.messages[2].sender, "seamtest://app/elsewhere");

    // Only the query differs, so serve() still sees the path "/page" and gives the same page, but
    // as a new document.
    ASSERT_TRUE(seam.load(kReadyPage, "seamtest://app/page?again"));
    const runtime::PageDocument second = *seam.made.webView->currentDocument();
    EXPECT_GT(second.id, first.id);
    EXPECT_EQ(second.address, "seamtest://app/page?again");

    // A script for the first document is refused and never runs in the second.
    const std::size_t before = seam.messages.size();
    EXPECT_FALSE(seam.made.webView->evaluateScriptIn(first.id, "window.ipc.postMessage('stale');"));
    ASSERT_TRUE(seam.made.webView->evaluateScriptIn(second.id, "window.ipc.postMessage('fresh');"));
    ASSERT_TRUE(seam.waitFor(before + 1));
    EXPECT_EQ(seam.messages.back().text, "fresh");
    // The fresh message marks the end of the wait. Had the earlier script run too, its message
    // would make the count larger than before + 1.
    EXPECT_EQ(seam.messages.size(), before + 1);
}

TEST(WebViewSeam, AMessageArrivesWholeWithItsNulBytes) {
    Seam seam;
    ASSERT_TRUE(seam.made.webView);
    ASSERT_TRUE(seam.load(kReadyPage));
    ASSERT_TRUE(seam.made.webView->evaluateScript("window.ipc.postMessage('a\\u0000b\\u00e9');"));
    ASSERT_TRUE(seam.waitFor(2));
    // The length is explicit because a plain C string would end at the NUL. The five bytes are a,
    // NUL, b and the two UTF-8 bytes of U+00E9.
    EXPECT_EQ(seam.messages[1].text, std::string("a\0b\xC3\xA9", 5));
}

TEST(WebViewSeam, ATextOverTheLimitArrivesAsItsLengthOnly) {
    Seam seam(100);
    ASSERT_TRUE(seam.made.webView);
    ASSERT_TRUE(seam.load(kReadyPage));
    ASSERT_TRUE(seam.made.webView->evaluateScript(
        "window.ipc.postMessage('x'.repeat(100)); window.ipc.postMessage('y'.repeat(101));"));
    ASSERT_TRUE(seam.waitFor(3));
    // The limit is inclusive: 100 bytes arrive whole with oversize 0, while 101 arrive as empty
    // text with oversize 101.
    EXPECT_EQ(seam.messages[1].text, std::string(100, 'x'));
    EXPECT_EQ(seam.messages[1].oversize, 0u);
    EXPECT_EQ(seam.messages[2].text, "");
    EXPECT_EQ(seam.messages[2].oversize, 101u);
    EXPECT_EQ(seam.messages[2].sender, kPage);
}

TEST(WebViewSeam, SchemeRequestsReachTheHandlerAndRepliesMayComeLater) {
    Seam seam;
    ASSERT_TRUE(seam.made.webView);
    ASSERT_TRUE(seam.load(kReadyPage));
    ASSERT_TRUE(seam.made.webView->evaluateScript(R"(
        fetch('seamtest://app/later?x=1', {method: 'POST', headers: {'X-Probe': 'p1'}, body: 'a\u0000b'})
          .then(async r => window.ipc.postMessage(JSON.stringify(
              [r.status, r.headers.get('content-type'), r.headers.get('x-answer'), await r.text()])))
          .catch(e => window.ipc.postMessage('failed: ' + e));)"));
    ASSERT_TRUE(spinUntil([&] { return seam.held != nullptr; }));
    // Refers into the requests vector, so it is valid only until another request is recorded.
    const runtime::SchemeRequest& request = seam.requests.back();
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.path, "/later");
    EXPECT_EQ(request.uri, "seamtest://app/later?x=1");
    // The limit equals the body's three bytes, NUL included, so this also checks that a body
    // exactly at its limit is read.
    EXPECT_EQ(seam.readBody(request, 3), (Seam::BodyRead{runtime::SchemeBody::Outcome::Read, {'a', 0, 'b'}}));
    bool probe = false;
    for (const auto& [name, value] : request.headers) probe = probe || (name == "X-Probe" && value == "p1");
    EXPECT_TRUE(probe);

    // Answered on a later turn of the loop.
    std::string body = "answer";
    seam.held->respond({201,
                        {{"Content-Type", "text/plain"},
                         {"X-Answer", "yes"},
                         {"Access-Control-Expose-Headers", "X-Answer"}},
                        {body.begin(), body.end()}});
    seam.held->respond({500, {}, {}});  // a second answer does nothing
    ASSERT_TRUE(seam.waitFor(2));
    // A status of 500 here would mean that the second answer had replaced the first.
    EXPECT_EQ(seam.messages[1].text, R"([201,"text/plain","yes","answer"])");
}

// A body of several slices is read whole within its limit; one over the
// limit is reported as such; the page gets the answer in both cases.
TEST(WebViewSeam, ABodyIsReadOnDemandUpToItsLimit) {
    Seam seam;
    ASSERT_TRUE(seam.made.webView);
    ASSERT_TRUE(seam.load(kReadyPage));
    ASSERT_TRUE(seam.made.webView->evaluateScript(R"(
        const bytes = new Uint8Array(300000).map((_, i) => i % 251);
        fetch('seamtest://app/later', {method: 'POST', body: bytes})
          .then(r => window.ipc.postMessage('status ' + r.status), e => window.ipc.postMessage('failed: ' + e));)"));
    ASSERT_TRUE(spinUntil([&] { return seam.held != nullptr; }));
    const auto whole = seam.readBody(seam.requests.back(), 300000);
    ASSERT_EQ(whole.first, runtime::SchemeBody::Outcome::Read);
    ASSERT_EQ(whole.second.size(), 300000u);
    bool same = true;
    // The pattern repeats every 251 bytes, which does not line up with slices of a power of two.
    // Byte 4096 holds 80 where byte 0 holds 0, so a lost or swapped slice of that size would show.
    for (std::size_t i = 0; i < whole.second.size(); ++i) same = same && whole.second[i] == i % 251;
    EXPECT_TRUE(same);
    seam.held->respond({413, {{"Content-Type", "text/plain"}}, {}});
    ASSERT_TRUE(seam.waitFor(2));
    // An HTTP error status still resolves a fetch, so the page reports "status 413" and not
    // "failed".
    EXPECT_EQ(seam.messages[1].text, "status 413");

    // Answering leaves held set. Without this reset the next wait would end at once, and
    // requests.back() could still be the earlier request.
    seam.held.reset();
    ASSERT_TRUE(seam.made.webView->evaluateScript(R"(
        fetch('seamtest://app/later', {method: 'POST', body: new Uint8Array(300001)})
          .then(r => window.ipc.postMessage('status ' + r.status), e => window.ipc.postMessage('failed: ' + e));)"));
    ASSERT_TRUE(spinUntil([&] { return seam.held != nullptr; }));
    EXPECT_EQ(seam.readBody(seam.requests.back(), 300000).first, runtime::SchemeBody::Outcome::TooLarge);
    seam.held->respond({200, {}, {}});
    ASSERT_TRUE(seam.waitFor(3));
    EXPECT_EQ(seam.messages[2].text, "status 200");
}

// A scheme for the top document only: once the engine has compiled its rule
// (soon after the view is made), a frame's requests fail in the page without
// reaching the handler, body and all, and the top document's still arrive.
TEST(WebViewSeam, AFramesRequestToATopDocumentSchemeNeverReachesTheHandler) {
    Seam seam(SIZE_MAX, true);
    ASSERT_TRUE(seam.made.webView);
    ASSERT_TRUE(seam.load(R"(<!doctype html><iframe srcdoc="<p>frame"></iframe><script>
        const outcome = (p) => p.then(() => 'answered', () => 'failed');
        window.round = async (n) => {
          const frame = document.querySelector('iframe').contentWindow;
          const fromFrame = await outcome(frame.fetch('seamtest://app/page?frame=' + n,
                                                      {method: 'POST', body: new Uint8Array(1 << 20)}));
          const fromTop = await outcome(fetch('seamtest://app/page?top=' + n, {method: 'POST', body: 'x'}));
          window.ipc.postMessage(fromFrame + ' ' + fromTop);
        };
        addEventListener('load', () => window.ipc.postMessage('ready'));</script>)"));
    // Compares the whole address, query included, so a request from one round is not mistaken for
    // one from another.
    auto reached = [&](const std::string& uri) {
        for (const auto& request : seam.requests)
            if (request.uri == uri) return true;
        return false;
    };
    std::string last;
    // Repeats rounds while both requests are answered, as the rule may not be active yet. Each
    // round is numbered by the message count at its start and adds one message, so numbers do not
    // repeat. A refused script or a missing message also ends the loop; the check of last then
    // fails.
    const bool kept = spinUntil([&] {
        const std::size_t n = seam.messages.size();
        if (!seam.made.webView->evaluateScript("round(" + std::to_string(n) + ");") || !seam.waitFor(n + 1)) return true;
        last = seam.messages.back().text;
        return last != "answered answered";
    });
    ASSERT_TRUE(kept) << "the frame's requests still reach the handler";
    // The last round began with n messages and added one, so its number is the present count less
    // one: with two messages, it was round 1.
    const std::string n = std::to_string(seam.messages.size() - 1);
    EXPECT_EQ(last, "failed answered");
    EXPECT_FALSE(reached("seamtest://app/page?frame=" + n));
    EXPECT_TRUE(reached("seamtest://app/page?top=" + n));
}

TEST(WebViewSeam, ARequestThatIsNeverAnsweredOrFailedRejectsThePagesFetch) {
    Seam seam;
    ASSERT_TRUE(seam.made.webView);
    ASSERT_TRUE(seam.load(kReadyPage));
    ASSERT_TRUE(seam.made.webView->evaluateScript(R"(
        const probe = p => fetch('seamtest://app/' + p).then(r => 'answered ' + r.status, () => 'rejected');
        Promise.all([probe('never'), probe('missing')]).then(o => window.ipc.postMessage(o.join(',')));)"));
    ASSERT_TRUE(seam.waitFor(2));
    // Promise.all posts only after both fetches settle, so a request left hanging would fail the
    // wait above. The order is that of the array: the dropped reply first, then the explicit
    // failure.
    EXPECT_EQ(seam.messages[1].text, "rejected,rejected");
}

TEST(WebViewSeam, AClosedViewDeliversNothingAndRefusesScripts) {
    Seam seam;
    ASSERT_TRUE(seam.made.webView);
    ASSERT_TRUE(seam.load(kReadyPage));
    // Taken before closing, because afterwards there is no current document to ask for an id that
    // was valid.
    const auto document = *seam.made.webView->currentDocument();
    // The Seam's destructor calls close() again on this view, so closing twice has to be harmless.
    seam.made.webView->close();
    EXPECT_FALSE(seam.made.webView->currentDocument());
    EXPECT_FALSE(seam.made.webView->evaluateScript("1"));
    EXPECT_FALSE(seam.made.webView->evaluateScriptIn(document.id, "1"));
    EXPECT_FALSE(seam.made.webView->navigate(kPage));
}

}  // namespace
}  // namespace marlo::enginetest

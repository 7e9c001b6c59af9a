// The WebKitGTK page channel: window.ipc texts reach the native side
// unchanged and unseen by the page, scripts run in list order before the
// page's own, answer scripts run in the page, and the two halves of the
// channel meet whichever of them the engine runs first.
#include <gtest/gtest.h>
#include <webkit2/webkit2.h>

#include "engine_host.h"
#include "marlo_gtk_embedded.h"

namespace marlo::enginetest {
namespace {

using nlohmann::json;

TEST(PageChannel, TextsReachTheNativeSideUnchangedAndInOrder) {
    EngineHost host;
    // Markup comments ahead of the document do not disturb the channel.
    ASSERT_TRUE(host.loadHtml("<!-- before --><!doctype html><!-- after --><html><body></body></html>"));
    const std::vector<std::string> texts = {
        "",
        "plain",
        "z\xC3\x9F\xE6\xB0\xB4\xF0\x9F\x8D\x8C",  // zß水🍌
        "\xE2\x80\xA8 \"quotes\" \\ </script> \n\t",
        std::string(1 << 20, 'x'),
    };
    host.run("const texts = " + json(texts).dump() + "; for (const t of texts) window.ipc.postMessage(t);");
    ASSERT_TRUE(host.waitForMessages(texts.size()));
    EXPECT_EQ(host.messages(), texts);
}

// More texts at once than the channel lets wait in the program, by count and
// by size (every 50th text is 40,000 units), though not more than may wait in
// the page: the rest wait there and follow, none lost, none out of order.
TEST(PageChannel, ABurstBeyondTheWindowArrivesWholeAndInOrder) {
    static_assert(1000 <= gtk::kMessageWindow + gtk::kMessageWaiting);
    static_assert(20 * 40010 <= gtk::kMessageWaitingUnits);
    EngineHost host;
    ASSERT_TRUE(host.loadHtml(kBlankPage));
    host.run("for (let i = 0; i < 1000; i++) window.ipc.postMessage('t' + i + (i % 50 ? '' : '.'.repeat(40000)));");
    ASSERT_TRUE(host.waitForMessages(1000));
    ASSERT_EQ(host.messages().size(), 1000u);
    for (int i = 0; i < 1000; ++i) {
        EXPECT_EQ(host.messages()[i], "t" + std::to_string(i) + std::string(i % 50 ? 0 : 40000, '.'));
    }
}

// Posts `count` texts made by `make` (a JS function of the index) in one go and
// returns, per text, "sent" or "refused" as postMessage returned true or false.
json postBurst(EngineHost& host, int count, std::string_view make) {
    return host.run("const make = " + std::string(make) + "; const out = []; for (let i = 0; i < " +
                    std::to_string(count) + "; i++) { const r = window.ipc.postMessage(make(i)); " +
                    "out.push(r === true ? 'sent' : r === false ? 'refused' : String(r)); } return out;");
}

// What waits in the page behind the window is bounded by count: a text beyond
// the bound is refused at once (postMessage returns false, the text goes nowhere),
// what was taken still arrives whole and in order, and once the program has
// answered, the page may post again.
TEST(PageChannel, TextsBeyondWhatMayWaitInThePageAreRefused) {
    EngineHost host;
    ASSERT_TRUE(host.loadHtml(kBlankPage));
    host.keepReplies(true);  // nothing is answered: the window stays full
    const std::size_t taken = gtk::kMessageWindow + gtk::kMessageWaiting;
    const json got = postBurst(host, static_cast<int>(taken + 500), "(i) => 'c' + i");
    ASSERT_EQ(got.size(), taken + 500);
    for (std::size_t i = 0; i < got.size(); ++i) {
        ASSERT_EQ(got[i], i < taken ? "sent" : "refused") << "text " << i;
    }
    ASSERT_TRUE(host.waitForMessages(gtk::kMessageWindow));
    host.keepReplies(false);
    host.replies().clear();  // unanswered: the page sends what waited
    ASSERT_TRUE(host.waitForMessages(taken));
    ASSERT_EQ(host.messages().size(), taken);
    for (std::size_t i = 0; i < taken; ++i) EXPECT_EQ(host.messages()[i], "c" + std::to_string(i));
    EXPECT_EQ(postBurst(host, 1, "(i) => 'again'"), json::array({"sent"}));
    ASSERT_TRUE(host.waitForMessages(taken + 1));
    EXPECT_EQ(host.messages().back(), "again");
}

// ... and by size: texts of 40,000 units go one at a time, and what waits
// behind them may not pass kMessageWaitingUnits (the text with its sender's
// address and a line break, as the page counts them).
TEST(PageChannel, LargeTextsBeyondWhatMayWaitInThePageAreRefused) {
    EngineHost host;
    ASSERT_TRUE(host.loadHtml(kBlankPage));
    host.keepReplies(true);
    const std::size_t units = host.run("return location.href.length;").get<std::size_t>() + 1 + 40004;
    const std::size_t taken = 1 + gtk::kMessageWaitingUnits / units;
    const json got = postBurst(host, static_cast<int>(taken + 5), "(i) => String(i).padStart(4, '0') + '.'.repeat(40000)");
    ASSERT_EQ(got.size(), taken + 5);
    for (std::size_t i = 0; i < got.size(); ++i) {
        ASSERT_EQ(got[i], i < taken ? "sent" : "refused") << "text " << i;
    }
    host.keepReplies(false);
    host.replies().clear();
    ASSERT_TRUE(host.waitForMessages(taken));
    ASSERT_EQ(host.messages().size(), taken);
    for (std::size_t i = 0; i < taken; ++i) {
        std::string index = std::to_string(i);
        EXPECT_EQ(host.messages()[i], std::string(4 - index.size(), '0') + index + std::string(40000, '.'));
    }
}

TEST(PageChannel, OnlyTextsAreAccepted) {
    EngineHost host;
    ASSERT_TRUE(host.loadHtml(kBlankPage));
    json got = host.run(R"JS(
        return [42, {}, undefined, null, new String('boxed')].map((value) => {
          try { window.ipc.postMessage(value); return 'sent'; } catch (e) { return e.constructor.name; }
        });)JS");
    EXPECT_EQ(got, json::array({"TypeError", "TypeError", "TypeError", "TypeError", "TypeError"}));
    ASSERT_TRUE(host.flush());
    EXPECT_TRUE(host.messages().empty());
}

TEST(PageChannel, ThePageCannotReachTheHandlerOrWatchTheTexts) {
    EngineHost host;
    ASSERT_TRUE(host.loadHtml(R"HTML(<!doctype html><html><body><script>
        window.__early = {
          comments: Array.from(document.childNodes).filter((n) => n.nodeType === 8).length,
          nodes: document.querySelectorAll('*').length,
        };
        window.__seen = 0;
        for (const target of [window, document, document.documentElement]) {
          target.addEventListener('marlo-page-message', () => window.__seen++, true);
          target.addEventListener('marlo-page-message', () => window.__seen++);
        }
      </script></body></html>)HTML"));
    json got = host.run(R"JS(
        window.ipc.postMessage('watched?');
        const handlers = window.webkit && window.webkit.messageHandlers;
        return {
          early: window.__early,
          seen: window.__seen,
          handler: typeof (handlers && handlers[)JS" + json(std::string(gtk::kChannelHandlerName)).dump() + R"JS(]),
        };)JS");
    EXPECT_EQ(got["early"]["comments"], 0);
    EXPECT_EQ(got["seen"], 0);
    EXPECT_EQ(got["handler"], "undefined");
    ASSERT_TRUE(host.waitForMessages(1));
    EXPECT_EQ(host.messages()[0], "watched?");
}

TEST(PageChannel, ScriptsRunInListOrderBeforeThePageScripts) {
    auto values = linuxTestValues();
    values.globalApiScripts = {
        "window.__order = ['first extra: invoke is ' + typeof __SHELL_INTERNALS__.invoke];",
        "window.__order.push('second extra');",
    };
    EngineHost host(values);
    ASSERT_TRUE(host.loadHtml("<!doctype html><script>window.__order.push('page');</script>"));
    EXPECT_EQ(host.run("return window.__order;"),
              json::array({"first extra: invoke is function", "second extra", "page"}));
}

TEST(PageChannel, ScriptsRunInThePageMainWorld) {
    EngineHost host;
    EXPECT_EQ(host.address(), "");
    ASSERT_TRUE(host.loadHtml(kBlankPage, "https://www.talvorenix.com/app/?app=influencer"));
    EXPECT_EQ(host.address(), "https://www.talvorenix.com/app/?app=influencer");
    ASSERT_TRUE(host.evaluate("window.ipc.postMessage(document.title + typeof isShell);"));
    ASSERT_TRUE(host.waitForMessages(1));
    EXPECT_EQ(host.messages()[0], "boolean");  // the page's main world
    host.destroyView();
    EXPECT_FALSE(host.evaluate("1"));
    EXPECT_EQ(host.address(), "");
}

TEST(PageChannel, AViewCarriesOneChannel) {
    EngineHost host;
    auto second = gtk::GtkPageChannel::attach(host.view(), {}, [](gtk::GtkPageChannel::Text) {});
    ASSERT_FALSE(second.has_value());
    EXPECT_EQ(second.error().message, "page channel: the web view already has a page channel");
}

TEST(PageChannel, ADetachedChannelLeavesLaterDocumentsWithoutTheBridge) {
    EngineHost host;
    ASSERT_TRUE(host.loadHtml(kBlankPage));
    host.detachChannel();
    ASSERT_TRUE(host.loadHtml(kBlankPage));
    EXPECT_EQ(host.run("return [typeof window.ipc, typeof window.isShell];"), json::array({"undefined", "undefined"}));
}

// The engine runs the start-up scripts of two worlds in no fixed order (it
// changes with the world's name), so both halves are run here by hand, in
// both orders, in a view of their own.
struct RawView {
    WebKitUserContentManager* manager = webkit_user_content_manager_new();
    WebKitWebView* view = nullptr;
    GtkWidget* window = gtk_offscreen_window_new();
    std::vector<std::string> received;

    RawView() {
        view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "user-content-manager", manager, nullptr));
        gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
        gtk_widget_show_all(window);
        webkit_user_content_manager_register_script_message_handler_with_reply(manager, "testRelay", "test-world");
        g_signal_connect(manager, "script-message-with-reply-received::testRelay",
                         G_CALLBACK(+[](WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply*,
                                        gpointer self) -> gboolean {
                             char* text = jsc_value_to_json(value, 0);
                             static_cast<RawView*>(self)->received.emplace_back(text);
                             g_free(text);
                             return TRUE;
                         }),
                         this);
    }
    ~RawView() {
        gtk_widget_destroy(window);
        g_object_unref(manager);
    }
    // Runs `script` in `world` (null: the main world); its value as JSON.
    std::string evaluate(const std::string& script, const char* world) {
        struct Call {
            bool done = false;
            std::string json;
        } call;
        webkit_web_view_evaluate_javascript(
            view, script.c_str(), -1, world, nullptr, nullptr,
            [](GObject* object, GAsyncResult* result, gpointer data) {
                auto* c = static_cast<Call*>(data);
                GError* error = nullptr;
                JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(object), result, &error);
                if (value) {
                    char* text = jsc_value_to_json(value, 0);
                    c->json = text ? text : "";
                    g_free(text);
                    g_object_unref(value);
                }
                if (error) {
                    ADD_FAILURE() << error->message;
                    g_error_free(error);
                }
                c->done = true;
            },
            &call);
        EXPECT_TRUE(spinUntil([&] { return call.done; }));
        return call.json;
    }
};

std::string half(std::string_view source) {
    return bridge::fillScriptTemplate(source, {{"marker", "marker-1234"},
                                               {"eventType", "marlo-page-message"},
                                               {"answerType", "marlo-page-answer"},
                                               {"handlerName", "testRelay"},
                                               {"maxLength", 1000},
                                               {"window", 4},
                                               {"windowUnits", 100},
                                               {"waitingTexts", 10},
                                               {"waitingUnits", 1000}});
}

TEST(PageChannel, TheHalvesMeetWhicheverRunsFirst) {
    for (bool isolatedFirst : {true, false}) {
        SCOPED_TRACE(isolatedFirst ? "isolated half first" : "main-world half first");
        EngineHost forDisplay;  // sets up GTK
        RawView raw;
        bool loaded = false;
        g_signal_connect(raw.view, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent e, gpointer flag) {
                             if (e == WEBKIT_LOAD_FINISHED) *static_cast<bool*>(flag) = true;
                         }),
                         &loaded);
        webkit_web_view_load_html(raw.view, "<!doctype html><p>x</p>", "https://www.talvorenix.com/");
        ASSERT_TRUE(spinUntil([&] { return loaded; }));
        if (isolatedFirst) {
            raw.evaluate(half(gtk::scripts::webkitIpcIsolated), "test-world");
            raw.evaluate(half(gtk::scripts::webkitIpcPage), nullptr);
        } else {
            raw.evaluate(half(gtk::scripts::webkitIpcPage), nullptr);
            raw.evaluate(half(gtk::scripts::webkitIpcIsolated), "test-world");
        }
        raw.evaluate(
            "window.ipc.postMessage('after ' + Array.from(document.childNodes).filter((n) => n.nodeType === 8).length"
            " + ' comments');",
            nullptr);
        ASSERT_TRUE(spinUntil([&] { return !raw.received.empty(); }));
        // The isolated half sends the text with its document's address.
        EXPECT_EQ(raw.received, std::vector<std::string>{R"("https://www.talvorenix.com/\nafter 0 comments")"});
    }
}

// Without the isolated half the node stays in the document, where the page
// could listen on it: window.ipc then refuses to send rather than expose a text.
TEST(PageChannel, WithoutTheIsolatedHalfNothingIsDispatched) {
    EngineHost forDisplay;
    RawView raw;
    bool loaded = false;
    g_signal_connect(raw.view, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent e, gpointer flag) {
                         if (e == WEBKIT_LOAD_FINISHED) *static_cast<bool*>(flag) = true;
                     }),
                     &loaded);
    webkit_web_view_load_html(raw.view, "<!doctype html><p>x</p>", "https://www.talvorenix.com/");
    ASSERT_TRUE(spinUntil([&] { return loaded; }));
    raw.evaluate(half(gtk::scripts::webkitIpcPage), nullptr);
    std::string result = raw.evaluate(R"JS(
        const node = Array.from(document.childNodes).find((n) => n.nodeType === 8);
        let seen = 0;
        node.addEventListener('marlo-page-message', () => seen++);
        let error = '';
        try { window.ipc.postMessage('secret'); } catch (e) { error = e.message; }
        ({ seen, error });)JS",
                                        nullptr);
    json got = json::parse(result, nullptr, false);
    EXPECT_EQ(got, json({{"seen", 0}, {"error", "the native message channel is not connected"}}));
}

// An answer wrapped for one origin runs only in a document of that origin:
// the engine may have committed the next document by the time it arrives.
TEST(PageChannel, AGatedScriptRunsOnlyInADocumentOfItsOrigin) {
    EngineHost host;
    ASSERT_TRUE(host.loadHtml("<!doctype html><p>x</p>", "https://www.talvorenix.com/page?q#f"));
    const std::vector<std::pair<std::string, bool>> cases = {
        {"https://www.talvorenix.com", true},
        {"https://talvorenix.com", false},
        {"https://app.talvorenix.com", false},
        {"http://www.talvorenix.com", false},
        {"https://www.talvorenix.com:8443", false},
        {"https://www.talvorenix.com/", false},  // an address, not a serialized origin
        {"null", false},
    };
    ASSERT_TRUE(host.run("window.ran = []; return null;").is_null());
    for (std::size_t i = 0; i < cases.size(); ++i) {
        ASSERT_TRUE(host.evaluate(bridge::documentGateScript(cases[i].first, "window.ran.push(" + std::to_string(i) +
                                                                                 ");")));
    }
    // An empty origin leaves the script as it is.
    EXPECT_EQ(bridge::documentGateScript("", "x();"), "x();");
    ASSERT_TRUE(host.flush());
    json expected = json::array();
    for (std::size_t i = 0; i < cases.size(); ++i) {
        if (cases[i].second) expected.push_back(i);
    }
    EXPECT_EQ(host.run("return window.ran;"), expected);
}

}  // namespace
}  // namespace marlo::enginetest

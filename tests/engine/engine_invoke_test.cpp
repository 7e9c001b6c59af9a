// invoke: the record that reaches the native side, the payload encoding, and
// the answers that settle the page's promise.
#include <gtest/gtest.h>

#include "bridge/bridge_texts.h"
#include "bridge/message_record.h"
#include "bridge/message_transport.h"
#include "engine_host.h"

namespace marlo::enginetest {
namespace {

using nlohmann::json;

TEST(Invoke, TheRecordCarriesSixFieldsTheKeyAndTheBlockedMark) {
    EngineHost host;
    ASSERT_TRUE(host.loadHtml(kBlankPage));
    host.run(R"JS(
        window.__pending = __SHELL_INTERNALS__.invoke('plugin:window|minimize', { label: 'main' },
                                                      { headers: { 'X-Test': 'yes' } });)JS");
    ASSERT_TRUE(host.waitForMessages(1));
    json record = host.message(0);
    ASSERT_TRUE(record.is_object()) << host.messages()[0];
    std::vector<std::string> keys;
    for (const auto& item : record.items()) keys.push_back(item.key());
    std::sort(keys.begin(), keys.end());
    EXPECT_EQ(keys, (std::vector<std::string>{"__SHELL_INVOKE_KEY__", "callback", "cmd", "error", "options",
                                              "payload"}));
    EXPECT_EQ(record["cmd"], "plugin:window|minimize");
    EXPECT_EQ(record["payload"], json({{"label", "main"}}));
    EXPECT_EQ(record["options"], json::parse(R"({"headers":{"X-Test":"yes"},"customProtocolIpcBlocked":true})"));
    EXPECT_EQ(record["__SHELL_INVOKE_KEY__"], kTestKey);
    ASSERT_TRUE(record["callback"].is_number_unsigned());
    ASSERT_TRUE(record["error"].is_number_unsigned());
    EXPECT_LE(record["callback"].get<std::uint64_t>(), 0xFFFFFFFFull);
    EXPECT_LE(record["error"].get<std::uint64_t>(), 0xFFFFFFFFull);
    // Both ids are live callbacks in the page's registry until an answer comes.
    json registered = host.run("return [__SHELL_INTERNALS__.callbacks.has(" + record["callback"].dump() +
                               "), __SHELL_INTERNALS__.callbacks.has(" + record["error"].dump() + ")];");
    EXPECT_EQ(registered, json::array({true, true}));
}

// Each row is one invoke from the page; the payload (and options) that reach
// the native side are compared with the expected JSON.
TEST(Invoke, PayloadEncoding) {
    struct Case {
        std::string call;  // arguments of invoke after the command name
        std::string expectedPayload;
        std::string expectedOptions = R"({"customProtocolIpcBlocked":true})";
    };
    const std::vector<Case> cases = {
        {"", "{}"},
        {"undefined", "{}"},
        {"null", "null"},
        {"{}", "{}"},
        {"'text'", "\"text\""},
        {"{ m: new Map([['a', 1], ['b', new Map([['c', [2]]])]]) }", R"({"m":{"a":1,"b":{"c":[2]}}})"},
        {"{ u: new Uint8Array([0, 7, 255]) }", R"({"u":[0,7,255]})"},
        {"{ deep: { b: new Uint8Array([1, 2]).buffer } }", R"({"deep":{"b":[1,2]}})"},
        {"{ p: { x: 1, __SHELL_TO_IPC_KEY__() { return { y: this.x + 1 }; } } }", R"({"p":{"y":2}})"},
        {"{ channel: new (class { __SHELL_TO_IPC_KEY__() { return '__CHANNEL__:5'; } })() }",
         R"({"channel":"__CHANNEL__:5"})"},
        {"{ list: [new Map([['k', new Uint8Array([3])]])] }", R"({"list":[{"k":[3]}]})"},
        // Payloads that the endpoint would send as raw bytes travel as JSON here.
        {"new Uint8Array([1, 2, 3]).buffer", "[1,2,3]"},
        {"new Uint8Array([4, 5])", "[4,5]"},
        {"[1, 'a', new Map([['z', 0]])]", R"([1,"a",{"z":0}])"},
        {"new Uint16Array([1, 258])", R"({"0":1,"1":258})"},
        {"{}, { headers: { a: 'b' } }", "{}", R"({"headers":{"a":"b"},"customProtocolIpcBlocked":true})"},
        {"{}, { customProtocolIpcBlocked: false, other: 1 }", "{}", R"({"customProtocolIpcBlocked":true,"other":1})"},
        {"{}, { headers: new Map([['x', 'y']]) }", "{}", R"({"headers":{"x":"y"},"customProtocolIpcBlocked":true})"},
    };
    EngineHost host;
    ASSERT_TRUE(host.loadHtml(kBlankPage));
    std::string calls;
    for (std::size_t i = 0; i < cases.size(); ++i) {
        std::string args = cases[i].call.empty() ? "" : ", " + cases[i].call;
        calls += "__SHELL_INTERNALS__.invoke('row|" + std::to_string(i) + "'" + args + ");\n";
    }
    host.run(calls);
    ASSERT_TRUE(host.waitForMessages(cases.size()));
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const auto& c = cases[i];
        SCOPED_TRACE("invoke(cmd" + (c.call.empty() ? "" : ", " + c.call) + ")");
        json record = host.message(i);
        ASSERT_TRUE(record.is_object());
        EXPECT_EQ(record["cmd"], "row|" + std::to_string(i));
        EXPECT_EQ(record["payload"], json::parse(c.expectedPayload));
        EXPECT_EQ(record["options"], json::parse(c.expectedOptions));
    }
}

// Both ways an answer reaches the page: the reply to the call's own message
// (WebKitGTK) and a script run in the page (engines without replies).
TEST(Invoke, AnswersSettleThePromiseAndUnregisterBothCallbacks) {
    for (const bool byReply : {true, false}) {
        SCOPED_TRACE(byReply ? "by reply" : "by script");
        EngineHost host;
        host.keepReplies(byReply);
        ASSERT_TRUE(host.loadHtml(kBlankPage));
        host.run(R"JS(
            const settle = (p) => p.then((v) => ({ resolved: v }), (e) => ({ rejected: e }));
            window.__first = settle(__SHELL_INTERNALS__.invoke('plugin:window|is_maximized'));
            window.__second = settle(__SHELL_INTERNALS__.invoke('plugin:event|listen'));)JS");
        ASSERT_TRUE(host.waitForMessages(2));
        json first = host.message(0);
        json second = host.message(1);
        const auto id = [](const json& record, const char* field) { return record[field].get<std::uint32_t>(); };
        const bridge::Answer answers[] = {
            bridge::Answer::success(json{{"maximized", false}, {"n", 1.5}, {"text", "\u2028\"</script>"}}),
            bridge::Answer::failure("Command plugin:event|listen not allowed by ACL")};
        if (byReply) {
            ASSERT_EQ(host.replies().size(), 2u);
            // In the other order: each reply settles its own call.
            host.replies()[1]->send(bridge::directAnswerReply(answers[1], id(second, "callback"), id(second, "error")));
            host.replies()[0]->send(bridge::directAnswerReply(answers[0], id(first, "callback"), id(first, "error")));
        } else {
            ASSERT_TRUE(host.evaluate(bridge::directAnswerScript(answers[0], id(first, "callback"), id(first, "error"))));
            ASSERT_TRUE(host.evaluate(bridge::directAnswerScript(answers[1], id(second, "callback"), id(second, "error"))));
        }
        json got = host.run(R"JS(
            const ids = )JS" + json::array({first["callback"], first["error"], second["callback"], second["error"]}).dump() +
                            R"JS(;
            return { first: await window.__first, second: await window.__second,
                     stillRegistered: ids.filter((id) => __SHELL_INTERNALS__.callbacks.has(id)).length };)JS");
        EXPECT_EQ(got["first"], json::parse(R"({"resolved":{"maximized":false,"n":1.5,"text":"\u2028\"</script>"}})"));
        EXPECT_EQ(got["second"], json::parse(R"({"rejected":"Command plugin:event|listen not allowed by ACL"})"));
        EXPECT_EQ(got["stillRegistered"], 0);
    }
}

// A reply answers the document that sent the call: given after the view has
// moved on to another document (of the same origin), it reaches nothing there.
TEST(Invoke, AReplyAfterTheSenderIsGoneReachesNoOtherDocument) {
    EngineHost host;
    host.keepReplies(true);
    ASSERT_TRUE(host.loadHtml(kBlankPage));
    host.run("__SHELL_INTERNALS__.invoke('plugin:window|is_maximized');");
    ASSERT_TRUE(host.waitForMessages(1));
    json record = host.message(0);
    ASSERT_TRUE(host.loadHtml(kBlankPage));
    host.run(R"JS(
        window.__calls = [];
        console.warn = (...args) => window.__calls.push('warn ' + args.join(' '));)JS");
    ASSERT_EQ(host.replies().size(), 1u);
    host.replies()[0]->send(bridge::directAnswerReply(bridge::Answer::success(true), record["callback"].get<std::uint32_t>(),
                                                      record["error"].get<std::uint32_t>()));
    host.replies().clear();
    json got = host.run("await new Promise((r) => setTimeout(r, 200)); return window.__calls;");
    EXPECT_EQ(got, json::array());
}

// Installed in the fixture page: collects console warnings and errors.
constexpr std::string_view kConsoleCapture = R"JS(
    window.__console = [];
    const keep = (level) => (...args) => window.__console.push({ level, text: args.map(String).join(' ') });
    console.warn = keep('warn');
    console.error = keep('error');)JS";

TEST(Invoke, AnAnswerForAnUnknownIdLogsOneWarning) {
    EngineHost host;
    ASSERT_TRUE(host.loadHtml(kBlankPage));
    host.run(kConsoleCapture);
    ASSERT_TRUE(host.evaluate(bridge::runCallbackScript(12345, json{{"late", true}})));
    json got = host.run("await new Promise((r) => setTimeout(r, 0)); return window.__console;");
    ASSERT_TRUE(got.is_array());
    ASSERT_EQ(got.size(), 1u) << got.dump();
    EXPECT_EQ(got[0]["level"], "warn");
    const std::string text = got[0]["text"];
    EXPECT_NE(text.find("12345"), std::string::npos) << text;
    EXPECT_NE(text.find("reloaded while a native operation is still running"), std::string::npos) << text;
}

TEST(Invoke, ASecondAnswerToTheSameCallFindsNoCallback) {
    EngineHost host;
    ASSERT_TRUE(host.loadHtml(kBlankPage));
    host.run(std::string(kConsoleCapture) + "window.__p = __SHELL_INTERNALS__.invoke('plugin:window|hide');");
    ASSERT_TRUE(host.waitForMessages(1));
    const auto callback = host.message(0)["callback"].get<std::uint32_t>();
    const auto error = host.message(0)["error"].get<std::uint32_t>();
    ASSERT_TRUE(host.evaluate(bridge::runCallbackScript(callback, nullptr)));
    ASSERT_TRUE(host.evaluate(bridge::runCallbackScript(callback, "again")));
    ASSERT_TRUE(host.evaluate(bridge::runCallbackScript(error, "too late")));
    // The host serves no endpoint: the call went over the message transport after one warning of its
    // own; the two counted here are the answers that found no callback.
    json got = host.run("return { value: await window.__p, warnings: window.__console.filter("
                        "(m) => m.text.includes('no callback is registered')).length };");
    EXPECT_EQ(got["value"], nullptr);
    EXPECT_EQ(got["warnings"], 2);
}

TEST(Invoke, AnAnswerAfterAReloadOnlyWarns) {
    EngineHost host;
    ASSERT_TRUE(host.loadHtml(kBlankPage));
    host.run("__SHELL_INTERNALS__.invoke('plugin:window|is_maximized');");
    ASSERT_TRUE(host.waitForMessages(1));
    const auto callback = host.message(0)["callback"].get<std::uint32_t>();
    ASSERT_TRUE(host.loadHtml(kBlankPage));
    host.run(kConsoleCapture);
    ASSERT_TRUE(host.evaluate(bridge::runCallbackScript(callback, true)));
    json got = host.run(
        "await new Promise((r) => setTimeout(r, 0));"
        "return { console: window.__console, registered: __SHELL_INTERNALS__.callbacks.size };");
    ASSERT_EQ(got["console"].size(), 1u) << got.dump();
    EXPECT_EQ(got["console"][0]["level"], "warn");
    EXPECT_NE(got["console"][0]["text"].get<std::string>().find(std::to_string(callback)), std::string::npos);
    EXPECT_EQ(got["registered"], 0);
}

TEST(Invoke, ConsoleErrorScriptReachesThePageConsole) {
    EngineHost host;
    ASSERT_TRUE(host.loadHtml(kBlankPage));
    host.run(kConsoleCapture);
    const std::string message = "invalid bridge message: field `cmd` must be \"a string\" </script>\n";
    ASSERT_TRUE(host.evaluate(bridge::consoleErrorScript(message)));
    json got = host.run("await new Promise((r) => setTimeout(r, 0)); return window.__console;");
    EXPECT_EQ(got, json::array({json{{"level", "error"}, {"text", message}}}));
}

// invoke queues its hand-over while __SHELL_INTERNALS__ has no ipc yet and
// polls every 50 ms. The bridge core script runs against a stand-in window
// whose internals object gains ipc only later.
TEST(Invoke, HandOversWaitUntilIpcExists) {
    EngineHost host;
    ASSERT_TRUE(host.loadHtml(kBlankPage));
    const std::string core = bridge::buildPageScripts(linuxTestValues())[3];
    json got = host.run(R"JS(
        const sent = [];
        const full = {};
        Object.defineProperty(full, 'postMessage', { value: (message) => sent.push(message.cmd) });
        const empty = {};
        let ready = false;
        const standIn = {};
        Object.defineProperty(standIn, '__SHELL_INTERNALS__', { get: () => (ready ? full : empty) });
        ready = true;
        new Function('window', )JS" + json(core).dump() + R"JS()(standIn);
        ready = false;
        full.invoke('first');
        full.invoke('second');
        await new Promise((r) => setTimeout(r, 120));
        const beforeReady = sent.length;
        full.invoke('third');
        ready = true;
        await new Promise((r) => setTimeout(r, 120));
        full.invoke('fourth');
        return { beforeReady, sent };)JS");
    EXPECT_EQ(got["beforeReady"], 0);
    EXPECT_EQ(got["sent"], json::array({"first", "second", "third", "fourth"}));
}

// A message-transport text longer than the native side reads (counted in
// bytes of UTF-8, as the native side counts them) is not sent: the call
// rejects at once with the bridge's text instead of waiting for an answer
// that cannot come. Texts near the limit in one-, two-, three- and four-byte
// characters, on either side of it.
TEST(Invoke, AMessageOverTheLimitRejectsWithTheBridgesTextAndIsNotSent) {
    struct Case {
        std::string payload;  // a page expression
        bool sent;
    };
    const std::vector<Case> cases = {
        {"'a'.repeat(65536)", false},
        {"'a'.repeat(65000)", true},
        {"'\u00e9'.repeat(32900)", false},   // 2 bytes each, fewer units than the limit
        {"'\u00e9'.repeat(32000)", true},
        {"'\u20ac'.repeat(21900)", false},   // 3 bytes each
        {"'\u20ac'.repeat(21700)", true},
        {"'\U0001F600'.repeat(16400)", false},  // 4 bytes for 2 units
        {"'\U0001F600'.repeat(16300)", true},
    };
    EngineHost host;
    ASSERT_TRUE(host.loadHtml(kBlankPage));
    std::string calls = "window.__settled = [];\n";
    for (std::size_t i = 0; i < cases.size(); ++i) {
        calls += "__SHELL_INTERNALS__.invoke('row|" + std::to_string(i) + "', { text: " + cases[i].payload +
                 " }).then(() => __settled.push([" + std::to_string(i) + ", 'resolved']), (e) => __settled.push([" +
                 std::to_string(i) + ", e]));\n";
    }
    host.run(calls);
    // Every call goes to the endpoint first, which is not served here; each
    // then goes over messages, or is rejected there.
    EXPECT_TRUE(spinUntil([&] {
        const json settledCount = host.run("return __settled.length;");
        return settledCount.is_number_unsigned() &&
               host.messages().size() + settledCount.get<std::size_t>() >= cases.size();
    })) << "some calls neither went out nor settled";
    ASSERT_TRUE(host.flush());
    json settled = host.run("return __settled;");
    std::vector<std::string> sentCommands;
    for (const auto& text : host.messages()) {
        EXPECT_LE(text.size(), bridge::kMaxMessageBytes);
        json record = json::parse(text, nullptr, false);
        ASSERT_TRUE(record.is_object());
        sentCommands.push_back(record["cmd"]);
    }
    json expectedSettled = json::array();
    std::vector<std::string> expectedSent;
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const std::string command = "row|" + std::to_string(i);
        if (cases[i].sent) {
            expectedSent.push_back(command);
        } else {
            expectedSettled.push_back(json::array(
                {i, bridge::texts::fillText(bridge::texts::kMessageTooLarge,
                                            {command, std::to_string(bridge::kMaxMessageBytes)})}));
        }
    }
    EXPECT_EQ(sentCommands, expectedSent);
    EXPECT_EQ(settled, expectedSettled);
}

}  // namespace
}  // namespace marlo::enginetest

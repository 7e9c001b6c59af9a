// The global script API in a real page: what `__SHELL__` and its
// window-state member leave in the page, the records their functions send,
// how their promises settle on the native side's answers, the event
// functions together with the native side's register, deliver and remove
// scripts, the mocks, and the example title-bar page of the page-author's
// guide.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "bridge/event_forwarder.h"
#include "bridge/message_transport.h"
#include "engine_host.h"

namespace marlo::enginetest {
namespace {

using nlohmann::json;

// Starts from the values the other tests use and adds the library scripts. They form an ordered
// list: the window-state script is the second one, which a test below injects by itself.
bridge::PageScriptValues globalApiValues() {
    bridge::PageScriptValues values = linuxTestValues();
    values.globalApiScripts = bridge::globalApiScripts();
    return values;
}

// A host whose page has the global API, with replies kept for answering.
struct ApiPage {
    // The order matters: the scripts are part of the values the host is built with, and replies
    // must be kept before the page loads and can send a record. EXPECT_TRUE is used because the
    // ASSERT macros return from the function, which a constructor does not allow.
    ApiPage() : host(globalApiValues()) {
        host.keepReplies(true);
        EXPECT_TRUE(host.loadHtml(kBlankPage));
    }
    // Answers the record at `index` through its reply.
    void answer(std::size_t index, const bridge::Answer& answer) {
        // The record carries two callback ids, one for success and one for failure, and the reply
        // is built from both. Call this after waitForMessages(index + 1), so that the record is
        // there. A failed ASSERT_LT leaves this function only; the calling test goes on.
        const json record = host.message(index);
        ASSERT_LT(index, host.replies().size());
        host.replies()[index]->send(bridge::directAnswerReply(answer, record["callback"].get<std::uint32_t>(),
                                                              record["error"].get<std::uint32_t>()));
    }
    EngineHost host;
};

// A file that cannot be opened gives an empty string, not an error, so the caller has to check for
// empty text.
std::string readFile(const char* path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(GlobalApi, TheLibraryAndItsPropertiesAsThePageSeesThem) {
    ApiPage page;
    json got = page.host.run(R"JS(
        const shell = window.__SHELL__;
        const d = Object.getOwnPropertyDescriptor(window, '__SHELL__');
        const ws = Object.getOwnPropertyDescriptor(shell, 'windowState');
        const names = Object.keys(shell).sort();
        return {
          names,
          frozen: names.filter((n) => !Object.isFrozen(shell[n])),
          shell: [d.writable, d.enumerable, d.configurable],
          windowState: [ws.writable, ws.enumerable, ws.configurable, Object.isFrozen(ws.value)],
          flags: [shell.windowState.StateFlags.ALL, shell.windowState.StateFlags[1],
                  shell.windowState.StateFlags.FULLSCREEN, shell.windowState.StateFlags[63],
                  Object.isFrozen(shell.windowState.StateFlags)],
          toIpc: shell.core.SERIALIZE_TO_IPC_FN,
          isShell: shell.core.isShell(),
          channelIsTheOne: typeof shell.core.Channel === 'function' && new shell.core.Channel().id > 0,
          events: [shell.event.ShellEvent.WINDOW_RESIZED, shell.event.ShellEvent.DRAG_LEAVE],
          sep: shell.path.sep(),
        };)JS");
    // The windowState member is missing from this list because it is not enumerable and
    // Object.keys leaves it out. The frozen check is built from the same names, so the member's
    // own frozen state is read separately, as the last item of its descriptor row.
    EXPECT_EQ(got["names"], json::parse(R"(["app","core","dpi","event","image","menu","mocks","path","tray",
                                            "webview","webviewWindow","window"])"));
    EXPECT_EQ(got["frozen"], json::array()) << "every namespace is frozen";
    EXPECT_EQ(got["shell"], json::parse("[true,true,true]")) << "__SHELL__ is a plain property";
    EXPECT_EQ(got["windowState"], json::parse("[false,false,false,true]"));
    // StateFlags maps both ways: ALL gives 63 and 63 gives "ALL", 1 gives "SIZE", and FULLSCREEN
    // gives 32.
    EXPECT_EQ(got["flags"], json::parse(R"([63,"SIZE",32,"ALL",true])"));
    EXPECT_EQ(got["toIpc"], "__SHELL_TO_IPC_KEY__");
    EXPECT_EQ(got["isShell"], true);
    EXPECT_EQ(got["channelIsTheOne"], true);
    EXPECT_EQ(got["events"], json::parse(R"(["shell://resize","shell://drag-leave"])"));
    EXPECT_EQ(got["sep"], "/");
}

// Assigning to a read-only property is silently ignored in sloppy code and throws in strict code,
// so both forms are tried. The first attempt must leave the same object in place, and the second
// must set strictThrew.
TEST(GlobalApi, ThePageMayReplaceTheLibraryButNotTheInternals) {
    ApiPage page;
    json got = page.host.run(R"JS(
        const internals = window.__SHELL_INTERNALS__;
        window.__SHELL__ = 'mine';
        window.__SHELL_INTERNALS__ = 'mine';
        let strictThrew = false;
        try { (function () { 'use strict'; window.__SHELL_INTERNALS__ = 'mine'; })(); } catch (e) { strictThrew = true; }
        return [window.__SHELL__, window.__SHELL_INTERNALS__ === internals, strictThrew];)JS");
    EXPECT_EQ(got, json::parse(R"(["mine",true,true])"));
}

// Injects the second script without the first, so it runs in a page that has no __SHELL__. It must
// not create the object itself.
TEST(GlobalApi, WithoutTheLibraryTheWindowStateMemberIsNotAdded) {
    bridge::PageScriptValues values = linuxTestValues();
    values.globalApiScripts = {bridge::globalApiScripts().at(1)};
    EngineHost host(values);
    ASSERT_TRUE(host.loadHtml(kBlankPage));
    EXPECT_EQ(host.run("return typeof window.__SHELL__;"), "undefined");
}

TEST(GlobalApi, SubFramesGetNoLibrary) {
    ApiPage page;
    // This load replaces the blank page that ApiPage opened, and the library must be present again
    // in the new document.
    ASSERT_TRUE(page.host.loadHtml(R"HTML(<!doctype html><body>
      <iframe id="f" srcdoc="<p>frame</p>"></iframe></body>)HTML"));
    // The srcdoc frame shares the page's origin, so its globals can be read directly once it has
    // loaded. The wait is skipped when its document is already complete, since a load event that
    // has passed would not come again. The third value shows that the top page does have the
    // library.
    json got = page.host.run(R"JS(
        const frame = document.getElementById('f');
        if (!frame.contentDocument || frame.contentDocument.readyState !== 'complete') {
          await new Promise((resolve) => frame.addEventListener('load', resolve, { once: true }));
        }
        const w = frame.contentWindow;
        return [typeof w.__SHELL__, typeof w.__SHELL_INTERNALS__, typeof window.__SHELL__];)JS");
    EXPECT_EQ(got, json::parse(R"(["undefined","undefined","object"])"));
}

// Each row: a call made through the library, and the record it must send.
TEST(GlobalApi, FunctionsSendTheirCommandsWithCamelCaseArguments) {
    struct Case {
        std::string call;
        std::string cmd;
        std::string payload;  // JSON; "*" when only the command is checked
    };
    // The rows cover the label of the page's own window ("main") and one given to a constructor
    // ("aux"), calls without arguments, which send an empty object, and an emitTo without a
    // payload, whose record has no payload key because JSON drops undefined values.
    const std::vector<Case> cases = {
        {"__SHELL__.window.getCurrentWindow().close()", "plugin:window|close", R"({"label":"main"})"},
        {"__SHELL__.window.getCurrentWindow().hide()", "plugin:window|hide", R"({"label":"main"})"},
        {"__SHELL__.window.getCurrentWindow().isMaximized()", "plugin:window|is_maximized", R"({"label":"main"})"},
        {"__SHELL__.window.getCurrentWindow().minimize()", "plugin:window|minimize", R"({"label":"main"})"},
        {"__SHELL__.window.getCurrentWindow().startDragging()", "plugin:window|start_dragging", R"({"label":"main"})"},
        {"__SHELL__.window.getCurrentWindow().toggleMaximize()", "plugin:window|toggle_maximize", R"({"label":"main"})"},
        {"new __SHELL__.window.Window('aux').setFullscreen(true)", "plugin:window|set_fullscreen",
         R"({"label":"aux","value":true})"},
        {"__SHELL__.window.getAllWindows()", "plugin:window|get_all_windows", "{}"},
        {"__SHELL__.window.cursorPosition()", "plugin:window|cursor_position", "{}"},
        {"__SHELL__.webview.getCurrentWebview().setZoom(1.5)", "plugin:webview|set_webview_zoom",
         R"({"label":"main","value":1.5})"},
        {"__SHELL__.app.getVersion()", "plugin:app|version", "{}"},
        {"__SHELL__.path.join('a', 'b')", "plugin:path|join", R"({"paths":["a","b"]})"},
        {"__SHELL__.tray.TrayIcon.removeById('t')", "plugin:tray|remove_by_id", R"({"id":"t"})"},
        {"new __SHELL__.core.Resource(9).close()", "plugin:resources|close", R"({"rid":9})"},
        {"__SHELL__.core.checkPermissions('camera')", "plugin:camera|check_permissions", "{}"},
        {"__SHELL__.event.emit('ping', { n: 1 })", "plugin:event|emit", R"({"event":"ping","payload":{"n":1}})"},
        {"__SHELL__.event.emitTo('aux', 'ping')", "plugin:event|emit_to",
         R"({"target":{"kind":"AnyLabel","label":"aux"},"event":"ping"})"},
        {"__SHELL__.windowState.saveWindowState(__SHELL__.windowState.StateFlags.ALL)",
         "plugin:window-state|save_window_state", R"({"flags":63})"},
        {"__SHELL__.windowState.restoreStateCurrent(3)", "plugin:window-state|restore_state",
         R"({"label":"main","flags":3})"},
        {"__SHELL__.windowState.filename()", "plugin:window-state|filename", "{}"},
    };
    // The rows share one page and row i is checked against record i, so each call must send
    // exactly one record; an extra one would shift the rows after it.
    ApiPage page;
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.call);
        // The promise is stored, not returned: nobody answers these calls, and a script that
        // returned the promise would wait for it.
        page.host.run("window.__pending = " + c.call + ";");
        ASSERT_TRUE(page.host.waitForMessages(i + 1));
        json record = page.host.message(i);
        EXPECT_EQ(record["cmd"], c.cmd);
        // Comparing parsed JSON makes the order of the keys irrelevant.
        EXPECT_EQ(record["payload"], json::parse(c.payload));
    }
}

// Two halves: reading the current window and its label must send nothing, and minimize must send
// one record and settle on its answer.
TEST(GlobalApi, GetCurrentWindowAsksNothingAndMinimizeResolvesWithTheAnswer) {
    ApiPage page;
    page.host.run("window.__win = __SHELL__.window.getCurrentWindow(); window.__label = window.__win.label;");
    ASSERT_TRUE(page.host.flush());
    EXPECT_TRUE(page.host.messages().empty()) << "getCurrentWindow makes no native call";
    // The promise is kept in the page so that this script can end before the answer is sent; the
    // last script awaits it. Wrapping the value shows a resolved null plainly as
    // {"resolved":null}.
    page.host.run("window.__done = window.__win.minimize().then((v) => ({ resolved: v }));");
    ASSERT_TRUE(page.host.waitForMessages(1));
    page.answer(0, bridge::Answer::success(nullptr));
    EXPECT_EQ(page.host.run("return [window.__label, await window.__done];"),
              json::parse(R"(["main",{"resolved":null}])"));
}

// The text given to Answer::failure must arrive unchanged as the rejection value, a plain string
// and not an Error object.
TEST(GlobalApi, RefusedFunctionsRejectWithTheRefusalAndLeaveNoCallbackBehind) {
    struct Case {
        std::string call;
        std::string refusal;
    };
    const std::vector<Case> cases = {
        {"__SHELL__.event.listen('shell://resize', () => {})", "Command plugin:event|listen not allowed by ACL"},
        {"__SHELL__.event.once('shell://resize', () => {})", "Command plugin:event|listen not allowed by ACL"},
        {"__SHELL__.windowState.saveWindowState(1)", "Command plugin:window-state|save_window_state not allowed by ACL"},
    };
    // A new page for each case puts the record at index 0 and starts the callback count afresh.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.call);
        ApiPage page;
        // The size is taken before the call, in the same script. A difference of 0 afterwards
        // means that the call's own callbacks are gone and, for listen and once, the event handler
        // registered with them too.
        page.host.run("window.__before = __SHELL_INTERNALS__.callbacks.size; window.__done = " + c.call +
                      ".then(() => 'resolved', (e) => e);");
        ASSERT_TRUE(page.host.waitForMessages(1));
        page.answer(0, bridge::Answer::failure(c.refusal));
        EXPECT_EQ(page.host.run("return [await window.__done, __SHELL_INTERNALS__.callbacks.size - window.__before];"),
                  json::array({c.refusal, 0}));
    }
}

// The test plays the native side: it reads the two listen records, registers the listeners under
// ids of its own choice, answers with those ids and then delivers events.
TEST(GlobalApi, ListenedEventsArriveThroughTheNativeScriptsAndUnlistenRemovesThem) {
    ApiPage page;
    page.host.run(R"JS(
        window.__got = [];
        window.__unlisten = __SHELL__.event.listen('news', (e) => window.__got.push(['on', e]),
                                                   { target: 'main' });
        window.__once = __SHELL__.event.once('news', (e) => window.__got.push(['once', e]));)JS");
    ASSERT_TRUE(page.host.waitForMessages(2));
    const json on = page.host.message(0);
    const json once = page.host.message(1);
    EXPECT_EQ(on["cmd"], "plugin:event|listen");
    EXPECT_EQ(on["payload"]["event"], "news");
    // A target given as a string becomes an AnyLabel target; without the option the target is Any.
    EXPECT_EQ(on["payload"]["target"], json::parse(R"({"kind":"AnyLabel","label":"main"})"));
    EXPECT_EQ(once["payload"]["target"], json::parse(R"({"kind":"Any"})"));
    // The record carries the callback id of the page's handler. The register script ties that id
    // to the listener id, and the end of the test uses it to see that the callback was dropped.
    const auto handler = [](const json& record) { return record["payload"]["handler"].get<std::uint32_t>(); };

    // The native side accepts both: it registers them in the page and answers their ids.
    using Kind = bridge::EventTarget::Kind;
    ASSERT_TRUE(page.host.evaluate(bridge::registerListenerScript("news", 5, {Kind::AnyLabel, "main"}, handler(on))));
    ASSERT_TRUE(page.host.evaluate(bridge::registerListenerScript("news", 6, {}, handler(once))));
    page.answer(0, bridge::Answer::success(5));
    page.answer(1, bridge::Answer::success(6));
    // Both promises are awaited before the first delivery. The listen promise gives the function
    // that removes the listener, which takes the place of the promise in __unlisten.
    page.host.run("window.__unlisten = await window.__unlisten; await window.__once;");

    ASSERT_TRUE(page.host.evaluate(bridge::eventDeliveryScript("news", json{{"n", 1}}, {5, 6})));
    // Listener 6 is still in the list, as if the native side had not yet handled its removal. The
    // once handler took its entry out during the first event, so n = 2 reaches listener 5 alone.
    ASSERT_TRUE(page.host.evaluate(bridge::eventDeliveryScript("news", json{{"n", 2}}, {5, 6})));
    EXPECT_EQ(page.host.run("return window.__got;"), json::parse(R"([
        ["on", {"event":"news","payload":{"n":1},"id":5}],
        ["once", {"event":"news","payload":{"n":1},"id":6}],
        ["on", {"event":"news","payload":{"n":2},"id":5}]])"));
    // The third record is sent by the once listener itself after its single event; the test did
    // not ask for it.
    ASSERT_TRUE(page.host.waitForMessages(3));
    EXPECT_EQ(page.host.message(2)["cmd"], "plugin:event|unlisten");
    EXPECT_EQ(page.host.message(2)["payload"], json::parse(R"({"event":"news","eventId":6})"));

    page.host.run("window.__unlisten();");
    ASSERT_TRUE(page.host.waitForMessages(4));
    EXPECT_EQ(page.host.message(3)["payload"], json::parse(R"({"event":"news","eventId":5})"));
    // No answer was given to the unlisten record, yet this event must already find no listener:
    // the page removes its entry without waiting for the native side.
    ASSERT_TRUE(page.host.evaluate(bridge::eventDeliveryScript("news", json{{"n", 3}}, {5, 6})));
    // The native side's remove script, after the page removed the entry itself, changes nothing.
    ASSERT_TRUE(page.host.evaluate(bridge::removeListenerScript("news", 5)));
    // The expected [3,0,false] means three recorded events, so n = 3 was not delivered; an entry
    // for "news" that still exists but is empty; and a handler callback that is no longer
    // registered.
    EXPECT_EQ(page.host.run(R"JS(
        const registry = window['__internal_unstable_listeners_object_id__'];
        return [window.__got.length, Object.keys(registry.news).length,
                __SHELL_INTERNALS__.callbacks.has()JS" + std::to_string(handler(on)) + R"JS()];)JS"),
              json::parse("[3,0,false]"));
}

TEST(GlobalApi, MapsAndTheSizeAndPositionClassesSerialiseToTheirFields) {
    ApiPage page;
    // The call is neither awaited nor answered; the test looks at the record it sends.
    page.host.run(R"JS(
        const { dpi, core } = __SHELL__;
        window.__channel = new core.Channel();
        __SHELL__.core.invoke('plugin:test|echo', {
          map: new Map([['a', 1], ['b', new dpi.LogicalSize(1, 2)]]),
          logicalSize: new dpi.LogicalSize(1.5, 2),
          physicalSize: new dpi.PhysicalSize(800, 600),
          logicalPosition: new dpi.LogicalPosition(-3, 4.5),
          physicalPosition: new dpi.PhysicalPosition(10, 20),
          size: new dpi.Size(new dpi.PhysicalSize(5, 6)),
          position: new dpi.Position(new dpi.LogicalPosition(7, 8)),
          channel: window.__channel,
        });)JS");
    ASSERT_TRUE(page.host.waitForMessages(1));
    // The page picks the channel id, so it is read back to build the expected text; an id of 12
    // would give "__CHANNEL__:12".
    const std::uint32_t channelId = page.host.run("return window.__channel.id;").get<std::uint32_t>();
    // The Map becomes a plain object and the size inside it is converted as well. Plain sizes and
    // positions send bare fields, while Size and Position wrap them under the kind they hold:
    // Size(PhysicalSize(5, 6)) gives {"Physical":{"width":5,"height":6}}.
    EXPECT_EQ(page.host.message(0)["payload"], json::parse(R"({
        "map": {"a": 1, "b": {"width": 1, "height": 2}},
        "logicalSize": {"width": 1.5, "height": 2},
        "physicalSize": {"width": 800, "height": 600},
        "logicalPosition": {"x": -3, "y": 4.5},
        "physicalPosition": {"x": 10, "y": 20},
        "size": {"Physical": {"width": 5, "height": 6}},
        "position": {"Logical": {"x": 7, "y": 8}},
        "channel": "__CHANNEL__:)" + std::to_string(channelId) + R"("})"));
}

TEST(GlobalApi, AddPluginListenerRetriesOnceWithTheCamelCaseName) {
    ApiPage page;
    page.host.run("window.__done = __SHELL__.core.addPluginListener('camera', 'frame', () => {})"
                  ".then((l) => ({ ok: [l.plugin, l.event, l.channelId] }), (e) => ({ failed: e }));");
    ASSERT_TRUE(page.host.waitForMessages(1));
    EXPECT_EQ(page.host.message(0)["cmd"], "plugin:camera|register_listener");
    // A refusal of the snake_case name sets off the second attempt, register_listener becoming
    // registerListener. The equal payloads below show that the retry passes the same arguments and
    // channel.
    page.answer(0, bridge::Answer::failure("Command plugin:camera|register_listener not allowed by ACL"));
    ASSERT_TRUE(page.host.waitForMessages(2));
    EXPECT_EQ(page.host.message(1)["cmd"], "plugin:camera|registerListener");
    EXPECT_EQ(page.host.message(1)["payload"], page.host.message(0)["payload"]);
    // The second failure is final: the promise rejects with "second" and not with the first
    // refusal.
    page.answer(1, bridge::Answer::failure("second"));
    EXPECT_EQ(page.host.run("return await window.__done;"), json::parse(R"({"failed":"second"})"));
    ASSERT_TRUE(page.host.flush());
    EXPECT_EQ(page.host.messages().size(), 2u) << "one retry only";
}

TEST(GlobalApi, MockIpcInterceptsEveryCommandAndClearMocksRestoresTheBridge) {
    ApiPage page;
    // The first label given to mockWindows becomes the current window, so isMaximized asks about
    // "aux". The handler returns nothing for plugin:anything|at_all, and the awaited call must
    // still resolve for the script to go on. The last call comes after clearMocks and is stored,
    // not awaited, because nobody answers it.
    json got = page.host.run(R"JS(
        const { mocks, core, window: win } = __SHELL__;
        const seen = [];
        mocks.mockIPC((cmd, payload) => { seen.push([cmd, payload]); if (cmd.endsWith('is_maximized')) return true; });
        mocks.mockWindows('aux', 'other');
        const maximized = await win.getCurrentWindow().isMaximized();
        const all = (await win.getAllWindows()).map((w) => w.label);
        await core.invoke('plugin:anything|at_all', { x: 1 });
        mocks.clearMocks();
        window.__after = core.invoke('plugin:window|minimize', { label: 'main' });
        return { seen, maximized, all, current: win.getCurrentWindow().label };)JS");
    // Three calls are made under the mocks but two are seen: getAllWindows gets its labels from
    // the mocked windows and does not reach the handler. After clearMocks the current label is
    // "main" again.
    EXPECT_EQ(got, json::parse(R"({
        "seen": [["plugin:window|is_maximized", {"label":"aux"}], ["plugin:anything|at_all", {"x":1}]],
        "maximized": true, "all": ["aux","other"], "current": "main"})"));
    // The minimize sent after clearMocks is the first record of all, which shows that the mocked
    // calls stayed in the page and that the real bridge is back.
    ASSERT_TRUE(page.host.waitForMessages(1));
    EXPECT_EQ(page.host.messages().size(), 1u) << "nothing reached the native side while mocked";
    EXPECT_EQ(page.host.message(0)["cmd"], "plugin:window|minimize");
}

// The runnable example of the page-author's guide: its buttons and its drag
// region send the title-bar commands.
TEST(GlobalApi, TheGuidesExampleTitleBarSendsTheWindowCommands) {
    ApiPage page;
    const std::string html = readFile(MARLO_EXAMPLE_TITLE_BAR);
    // Stops here when the example cannot be read; an empty page would otherwise fail later, inside
    // the script, with a less useful message.
    ASSERT_FALSE(html.empty()) << MARLO_EXAMPLE_TITLE_BAR;
    ASSERT_TRUE(page.host.loadHtml(html));
    // The press imitates a single click of the main button (button 0, detail 1). It bubbles, so a
    // listener placed above the title element can receive it.
    page.host.run(R"JS(
        for (const id of ['minimize', 'maximize', 'close']) document.getElementById(id).click();
        const title = document.querySelector('[data-shell-drag-region]');
        title.dispatchEvent(new MouseEvent('mousedown', { button: 0, detail: 1, bubbles: true }));)JS");
    ASSERT_TRUE(page.host.waitForMessages(4));
    std::vector<std::string> commands;
    for (std::size_t i = 0; i < 4; ++i) {
        commands.push_back(page.host.message(i)["cmd"]);
        // The label check covers the three button commands; the drag record is checked by its
        // command name alone.
        if (page.host.message(i)["cmd"] != "plugin:window|start_dragging") {
            EXPECT_EQ(page.host.message(i)["payload"], json::parse(R"({"label":"main"})"));
        }
    }
    // The records must come in the order of the page events, and the maximize button sends the
    // toggle. The extra parentheses keep the commas of the braced list from being read as macro
    // argument separators.
    EXPECT_EQ(commands, (std::vector<std::string>{"plugin:window|minimize", "plugin:window|toggle_maximize",
                                                  "plugin:window|close", "plugin:window|start_dragging"}));
}

}  // namespace
}  // namespace marlo::enginetest

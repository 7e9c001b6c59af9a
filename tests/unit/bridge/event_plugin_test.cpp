// The event plug-in: event names, targets and whom an event reaches, the
// listener registry kept per document, the four commands and the scripts
// they run in the page.
#include "bridge/event_plugin.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bridge/bridge_texts.h"
#include "bridge/responder.h"
#include "fake_page.h"
#include "runtime/messages.h"

namespace marlo::bridge {
namespace {

using nlohmann::json;
using testing::FakePage;
using Kind = EventTarget::Kind;

// Runs every task at once, as if the caller were on the loop thread; or,
// once ended, drops them as a loop that has stopped does.
class InlineGateway final : public runtime::EventLoopGateway {
public:
    bool ended = false;
    // The task has finished by the time this returns true, so a test can look at answers and
    // scripts at once. False means that the task was not run and never will be.
    bool post(std::function<void()> task) override {
        if (ended) return false;
        task();
        return true;
    }
    bool isLoopThread() const override { return true; }
};

// Keeps each answer instead of only the last, so that a command answering twice, or not at all,
// can be told from one that answers once.
class Box final : public AnswerSink {
public:
    void deliver(Answer answer) override { answers.push_back(std::move(answer)); }
    std::vector<Answer> answers;
};

std::string describe(const Box& box) {
    // A command has to answer exactly once; any other number is returned as text, such as "0
    // answers", and fails the comparison in the test.
    if (box.answers.size() != 1) return std::to_string(box.answers.size()) + " answers";
    const Answer& answer = box.answers[0];
    const json* value = std::get_if<json>(&answer.value);
    return std::string(answer.ok ? "ok " : "error ") + (value ? value->dump() : "<bytes>");
}

struct EventPluginTest : ::testing::Test {
    // One command from `page` (none: a transport that does not know it).
    std::string call(std::string_view command, json body, const std::shared_ptr<FakePage>& page) {
        auto box = std::make_shared<Box>();
        {
            // The inner block destroys the responder before the box is read, so whatever it
            // delivers on its way out is counted too.
            Responder responder(box, "plugin:event|" + std::string(command));
            // Both labels are "main" even when the page is `aux`, so tests that tell the two
            // documents apart do so through `page` alone.
            InvokeRequest request{std::move(body), {}, {}, "main", "main", nullptr, page};
            if (!plugin.run(command, std::move(request), responder)) return "unknown command";
        }
        return describe(*box);
    }
    // Registers a listener through the command itself and returns the id it answers with, or 0 if
    // it was refused. With no target given it sends null, which is read as Any.
    std::uint32_t listen(const std::shared_ptr<FakePage>& page, const std::string& event, json target = nullptr,
                         std::uint32_t handler = 77) {
        const std::string got = call("listen", json{{"event", event}, {"target", target}, {"handler", handler}}, page);
        EXPECT_TRUE(got.starts_with("ok ")) << got;
        // Skips the "ok " in front of the id. The last argument turns off exceptions, so text that
        // is not JSON gives a discarded value, which is no number and ends as 0.
        auto id = json::parse(got.substr(3), nullptr, false);
        return id.is_number_unsigned() ? id.get<std::uint32_t>() : 0;
    }

    InlineGateway gateway;
    // Shared with the plug-in, so tests can count what it has registered for a document.
    std::shared_ptr<PageListenerRegistry> listeners = std::make_shared<PageListenerRegistry>();
    // Built from the two members above it, so it has to stay declared after them.
    EventPlugin plugin{gateway, listeners};
    std::shared_ptr<FakePage> main = std::make_shared<FakePage>("main");
    std::shared_ptr<FakePage> aux = std::make_shared<FakePage>("aux");
};

TEST(EventNames, OnlyLettersDigitsAndFourMarksAreAllowed) {
    // Letters means ASCII letters, as the refusal of "é" shows. The length given with "nul\0"
    // keeps the NUL in the string; without it the name would be the valid "nul".
    const std::vector<std::pair<std::string, bool>> cases = {
        {"shell://resize", true}, {"my-event_2/sub:part", true}, {"A", true},
        {"", false},              {"has space", false},          {"dot.ted", false},
        {"quote'", false},        {"a\"b", false},               {"é", false},
        {"new\nline", false},     {std::string("nul\0", 4), false},
    };
    for (const auto& [name, valid] : cases) EXPECT_EQ(isValidEventName(name), valid) << json(name).dump();
}

TEST(EventTargets, TheWaysAPageWritesATarget) {
    struct Case {
        std::string text;  // JSON; "" for an absent target
        std::optional<EventTarget> expected;
    };
    // A missing target and null both mean Any, and a bare string is a label of any kind. Any and
    // App need no label, and App drops one that is given. The other kinds need a label that is a
    // string, and kinds are matched by letter case, so "window" is refused.
    const std::vector<Case> cases = {
        {"", EventTarget{}},
        {"null", EventTarget{}},
        {R"("main")", EventTarget{Kind::AnyLabel, "main"}},
        {R"({"kind":"Any"})", EventTarget{}},
        {R"({"kind":"App","label":"ignored"})", EventTarget{Kind::App, ""}},
        {R"({"kind":"Window","label":"main"})", EventTarget{Kind::Window, "main"}},
        {R"({"kind":"Webview","label":"main"})", EventTarget{Kind::Webview, "main"}},
        {R"({"kind":"WebviewWindow","label":"main"})", EventTarget{Kind::WebviewWindow, "main"}},
        {R"({"kind":"AnyLabel","label":"x"})", EventTarget{Kind::AnyLabel, "x"}},
        {R"({"kind":"Window"})", std::nullopt},
        {R"({"kind":"Window","label":3})", std::nullopt},
        {R"({"kind":"window","label":"main"})", std::nullopt},
        {R"({"label":"main"})", std::nullopt},
        {"3", std::nullopt},
        {"[]", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        json value = c.text.empty() ? json() : json::parse(c.text);
        // An absent target is passed as a null pointer, a written null as a pointer to a JSON
        // null, so the two ways are tested apart.
        auto got = parseEventTarget(c.text.empty() ? nullptr : &value);
        // Ends the test on a mismatch, so that the expected value is read below only when both
        // sides have one.
        ASSERT_EQ(got.has_value(), c.expected.has_value());
        if (got) {
            EXPECT_EQ(*got, *c.expected);
        }
    }
}

TEST(EventTargets, WhomAnEventReaches) {
    struct Case {
        EventTarget sent;
        EventTarget listening;
        bool meet;
    };
    const EventTarget window = windowSource("main");  // how window notifications are sent
    // A window's own notification reaches a Webview listener with the same label, while an event a
    // page sends to Window "main" does not: windowSource() is wider than a plain Window target. An
    // empty label is no wildcard, and App listeners get events sent to Any or App but not a
    // window's own.
    const std::vector<Case> cases = {
        // A window's own notifications.
        {window, {Kind::Any, ""}, true},
        {window, {Kind::AnyLabel, "main"}, true},
        {window, {Kind::Window, "main"}, true},
        {window, {Kind::Webview, "main"}, true},
        {window, {Kind::WebviewWindow, "main"}, true},
        {window, {Kind::AnyLabel, "aux"}, false},
        {window, {Kind::Window, "aux"}, false},
        {window, {Kind::App, ""}, false},
        {window, {Kind::Window, ""}, false},
        // Events a page sends.
        {{Kind::Any, ""}, {Kind::App, ""}, true},
        {{Kind::App, ""}, {Kind::App, ""}, true},
        {{Kind::App, ""}, {Kind::AnyLabel, "main"}, false},
        {{Kind::AnyLabel, "main"}, {Kind::Webview, "main"}, true},
        {{Kind::Window, "main"}, {Kind::Webview, "main"}, false},
        {{Kind::Webview, "main"}, {Kind::Webview, "aux"}, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(targetsMeet(c.sent, c.listening), c.meet)
            << targetJson(c.sent).dump() << " -> " << targetJson(c.listening).dump();
    }
}

TEST(PageListenerRegistry, IdsAreUniqueAndRemovalNeedsTheRightPageEventAndId) {
    PageListenerRegistry registry;
    auto main = std::make_shared<FakePage>("main");
    auto aux = std::make_shared<FakePage>("aux");
    // The same page listens to the same event twice and gets two ids, so one listener can go while
    // the other stays.
    auto a = *registry.add(main, "shell://close-requested", {});
    auto b = *registry.add(main, "shell://close-requested", {});
    // Ids do not start at 0, which lets the listen() helper above use 0 for a refused
    // registration.
    EXPECT_NE(a, 0u);
    EXPECT_NE(a, b);
    // Each of these has one thing wrong, first the page and then the event. Neither may remove the
    // listener, or the correct removal after them would fail.
    EXPECT_FALSE(registry.remove(*aux, "shell://close-requested", a));
    EXPECT_FALSE(registry.remove(*main, "shell://destroyed", a));
    EXPECT_TRUE(registry.remove(*main, "shell://close-requested", a));
    // A second removal of the same id finds nothing and says so.
    EXPECT_FALSE(registry.remove(*main, "shell://close-requested", a));
    auto deliveries = registry.deliveries("shell://close-requested", windowSource("main"));
    ASSERT_EQ(deliveries.size(), 1u);
    EXPECT_EQ(deliveries[0].page, main);
    EXPECT_EQ(deliveries[0].ids, std::vector<std::uint32_t>{b});
    registry.clearPage(*main);
    EXPECT_TRUE(registry.deliveries("shell://close-requested", windowSource("main")).empty());
}

TEST(PageListenerRegistry, ADocumentThatIsGoneTakesItsListenersAlong) {
    PageListenerRegistry registry;
    // All three have the same label, so only the identity of the document can tell their listeners
    // apart.
    auto left = std::make_shared<FakePage>("main");
    auto released = std::make_shared<FakePage>("main");
    auto stays = std::make_shared<FakePage>("main");
    registry.add(left, "e", {});
    registry.add(released, "e", {});
    const auto kept = *registry.add(stays, "e", {});
    // `left` still owns its page after leave(), so this pointer stays valid for the count at the
    // end. The page in `released` is destroyed, and nothing may refer to it after that.
    const PageConnection* leftKey = left.get();
    left->leave();
    released.reset();
    // An empty target is Any, as is the one each listener was added with, so targets rule out no
    // listener here and only the state of its document decides.
    auto deliveries = registry.deliveries("e", {});
    ASSERT_EQ(deliveries.size(), 1u);
    EXPECT_EQ(deliveries[0].page, stays);
    EXPECT_EQ(deliveries[0].ids, std::vector<std::uint32_t>{kept});
    EXPECT_EQ(registry.count(*leftKey), 0u);
}

TEST(PageListenerRegistry, ADocumentHasABoundedNumberOfListeners) {
    PageListenerRegistry registry;
    auto page = std::make_shared<FakePage>("main");
    auto other = std::make_shared<FakePage>("main");
    // Fills the page exactly to its bound; the next add is the first that is refused.
    for (std::size_t i = 0; i < PageListenerRegistry::kMaxListenersPerPage; ++i) {
        ASSERT_TRUE(registry.add(page, "e", {}));
    }
    EXPECT_FALSE(registry.add(page, "e", {}));
    EXPECT_TRUE(registry.add(other, "e", {})) << "the bound is per document";
}

TEST(EventScripts, DeliveryScriptCarriesEveryValueThroughTheJsonEncoder) {
    // Listeners of one page share a script, with their ids in an array. The script checks for the
    // dispatch function first, so a page that has not set it up ignores the event instead of
    // throwing. The U+2028 and the "</script>" in the payload come through the encoder unescaped.
    EXPECT_EQ(eventDeliveryScript("shell://resize", json{{"t", "</script>\u2028"}}, {3, 9}),
              "(function () { const dispatch = window[\"__internal_unstable_listeners_function_id__\"]; "
              "if (typeof dispatch === 'function') dispatch({\"event\":\"shell://resize\",\"payload\":"
              "{\"t\":\"</script>\u2028\"}}, [3,9]); })();");
}

// ---- the commands ---------------------------------------------------------------------------------

TEST_F(EventPluginTest, ListenKeepsTheListenerForTheCallingDocumentAndRegistersItThere) {
    const auto id = listen(main, "shell://resize", json{{"kind", "Window"}, {"label", "main"}}, 4242);
    ASSERT_NE(id, 0u);
    // The script carries the id from the answer, so the page and the registry know the listener by
    // the same number. Comparing the whole list also shows that one listen runs just one script.
    EXPECT_EQ(main->scripts(), std::vector<std::string>{registerListenerScript(
                                   "shell://resize", id, EventTarget{Kind::Window, "main"}, 4242)});
    EXPECT_TRUE(aux->scripts().empty());
    EXPECT_EQ(listeners->count(*main), 1u);
    EXPECT_EQ(listeners->count(*aux), 0u);
}

TEST_F(EventPluginTest, UnlistenRemovesOnlyTheCallersOwnListener) {
    const auto id = listen(main, "e");
    // The answer is "ok null" even though nothing was removed, so the caller cannot tell from it;
    // the count and the absence of a script show what happened.
    EXPECT_EQ(call("unlisten", json{{"event", "e"}, {"eventId", id}}, aux), "ok null");
    EXPECT_EQ(listeners->count(*main), 1u) << "another document cannot remove it";
    EXPECT_TRUE(aux->scripts().empty());
    EXPECT_EQ(call("unlisten", json{{"event", "e"}, {"eventId", id}}, main), "ok null");
    EXPECT_EQ(listeners->count(*main), 0u);
    EXPECT_EQ(main->scripts().back(), removeListenerScript("e", id));
}

TEST_F(EventPluginTest, EmitAndEmitToReachTheListenersTheirTargetMeets) {
    // The first listens to Any, the second, by its bare string, to anything labelled "main", and
    // the third to the window "aux". The "other" listener must stay silent throughout.
    const auto mainAny = listen(main, "news");
    const auto mainOwn = listen(main, "news", "main");
    const auto auxOwn = listen(aux, "news", json{{"kind", "Window"}, {"label", "aux"}});
    listen(aux, "other");
    // Each listen has already run one script, two in each page, so the deliveries start at index
    // 2.
    const std::size_t mainBefore = main->scripts().size();
    const std::size_t auxBefore = aux->scripts().size();

    EXPECT_EQ(call("emit", json{{"event", "news"}, {"payload", {{"n", 1}}}}, main), "ok null");
    // Both listeners of the page are served by one script, with their ids in the order they were
    // registered.
    EXPECT_EQ(main->scripts().at(mainBefore), eventDeliveryScript("news", json{{"n", 1}}, {mainAny, mainOwn}));
    EXPECT_EQ(aux->scripts().at(auxBefore), eventDeliveryScript("news", json{{"n", 1}}, {auxOwn}));

    EXPECT_EQ(call("emit_to", json{{"target", json{{"kind", "Window"}, {"label", "aux"}}}, {"event", "news"}}, main),
              "ok null");
    EXPECT_EQ(main->scripts().size(), mainBefore + 2) << "main listens to Any: an event for aux reaches it too";
    // The listener for "main" is left out, since its label does not meet "aux". No payload was
    // sent, so it arrives as null.
    EXPECT_EQ(main->scripts().back(), eventDeliveryScript("news", nullptr, {mainAny}));
    EXPECT_EQ(aux->scripts().back(), eventDeliveryScript("news", nullptr, {auxOwn}));
}

TEST_F(EventPluginTest, RefusalsAnswerWithTheirReason) {
    // Built by the JSON encoder, in the same form describe() gives, so quotes in the text are
    // escaped alike on both sides.
    const std::string badName = "error " + json(std::string(texts::kEventNameInvalid)).dump();
    struct Case {
        std::string command;
        json body;
        bool withPage;
        std::string expectedStart;
    };
    // Only the start is compared: an argument error has to name the argument, and the rest of its
    // text is left open. The last row is a valid listen that fails only for want of a page.
    const std::vector<Case> cases = {
        {"listen", json{{"event", "bad name"}, {"handler", 1u}}, true, badName},
        {"unlisten", json{{"event", "a.b"}, {"eventId", 1u}}, true, badName},
        {"emit", json{{"event", ""}}, true, badName},
        {"emit_to", json{{"event", "x'"}, {"target", "main"}}, true, badName},
        {"listen", json{{"handler", 1u}}, true, "error \"invalid args `event`"},
        {"listen", json{{"event", "e"}}, true, "error \"invalid args `handler`"},
        {"listen", json{{"event", "e"}, {"handler", 1u}, {"target", {{"kind", "Nope"}}}}, true,
         "error \"invalid args `target`"},
        {"emit_to", json{{"event", "e"}, {"target", 5}}, true, "error \"invalid args `target`"},
        {"listen", json{{"event", "e"}, {"handler", 1u}}, false,
         "error " + json(std::string(texts::kEventNoPage)).dump()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command + " " + c.body.dump());
        // The streamed call runs only when the check fails, so a passing row runs its command
        // once.
        EXPECT_TRUE(call(c.command, c.body, c.withPage ? main : nullptr).starts_with(c.expectedStart))
            << call(c.command, c.body, c.withPage ? main : nullptr);
    }
    // Checked after all the rows: a refusal has to come before anything is registered or any
    // script is run.
    EXPECT_EQ(listeners->count(*main), 0u);
    EXPECT_TRUE(main->scripts().empty());
    // No answer is given for a command the plug-in does not have: run() returns false and leaves
    // it to the caller.
    EXPECT_EQ(call("forward", json::object(), main), "unknown command");
}

TEST_F(EventPluginTest, ADocumentThatIsNoLongerShownRegistersNothing) {
    // The page object still exists but is not on show, and it gets the same refusal as a call with
    // no page at all.
    main->leave();
    EXPECT_EQ(call("listen", json{{"event", "e"}, {"handler", 1u}}, main),
              "error " + json(std::string(texts::kEventNoPage)).dump());
    EXPECT_EQ(listeners->count(*main), 0u);
    EXPECT_TRUE(main->scripts().empty());
}

TEST_F(EventPluginTest, OnceTheLoopHasEndedCommandsRejectInsteadOfHanging) {
    // From here on post() returns false and drops the task. The event name is valid, so the
    // command gets as far as posting and has to answer for the dropped task itself.
    gateway.ended = true;
    EXPECT_EQ(call("emit", json{{"event", "e"}}, main),
              "error " + json(std::string(runtime::messages::kLoopEnded)).dump());
}

}  // namespace
}  // namespace marlo::bridge

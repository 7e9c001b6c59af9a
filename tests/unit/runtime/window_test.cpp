// The runtime window: the size state as the system reports it, the rules of
// restore and focus, listeners.
#include "runtime/window.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "fake_platform.h"
#include "runtime/shell.h"

namespace marlo::runtime {
namespace {

using testing::FakeNativeWindow;
using testing::FakePlatform;

// A built shell (this thread is its loop thread) with one window "main";
// the loop is not run, so only what runs at once is observed.
class WindowTest : public ::testing::Test {
protected:
    // A fatal assertion in SetUp makes GoogleTest skip the test body, so the tests can use shell
    // and window unchecked. The shell gets the same native object the fixture keeps, which lets a
    // test send notifications through its sink and read back the calls the window made.
    void SetUp() override {
        auto built = Builder().build(std::make_unique<FakePlatform>());
        ASSERT_TRUE(built);
        shell = std::move(*built);
        auto added = shell->addWindow("main", native, nullptr);
        ASSERT_TRUE(added);
        window = *added;
    }

    bool maximized() { return window->isMaximized().value(); }
    bool minimized() { return window->isMinimized().value(); }
    // Counts exact matches in the fake's call log, so a test can tell a request that was passed on
    // from one that merely reported success.
    int count(const std::string& call) {
        return static_cast<int>(std::count(native->calls.begin(), native->calls.end(), call));
    }

    // Declared first and so destroyed last: window and shell are gone before the fixture drops its
    // share of the native window.
    std::shared_ptr<FakeNativeWindow> native = std::make_shared<FakeNativeWindow>();
    std::unique_ptr<Shell> shell;
    std::shared_ptr<Window> window;
};

// Each notification carries the complete state, not a change to it. The one at the restore step
// leaves out minimized and thereby clears it, and the empty one clears everything.
TEST_F(WindowTest, MaximisedFollowsTheLatestNotificationAndAMinimisedWindowIsNotMaximised) {
    auto* sink = native->sink();
    ASSERT_NE(sink, nullptr);
    EXPECT_FALSE(maximized());
    sink->stateChanged({.maximized = true});
    EXPECT_TRUE(maximized());
    // With both flags set the minimised state wins: isMaximized answers false although the system
    // still reports maximized.
    sink->stateChanged({.maximized = true, .minimized = true});  // minimised while maximised
    EXPECT_FALSE(maximized());
    EXPECT_TRUE(minimized());
    sink->stateChanged({.maximized = true});  // restored from the taskbar
    EXPECT_TRUE(maximized());
    sink->stateChanged({});
    EXPECT_FALSE(maximized());
}

// No notification arrives until the stateChanged call near the end, so the answers before it come
// from what the window noted when each request succeeded. That later report then overrides the
// noted state: after unmaximize the answer is false, and the report turns it to true.
TEST_F(WindowTest, ARequestShowsAtOnceUntilTheSystemReportsOtherwise) {
    ASSERT_TRUE(window->maximize());
    EXPECT_TRUE(maximized()) << "a query right after the request sees it";
    ASSERT_TRUE(window->minimize());
    EXPECT_FALSE(maximized());
    EXPECT_TRUE(minimized());
    // toggle-maximise on a minimised window: it counts as not maximised and
    // is maximised, which also leaves the minimised state.
    ASSERT_TRUE(window->maximize());
    EXPECT_TRUE(maximized());
    EXPECT_FALSE(minimized());
    ASSERT_TRUE(window->unmaximize());
    EXPECT_FALSE(maximized());
    native->sink()->stateChanged({.maximized = true});  // the system has the last word
    EXPECT_TRUE(maximized());
    ASSERT_TRUE(window->setFullscreen(true));
    EXPECT_TRUE(window->isFullscreen().value());
}

// The fake refuses the calls named in failing. The requested state may be noted only once the
// native call has succeeded; noted earlier, isMaximized would answer true here.
TEST_F(WindowTest, AFailedRequestLeavesTheStateAsItWas) {
    native->failing = {"maximize"};
    auto r = window->maximize();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message, "maximize failed");
    EXPECT_FALSE(maximized());
}

// On a window that is not minimised, unminimize succeeds without reaching the native window. After
// a minimised report it is passed on once, and minimized() is false at once, with no new
// notification.
TEST_F(WindowTest, OnlyAMinimisedWindowIsRestored) {
    ASSERT_TRUE(window->unminimize());
    EXPECT_EQ(count("unminimize"), 0);
    native->sink()->stateChanged({.minimized = true});
    ASSERT_TRUE(window->unminimize());
    EXPECT_EQ(count("unminimize"), 1);
    EXPECT_FALSE(minimized());
}

TEST_F(WindowTest, OnlyAShownWindowThatIsNotMinimisedTakesTheFocus) {
    struct Case {
        bool visible;
        bool minimized;
        bool focuses;
    };
    // The four cases are all combinations of the two flags, and only visible without minimised
    // focuses.
    for (Case c : {Case{true, false, true}, Case{false, false, false}, Case{true, true, false},
                   Case{false, true, false}}) {
        // Emptied for each case, so the count below covers this case alone and not the focus call
        // of the first.
        native->calls.clear();
        // Visibility is set on the fake itself, while the minimised state has to travel through
        // the sink as a notification.
        native->visible = c.visible;
        native->sink()->stateChanged({.minimized = c.minimized});
        // A request that is held back still counts as success; only the call log shows the
        // difference.
        ASSERT_TRUE(window->setFocus());
        EXPECT_EQ(count("setFocus"), c.focuses ? 1 : 0) << "visible " << c.visible << " minimized " << c.minimized;
    }
}

// The Moved event reaches "first" and "second" in the order they were added. The Resized event
// then finds "first" removed and "second" ignoring it, which leaves "late" alone, since that
// listener records whatever kind of event it gets.
TEST_F(WindowTest, ListenersRunInOrderAndCanBeRemoved) {
    std::vector<std::string> heard;
    auto first = window->listen([&](Window&, const WindowEvent& e) {
        if (auto* m = std::get_if<window_event::Moved>(&e))
            heard.push_back("first " + std::to_string(m->position.x));
    });
    window->listen([&](Window& w, const WindowEvent& e) {
        if (std::holds_alternative<window_event::Moved>(e)) {
            heard.push_back("second");
            // Added while notifying: hears the next notification, not this one.
            w.listen([&](Window&, const WindowEvent&) { heard.push_back("late"); });
        }
    });
    native->sink()->notify(window_event::Moved{{5, 6}});
    EXPECT_EQ(heard, (std::vector<std::string>{"first 5", "second"}));
    heard.clear();
    window->unlisten(first);
    // A Resized event, because another Moved would make "second" record itself and add one more
    // "late" listener.
    native->sink()->notify(window_event::Resized{{10, 10}});
    EXPECT_EQ(heard, std::vector<std::string>{"late"});
}

TEST_F(WindowTest, QueriesAnswerFromTheNativeWindow) {
    native->position = {-8, 30};
    native->monitorList.push_back({"right", {{1920, 0}, {2560, 1440}}, {{1920, 0}, {2560, 1400}}, 1.5, false});
    EXPECT_EQ(window->outerPosition().value(), (PhysicalPosition{-8, 30}));
    // One monitor was added above, so the expected 2 includes the one the fake starts with.
    EXPECT_EQ(window->monitors().value().size(), 2u);
    EXPECT_FALSE(window->isDecorated().value());
    ASSERT_TRUE(window->setDecorations(true));
    EXPECT_TRUE(window->isDecorated().value());
    // A failing native query must come back as an error with the native message, not as a default
    // size.
    native->failing = {"clientSize"};
    auto size = window->clientSize();
    ASSERT_FALSE(size);
    EXPECT_EQ(size.error().message, "clientSize failed");
}

}  // namespace
}  // namespace marlo::runtime

// The window plug-in against the runtime's fake platform, with a real event
// loop on the test's main thread and the commands on other threads, as the
// dispatcher's workers run them: each command's effect and answer, the label
// rules, FIFO order, the loop's end; and the page-event forwarder's part in
// the close-requested flow.
#include "bridge/window_plugin.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "bridge/event_forwarder.h"
#include "bridge/responder.h"
#include "fake_platform.h"
#include "runtime/event_loop.h"
#include "runtime/messages.h"
#include "runtime/shell.h"

namespace marlo::bridge {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;
using testing::FakeNativeWindow;
using testing::FakePlatform;
using testing::FakeWebView;

constexpr auto kAnswerLimit = 3s;
const std::string kLoopEnded(runtime::messages::kLoopEnded);

// Keeps the one answer of a call and lets a test wait for it.
class AnswerBox final : public AnswerSink {
public:
    void deliver(Answer answer) override {
        std::lock_guard lock(mutex_);
        ++count_;
        if (!answer_) answer_ = std::move(answer);
        ready_.notify_all();
    }
    std::optional<Answer> wait(std::chrono::milliseconds limit) {
        std::unique_lock lock(mutex_);
        ready_.wait_for(lock, limit, [&] { return answer_.has_value(); });
        return answer_;
    }
    int count() {
        std::lock_guard lock(mutex_);
        return count_;
    }

private:
    std::mutex mutex_;
    std::condition_variable ready_;
    std::optional<Answer> answer_;
    int count_ = 0;
};

// What a call ended in, as the page would see it: "ok <json>" or "error <json>".
std::string describe(const std::optional<Answer>& answer) {
    if (!answer) return "no answer";
    const json* value = std::get_if<json>(&answer->value);
    return std::string(answer->ok ? "ok " : "error ") + (value ? value->dump() : "<bytes>");
}

std::string okNull() { return "ok null"; }
std::string error(std::string_view text) { return "error " + json(std::string(text)).dump(); }

// A shell over the fake platform with two windows, "main" (with a web view)
// and "aux", created when the loop is ready. The test's scenario runs on its
// own thread while this thread runs the loop; the loop ends when the scenario
// is over (or when its last window is closed).
class WindowPluginTest : public ::testing::Test {
protected:
    void SetUp() override {
        runtime::Builder builder;
        builder.onWindowCreated(pageEventForwarder(listeners));
        builder.onReady([this](runtime::Shell& running) -> Result<void> {
            if (auto added = running.addWindow("main", mainNative, mainView); !added) {
                return std::unexpected(added.error());
            }
            if (auto added = running.addWindow("aux", auxNative, auxView); !added) {
                return std::unexpected(added.error());
            }
            scenarioThread = std::thread([this, &running] {
                if (scenario) scenario();
                running.requestExit(0);
            });
            return {};
        });
        auto platformOwned = std::make_unique<FakePlatform>();
        platform = platformOwned.get();
        auto built = builder.build(std::move(platformOwned));
        ASSERT_TRUE(built) << built.error().message;
        shell = std::move(*built);
        plugin = std::make_shared<WindowPlugin>(*shell);
    }

    void TearDown() override {
        if (scenarioThread.joinable()) scenarioThread.join();
    }

    // Runs the loop on this thread until the scenario ends; false when the
    // loop had to give up (a flow hung).
    void runLoop(std::function<void()> body) {
        scenario = std::move(body);
        auto code = shell->run();
        if (scenarioThread.joinable()) scenarioThread.join();
        ASSERT_TRUE(code) << code.error().message;
        ASSERT_FALSE(platform->timedOut()) << "the loop did not end: a flow hung";
    }

    // One call as a worker makes it: "<command>" with `body`, from the page of
    // window `caller`. Returns what the page sees.
    std::string call(std::string_view command, json body = json::object(), std::string caller = "main") {
        auto box = std::make_shared<AnswerBox>();
        bool known = false;
        {
            Responder responder(box, "plugin:window|" + std::string(command));
            InvokeRequest request{std::move(body), {}, {}, caller, caller, nullptr};
            known = plugin->run(command, std::move(request), responder);
        }
        if (!known) return "unknown command";
        auto answer = box->wait(kAnswerLimit);
        EXPECT_EQ(box->count(), 1) << "a call answers exactly once";
        return describe(answer);
    }

    // Runs `fn` on the loop thread and returns its value (reads of the fakes,
    // which belong to the loop thread).
    template <class F>
    auto onLoop(F fn) {
        auto result = runtime::ask(shell->gateway(), std::move(fn));
        EXPECT_TRUE(result) << result.error().message;
        return *result;
    }
    std::vector<std::string> mainCalls() {
        return onLoop([this] { return mainNative->calls; });
    }
    // The native requests made to "main" (queries left out).
    std::vector<std::string> mainRequests() {
        std::vector<std::string> out;
        for (auto& c : mainCalls()) {
            if (c != "isVisible" && c != "clientSize" && c != "outerPosition") out.push_back(c);
        }
        return out;
    }
    void reportState(const std::shared_ptr<FakeNativeWindow>& native, runtime::WindowStateFlags flags) {
        onLoop([native, flags] { native->sink()->stateChanged(flags); });
    }

    std::shared_ptr<PageListenerRegistry> listeners = std::make_shared<PageListenerRegistry>();
    std::shared_ptr<FakeNativeWindow> mainNative = std::make_shared<FakeNativeWindow>();
    std::shared_ptr<FakeWebView> mainView = std::make_shared<FakeWebView>();
    std::shared_ptr<FakeNativeWindow> auxNative = std::make_shared<FakeNativeWindow>();
    std::shared_ptr<FakeWebView> auxView = std::make_shared<FakeWebView>();
    FakePlatform* platform = nullptr;
    std::unique_ptr<runtime::Shell> shell;
    std::shared_ptr<WindowPlugin> plugin;
    std::function<void()> scenario;
    std::thread scenarioThread;
};

// ---- commands without a result ------------------------------------------------------------------

TEST_F(WindowPluginTest, EachRequestReachesTheWindowAndTheCommandAnswersNull) {
    struct Case {
        std::string_view command;
        std::string request;
    };
    const std::vector<Case> cases = {
        {window_commands::kHide, "hide"},
        {window_commands::kMinimize, "minimize"},
        {window_commands::kStartDragging, "beginMove"},
    };
    runLoop([&] {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.command));
            EXPECT_EQ(call(c.command), okNull());
            auto requests = mainRequests();
            ASSERT_FALSE(requests.empty());
            EXPECT_EQ(requests.back(), c.request);
        }
        EXPECT_EQ(mainRequests(), (std::vector<std::string>{"hide", "minimize", "beginMove"}))
            << "one request per command";
    });
}

TEST_F(WindowPluginTest, ACommandAnswersOnceItsRequestIsQueuedNotWhenItIsCarriedOut) {
    runLoop([&] {
        // Hold the loop thread in a task of our own.
        std::mutex mutex;
        std::condition_variable changed;
        bool holding = false, release = false;
        ASSERT_TRUE(shell->gateway().post([&] {
            std::unique_lock lock(mutex);
            holding = true;
            changed.notify_all();
            changed.wait(lock, [&] { return release; });
        }));
        {
            std::unique_lock lock(mutex);
            changed.wait(lock, [&] { return holding; });
        }
        // The loop is busy: the answer still comes, and nothing has happened yet.
        EXPECT_EQ(call(window_commands::kMinimize), okNull());
        EXPECT_TRUE(mainNative->calls.empty()) << "the loop thread is held; it cannot have run the request";
        {
            std::lock_guard lock(mutex);
            release = true;
            changed.notify_all();
        }
        EXPECT_EQ(mainRequests(), std::vector<std::string>{"minimize"});
    });
}

// ---- is_maximized and toggle_maximize ------------------------------------------------------------

TEST_F(WindowPluginTest, IsMaximizedReportsTheLatestSizeStateAndAMinimisedWindowIsNotMaximised) {
    runLoop([&] {
        EXPECT_EQ(call(window_commands::kIsMaximized), "ok false");
        reportState(mainNative, {.maximized = true});
        EXPECT_EQ(call(window_commands::kIsMaximized), "ok true");
        reportState(mainNative, {.maximized = true, .minimized = true});  // minimised while maximised
        EXPECT_EQ(call(window_commands::kIsMaximized), "ok false");
        reportState(mainNative, {.maximized = true});  // restored through the system
        EXPECT_EQ(call(window_commands::kIsMaximized), "ok true");
        EXPECT_EQ(mainRequests(), std::vector<std::string>{}) << "a query changes nothing";
    });
}

TEST_F(WindowPluginTest, ToggleMaximizeMaximisesRestoresAndAnIsMaximizedSentAfterItSeesTheToggledState) {
    runLoop([&] {
        // No system notification arrives in between: each is_maximized is
        // answered from the loop after the toggle's request ran, because the
        // queue is first in, first out.
        EXPECT_EQ(call(window_commands::kToggleMaximize), okNull());
        EXPECT_EQ(call(window_commands::kIsMaximized), "ok true");
        EXPECT_EQ(call(window_commands::kToggleMaximize), okNull());
        EXPECT_EQ(call(window_commands::kIsMaximized), "ok false");
        EXPECT_EQ(mainRequests(), (std::vector<std::string>{"maximize", "unmaximize"}));
    });
}

TEST_F(WindowPluginTest, ToggleMaximizeOnAMinimisedWindowMaximisesIt) {
    runLoop([&] {
        reportState(mainNative, {.maximized = true, .minimized = true});
        EXPECT_EQ(call(window_commands::kToggleMaximize), okNull());
        EXPECT_EQ(mainRequests(), std::vector<std::string>{"maximize"});
        EXPECT_EQ(call(window_commands::kIsMaximized), "ok true");
    });
}

// ---- labels ---------------------------------------------------------------------------------------

TEST_F(WindowPluginTest, TheLabelChoosesTheWindowAndIsDecodedStrictly) {
    struct Case {
        json body;
        std::string caller;
        std::string answer;
        std::string window;  // which window got the request, "" for none
    };
    const std::string notFound = error(kWindowNotFound);
    const std::vector<Case> cases = {
        {json::object(), "main", okNull(), "main"},
        {nullptr, "main", okNull(), "main"},  // no arguments at all
        {{{"label", nullptr}}, "main", okNull(), "main"},
        {{{"label", ""}}, "main", okNull(), "main"},
        {{{"label", "main"}}, "main", okNull(), "main"},
        {{{"label", "aux"}}, "main", okNull(), "aux"},
        {{{"label", ""}}, "aux", okNull(), "aux"},
        {{{"label", "main"}, {"other", 1}}, "main", okNull(), "main"},  // other keys are not ours to judge
        {{{"label", "other"}}, "main", notFound, ""},
        {{{"label", "Main"}}, "main", notFound, ""},  // labels are exact
        {json::object(), "gone", notFound, ""},      // the calling window no longer exists
        {{{"label", 5}}, "main",
         error("invalid args `label` for command `minimize`: invalid type: a number, expected a string"), ""},
        {{{"label", json::array({"main"})}}, "main",
         error("invalid args `label` for command `minimize`: invalid type: an array, expected a string"), ""},
        {json::array({"main"}), "main",
         error("invalid args `label` for command `minimize`: the arguments must be a JSON object, found an array"),
         ""},
    };
    runLoop([&] {
        for (const auto& c : cases) {
            SCOPED_TRACE(c.body.dump() + " from " + c.caller);
            auto before = onLoop([this] { return std::pair(mainNative->calls.size(), auxNative->calls.size()); });
            EXPECT_EQ(call(window_commands::kMinimize, c.body, c.caller), c.answer);
            auto after = onLoop([this] { return std::pair(mainNative->calls.size(), auxNative->calls.size()); });
            EXPECT_EQ(after.first - before.first, c.window == "main" ? 1u : 0u);
            EXPECT_EQ(after.second - before.second, c.window == "aux" ? 1u : 0u);
        }
    });
}

TEST_F(WindowPluginTest, RawBytesAsArgumentsAreRefused) {
    runLoop([&] {
        auto box = std::make_shared<AnswerBox>();
        {
            Responder responder(box, "plugin:window|hide");
            InvokeRequest request{Bytes{1, 2, 3}, {}, {}, "main", "main", nullptr};
            ASSERT_TRUE(plugin->run(window_commands::kHide, std::move(request), responder));
        }
        EXPECT_EQ(describe(box->wait(kAnswerLimit)),
                  error("invalid args `label` for command `hide`: the arguments must be a JSON object, found raw "
                        "bytes"));
        EXPECT_EQ(mainRequests(), std::vector<std::string>{});
    });
}

TEST_F(WindowPluginTest, CommandsOutsideTheSixAreNotKnown) {
    runLoop([&] {
        for (std::string_view command : {"internal_toggle_maximize", "maximize", "unmaximize", "show", "set_focus",
                                         "", "close|x", "Close"}) {
            SCOPED_TRACE(std::string(command));
            EXPECT_EQ(call(command), "unknown command");
        }
        EXPECT_EQ(mainRequests(), std::vector<std::string>{});
    });
}

// ---- close --------------------------------------------------------------------------------------

TEST_F(WindowPluginTest, CloseRunsTheCloseRequestedFlowAndTheLastCloseEndsTheLoop) {
    runLoop([&] {
        EXPECT_EQ(call(window_commands::kClose), okNull());
        // The flow ran from the queue: the window is gone from the table.
        EXPECT_TRUE(onLoop([this] { return shell->window("main") == nullptr; }));
        EXPECT_EQ(call(window_commands::kMinimize), error(kWindowNotFound)) << "a destroyed window is not found";
        EXPECT_EQ(call(window_commands::kClose, {{"label", "aux"}}), okNull());
    });
    EXPECT_TRUE(mainNative->destroyed);
    EXPECT_TRUE(auxNative->destroyed);
    EXPECT_EQ(platform->stopCalls(), 1) << "the last window's close stops the loop";
}

TEST_F(WindowPluginTest, CloseIsQueuedEvenWhenAskedForOnTheLoopThread) {
    runLoop([&] {
        auto stillThere = onLoop([this] {
            auto box = std::make_shared<AnswerBox>();
            Responder responder(box, "plugin:window|close");
            plugin->run(window_commands::kClose, InvokeRequest{json::object(), {}, {}, "main", "main", nullptr}, responder);
            // Answered already, carried out later.
            return box->count() == 1 && shell->window("main") != nullptr && !mainNative->destroyed;
        });
        EXPECT_TRUE(stillThere);
        EXPECT_TRUE(onLoop([this] { return mainNative->destroyed; }));
    });
}

// ---- the event loop's end -----------------------------------------------------------------------

TEST_F(WindowPluginTest, OnceTheLoopHasEndedEveryCommandRejectsAtOnce) {
    runLoop([] {});  // the loop runs and ends with both windows still open
    std::vector<std::pair<std::string_view, std::string>> answers;
    std::thread worker([&] {
        for (std::string_view command : {window_commands::kClose, window_commands::kHide,
                                         window_commands::kIsMaximized, window_commands::kMinimize,
                                         window_commands::kStartDragging, window_commands::kToggleMaximize}) {
            answers.emplace_back(command, call(command));
        }
    });
    worker.join();
    for (const auto& [command, answer] : answers) EXPECT_EQ(answer, error(kLoopEnded)) << command;
    EXPECT_TRUE(mainNative->calls.empty()) << "no request was carried out";
    EXPECT_FALSE(mainNative->destroyed);
}

TEST_F(WindowPluginTest, AQueryTheLoopDropsWhenItEndsRejectsInsteadOfHanging) {
    runLoop([&] {
        // Hold the loop thread; queue is_maximized behind it; then stop the
        // loop from the held task, so the query is never run.
        std::mutex mutex;
        std::condition_variable changed;
        bool holding = false, release = false;
        ASSERT_TRUE(shell->gateway().post([&] {
            std::unique_lock lock(mutex);
            holding = true;
            changed.notify_all();
            changed.wait(lock, [&] { return release; });
            platform->stop();
        }));
        {
            std::unique_lock lock(mutex);
            changed.wait(lock, [&] { return holding; });
        }
        const int wakes = platform->wakeCount();
        std::string answer;
        std::thread query([&] { answer = call(window_commands::kIsMaximized); });
        // The query's task is queued once the loop is woken for it.
        auto deadline = std::chrono::steady_clock::now() + kAnswerLimit;
        while (platform->wakeCount() == wakes && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(1ms);
        }
        EXPECT_GT(platform->wakeCount(), wakes);
        {
            std::lock_guard lock(mutex);
            release = true;
            changed.notify_all();
        }
        query.join();
        EXPECT_EQ(answer, error(kLoopEnded));
    });
    EXPECT_FALSE(std::count(mainNative->calls.begin(), mainNative->calls.end(), "maximize"));
}

// ---- the page-event forwarder in the close-requested flow ---------------------------------------

TEST_F(WindowPluginTest, WithoutPageListenersNothingVetoesAndNoScriptReachesAPage) {
    runLoop([&] {
        EXPECT_EQ(call(window_commands::kClose), okNull());
        EXPECT_TRUE(onLoop([this] { return mainNative->destroyed; }));
    });
    EXPECT_TRUE(mainView->scripts.empty());
    EXPECT_TRUE(auxView->scripts.empty());
}

TEST_F(WindowPluginTest, APageListenerForCloseRequestedVetoesEveryCloseAndReceivesTheEvent) {
    const auto id = listeners->add("main", std::string(kCloseRequestedEvent),
                                   EventTarget{EventTarget::Kind::Window, "main"});
    runLoop([&] {
        // The page's own close command...
        EXPECT_EQ(call(window_commands::kClose), okNull());
        // ...and a close from the system (the window manager, Alt+F4).
        onLoop([this] { mainNative->sink()->closeRequested(); });
        auto state = onLoop([this] { return std::pair(mainNative->destroyed, mainView->scripts); });
        EXPECT_FALSE(state.first) << "the window stays open";
        ASSERT_EQ(state.second.size(), 2u) << "one delivery per close";
        EXPECT_EQ(state.second[0], eventDeliveryScript(kCloseRequestedEvent, nullptr, {id}));
        EXPECT_TRUE(auxView->scripts.empty()) << "the other page does not listen";

        // Once the page stops listening, a close goes through.
        EXPECT_TRUE(listeners->remove("main", kCloseRequestedEvent, id));
        EXPECT_EQ(call(window_commands::kClose), okNull());
        EXPECT_TRUE(onLoop([this] { return mainNative->destroyed; }));
    });
}

TEST_F(WindowPluginTest, OnlyAListenerWhoseTargetTheClosingWindowReachesVetoes) {
    listeners->add("main", std::string(kCloseRequestedEvent), EventTarget{EventTarget::Kind::Window, "aux"});
    listeners->add("main", std::string(kCloseRequestedEvent), EventTarget{EventTarget::Kind::App, ""});
    listeners->add("main", "shell://resize", EventTarget{EventTarget::Kind::Any, ""});
    runLoop([&] {
        EXPECT_EQ(call(window_commands::kClose), okNull());
        EXPECT_TRUE(onLoop([this] { return mainNative->destroyed; }));
    });
    EXPECT_TRUE(mainView->scripts.empty());
}

TEST_F(WindowPluginTest, AfterDestructionOtherPagesListeningReceiveDestroyedAndTheGonePagesListenersAreDropped) {
    const auto auxId = listeners->add("aux", std::string(kDestroyedEvent), EventTarget{EventTarget::Kind::Any, ""});
    listeners->add("aux", std::string(kDestroyedEvent), EventTarget{EventTarget::Kind::Window, "aux"});
    listeners->add("main", std::string(kDestroyedEvent), EventTarget{EventTarget::Kind::Any, ""});
    runLoop([&] {
        EXPECT_EQ(call(window_commands::kClose), okNull());
        auto scripts = onLoop([this] { return auxView->scripts; });
        EXPECT_EQ(scripts, std::vector<std::string>{eventDeliveryScript(kDestroyedEvent, nullptr, {auxId})});
        for (const auto& delivery : listeners->deliveries(kDestroyedEvent, "main")) {
            EXPECT_NE(delivery.pageLabel, "main") << "the destroyed page's listeners are dropped";
        }
    });
    EXPECT_TRUE(mainView->scripts.empty()) << "the destroyed window's page is closed";
}

TEST(EventTarget, WhichTargetsAWindowsEventReaches) {
    using Kind = EventTarget::Kind;
    struct Case {
        EventTarget target;
        bool reaches;
    };
    const std::vector<Case> cases = {
        {{Kind::Any, ""}, true},           {{Kind::AnyLabel, "main"}, true},
        {{Kind::Window, "main"}, true},    {{Kind::Webview, "main"}, true},
        {{Kind::WebviewWindow, "main"}, true}, {{Kind::AnyLabel, "aux"}, false},
        {{Kind::Window, "aux"}, false},    {{Kind::App, ""}, false},
        {{Kind::Window, ""}, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.target.reachesFromWindow("main"), c.reaches)
            << static_cast<int>(c.target.kind) << " " << c.target.label;
    }
}

TEST(PageListenerRegistry, IdsAreUniqueAndRemovalNeedsTheRightPageEventAndId) {
    PageListenerRegistry registry;
    auto a = registry.add("main", "shell://close-requested", {});
    auto b = registry.add("main", "shell://close-requested", {});
    EXPECT_NE(a, 0u);
    EXPECT_NE(a, b);
    EXPECT_FALSE(registry.remove("aux", "shell://close-requested", a));
    EXPECT_FALSE(registry.remove("main", "shell://destroyed", a));
    EXPECT_TRUE(registry.remove("main", "shell://close-requested", a));
    EXPECT_FALSE(registry.remove("main", "shell://close-requested", a));
    auto deliveries = registry.deliveries("shell://close-requested", "main");
    ASSERT_EQ(deliveries.size(), 1u);
    EXPECT_EQ(deliveries[0].ids, std::vector<std::uint32_t>{b});
    registry.clearPage("main");
    EXPECT_FALSE(registry.listens("shell://close-requested", "main"));
}

}  // namespace
}  // namespace marlo::bridge

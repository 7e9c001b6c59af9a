// The window plug-in against the runtime's fake platform, with a real event
// loop on the test's main thread and the commands on other threads, as the
// dispatcher's workers run them: each command's effect and answer, the label
// rules, FIFO order, the loop's end; and the page-event forwarder's part in
// the close-requested flow, where a listening page may veto a close and then
// end the window by asking for the close itself.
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
#include "fake_page.h"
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
using testing::FakePage;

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
public:
    void SetUp() override {
        runtime::Builder builder;
        builder.onWindowCreated(pageEventForwarder(listeners));
        builder.onReady([this](runtime::Shell& running) -> Result<void> {
            auto mainWindow = running.addWindow("main", mainNative, mainView);
            if (!mainWindow) return std::unexpected(mainWindow.error());
            (*mainWindow)->listen([notices = mainCloseNotices](runtime::Window&, const runtime::WindowEvent& event) {
                if (auto* close = std::get_if<runtime::window_event::CloseRequested>(&event)) {
                    notices->push_back(close->vetoable);
                }
            });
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
        plugin = std::make_shared<WindowPlugin>(*shell, listeners);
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
    // window `caller` (its current document, or `page`). Returns what the
    // page sees.
    std::string call(std::string_view command, json body = json::object(), std::string caller = "main",
                     std::shared_ptr<FakePage> page = nullptr) {
        if (!page) page = caller == "main" ? mainPage : auxPage;
        auto box = std::make_shared<AnswerBox>();
        bool known = false;
        {
            Responder responder(box, "plugin:window|" + std::string(command));
            InvokeRequest request{std::move(body), {}, {}, caller, caller, nullptr, page};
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
    // The documents the two windows show.
    std::shared_ptr<FakePage> mainPage = std::make_shared<FakePage>("main");
    std::shared_ptr<FakePage> auxPage = std::make_shared<FakePage>("aux");
    // Every close-requested notice "main" raised: was it vetoable?
    std::shared_ptr<std::vector<bool>> mainCloseNotices = std::make_shared<std::vector<bool>>();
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
    EXPECT_TRUE(mainPage->scripts().empty());
    EXPECT_TRUE(auxPage->scripts().empty());
    EXPECT_TRUE(mainView->scripts.empty());
}

TEST_F(WindowPluginTest, AListeningPageIsHandedEveryCloseAndEndsTheWindowByAskingForTheClose) {
    const auto id = *listeners->add(mainPage, std::string(kCloseRequestedEvent),
                                    EventTarget{EventTarget::Kind::Window, "main"});
    runLoop([&] {
        // A close from the system (the window manager, Alt+F4) is handed to the page...
        onLoop([this] { mainNative->sink()->closeRequested(); });
        EXPECT_FALSE(onLoop([this] { return mainNative->destroyed; })) << "the page decides";
        EXPECT_EQ(mainPage->scripts(),
                  std::vector<std::string>{eventDeliveryScript(kCloseRequestedEvent, nullptr, {id})});
        // ...another page asking to close "main" is not the answer: it runs the flow again...
        EXPECT_EQ(call(window_commands::kClose, json{{"label", "main"}}, "aux"), okNull());
        EXPECT_FALSE(onLoop([this] { return mainNative->destroyed; }));
        EXPECT_EQ(mainPage->scripts().size(), 2u) << "one delivery per close";
        EXPECT_TRUE(auxPage->scripts().empty()) << "the other page does not listen";
        // ...and the listening page's own close is its answer: the window ends.
        EXPECT_EQ(call(window_commands::kClose), okNull());
        EXPECT_TRUE(onLoop([this] { return mainNative->destroyed; }));
    });
    EXPECT_EQ(mainPage->scripts().size(), 2u) << "the ending close is not handed to the page again";
    EXPECT_EQ(*mainCloseNotices, (std::vector<bool>{true, true, false}))
        << "native listeners (the placement) still hear the ending close";
}

TEST_F(WindowPluginTest, ThePagesOwnFirstCloseIsHandedToItAndItsSecondEndsTheWindow) {
    listeners->add(mainPage, std::string(kCloseRequestedEvent), EventTarget{});
    runLoop([&] {
        EXPECT_EQ(call(window_commands::kClose), okNull());
        EXPECT_FALSE(onLoop([this] { return mainNative->destroyed; }));
        EXPECT_EQ(mainPage->scripts().size(), 1u);
        EXPECT_EQ(call(window_commands::kClose), okNull());
        EXPECT_TRUE(onLoop([this] { return mainNative->destroyed; }));
    });
}

TEST_F(WindowPluginTest, OnceThePageStopsListeningASystemCloseGoesThrough) {
    const auto id = *listeners->add(mainPage, std::string(kCloseRequestedEvent), EventTarget{});
    runLoop([&] {
        onLoop([this] { mainNative->sink()->closeRequested(); });
        EXPECT_FALSE(onLoop([this] { return mainNative->destroyed; }));
        EXPECT_TRUE(listeners->remove(*mainPage, kCloseRequestedEvent, id));
        onLoop([this] { mainNative->sink()->closeRequested(); });
        EXPECT_TRUE(onLoop([this] { return mainNative->destroyed; }));
    });
    EXPECT_EQ(mainPage->scripts().size(), 1u);
}

// The document of "main" that listens for close-requested goes away (`leave`);
// the next document of the window then closes it: nothing vetoes, and the
// old document neither receives the event nor keeps its listener.
void expectAGoneDocumentNeitherReceivesNorVetoes(WindowPluginTest& t, const std::function<void()>& leave) {
    t.listeners->add(t.mainPage, std::string(kCloseRequestedEvent), EventTarget{});
    const auto oldPage = t.mainPage;
    leave();
    const auto next = std::make_shared<FakePage>("main");
    t.runLoop([&] {
        EXPECT_EQ(t.call(window_commands::kClose, json::object(), "main", next), okNull());
        EXPECT_TRUE(t.onLoop([&t] { return t.mainNative->destroyed; }));
    });
    EXPECT_TRUE(oldPage->scripts().empty());
    EXPECT_EQ(t.listeners->count(*oldPage), 0u);
}

TEST_F(WindowPluginTest, AReloadDropsTheListenersOfTheDocumentItLeft) {
    expectAGoneDocumentNeitherReceivesNorVetoes(*this, [this] { mainPage->leave(); });
}

TEST_F(WindowPluginTest, OnlyAListenerWhoseTargetTheClosingWindowReachesVetoes) {
    listeners->add(mainPage, std::string(kCloseRequestedEvent), EventTarget{EventTarget::Kind::Window, "aux"});
    listeners->add(mainPage, std::string(kCloseRequestedEvent), EventTarget{EventTarget::Kind::App, ""});
    listeners->add(mainPage, "shell://resize", EventTarget{EventTarget::Kind::Any, ""});
    runLoop([&] {
        EXPECT_EQ(call(window_commands::kClose), okNull());
        EXPECT_TRUE(onLoop([this] { return mainNative->destroyed; }));
    });
    EXPECT_TRUE(mainPage->scripts().empty());
}

TEST_F(WindowPluginTest, AfterDestructionOtherPagesListeningReceiveDestroyedAndTheGonePagesListenersAreDropped) {
    const auto auxId = *listeners->add(auxPage, std::string(kDestroyedEvent), EventTarget{EventTarget::Kind::Any, ""});
    listeners->add(auxPage, std::string(kDestroyedEvent), EventTarget{EventTarget::Kind::Window, "aux"});
    listeners->add(mainPage, std::string(kDestroyedEvent), EventTarget{EventTarget::Kind::Any, ""});
    runLoop([&] {
        EXPECT_EQ(call(window_commands::kClose), okNull());
        EXPECT_TRUE(onLoop([this] { return mainNative->destroyed; }));
        EXPECT_EQ(auxPage->scripts(), std::vector<std::string>{eventDeliveryScript(kDestroyedEvent, nullptr, {auxId})});
    });
    EXPECT_EQ(listeners->count(*mainPage), 0u) << "the destroyed window's page's listeners are dropped";
    EXPECT_TRUE(mainPage->scripts().empty());
}

TEST_F(WindowPluginTest, WindowNotificationsReachListeningPagesAsEvents) {
    const auto id = *listeners->add(mainPage, std::string(kResizedEvent), EventTarget{});
    listeners->add(auxPage, std::string(kResizedEvent), EventTarget{EventTarget::Kind::Window, "aux"});
    runLoop([&] {
        onLoop([this] { mainNative->sink()->notify(runtime::window_event::Resized{{900, 700}}); });
        EXPECT_EQ(mainPage->scripts(), std::vector<std::string>{eventDeliveryScript(
                                           kResizedEvent, json{{"width", 900}, {"height", 700}}, {id})});
        EXPECT_TRUE(auxPage->scripts().empty()) << "it listens to the other window only";
    });
}

}  // namespace
}  // namespace marlo::bridge

// The window-state commands, called directly as a worker of the bridge would
// (the permission table grants them to no page).
#include "services/window_state_plugin.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "bridge/responder.h"
#include "fake_platform.h"
#include "services/window_state_file.h"
#include "services/window_state_service.h"
#include "window_state_test_support.h"

namespace marlo::services {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;
using marlo::testing::FakeNativeWindow;
using marlo::testing::FakePlatform;
using fakes::kStateFile;
using fakes::MemoryStorage;

// Collects the answer to one command and lets the scenario's thread wait for it. The answer may be
// delivered on another thread, so the mutex guards it; the first one is kept and later ones are
// dropped.
class AnswerBox final : public bridge::AnswerSink {
public:
    void deliver(bridge::Answer answer) override {
        std::lock_guard lock(mutex_);
        if (!answer_) answer_ = std::move(answer);
        ready_.notify_all();
    }
    std::string wait() {
        std::unique_lock lock(mutex_);
        // The predicate also covers an answer that came before the wait began. After ten seconds
        // the wait ends, so a command without an answer fails its comparison instead of hanging
        // the test.
        ready_.wait_for(lock, 10s, [&] { return answer_.has_value(); });
        if (!answer_) return "no answer";
        const json* value = std::get_if<json>(&answer_->value);
        return std::string(answer_->ok ? "ok " : "error ") + (value ? value->dump() : "<bytes>");
    }

private:
    std::mutex mutex_;
    std::condition_variable ready_;
    std::optional<bridge::Answer> answer_;
};

std::string error(std::string_view text) { return "error " + json(std::string(text)).dump(); }

// The loop runs on this thread; the scenario on its own thread, as a worker.
class WindowStatePluginTest : public ::testing::Test {
protected:
    // The scenario gets a worker of its own because call() blocks its thread until the answer, and
    // the loop must stay free to produce it. The requestExit after the scenario lets the loop end.
    void run(std::function<void()> scenario) {
        runtime::Builder builder;
        builder.service(windowStateService(fakes::testSettings(storage)));
        std::thread worker;
        builder.onReady([&](runtime::Shell& running) -> Result<void> {
            auto added = running.addWindow("main", native, nullptr);
            if (!added) return std::unexpected(added.error());
            worker = std::thread([&, scenario] {
                scenario();
                running.requestExit(0);
            });
            return {};
        });
        auto platformOwned = std::make_unique<FakePlatform>();
        // Kept for the timeout check after the run, since build() takes the ownership.
        auto* platform = platformOwned.get();
        auto built = builder.build(std::move(platformOwned));
        ASSERT_TRUE(built) << built.error().message;
        shell = std::move(*built);
        plugin = std::make_shared<WindowStatePlugin>(*shell);
        auto code = shell->run();
        // Joined before the assertions: a failing ASSERT returns at once, and destroying a
        // joinable std::thread ends the process.
        if (worker.joinable()) worker.join();
        ASSERT_TRUE(code);
        ASSERT_FALSE(platform->timedOut()) << "a command hung";
    }

    // Sends one command and gives its answer as text. The inner scope ends the local responder
    // before the wait, so an answer still due can come only through what the command has kept. A
    // false from run() means that the command is unknown, and there is nothing to wait for.
    std::string call(std::string_view command, json body) {
        auto box = std::make_shared<AnswerBox>();
        {
            bridge::Responder responder(box, "plugin:window-state|" + std::string(command));
            bridge::InvokeRequest request{std::move(body), {}, {}, "main", "main", nullptr};
            if (!plugin->run(command, std::move(request), responder)) return "unknown command";
        }
        return box->wait();
    }

    std::shared_ptr<MemoryStorage> storage = std::make_shared<MemoryStorage>();
    std::shared_ptr<FakeNativeWindow> native = std::make_shared<FakeNativeWindow>();
    std::unique_ptr<runtime::Shell> shell;
    std::shared_ptr<WindowStatePlugin> plugin;
};

// The cases run in order on one shell. 64 is the lowest value above the six valid bits, and
// 4294967295 is refused although it contains them all.
TEST_F(WindowStatePluginTest, CommandsAnswerWithTheirResultsAndTexts) {
    struct Case {
        std::string command;
        json body;
        std::string answer;
    };
    const Case cases[] = {
        {"filename", json(nullptr), "ok \".window-state.json\""},
        {"save_window_state", {{"flags", 64u}}, error("Invalid state flags bits: 64")},
        {"save_window_state", {{"flags", 4294967295u}}, error("Invalid state flags bits: 4294967295")},
        {"restore_state", {{"label", "main"}, {"flags", 128u}}, error("Invalid state flags bits: 128")},
        {"restore_state", {{"label", "nope"}, {"flags", 63u}}, error("Couldn't find window with label: nope")},
        {"restore_state", {{"label", "main"}, {"flags", 2u}}, "ok null"},
        {"save_window_state", {{"flags", 63u}}, "ok null"},
        {"forget", json::object(), "unknown command"},
    };
    run([&] {
        for (const auto& c : cases) EXPECT_EQ(call(c.command, c.body), c.answer) << c.command << " " << c.body;
    });
}

TEST_F(WindowStatePluginTest, SaveWritesTheLiveWindowAndRestoreAppliesOnlyTheGivenParts) {
    storage->files[kStateFile] = writePlacementFile({{"main", {800, 600, 100, 50, 0, 0, false, true, false, false}}});
    std::string saveAnswer;
    std::string restoreAnswer;
    std::string savedFile;
    run([&] {
        runtime::ask(shell->gateway(), [&] {
            // Changed without a move event, so the save has to ask the window itself for 60,70.
            native->position = {60, 70};
            native->calls.clear();
        });
        saveAnswer = call("save_window_state", {{"flags", 2u}});  // the position only
        // Copied at once, because the final exit writes the file again.
        savedFile = storage->file();
        restoreAnswer = call("restore_state", {{"label", "main"}, {"flags", 1u | 8u}});  // size, shown
    });
    EXPECT_EQ(saveAnswer, "ok null");
    EXPECT_EQ(restoreAnswer, "ok null");
    EXPECT_EQ(readPlacementFile(savedFile),
              (PlacementMap{{"main", {800, 600, 60, 70, 0, 0, false, true, false, false}}}));
    const std::vector<std::string> restoreCalls{"setClientSize 800 600", "show", "isVisible", "setFocus"};
    // Looks for the four calls in one unbroken run, as the save and the exit add queries of their
    // own around them. A setPosition in between would break the match.
    auto it = std::search(native->calls.begin(), native->calls.end(), restoreCalls.begin(), restoreCalls.end());
    EXPECT_NE(it, native->calls.end()) << "the restore made only the size and show requests";
}

// The worker waits in call() while the settler sends settle() to the loop 200 ms later. If the
// restore held up the loop itself, that settle could not run and no answer would come.
TEST_F(WindowStatePluginTest, ARestoreWaitsForAnEarlierRestoreToSettleWithoutBlockingTheLoop) {
    native->deferSettling = true;  // the window-ready restore keeps the guard
    std::string answer;
    run([&] {
        std::thread settler([&] {
            std::this_thread::sleep_for(200ms);
            runtime::ask(shell->gateway(), [&] { native->settle(); });
        });
        answer = call("restore_state", {{"label", "main"}, {"flags", 63u}});
        settler.join();
        // Settles the restore that the command itself made, since the fake still defers settling.
        runtime::ask(shell->gateway(), [&] { native->settle(); });
    });
    EXPECT_EQ(answer, "ok null");
}

}  // namespace
}  // namespace marlo::services

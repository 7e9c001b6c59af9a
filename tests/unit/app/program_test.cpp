// The whole program logic on the fake platform: start-up, the configured
// window built through the window factory, the page bridge attached to its
// web view, a page call from the committed document answered in that
// document only, and the end of the run with the workers joined before the
// services see the final exit event.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <sstream>
#include <string>
#include <thread>

#include "app/bridge_setup.h"
#include "app/configured_windows.h"
#include "app/startup.h"
#include "config/bundle.h"
#include "fake_platform.h"

namespace marlo::app {
namespace {

using nlohmann::json;
using testing::FakePlatform;
using testing::FakeWebView;

constexpr const char* kStart = "https://www.talvorenix.com/?app=influencer";

struct InlineSystem final : runtime::SystemServices {
    void nameCurrentThread(const std::string&) override {}
    Result<void> fillRandom(std::span<std::uint8_t> out) override {
        for (auto& b : out) b = 7;
        return {};
    }
    std::expected<void, ThreadError> runOnThread(const std::string&, std::size_t, std::function<void()> body) override {
        std::thread(std::move(body)).join();
        return {};
    }
};

std::string record(const std::string& key, std::string_view cmd, std::uint32_t callback) {
    return json{{"cmd", cmd},
                {"callback", callback},
                {"error", callback + 1},
                {"payload", {{"label", "main"}}},
                {"__SHELL_INVOKE_KEY__", key},
                {"options", {{"customProtocolIpcBlocked", true}}}}
        .dump();
}

// Runs the program as main() wires it, with `page` playing the page once the
// window exists (on the loop thread); `page` returns true when it is done,
// and the window is closed then.
struct ProgramRun {
    InlineSystem system;
    std::ostringstream errors;
    FakePlatform* platform = nullptr;
    std::vector<std::string> journal;
    std::function<bool(runtime::Shell&, FakeWebView&)> page;

    int run() {
        StartupEnvironment env;
        env.system = &system;
        env.errors = &errors;
        env.buildBundle = [] { return config::buildBundle(); };
        env.makePlatform = [this] {
            auto made = std::make_unique<FakePlatform>();
            platform = made.get();
            return made;
        };
        env.windowStateService = [this] {
            runtime::Service service{"window-state", {}, {}, {}};
            service.runEvent = [this](runtime::Shell& shell, const runtime::RunEvent& event) {
                if (!std::holds_alternative<runtime::run_event::Exit>(event)) return;
                // No command can run any more: the workers are joined.
                const bool accepted = shell.workers().submit([] {});
                journal.push_back(accepted ? "exit: workers still running" : "exit: workers joined");
            };
            return service;
        };
        env.configureBuilder = [](runtime::Builder& builder) { PageBridge::install(builder); };
        env.createWindows = [this](runtime::Shell& shell, const config::Bundle& bundle) -> Result<void> {
            auto created = createConfiguredWindows(shell, bundle, &PageBridge::attachPage);
            if (!created) return created;
            poll(shell);
            return {};
        };
        return runStartup(env);
    }

    void poll(runtime::Shell& shell) {
        auto& view = *platform->factory.made.at(0).webView;
        if (page(shell, view)) {
            shell.window("main")->close();
            return;
        }
        shell.gateway().post([this, &shell] { poll(shell); });
    }
};

TEST(Program, BuildsTheWindowThroughTheFactoryAndAnswersACallInTheDocumentThatSentIt) {
    ProgramRun run;
    int step = 0;
    runtime::PageDocument first;
    run.page = [&](runtime::Shell& shell, FakeWebView& view) {
        if (step == 0) {
            // The window and its web view as the configuration describes them.
            EXPECT_EQ(run.platform->factory.made.size(), 1u);
            EXPECT_EQ(run.platform->factory.made[0].window.label, "main");
            EXPECT_EQ(view.navigatedTo, kStart);
            EXPECT_FALSE(view.options.startupScripts.empty());
            first = view.commit(kStart);
            EXPECT_TRUE(view.post(record(shell.bridgeKey(), "plugin:window|is_maximized", 10)));
            step = 1;
        } else if (step == 1 && !view.scripts.empty()) {
            EXPECT_EQ(view.scriptDocuments, std::vector<std::uint64_t>{first.id});
            EXPECT_NE(view.scripts[0].find("10"), std::string::npos) << view.scripts[0];
            // A call whose answer comes after the page has moved on.
            EXPECT_TRUE(view.post(record(shell.bridgeKey(), "plugin:window|minimize", 20)));
            view.commit("https://www.talvorenix.com/next");
            step = 2;
        } else if (step == 2 && run.platform->factory.made[0].native->calls.size() > 0) {
            const auto& calls = run.platform->factory.made[0].native->calls;
            if (std::find(calls.begin(), calls.end(), "minimize") == calls.end()) return false;
            step = 3;
            // The next document calls too; its answer comes after the
            // first document's late one was given.
            EXPECT_TRUE(view.post(record(shell.bridgeKey(), "plugin:window|is_maximized", 30)));
        } else if (step == 3 && view.scripts.size() >= 2) {
            // The answer for the first document never ran in the next one.
            EXPECT_EQ(view.scripts.size(), 2u);
            EXPECT_EQ(view.scriptDocuments, (std::vector<std::uint64_t>{first.id, first.id + 1}));
            EXPECT_NE(view.scripts[1].find("30"), std::string::npos) << view.scripts[1];
            step = 4;
            return true;
        }
        return false;
    };
    EXPECT_EQ(run.run(), 0) << run.errors.str();
    EXPECT_EQ(step, 4);
    EXPECT_EQ(run.journal, std::vector<std::string>{"exit: workers joined"});
}

TEST(Program, AFactoryThatCannotBuildTheWindowEndsStartUpWith101) {
    ProgramRun run;
    run.page = [](runtime::Shell&, FakeWebView&) { return true; };
    StartupEnvironment env;
    InlineSystem system;
    std::ostringstream errors;
    env.system = &system;
    env.errors = &errors;
    env.buildBundle = [] { return config::buildBundle(); };
    env.makePlatform = [] {
        auto made = std::make_unique<FakePlatform>();
        made->factory.createError = Error{"no web engine"};
        return made;
    };
    env.configureBuilder = [](runtime::Builder& builder) { PageBridge::install(builder); };
    env.createWindows = [](runtime::Shell& shell, const config::Bundle& bundle) {
        return createConfiguredWindows(shell, bundle, &PageBridge::attachPage);
    };
    EXPECT_EQ(runStartup(env), 101);
    EXPECT_NE(errors.str().find("no web engine"), std::string::npos) << errors.str();
}

}  // namespace
}  // namespace marlo::app

// The start-up sequence against fakes: the order of its steps, the exit
// codes and the fatal messages, and the hand-over callback.
#include "app/startup.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "bridge/bridge_key.h"
#include "fake_platform.h"

namespace marlo::app {
namespace {

using testing::FakeNativeWindow;
using testing::FakePlatform;

// Stands in for the system services. The calls write to the journal before any preset error is
// returned, so a test sees a step that was tried and failed as well as one that worked. With no
// error set, the calls succeed.
struct FakeSystem final : runtime::SystemServices {
    // Borrowed, not owned. It has to be set before the first call, because the methods dereference
    // it unchecked; the StartupRun constructor does this.
    std::vector<std::string>* journal = nullptr;
    std::optional<Error> randomError;
    // The stage decides whether the body still runs. With Create the call returns before a thread
    // exists; with another stage the body runs to its end and the error is returned after the
    // join.
    std::optional<ThreadError> threadError;
    std::vector<std::string> threadNames;

    void nameCurrentThread(const std::string& name) override { journal->push_back("name thread " + name); }
    Result<void> fillRandom(std::span<std::uint8_t> out) override {
        journal->push_back("random " + std::to_string(out.size()));
        if (randomError) return std::unexpected(*randomError);
        // A fixed pattern instead of random bytes, so that a test can work out the expected key.
        // For 16 bytes it runs 0, 17, 34 up to 15 * 17 = 255, which just fits a byte.
        for (std::size_t i = 0; i < out.size(); ++i) out[i] = static_cast<std::uint8_t>(i * 17);
        return {};
    }
    // Runs the body on a real second thread but returns only when it has finished, so to the
    // caller the call is synchronous.
    std::expected<void, ThreadError> runOnThread(const std::string& name, std::size_t stackBytes,
                                                 std::function<void()> body) override {
        journal->push_back("thread " + name + " " + std::to_string(stackBytes));
        if (threadError && threadError->stage == ThreadError::Stage::Create) return std::unexpected(*threadError);
        // Capturing by reference holds only because the join below comes before the return. An
        // exception that left this lambda would end the whole test process through std::terminate.
        std::thread worker([&] {
            // No lock is needed for the journal: the calling thread does nothing but wait in join
            // while the worker writes.
            journal->push_back("on another thread");
            body();
        });
        worker.join();
        // Reached with an error only for a stage other than Create, after the body has already had
        // its effects.
        if (threadError) return std::unexpected(*threadError);
        return {};
    }
};

// Every step of a run goes into one journal, in order.
struct StartupRun {
    std::vector<std::string> journal;
    FakeSystem system;
    std::ostringstream errors;
    std::string keySeen;
    // Both journaling services write this, so after a run it holds what the last set-up saw.
    bool bundleSeenInSetup = false;
    // Its callbacks capture the address of this StartupRun, so a run must be used where it was
    // built; a copy would still write into the first object's journal.
    StartupEnvironment env;

    // Builds a service whose three hooks only leave entries. The hooks hold their own copy of the
    // name, because they are called long after this function has returned.
    runtime::Service journaling(std::string name) {
        runtime::Service s;
        s.name = name;
        s.setup = [this, name](runtime::Shell& shell) -> Result<void> {
            journal.push_back("setup " + name);
            bundleSeenInSetup = shell.state().tryGet<const config::Bundle>() != nullptr;
            return {};
        };
        s.windowReady = [this, name](runtime::Shell&, const std::shared_ptr<runtime::Window>& w) {
            journal.push_back("window-ready " + name + " " + w->label());
        };
        s.runEvent = [this, name](runtime::Shell&, const runtime::RunEvent& e) {
            // Other run events are passed over, which keeps them out of the journal that the first
            // test compares entry by entry.
            if (std::holds_alternative<runtime::run_event::Exit>(e)) journal.push_back("exit event " + name);
        };
        return s;
    }

    // Sets up an environment in which the start-up succeeds. A test then replaces single callbacks
    // before it calls runStartup; a replaced callback no longer writes its default journal entry.
    StartupRun() {
        system.journal = &journal;
        env.system = &system;
        env.errors = &errors;
        env.identifyApplication = [this](std::string_view identifier) {
            journal.push_back("identify " + std::string(identifier));
        };
        env.showFatalError = [this](std::string_view line) { journal.push_back("show " + std::string(line)); };
        env.buildBundle = [this] {
            journal.push_back("build bundle");
            // The configuration itself is not faked here, so the identifier in the expected
            // journal comes from config::buildBundle.
            return config::buildBundle();
        };
        env.makePlatform = [this] {
            journal.push_back("make platform");
            return std::make_unique<FakePlatform>();
        };
        env.singleInstanceService = [this] { return journaling("single-instance"); };
        env.windowStateService = [this] { return journaling("window-state"); };
        // Takes the place of the real window creation: it notes the identifier and the shell's
        // bridge key, adds one window and closes it before returning.
        env.createWindows = [this](runtime::Shell& shell, const config::Bundle& bundle) -> Result<void> {
            journal.push_back("create windows for " + bundle.configuration().identifier);
            keySeen = shell.bridgeKey();
            auto window = shell.addWindow("main", std::make_shared<FakeNativeWindow>(), nullptr);
            if (!window) return std::unexpected(window.error());
            (*window)->close();  // the user closes it at once
            return {};
        };
    }

    // Compares whole entries. An entry with a variable tail, such as "create windows for ...", is
    // not found by its beginning; the tests search for those with starts_with.
    bool saw(const std::string& entry) const {
        return std::find(journal.begin(), journal.end(), entry) != journal.end();
    }
};

TEST(Startup, RunsItsStepsInOrderAndEndsWithTheLoopsExitCode) {
    StartupRun run;
    EXPECT_EQ(runStartup(run.env), 0);
    EXPECT_EQ(run.errors.str(), "");
    // The entire journal is compared, so an added, missing or swapped step fails the test. The
    // stack size 8388608 is 8 * 1024 * 1024, the 8MiB named in the thread error message below.
    EXPECT_EQ(run.journal, (std::vector<std::string>{
                               "name thread main",
                               "identify com.talvorenix.influencer.desktop",
                               "random 16",
                               "thread configuration 8388608",
                               "on another thread",
                               "build bundle",
                               "make platform",
                               "setup single-instance",
                               "setup window-state",
                               "create windows for com.talvorenix.influencer.desktop",
                               "window-ready single-instance main",
                               "window-ready window-state main",
                               "exit event single-instance",
                               "exit event window-state",
                           }));
    EXPECT_TRUE(run.bundleSeenInSetup) << "the configuration is in the registry before the set-up actions";
    std::array<std::uint8_t, 16> bytes{};
    // Repeats the pattern of FakeSystem::fillRandom; the two must change together.
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 17);
    EXPECT_EQ(run.keySeen, bridge::makeBridgeKey(bytes));
    // Z85 turns four bytes into five characters, so 16 bytes give 16 / 4 * 5 = 20.
    EXPECT_EQ(run.keySeen.size(), 20u);
}

TEST(Startup, RegistersNamedPlaceholdersInTheFixedOrderWhenNoServiceIsGiven) {
    EXPECT_EQ(namedService(kSingleInstanceService).name, "single-instance");
    EXPECT_EQ(namedService(kWindowStateService).name, "window-state");
    StartupRun run;
    // Assigning nullptr empties the std::function. Calling an empty one throws
    // std::bad_function_call, so the start-up has to test for it first. The placeholders leave no
    // journal entries, which is why only the exit code and the error text are checked.
    run.env.singleInstanceService = nullptr;
    run.env.windowStateService = nullptr;
    EXPECT_EQ(runStartup(run.env), 0);
    EXPECT_EQ(run.errors.str(), "");
}

TEST(Startup, FatalFailuresWriteOneLineAndEndWith101) {
    using Stage = runtime::SystemServices::ThreadError::Stage;
    struct Case {
        const char* name;
        std::function<void(StartupRun&)> breakIt;
        // Includes the final newline, which the loop below cuts off to get the line passed to
        // showFatalError.
        std::string message;
        bool configurationRan;  // the configuration thread ran the bundle's build
        // Judged by the "setup window-state" entry. It is therefore false when that service is
        // replaced by a failing one, even though the set-up phase was reached.
        bool shellBuilt;
    };
    // The rows follow the order of the steps. A failure of the random source or of thread creation
    // comes before the build; a failed wait comes after it, so the build has run although the
    // start-up fails.
    const Case cases[] = {
        {"random source fails", [](StartupRun& r) { r.system.randomError = Error{"Function not implemented"}; },
         "unable to read the system's random source for the bridge key: Function not implemented\n", false, false},
        {"configuration thread cannot be created",
         [](StartupRun& r) { r.system.threadError = runtime::SystemServices::ThreadError{Stage::Create, "Resource temporarily unavailable"}; },
         "unable to create thread with 8MiB stack: Resource temporarily unavailable\n", false, false},
        {"waiting for the configuration thread fails",
         [](StartupRun& r) { r.system.threadError = runtime::SystemServices::ThreadError{Stage::Join, "Invalid argument"}; },
         "unable to wait for the configuration thread: Invalid argument\n", true, false},
        {"the configuration fails",
         [](StartupRun& r) {
             // Capturing r by reference is sound because the loop applies breakIt to the same run
             // that it then starts.
             r.env.buildBundle = [&r]() -> Result<config::Bundle> {
                 // Written by hand because this callback replaces the default one, and
                 // configurationRan is checked through this entry.
                 r.journal.push_back("build bundle");
                 return fail("bad product host");
             };
         },
         "the generated application context failed during creation: bad product host\n", true, false},
        {"the configuration throws",
         [](StartupRun& r) {
             r.env.buildBundle = [&r]() -> Result<config::Bundle> {
                 r.journal.push_back("build bundle");
                 // Thrown on the configuration thread, so it must be caught there and carried back
                 // as an error; otherwise std::terminate would end the test program.
                 throw std::runtime_error("out of memory");
             };
         },
         "the generated application context failed during creation: out of memory\n", true, false},
        {"the platform cannot start",
         [](StartupRun& r) {
             r.env.makePlatform = [] {
                 auto p = std::make_unique<FakePlatform>();
                 // Fails before any service is set up, unlike the display error in the next case,
                 // which appears after the set-ups have run.
                 p->initializeError = Error{"cannot open the display"};
                 return p;
             };
         },
         "Kabuk calisma zamani baslatilamadi: cannot open the display\n", true, false},
        {"the display cannot be opened",
         [](StartupRun& r) {
             r.env.makePlatform = [] {
                 auto p = std::make_unique<FakePlatform>();
                 p->openDisplayError = Error{"cannot open the display \":7\""};
                 return p;
             };
         },
         "Kabuk calisma zamani baslatilamadi: cannot open the display \":7\"\n", true, true},
        {"a service's set-up fails",
         [](StartupRun& r) {
             r.env.windowStateService = [] {
                 // The line break in the error must come out as a space, "broken state", so that
                 // the fatal message stays on one line. The last two braces leave the window and
                 // event hooks empty.
                 return runtime::Service{"window-state",
                                         [](runtime::Shell&) -> Result<void> { return fail("broken\nstate"); }, {}, {}};
             };
         },
         "Kabuk calisma zamani baslatilamadi: set-up of service \"window-state\" failed: broken state\n", true, false},
        {"creating the window fails",
         [](StartupRun& r) {
             // This failure carries the prefix "Failed to setup app", while the platform, display
             // and service failures share another one.
             r.env.createWindows = [](runtime::Shell&, const config::Bundle&) -> Result<void> {
                 return fail("cannot create the folder /x: Not a directory");
             };
         },
         "Failed to setup app: cannot create the folder /x: Not a directory\n", true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StartupRun run;
        // Has to come before runStartup, which reads the environment and the preset errors.
        c.breakIt(run);
        EXPECT_EQ(runStartup(run.env), 101);
        EXPECT_EQ(run.errors.str(), c.message);
        // The same line, once, where the system shows it.
        const std::string shown = "show " + c.message.substr(0, c.message.size() - 1);
        // This count and the next belong together: the first proves that the expected line was
        // shown once, the second that no other line was shown.
        EXPECT_EQ(std::count(run.journal.begin(), run.journal.end(), shown), 1);
        EXPECT_EQ(std::count_if(run.journal.begin(), run.journal.end(),
                                [](const std::string& e) { return e.starts_with("show "); }),
                  1);
        EXPECT_EQ(run.saw("build bundle"), c.configurationRan);
        EXPECT_EQ(run.saw("setup window-state"), c.shellBuilt);
        EXPECT_FALSE(run.saw("window-ready window-state main")) << "no window after a fatal failure";
        EXPECT_FALSE(run.saw("exit event window-state")) << "no exit event after a fatal failure";
    }
}

TEST(Startup, AFailingConfigurationCreatesNoShellAndNoWindow) {
    StartupRun run;
    run.env.buildBundle = []() -> Result<config::Bundle> { return fail("bad"); };
    EXPECT_EQ(runStartup(run.env), 101);
    // The default makePlatform is still in place and would have left this entry, so its absence
    // shows that the configuration's result is checked before a platform is made.
    EXPECT_FALSE(run.saw("make platform"));
    EXPECT_FALSE(run.saw("setup single-instance"));
    EXPECT_TRUE(std::none_of(run.journal.begin(), run.journal.end(),
                             [](const std::string& e) { return e.starts_with("create windows"); }));
}

// The process end is requested inside the first service's set-up, which itself returns success.
// The run must stop between the two set-ups, so no window is made and the window-state service
// gets no exit event.
TEST(Startup, ASecondInstanceThatHandsOverEndsWith0BeforeTheWindowStateService) {
    StartupRun run;
    run.env.singleInstanceService = [&run] {
        return runtime::Service{"single-instance",
                                [&run](runtime::Shell& shell) -> Result<void> {
                                    run.journal.push_back("hand over");
                                    shell.endProcess(0);
                                    return {};
                                },
                                {}, {}};
    };
    EXPECT_EQ(runStartup(run.env), 0);
    EXPECT_EQ(run.errors.str(), "");
    EXPECT_TRUE(run.saw("hand over"));
    EXPECT_FALSE(run.saw("setup window-state"));
    EXPECT_TRUE(std::none_of(run.journal.begin(), run.journal.end(),
                             [](const std::string& e) { return e.starts_with("create windows"); }));
    EXPECT_FALSE(run.saw("exit event window-state"));
}

// Restoring depends only on the minimised state and focusing only on visibility, which gives four
// combinations. The full call list is compared, so the order counts too.
TEST(HandOver, RestoresAMinimisedMainWindowAndFocusesItWhenShown) {
    struct Case {
        bool minimized;
        bool visible;
        std::vector<std::string> calls;
    };
    const Case cases[] = {
        {true, true, {"unminimize", "isVisible", "setFocus"}},
        {false, true, {"isVisible", "setFocus"}},
        {false, false, {"isVisible"}},  // a hidden window stays hidden and unfocused
        {true, false, {"unminimize", "isVisible"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.minimized) + std::to_string(c.visible));
        auto built = runtime::Builder().build(std::make_unique<FakePlatform>());
        ASSERT_TRUE(built);
        auto native = std::make_shared<FakeNativeWindow>();
        native->visible = c.visible;
        auto window = (*built)->addWindow("main", native, nullptr);
        ASSERT_TRUE(window);
        // The minimised state reaches the shell as a notification through the window's sink. The
        // expected calls contain no query for it, whereas visibility is asked for with isVisible.
        native->sink()->stateChanged({.minimized = c.minimized});
        bringMainWindowForward(**built);
        EXPECT_EQ(native->calls, c.calls);
    }
}

TEST(HandOver, DoesNothingWithoutAMainWindow) {
    auto built = runtime::Builder().build(std::make_unique<FakePlatform>());
    ASSERT_TRUE(built);
    auto other = std::make_shared<FakeNativeWindow>();
    ASSERT_TRUE((*built)->addWindow("other", other, nullptr));
    bringMainWindowForward(**built);
    // Not even isVisible may be called: the window is chosen by its label, with no fallback to
    // another one.
    EXPECT_TRUE(other->calls.empty());
}

}  // namespace
}  // namespace marlo::app

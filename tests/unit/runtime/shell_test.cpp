// The shell: services in order, the build's first error, ending during
// set-up, the ready step, the close-requested flow with and without a veto,
// the exit request and the final exit event.
#include "runtime/shell.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "fake_platform.h"
#include "runtime/messages.h"

namespace marlo::runtime {
namespace {

using testing::FakeNativeWindow;
using testing::FakePlatform;
using testing::FakeWebView;

// Runs a real Shell over the fake platform and checks, mostly through a journal of short strings,
// who hears what and in which order. A test fills a Builder, and the Harness adds a ready step
// that creates the window "main" and then calls the test's onLoopReady. Inside run() that callback
// closes windows, requests exits or posts follow-up tasks, and the test compares the journal and
// exit code afterwards. Events become journal text through describe(). The callbacks capture test
// locals by reference, so those locals must outlive the run.
std::string describe(const RunEvent& event) {
    struct Visitor {
        std::string operator()(const run_event::Ready&) const { return "ready"; }
        std::string operator()(const run_event::ExitRequested& e) const {
            // The code is empty when the closing of the last window asked for the exit, which
            // reads as "none".
            return "exit-requested " + (e.code ? std::to_string(*e.code) : std::string("none"));
        }
        std::string operator()(const run_event::Exit& e) const { return "exit " + std::to_string(e.code); }
        std::string operator()(const run_event::WindowNotice& n) const {
            return n.label + ":" + std::visit(
                [](const auto& w) -> std::string {
                    using T = std::decay_t<decltype(w)>;
                    // Only the kinds these tests look for get a name. The final else covers the
                    // rest, so a new window event still compiles here and reads as "other".
                    if constexpr (std::is_same_v<T, window_event::CloseRequested>) return "close-requested";
                    else if constexpr (std::is_same_v<T, window_event::Destroyed>) return "destroyed";
                    else if constexpr (std::is_same_v<T, window_event::Moved>) return "moved";
                    else if constexpr (std::is_same_v<T, window_event::Resized>) return "resized";
                    else return "other";
                }, n.event);
        }
    };
    return std::visit(Visitor{}, event);
}

// A shell over the fake platform with one window "main" created when ready,
// and a journal of everything the services and listeners saw.
struct Harness {
    std::vector<std::string> journal;
    // Borrowed: the shell's build takes ownership, so this is null before build() and may be used
    // only while the shell lives.
    FakePlatform* platform = nullptr;
    // Shared with the shell, so a test can still inspect the fakes after their window has been
    // destroyed.
    std::shared_ptr<FakeNativeWindow> native = std::make_shared<FakeNativeWindow>();
    std::shared_ptr<FakeWebView> webView = std::make_shared<FakeWebView>();
    std::function<void(Shell&, Window&)> onLoopReady;  // what the test does once the window exists
    bool vetoClose = false;
    // Counted per service, so two journaling services and one Exit event give 2.
    int exitEvents = 0;
    // True when a post made during the Exit event was refused, which shows that the queue was
    // closed before the services heard of the exit.
    bool loopEndedAtExit = false;
    bool journalDisplay = false;  // "display opened" goes into the journal too

    // The actions capture this, so the Harness must stay in place and outlive the shell; the tests
    // declare it before the shell for that reason.
    Service journalingService(const std::string& name) {
        Service s;
        s.name = name;
        s.setup = [this, name](Shell&) -> Result<void> {
            journal.push_back(name + " setup");
            return {};
        };
        s.windowReady = [this, name](Shell&, const std::shared_ptr<Window>& w) {
            journal.push_back(name + " window-ready " + w->label());
        };
        s.runEvent = [this, name](Shell& shell, const RunEvent& e) {
            journal.push_back(name + " " + describe(e));
            if (std::holds_alternative<run_event::Exit>(e)) {
                ++exitEvents;
                // After the loop has stopped nothing can be queued any more.
                loopEndedAtExit = !shell.gateway().post([] {});
            }
        };
        return s;
    }

    Result<std::unique_ptr<Shell>> build(Builder& builder) {
        auto fake = std::make_unique<FakePlatform>();
        // Taken before the move at the end, which leaves fake empty.
        platform = fake.get();
        if (journalDisplay) fake->onOpenDisplay = [this] { journal.push_back("display opened"); };
        // This step runs inside run(), not inside build(), so no window exists yet when build()
        // returns.
        builder.onReady([this](Shell& shell) -> Result<void> {
            auto window = shell.addWindow("main", native, webView);
            if (!window) return std::unexpected(window.error());
            (*window)->listen([this](Window& w, const WindowEvent& e) {
                if (auto* close = std::get_if<window_event::CloseRequested>(&e)) {
                    journal.push_back("listener " + w.label() + " close-requested");
                    // A veto does not cut the flow short: services and the application's handler
                    // still hear this close request, and only the destruction is skipped.
                    if (vetoClose) close->veto.veto();
                }
                if (std::holds_alternative<window_event::Destroyed>(e)) journal.push_back("listener destroyed");
            });
            // Still inside the ready step, before the services hear "ready". A close() made here
            // is queued and takes effect only after that event.
            if (onLoopReady) onLoopReady(shell, **window);
            return {};
        });
        return builder.build(std::move(fake));
    }
};

TEST(ShellBuild, RunsSetupActionsInRegistrationOrder) {
    Harness h;
    Builder builder;
    builder.service(h.journalingService("single-instance"));
    // All three actions are empty, and the shell has to pass over them instead of calling them.
    builder.service(Service{"no-actions", {}, {}, {}});
    builder.service(h.journalingService("window-state"));
    // Must be set before build(), which reads it once while preparing the fake platform.
    h.journalDisplay = true;
    auto shell = h.build(builder);
    ASSERT_TRUE(shell) << shell.error().message;
    // The display opens only after every set-up action has run, so a service can still end the
    // process before anything is shown.
    EXPECT_EQ(h.journal, (std::vector<std::string>{"single-instance setup", "window-state setup", "display opened"}));
    EXPECT_TRUE(h.platform->initialized());
    EXPECT_FALSE(h.platform->ran());
}

TEST(ShellBuild, StopsAtTheFirstSetupErrorAndNamesTheService) {
    Harness h;
    Builder builder;
    builder.service(h.journalingService("first"));
    builder.service(Service{"broken", [](Shell&) -> Result<void> { return fail("disk on fire"); }, {}, {}});
    builder.service(h.journalingService("never"));
    auto shell = h.build(builder);
    ASSERT_FALSE(shell);
    // The shell puts the service's name in front of the action's own message, so the caller learns
    // which service failed.
    EXPECT_EQ(shell.error().message, "set-up of service \"broken\" failed: disk on fire");
    // The service before the broken one has run, the one after it is not reached.
    EXPECT_EQ(h.journal, std::vector<std::string>{"first setup"});
}

TEST(ShellBuild, PlatformInitialisationErrorFailsTheBuildBeforeAnySetup) {
    Harness h;
    Builder builder;
    builder.service(h.journalingService("first"));
    auto fake = std::make_unique<FakePlatform>();
    // The error has to be on the fake before it is handed over, so this test builds without the
    // Harness.
    fake->initializeError = Error{"cannot open display"};
    auto shell = builder.build(std::move(fake));
    ASSERT_FALSE(shell);
    EXPECT_EQ(shell.error().message, "cannot open display");
    EXPECT_TRUE(h.journal.empty());
}

TEST(ShellBuild, StateSeededOnTheBuilderIsThereForSetupActions) {
    struct Bundle {
        std::string identifier;
    };
    Builder builder;
    builder.state().manage(Bundle{"com.example"});
    std::string seen;
    builder.service(Service{"reader",
                            [&](Shell& shell) -> Result<void> {
                                // State is found by its type alone, so the local Bundle type
                                // serves as the key on both sides.
                                auto bundle = shell.state().tryGet<Bundle>();
                                if (!bundle) return fail("no bundle");
                                seen = bundle->identifier;
                                return {};
                            },
                            {}, {}});
    auto shell = builder.build(std::make_unique<FakePlatform>());
    ASSERT_TRUE(shell);
    EXPECT_EQ(seen, "com.example");
}

TEST(ShellBuild, ASetupActionThatEndsTheProcessStopsTheBuildAndTheRunNeverStarts) {
    Harness h;
    Builder builder;
    builder.service(Service{"single-instance",
                            [&](Shell& shell) -> Result<void> {
                                h.journal.push_back("handed over");
                                // The action still returns success: ending the process is not an
                                // error. The build stops all the same, before "window-state" is
                                // set up and before the display opens.
                                shell.endProcess(0);
                                return {};
                            },
                            {},
                            [&](Shell&, const RunEvent& e) { h.journal.push_back("guard " + describe(e)); }});
    builder.service(h.journalingService("window-state"));
    h.journalDisplay = true;
    auto shell = h.build(builder);
    // The build yields a shell even so; its run() then returns the code given to endProcess()
    // without starting the platform's loop.
    ASSERT_TRUE(shell);
    auto code = (*shell)->run();
    ASSERT_TRUE(code);
    EXPECT_EQ(*code, 0);
    EXPECT_FALSE(h.platform->ran());
    EXPECT_EQ(h.journal, std::vector<std::string>{"handed over"});  // no display, no window, no exit event
    EXPECT_TRUE((*shell)->windows().empty());
}

TEST(ShellRun, ClosingTheLastWindowEndsTheLoopWithZeroAndDeliversExitOnceToEveryService) {
    Harness h;
    // One close() sets off the whole chain: close-requested, and without a veto destroyed; then,
    // as no window is left, exit-requested, and without a veto exit.
    h.onLoopReady = [](Shell&, Window& w) { EXPECT_TRUE(w.close()); };
    Builder builder;
    builder.service(h.journalingService("single-instance"));
    builder.service(h.journalingService("window-state"));
    std::vector<std::string> appEvents;
    builder.onRunEvent([&](Shell&, const RunEvent& e) { appEvents.push_back(describe(e)); });
    auto shell = h.build(builder);
    ASSERT_TRUE(shell);
    auto code = (*shell)->run();
    ASSERT_TRUE(code) << code.error().message;
    EXPECT_EQ(*code, 0);
    // The fake gives up after its run limit, so this shows that the shell itself stopped the loop.
    EXPECT_FALSE(h.platform->timedOut());

    EXPECT_EQ(h.journal, (std::vector<std::string>{
                             "single-instance setup",
                             "window-state setup",
                             "single-instance window-ready main",
                             "window-state window-ready main",
                             "single-instance ready",
                             "window-state ready",
                             "listener main close-requested",
                             "single-instance main:close-requested",
                             "window-state main:close-requested",
                             "listener destroyed",
                             "single-instance main:destroyed",
                             "window-state main:destroyed",
                             "single-instance exit-requested none",
                             "window-state exit-requested none",
                             "single-instance exit 0",
                             "window-state exit 0",
                         }));
    // The application's handler sees each event after the services.
    EXPECT_EQ(appEvents, (std::vector<std::string>{"ready", "main:close-requested", "main:destroyed",
                                                   "exit-requested none", "exit 0"}));
    // One Exit event for each of the two services.
    EXPECT_EQ(h.exitEvents, 2);
    EXPECT_TRUE(h.loopEndedAtExit);
    EXPECT_TRUE(h.native->destroyed);
    EXPECT_TRUE(h.webView->closed);
    // The sink is detached on destruction, so the native window keeps no pointer to a window that
    // is gone.
    EXPECT_EQ(h.native->sink(), nullptr);
    EXPECT_EQ((*shell)->window("main"), nullptr);
    EXPECT_FALSE((*shell)->gateway().post([] {}));
}

TEST(ShellRun, AVetoedCloseKeepsTheWindowAndTheLoop) {
    Harness h;
    h.vetoClose = true;
    std::shared_ptr<Window> kept;
    h.onLoopReady = [&](Shell& shell, Window& w) {
        // Keeps the Window object alive past its removal from the shell, so isDestroyed() can be
        // asked after the run.
        kept = shell.window("main");
        // Only queues the close flow. The task posted next stands behind it in the queue and
        // therefore sees the outcome of the veto.
        w.close();
        // Runs after the vetoed flow: the window is still there; now let it go.
        shell.gateway().post([&h, &shell] {
            h.journal.push_back(shell.window("main") ? "still open" : "gone");
            // Cleared before the second close(), which would otherwise be vetoed as well and leave
            // the loop without an end.
            h.vetoClose = false;
            shell.window("main")->close();
        });
    };
    Builder builder;
    builder.service(h.journalingService("svc"));
    auto shell = h.build(builder);
    ASSERT_TRUE(shell);
    auto code = (*shell)->run();
    ASSERT_TRUE(code);
    EXPECT_EQ(*code, 0);
    EXPECT_EQ(h.journal, (std::vector<std::string>{
                             "svc setup", "svc window-ready main", "svc ready",
                             "listener main close-requested", "svc main:close-requested",
                             "still open",
                             "listener main close-requested", "svc main:close-requested",
                             "listener destroyed", "svc main:destroyed",
                             "svc exit-requested none", "svc exit 0"}));
    // The shell has let go of the window by now; the held pointer still answers, and reports it as
    // destroyed.
    EXPECT_TRUE(kept->isDestroyed());
}

TEST(ShellRun, ARunEventHandlerCanVetoTheClose) {
    Harness h;
    int closes = 0;
    h.onLoopReady = [&](Shell& shell, Window& w) {
        w.close();
        shell.gateway().post([&] {
            EXPECT_NE(shell.window("main"), nullptr);
            // With the close vetoed, nothing else would end the loop. The exit request does so
            // while the window is still open, and its 7 becomes the result of run().
            shell.requestExit(7);
        });
    };
    Builder builder;
    builder.onRunEvent([&](Shell&, const RunEvent& e) {
        if (auto* n = std::get_if<run_event::WindowNotice>(&e)) {
            if (auto* c = std::get_if<window_event::CloseRequested>(&n->event)) {
                ++closes;
                // The veto comes from the application's handler, which hears the request last, so
                // the shell may decide only after that handler has returned.
                c->veto.veto();
            }
        }
    });
    auto shell = h.build(builder);
    ASSERT_TRUE(shell);
    auto code = (*shell)->run();
    ASSERT_TRUE(code);
    EXPECT_EQ(*code, 7);
    // Ending the loop by requestExit() does not ask the remaining window to close, so the count
    // stays at the one explicit close().
    EXPECT_EQ(closes, 1);
    EXPECT_FALSE(h.native->destroyed) << "vetoed: the window lived until the shell ended";
}

TEST(ShellRun, CloseIsQueuedEvenOnTheLoopThread) {
    Harness h;
    h.onLoopReady = [&](Shell& shell, Window& w) {
        w.close();
        // Unlike dispatch(), close() does not run at once on the loop thread, so the window cannot
        // vanish beneath the callback that is using it.
        EXPECT_FALSE(w.isDestroyed());
        EXPECT_NE(shell.window("main"), nullptr);
        h.journal.push_back("after close()");
    };
    Builder builder;
    auto shell = h.build(builder);
    ASSERT_TRUE(shell);
    ASSERT_TRUE((*shell)->run());
    // Guards the two index reads below, which would be out of range if the flow had not run.
    ASSERT_GE(h.journal.size(), 2u);
    EXPECT_EQ(h.journal[0], "after close()");
    EXPECT_EQ(h.journal[1], "listener main close-requested");
}

TEST(ShellRun, TheSystemsCloseRunsTheSameFlow) {
    Harness h;
    // Stands for the system's own close control: the native window reports through its sink,
    // without Window::close() being called.
    h.onLoopReady = [&](Shell&, Window&) { h.native->sink()->closeRequested(); };
    Builder builder;
    builder.service(h.journalingService("svc"));
    auto shell = h.build(builder);
    ASSERT_TRUE(shell);
    auto code = (*shell)->run();
    ASSERT_TRUE(code);
    EXPECT_EQ(*code, 0);
    EXPECT_TRUE(h.native->destroyed);
    // One service is registered, so one Exit event is counted.
    EXPECT_EQ(h.exitEvents, 1);
}

TEST(ShellRun, AVetoedExitRequestKeepsTheLoopRunning) {
    Harness h;
    int requests = 0;
    h.onLoopReady = [&](Shell& shell, Window& w) {
        shell.requestExit(3);                       // vetoed below
        shell.gateway().post([&w] { w.close(); });  // the last window's exit is not
    };
    Builder builder;
    builder.onRunEvent([&](Shell&, const RunEvent& e) {
        if (auto* r = std::get_if<run_event::ExitRequested>(&e)) {
            // Only the first request is vetoed. Vetoing the second too would leave the loop
            // running without a window until the fake's run limit.
            if (++requests == 1) r->veto.veto();
        }
    });
    auto shell = h.build(builder);
    ASSERT_TRUE(shell);
    auto code = (*shell)->run();
    ASSERT_TRUE(code);
    // The 3 of the vetoed request is forgotten; the second request carries no code, which ends the
    // run with 0.
    EXPECT_EQ(*code, 0);
    EXPECT_EQ(requests, 2);
}

TEST(ShellRun, ClosingOneOfTwoWindowsKeepsTheLoop) {
    Harness h;
    auto second = std::make_shared<FakeNativeWindow>();
    h.onLoopReady = [&](Shell& shell, Window&) {
        // A window may be added without a web view. It is registered next to "main", so closing it
        // does not leave the shell empty.
        auto other = shell.addWindow("second", second, nullptr);
        ASSERT_TRUE(other);
        (*other)->close();
        // Queued behind the close of "second", so the task finds that window gone and "main" still
        // there.
        shell.gateway().post([&] {
            h.journal.push_back(shell.window("main") ? "main open" : "main gone");
            h.journal.push_back(shell.window("second") ? "second open" : "second gone");
            shell.window("main")->close();
        });
    };
    Builder builder;
    int exitRequests = 0;
    builder.onRunEvent([&](Shell&, const RunEvent& e) {
        if (std::holds_alternative<run_event::ExitRequested>(e)) ++exitRequests;
    });
    auto shell = h.build(builder);
    ASSERT_TRUE(shell);
    ASSERT_TRUE((*shell)->run());
    EXPECT_TRUE(second->destroyed);
    // The request comes from the closing of "main"; closing "second" while another window was open
    // raised none.
    EXPECT_EQ(exitRequests, 1);
    EXPECT_NE(std::find(h.journal.begin(), h.journal.end(), "main open"), h.journal.end());
    EXPECT_NE(std::find(h.journal.begin(), h.journal.end(), "second gone"), h.journal.end());
}

TEST(ShellRun, AReadyStepErrorEndsTheRunWithoutAnExitEvent) {
    FakePlatform* platform = nullptr;
    auto fake = std::make_unique<FakePlatform>();
    // The pointer is kept for the checks after the run, since the shell takes the fake over.
    platform = fake.get();
    Builder builder;
    int exitEvents = 0;
    builder.service(Service{"svc", {}, {}, [&](Shell&, const RunEvent& e) {
                                if (std::holds_alternative<run_event::Exit>(e)) ++exitEvents;
                            }});
    // Fails in place of the Harness's ready step, so no window is created and run() has an error
    // to return.
    builder.onReady([](Shell&) -> Result<void> { return fail("cannot create the data folder"); });
    auto shell = builder.build(std::move(fake));
    ASSERT_TRUE(shell);
    auto code = (*shell)->run();
    ASSERT_FALSE(code);
    EXPECT_EQ(code.error().message, "cannot create the data folder");
    EXPECT_EQ(exitEvents, 0);
    // The shell stops the loop itself after the failure, once, and does not leave it to the run
    // limit.
    EXPECT_EQ(platform->stopCalls(), 1);
    EXPECT_FALSE(platform->timedOut());
}

TEST(ShellWindows, WindowCreatedHooksRunBeforeWindowReadyActions) {
    Harness h;
    h.onLoopReady = [](Shell&, Window& w) { w.close(); };
    Builder builder;
    builder.service(h.journalingService("svc"));
    // Registered after the service, yet it runs first: hooks for a created window come before the
    // services' window-ready actions, whatever the order on the builder.
    builder.onWindowCreated([&](Shell&, const std::shared_ptr<Window>& w) {
        h.journal.push_back("created " + w->label());
    });
    auto shell = h.build(builder);
    ASSERT_TRUE(shell);
    ASSERT_TRUE((*shell)->run());
    // Entry 0 is "svc setup", so the window's entries start at 1.
    EXPECT_EQ(h.journal[1], "created main");
    EXPECT_EQ(h.journal[2], "svc window-ready main");
}

TEST(ShellWindows, ALabelCanBeRegisteredOnceAndOnlyOnTheLoopThread) {
    Harness h;
    h.onLoopReady = [&](Shell& shell, Window& w) {
        // The Harness registered "main" just before this callback, so the label is already in use.
        auto again = shell.addWindow("main", std::make_shared<FakeNativeWindow>(), nullptr);
        ASSERT_FALSE(again);
        EXPECT_EQ(again.error().message, std::string(messages::kLabelTaken) + "main");
        std::thread worker([&] {
            auto off = shell.addWindow("other", std::make_shared<FakeNativeWindow>(), nullptr);
            ASSERT_FALSE(off);
            EXPECT_EQ(off.error().message, messages::kOffLoopThread);
        });
        // Joining on the loop thread works only because addWindow() refuses at once elsewhere; if
        // it queued the work and waited, both threads would hang.
        worker.join();
        // Without this the window would stay open and the run would end only at the fake's limit.
        w.close();
    };
    Builder builder;
    auto shell = h.build(builder);
    ASSERT_TRUE(shell);
    ASSERT_TRUE((*shell)->run());
}

TEST(ShellWindows, WindowWorkOffTheLoopThreadFailsAndThroughTheGatewaySucceeds) {
    Harness h;
    Result<void> direct;
    Result<PhysicalSize> viaGateway = PhysicalSize{};
    Result<bool> lookedUp = false;
    // Declared outside the callback because the thread has to outlive it: the ready step must
    // return before the loop can answer the worker's ask().
    std::thread worker;
    h.onLoopReady = [&](Shell& shell, Window&) {
        worker = std::thread([&shell, &direct, &viaGateway, &lookedUp] {
            auto window = shell.window("main");  // lookups work from any thread
            lookedUp = window != nullptr;
            direct = window->minimize();
            // The task holds its own copy of the shared pointer, and ask() blocks the worker until
            // the loop has run it.
            viaGateway = ask(shell.gateway(), [window] { return window->clientSize(); });
            // Allowed from a worker because it only queues the flow; it also ends the loop, so
            // run() can return.
            window->close();
        });
    };
    Builder builder;
    auto shell = h.build(builder);
    ASSERT_TRUE(shell);
    auto code = (*shell)->run();
    // The results are written by the worker, so they may be read only after the join.
    worker.join();
    ASSERT_TRUE(code);
    ASSERT_TRUE(lookedUp && *lookedUp);
    ASSERT_FALSE(direct);
    EXPECT_EQ(direct.error().message, messages::kOffLoopThread);
    ASSERT_TRUE(viaGateway);
    // Differs from the empty size viaGateway started with, so the value must have come from the
    // fake window.
    EXPECT_EQ(*viaGateway, (PhysicalSize{1280, 820}));
    // The refused call was turned away before it reached the native window, which would have
    // recorded it.
    EXPECT_EQ(std::count(h.native->calls.begin(), h.native->calls.end(), "minimize"), 0);
}

TEST(ShellWindows, ADestroyedWindowRefusesRequestsAndHearsNoMoreNotifications) {
    Harness h;
    std::shared_ptr<Window> held;
    NativeWindowSink* sink = nullptr;
    h.onLoopReady = [&](Shell& shell, Window& w) {
        // Holding the pointer lets the test call the window after the shell has dropped it.
        held = shell.window("main");
        // Saved while attached, since the fake returns null once the window is destroyed.
        sink = h.native->sink();
        w.close();
    };
    Builder builder;
    auto shell = h.build(builder);
    ASSERT_TRUE(shell);
    ASSERT_TRUE((*shell)->run());
    ASSERT_TRUE(held->isDestroyed());
    // The destroyed state is reported as an error value, so code that still holds a window gets an
    // answer instead of a call into a native window that is gone.
    auto r = held->show();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message, messages::kWindowDestroyed);
    EXPECT_FALSE(held->close()) << "the loop has ended";
    auto before = h.journal.size();
    sink->notify(window_event::Moved{{1, 2}});  // a late native notification is ignored
    // The service's run-event action would have added "main:moved", so an unchanged length shows
    // that nothing was passed on.
    EXPECT_EQ(h.journal.size(), before);
}

}  // namespace
}  // namespace marlo::runtime

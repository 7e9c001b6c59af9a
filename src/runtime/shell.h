// The shell the rest of the program plugs into: a builder that takes named
// services, a build step that creates the event loop and runs the services'
// set-up actions in order, and a run step that drives the loop until the last
// window is gone and then delivers the final exit event.
//
// The shell knows nothing of the configuration, of pages or of GTK/Win32:
// start-up stores the configuration in the state registry, creates the
// windows in its ready step, and the platform supplies the native loop, the
// window factory and its facts.
//
// Ownership: the shell owns everything that refers to it. Its state registry
// holds the program's long-lived objects (the configuration, the page bridge
// with its dispatcher and plug-ins, the services' state), its worker pool runs
// the page's commands, and its window table the windows. Destroying the shell
// joins the workers first, then destroys the windows, the platform and the
// state, so nothing that holds a reference to the shell outlives it.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "runtime/error.h"
#include "runtime/event_loop.h"
#include "runtime/loop_queue.h"
#include "runtime/platform.h"
#include "runtime/state_registry.h"
#include "runtime/webview.h"
#include "runtime/window.h"
#include "runtime/window_table.h"
#include "runtime/worker_pool.h"

namespace marlo::runtime {

class Shell;

// Events of the whole run, in the order they happen.
namespace run_event {
// The loop runs and the ready step has created the configured windows.
struct Ready {};
// A notification of one window, after that window's own listeners had it.
struct WindowNotice {
    std::string label;
    WindowEvent event;
};
// The last window is gone (code absent) or an exit was asked for (code set).
// Vetoing keeps the loop running.
struct ExitRequested {
    std::optional<int> code;
    Veto veto;
};
// The final exit event: the loop has stopped with `code`. Delivered once.
struct Exit {
    int code = 0;
};
}  // namespace run_event

using RunEvent = std::variant<run_event::Ready, run_event::WindowNotice, run_event::ExitRequested, run_event::Exit>;

// A named service. Every action is optional; all run on the loop thread.
struct Service {
    std::string name;
    // During build, in registration order; an error stops the build.
    std::function<Result<void>(Shell&)> setup;
    // Once per window, after the window and its web view are registered.
    std::function<void(Shell&, const std::shared_ptr<Window>&)> windowReady;
    // With every run event, the final exit event included.
    std::function<void(Shell&, const RunEvent&)> runEvent;
};

// Runs when a window is registered, before the services' window-ready
// actions (the bridge attaches its page-event forwarder here).
using WindowCreatedHook = std::function<void(Shell&, const std::shared_ptr<Window>&)>;
// The step run once the loop is ready: creates the configured windows. An
// error ends the run (Shell::run returns it).
using ReadyStep = std::function<Result<void>(Shell&)>;
using RunEventHandler = std::function<void(Shell&, const RunEvent&)>;

class Builder {
public:
    Builder();
    ~Builder();
    Builder(const Builder&) = delete;
    Builder& operator=(const Builder&) = delete;

    // Services run in the order they are registered.
    Builder& service(Service service);
    Builder& onWindowCreated(WindowCreatedHook hook);
    Builder& onReady(ReadyStep step);
    // The application's run-event handler; it sees each run event after the
    // services' run-event actions.
    Builder& onRunEvent(RunEventHandler handler);

    // The per-run bridge key that every page call must carry (20 Z85
    // characters, made by start-up from the system's random source).
    Builder& bridgeKey(std::string key);

    // State to be in the registry before any set-up action runs.
    StateRegistry& state();

    // The number of worker threads for page commands (default 4).
    Builder& workerThreads(std::size_t count);

    // Main thread, once. Records it as the loop thread, initialises the
    // platform's loop, then runs each service's set-up action in
    // registration order, stopping at the first error (whose text names the
    // service), then has the platform open the display. A set-up action may
    // end the process early (Shell::endProcess); the display is not opened then.
    Result<std::unique_ptr<Shell>> build(std::unique_ptr<Platform> platform);

private:
    std::unique_ptr<Shell> shell_;
};

class Shell final : private WindowHost {
public:
    ~Shell() override;
    Shell(const Shell&) = delete;
    Shell& operator=(const Shell&) = delete;

    // ---- Any thread ----

    EventLoopGateway& gateway() override { return queue_; }
    StateRegistry& state() { return state_; }
    const StateRegistry& state() const { return state_; }

    // The per-run bridge key; fixed once built.
    const std::string& bridgeKey() const { return bridgeKey_; }

    // The workers page commands run on, started with the first command (a
    // process that ends during set-up, such as a second instance, starts
    // none). They stop accepting tasks when the loop has ended and are joined
    // before the final exit event, so the services' exit actions never overlap
    // a command.
    WorkerPool& workers() { return *workers_; }

    // The platform's facts (page metadata, per-user folders).
    const PlatformFacts& facts() const { return platform_->facts(); }

    // The window with that label; null when there is none (any more).
    std::shared_ptr<Window> window(std::string_view label) const { return windows_.get(label); }
    std::vector<std::shared_ptr<Window>> windows() const { return windows_.all(); }

    // Raises the exit request on the loop thread (queued). Unless vetoed, the
    // loop stops with `code`. False when the loop has ended.
    bool requestExit(int code);

    // ---- Loop thread only ----

    // Builds native windows and web views.
    WindowFactory& windowFactory() { return platform_->windowFactory(); }

    // Registers a created window under `label`: runs the window-created
    // hooks, then each service's window-ready action in registration order.
    // Fails when the label is taken or when called off the loop thread.
    Result<std::shared_ptr<Window>> addWindow(std::string label, std::shared_ptr<NativeWindow> native,
                                              std::shared_ptr<WebView> webView);

    // From a service's set-up action only: ends the process with `code` once
    // that action returns. The build stops there; run() returns `code` at
    // once, with no display, no loop, no window and no exit event.
    void endProcess(int code);

    // Main thread, once. Runs the loop; when it is ready, runs the ready step
    // and delivers run_event::Ready. When the loop has stopped, requests from
    // other threads fail with messages::kLoopEnded, the workers finish what
    // is queued and are joined, and only then the final exit event is
    // delivered. Returns the loop's exit code after that event has reached
    // every service, or the ready step's error (then no exit event is
    // delivered). Returns the code of endProcess when a
    // set-up action ended the process.
    Result<int> run();

private:
    friend class Builder;
    Shell();

    // WindowHost
    void runCloseRequested(const std::shared_ptr<Window>& window, bool vetoable) override;
    void forwardWindowEvent(Window& window, const WindowEvent& event) override;

    void deliver(const RunEvent& event);
    void destroyWindow(const std::shared_ptr<Window>& window);
    void raiseExitRequest(std::optional<int> code);
    void onLoopReady();

    LoopQueue queue_;
    std::string bridgeKey_;
    std::size_t workerThreads_ = 4;
    std::unique_ptr<WorkerPool> workers_;
    StateRegistry state_;
    WindowTable windows_;
    std::unique_ptr<Platform> platform_;
    std::vector<Service> services_;
    std::vector<WindowCreatedHook> windowCreatedHooks_;
    ReadyStep readyStep_;
    RunEventHandler runEventHandler_;

    bool building_ = false;
    std::optional<int> endCode_;
    bool running_ = false;
    bool stopping_ = false;
    bool ran_ = false;
    int exitCode_ = 0;
    std::optional<Error> readyError_;
};

}  // namespace marlo::runtime

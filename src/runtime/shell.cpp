// The shell: build (services' set-up in order), run (ready step, window
// notifications, close-requested flow, exit request) and the final exit event.
#include "runtime/shell.h"

#include <utility>

#include "runtime/messages.h"

namespace marlo::runtime {

// ---- Builder ----

Builder::Builder() : shell_(new Shell()) {}
Builder::~Builder() = default;

Builder& Builder::service(Service service) {
    shell_->services_.push_back(std::move(service));
    return *this;
}

Builder& Builder::onWindowCreated(WindowCreatedHook hook) {
    shell_->windowCreatedHooks_.push_back(std::move(hook));
    return *this;
}

Builder& Builder::onReady(ReadyStep step) {
    shell_->readyStep_ = std::move(step);
    return *this;
}

Builder& Builder::onRunEvent(RunEventHandler handler) {
    shell_->runEventHandler_ = std::move(handler);
    return *this;
}

Builder& Builder::bridgeKey(std::string key) {
    shell_->bridgeKey_ = std::move(key);
    return *this;
}

StateRegistry& Builder::state() { return shell_->state_; }

Builder& Builder::workerThreads(std::size_t count) {
    shell_->workerThreads_ = count;
    return *this;
}

Result<std::unique_ptr<Shell>> Builder::build(std::unique_ptr<Platform> platform) {
    if (!shell_) return fail("the shell has already been built");
    if (!platform) return fail("no platform event loop was given to the shell");
    auto shell = std::move(shell_);
    shell->queue_.bindLoopThread();
    shell->workers_ = std::make_unique<WorkerPool>(shell->workerThreads_);
    shell->platform_ = std::move(platform);
    if (auto ready = shell->platform_->initialize(shell->queue_); !ready) return std::unexpected(ready.error());

    shell->building_ = true;
    for (auto& service : shell->services_) {
        if (!service.setup) continue;
        auto result = service.setup(*shell);
        if (shell->endCode_) break;
        if (!result) {
            shell->building_ = false;
            return fail(std::string(messages::kServiceSetupFailed) + service.name + "\" failed: " +
                        result.error().message);
        }
    }
    shell->building_ = false;
    if (!shell->endCode_) {
        if (auto opened = shell->platform_->openDisplay(); !opened) return std::unexpected(opened.error());
    }
    return shell;
}

// ---- Shell ----

Shell::Shell() = default;

Shell::~Shell() {
    queue_.close();
    // Commands still queued run now and find the loop gone; no worker is left
    // to touch what follows.
    if (workers_) workers_->shutdown();
    // Windows left at the end (an exit asked for while they were open) go
    // with the shell, before the platform that made them.
    for (auto& window : windows_.all()) {
        windows_.remove(window->label());
        window->destroy();
    }
    platform_.reset();
}

bool Shell::requestExit(int code) {
    return queue_.post([this, code] { raiseExitRequest(code); });
}

void Shell::endProcess(int code) {
    if (building_) endCode_ = code;
}

Result<std::shared_ptr<Window>> Shell::addWindow(std::string label, std::shared_ptr<NativeWindow> native,
                                                 std::shared_ptr<WebView> webView) {
    if (!queue_.isLoopThread()) return fail(std::string(messages::kOffLoopThread));
    if (!native) return fail("no native window was given for \"" + label + "\"");
    if (windows_.get(label)) return fail(std::string(messages::kLabelTaken) + label);
    auto window = std::make_shared<Window>(Window::Passkey{}, label, std::move(native), std::move(webView),
                                           static_cast<WindowHost&>(*this));
    windows_.add(window);
    for (auto& hook : windowCreatedHooks_) hook(*this, window);
    for (auto& service : services_) {
        if (service.windowReady) service.windowReady(*this, window);
    }
    return window;
}

Result<int> Shell::run() {
    if (endCode_) return *endCode_;
    if (ran_) return fail("the shell has already run");
    ran_ = true;
    queue_.bindLoopThread();
    running_ = true;
    platform_->run([this] { onLoopReady(); });
    running_ = false;
    // From here on requests from other threads fail with kLoopEnded; the
    // commands still queued run and find the loop gone. The workers are
    // joined before any service sees the final exit event.
    queue_.close();
    workers_->shutdown();
    if (readyError_) return std::unexpected(*readyError_);
    deliver(run_event::Exit{exitCode_});
    return exitCode_;
}

void Shell::onLoopReady() {
    if (readyStep_) {
        auto ready = readyStep_(*this);
        if (!ready) {
            readyError_ = ready.error();
            stopping_ = true;
            platform_->stop();
            return;
        }
    }
    deliver(run_event::Ready{});
}

void Shell::deliver(const RunEvent& event) {
    for (auto& service : services_) {
        if (service.runEvent) service.runEvent(*this, event);
    }
    if (runEventHandler_) runEventHandler_(*this, event);
}

void Shell::forwardWindowEvent(Window& window, const WindowEvent& event) {
    deliver(run_event::WindowNotice{window.label(), event});
}

// The close-requested flow: every listener of the window, then the run-event
// handlers, see the notification with one veto channel; without a veto the
// window is destroyed, and with it gone the last, the exit request follows.
void Shell::runCloseRequested(const std::shared_ptr<Window>& window, bool vetoable) {
    if (!window || window->isDestroyed() || stopping_) return;
    window_event::CloseRequested notice;
    notice.vetoable = vetoable;
    window->emit(notice);
    if (vetoable && notice.veto.vetoed()) return;
    destroyWindow(window);
}

void Shell::destroyWindow(const std::shared_ptr<Window>& window) {
    windows_.remove(window->label());
    if (!window->destroy()) return;
    // Listeners hear of the destruction after the native window is gone;
    // emit() no longer depends on it.
    window->emit(window_event::Destroyed{});
    if (windows_.empty()) raiseExitRequest(std::nullopt);
}

void Shell::raiseExitRequest(std::optional<int> code) {
    if (stopping_) return;
    run_event::ExitRequested request{code, Veto{}};
    deliver(request);
    if (request.veto.vetoed()) return;
    exitCode_ = code.value_or(0);
    stopping_ = true;
    platform_->stop();
}

}  // namespace marlo::runtime

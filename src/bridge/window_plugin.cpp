// The window plug-in's six commands.
#include "bridge/window_plugin.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "bridge/command_args.h"
#include "runtime/event_loop.h"
#include "runtime/messages.h"

namespace marlo::bridge {
namespace {

using runtime::Window;

// The window the call names: the caller's own when `label` is absent, null or
// empty. Fails with the decoder's text for a `label` that is not a string,
// and with kWindowNotFound when no living window has that label.
Result<std::shared_ptr<Window>> targetWindow(runtime::Shell& shell, std::string_view command,
                                             const InvokeRequest& request) {
    CommandArgs args(request.body, command);
    auto label = args.optionalString(kWindowLabelArgument);
    if (!label) return std::unexpected(label.error());
    const std::string& wanted = (*label && !(*label)->empty()) ? **label : request.windowLabel;
    auto window = shell.window(wanted);
    if (!window || window->isDestroyed()) return fail(std::string(kWindowNotFound));
    return window;
}

std::string loopEnded() { return std::string(runtime::messages::kLoopEnded); }

// Queues one request for the loop thread and answers null once it is queued.
// What the request then does is not reported: the page has its answer.
void queueRequest(runtime::EventLoopGateway& gateway, const std::shared_ptr<Window>& window,
                  Result<void> (Window::*request)(), Responder& responder) {
    const bool queued = gateway.dispatch([window, request] { (void)((*window).*request)(); });
    if (!queued) {
        responder.reject(loopEnded());
        return;
    }
    responder.resolve(nullptr);
}

// The maximised state as the loop thread sees it, after every request queued
// before this one.
Result<bool> askMaximized(runtime::EventLoopGateway& gateway, const std::shared_ptr<Window>& window) {
    return runtime::ask(gateway, [window] { return window->isMaximized(); });
}

// is_maximized: the loop thread reads the state, after every request queued
// before this one, and answers there itself. The worker is not held waiting,
// and the answer goes out without a second trip through the queue; the page
// sees the same answer at the same point in the queue's order.
void answerMaximized(runtime::EventLoopGateway& gateway, const std::shared_ptr<Window>& window,
                     Responder& responder) {
    // A task the loop drops when it ends still answers, through the guard.
    struct Pending {
        explicit Pending(Responder r) : responder(std::move(r)) {}
        Pending(const Pending&) = delete;
        Pending& operator=(const Pending&) = delete;
        Responder responder;
        ~Pending() {
            if (!responder.answered()) responder.reject(loopEnded());
        }
    };
    auto pending = std::make_shared<Pending>(std::move(responder));
    const bool queued = gateway.dispatch([window, pending] {
        auto maximized = window->isMaximized();
        if (!maximized) {
            pending->responder.reject(maximized.error().message);
        } else {
            pending->responder.resolve(*maximized);
        }
    });
    if (!queued) pending->responder.reject(loopEnded());
}

}  // namespace

bool WindowPlugin::run(std::string_view command, InvokeRequest request, Responder& responder) {
    using namespace window_commands;
    if (command != kClose && command != kHide && command != kIsMaximized && command != kMinimize &&
        command != kStartDragging && command != kToggleMaximize) {
        return false;
    }

    auto window = targetWindow(shell_, command, request);
    if (!window) {
        responder.reject(window.error().message);
        return true;
    }
    runtime::EventLoopGateway& gateway = shell_.gateway();

    if (command == kClose) {
        // Always queued, also from the loop thread: the close-requested flow
        // runs from the loop's own dispatch of queued requests.
        const bool answersClose = listeners_ && request.page &&
                                  listeners_->takeCloseAnswer((*window)->label(), *request.page);
        if (!(answersClose ? (*window)->end() : (*window)->close())) {
            responder.reject(loopEnded());
        } else {
            responder.resolve(nullptr);
        }
    } else if (command == kHide) {
        queueRequest(gateway, *window, &Window::hide, responder);
    } else if (command == kMinimize) {
        queueRequest(gateway, *window, &Window::minimize, responder);
    } else if (command == kStartDragging) {
        queueRequest(gateway, *window, &Window::beginMove, responder);
    } else if (command == kIsMaximized) {
        answerMaximized(gateway, *window, responder);
    } else {  // kToggleMaximize
        // No further condition: a minimised window reports not maximised and
        // is therefore maximised.
        auto maximized = askMaximized(gateway, *window);
        if (!maximized) {
            responder.reject(maximized.error().message);
        } else {
            queueRequest(gateway, *window, *maximized ? &Window::unmaximize : &Window::maximize, responder);
        }
    }
    return true;
}

}  // namespace marlo::bridge

// The window plug-in ("plugin:window|..."): the six commands behind the
// page's own title bar. Each command body runs on a worker of the bridge's
// pool, finds its window by label and sends exactly one window request to the
// event-loop thread through the FIFO gateway, so the loop never waits on a
// page and requests take effect in the order they were queued.
//
//   close            -> the close-requested flow (always queued)      -> null
//                       (the end of the window, when it answers a close
//                       handed to the calling page)
//   hide             -> hide request                                   -> null
//   is_maximized     -> maximised state, answered by the loop thread   -> bool
//   minimize         -> minimise request                               -> null
//   start_dragging   -> begin-move request                             -> null
//   toggle_maximize  -> one state round trip, then unmaximize/maximize -> null
//
// Commands without a result answer null as soon as their request is queued,
// not when the window has changed. Once the event loop has ended, every
// command rejects with the runtime's text instead of waiting.
//
// The drag-region script also sends "internal_toggle_maximize" on a double
// press. The permission table grants it to nobody, so the gate refuses it
// before any plug-in runs; this plug-in deliberately does not know it either,
// so even a table that granted it by mistake would change nothing
// ("Command internal_toggle_maximize not found").
#pragma once

#include <string_view>

#include "bridge/event_forwarder.h"
#include "bridge/plugin.h"
#include "runtime/shell.h"

namespace marlo::bridge {

inline constexpr std::string_view kWindowPluginName = "window";

// The plug-in's command names (the part after "plugin:window|").
namespace window_commands {
inline constexpr std::string_view kClose = "close";
inline constexpr std::string_view kHide = "hide";
inline constexpr std::string_view kIsMaximized = "is_maximized";
inline constexpr std::string_view kMinimize = "minimize";
inline constexpr std::string_view kStartDragging = "start_dragging";
inline constexpr std::string_view kToggleMaximize = "toggle_maximize";
}  // namespace window_commands

// The argument record's one member: the window to act on. Absent, null or
// empty: the window whose page made the call.
inline constexpr std::string_view kWindowLabelArgument = "label";

// The plug-in's own failure text: `label` names no (living) window.
inline constexpr std::string_view kWindowNotFound = "window not found";

class WindowPlugin final : public Plugin {
public:
    // `shell` must outlive every command still running: the bridge's worker
    // pool is shut down at the final exit event, while the shell still lives.
    // `listeners`, when given, is the page listener registry: a close asked
    // for by a document that was handed this window's close-requested event
    // is that document's answer, and ends the window (Window::end).
    explicit WindowPlugin(runtime::Shell& shell, std::shared_ptr<PageListenerRegistry> listeners = nullptr)
        : shell_(shell), listeners_(std::move(listeners)) {}

    std::string_view name() const override { return kWindowPluginName; }

    // Any thread; the dispatcher runs it on a worker. is_maximized and
    // toggle_maximize block their worker until the loop thread has answered.
    bool run(std::string_view command, InvokeRequest request, Responder& responder) override;

private:
    runtime::Shell& shell_;
    std::shared_ptr<PageListenerRegistry> listeners_;
};

}  // namespace marlo::bridge

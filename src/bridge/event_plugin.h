// The event plug-in ("plugin:event|..."): page listeners for named events and
// events sent by the page.
//
//   listen   {event, target, handler} -> the new listener's event id
//   unlisten {event, eventId}         -> null
//   emit     {event, payload}         -> null, once handed to the listeners
//   emit_to  {target, event, payload} -> null, once handed to the listeners
//
// A listener belongs to the document that called listen (InvokeRequest::page)
// and is kept in the registry the window-event forwarder reads; accepting it
// runs the register script in that document, and accepting an unlisten the
// remove script. Event names may hold only ASCII letters and digits, "-",
// "/", ":" and "_".
//
// This program's permission table grants none of these commands to any page:
// the plug-in is registered so that the commands reach a plug-in only where a
// table grants them.
#pragma once

#include <memory>
#include <string_view>

#include "bridge/event_forwarder.h"
#include "bridge/plugin.h"
#include "runtime/error.h"
#include "runtime/event_loop.h"

namespace marlo::bridge {

inline constexpr std::string_view kEventPluginName = "event";

namespace event_commands {
inline constexpr std::string_view kListen = "listen";
inline constexpr std::string_view kUnlisten = "unlisten";
inline constexpr std::string_view kEmit = "emit";
inline constexpr std::string_view kEmitTo = "emit_to";
}  // namespace event_commands

// True when `name` is a valid event name: not empty, and only ASCII letters
// and digits, "-", "/", ":" and "_".
bool isValidEventName(std::string_view name);

// The `target` argument as the page sends it: absent or null -> Any; a string
// -> AnyLabel of that label; an object {kind, label} with one of the six
// kinds (label required for the labelled kinds). Fails with the reason.
Result<EventTarget> parseEventTarget(const nlohmann::json* value);

class EventPlugin final : public Plugin {
public:
    // `gateway` must outlive every command still running (the shell's).
    EventPlugin(runtime::EventLoopGateway& gateway, std::shared_ptr<PageListenerRegistry> listeners)
        : gateway_(gateway), listeners_(std::move(listeners)) {}

    std::string_view name() const override { return kEventPluginName; }

    // Any thread; the work on pages runs on the loop thread.
    bool run(std::string_view command, InvokeRequest request, Responder& responder) override;

private:
    runtime::EventLoopGateway& gateway_;
    std::shared_ptr<PageListenerRegistry> listeners_;
};

}  // namespace marlo::bridge

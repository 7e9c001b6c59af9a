// Plug-ins: named groups of commands ("plugin:<name>|<command>") and the list
// the dispatcher looks them up in.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/bridge_call.h"
#include "bridge/channels.h"
#include "bridge/page_connection.h"
#include "bridge/permissions.h"
#include "bridge/responder.h"
#include "runtime/error.h"

namespace marlo::bridge {

// What a plug-in command receives with a call that passed the permission gate.
struct InvokeRequest {
    Body body;                 // the arguments
    HeaderMap headers;         // extra headers from the page
    GrantList grants;          // the grants that let the call through, in table order
    std::string windowLabel;   // the calling window, e.g. "main"
    std::string webviewLabel;  // the calling web view, e.g. "main"
    // Delivery to the calling document's callbacks, for commands that stream
    // items to a channel argument (see ChannelSender); null when the caller
    // has no document any more.
    std::shared_ptr<ChannelDelivery> channels = nullptr;
    // The document that sent the call, for commands that keep something per
    // document (page listeners) or act on it; null where the transport does
    // not know it. Scripts run through it reach that document only.
    std::shared_ptr<PageConnection> page = nullptr;
};

class Plugin {
public:
    virtual ~Plugin() = default;

    // Any thread. The plug-in's name, fixed for its lifetime ("window").
    virtual std::string_view name() const = 0;

    // Runs on a worker thread of the bridge's pool, never on the event-loop
    // thread, so it may block (for example to wait for the loop thread's
    // answer to a query).
    //
    // `command` is the part of the name after "plugin:<name>|" (up to a
    // further "|"). Returns false, without touching `responder`, when the
    // plug-in has no such command; the dispatcher then answers
    // "Command {} not found". Otherwise returns true and answers through
    // `responder`, now or later from any thread (move it away to answer
    // later). A command that returns true without answering and without
    // keeping the responder gets "Command {} ended without an answer".
    virtual bool run(std::string_view command, InvokeRequest request, Responder& responder) = 0;
};

// The registered plug-ins, under one lock.
class PluginRegistry {
public:
    // Any thread. Fails when a plug-in of the same name is registered already,
    // or `plugin` is null.
    Result<void> add(std::shared_ptr<Plugin> plugin);

    // Any thread. Calls `use(plugin)` with the plug-in named `name`, or with
    // nullptr when there is none, while holding the list lock; returns what
    // `use` returns. Keep `use` short: it blocks registration and other
    // look-ups.
    template <class F>
    auto withPlugin(std::string_view name, F&& use) const {
        std::lock_guard lock(mutex_);
        for (const auto& plugin : plugins_) {
            if (plugin->name() == name) return use(plugin);
        }
        return use(std::shared_ptr<Plugin>());
    }

    // Any thread. Names in registration order.
    std::vector<std::string> names() const;

private:
    mutable std::mutex mutex_;
    std::vector<std::shared_ptr<Plugin>> plugins_;  // registration order
};

}  // namespace marlo::bridge

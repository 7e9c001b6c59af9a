// The native half of the page bridge: takes each call (from the message
// transport here, from the endpoint transport later), checks origin, key and
// permissions in a fixed order, and starts the command on a worker.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/bridge_call.h"
#include "bridge/call_budget.h"
#include "bridge/channels.h"
#include "bridge/diagnostic_log.h"
#include "bridge/page_connection.h"
#include "bridge/permissions.h"
#include "bridge/plugin.h"
#include "bridge/responder.h"
#include "runtime/error.h"
#include "runtime/event_loop.h"
#include "runtime/webview.h"
#include "runtime/worker_pool.h"

namespace marlo::bridge {

// Where the call came from and where its answer goes.
struct CallerInfo {
    std::string windowLabel;
    std::string webviewLabel;
    std::shared_ptr<AnswerSink> answers;
    // The calling web view's budget of calls in flight; none: unbounded.
    std::shared_ptr<CallBudget> budget;
    // The calling document: channel items of the call run there, and its
    // parked data is fetched under `document` (PageConnection::documentKey).
    std::weak_ptr<PageConnection> page;
    std::uint64_t document = 0;
};

class Dispatcher {
public:
    // `gateway` and `pool` must outlive the dispatcher and every answer still
    // in flight: the shell shuts the pool down (running what is queued)
    // before it destroys the loop. Without a `log`, diagnostics go to
    // standard error, coalesced.
    Dispatcher(std::string bridgeKey, OriginPolicy origins, CommandPermissionTable table,
               runtime::EventLoopGateway& gateway, runtime::WorkerPool& pool, DiagnosticLog log = {});

    Dispatcher(const Dispatcher&) = delete;
    Dispatcher& operator=(const Dispatcher&) = delete;

    // Any thread. Adds a plug-in; fails on a duplicate name.
    Result<void> registerPlugin(std::shared_ptr<Plugin> plugin);
    // Any thread. Plug-in names in registration order.
    std::vector<std::string> pluginNames() const;

    // Any thread (the transports call it on the loop thread). One call,
    // checked in this order:
    //   1. classify the page address (classifyOrigin);
    //   2. compare the bridge key: a mismatch writes one line to the log,
    //      answers nothing at all and stops;
    //   3. resolveAccess, under the table's lock; a caller with a budget
    //      takes a ticket for the call, held until its answer has gone out;
    //      without one left: "Command {} refused: the page has {} calls
    //      waiting for an answer";
    //   4. split "plugin:" names into plug-in and command;
    //   5. the permission gate: "Command {} not allowed by ACL";
    //   6. the channel fetch command answers from the parked data at once;
    //      other plug-in commands: plug-in lookup ("plugin {} not found"),
    //      then the command on a worker ("Command {} not found" when the
    //      plug-in does not know it);
    //   7. names without "plugin:" go to the application's commands, of which
    //      there are none: "Command {} not found" with the full name.
    // Every path after step 2 answers exactly once.
    void dispatchCall(BridgeCall call, CallerInfo caller);

    // Any thread. Whether dispatchCall would start `call`'s command for a
    // caller in these window and web view, judged on all but the call's body:
    // the bridge key, the grants and the gate, the plug-in. False for a call
    // that dispatchCall would refuse or leave unanswered. A transport reads a
    // request's body only for a call that would run, so a refused request
    // costs nothing, whatever it carries.
    bool wouldRun(const BridgeCall& call, const std::string& windowLabel, const std::string& webviewLabel) const;

    // Loop thread only. One message-transport text from the document `page`:
    // parsed strictly; an unparsable record (or a document without an
    // address) gets one console error in that document and nothing else.
    // Otherwise the call is dispatched with the document's own address and
    // answered in that document only: through `reply` where the message
    // came with one, else by a script run in the document; directly, or
    // through channel delivery when the record does not say
    // customProtocolIpcBlocked.
    void receiveMessage(std::string_view text, const std::shared_ptr<PageConnection>& page,
                        std::shared_ptr<runtime::PageReply> reply = nullptr);

    // Loop thread only. One message as the web view delivers it, `page` being
    // its `document`. A text whose sender is not of the document's origin was
    // sent by a document the view has left behind: it is dropped without an
    // answer. An oversized text gets one console error in the document.
    // Otherwise as receiveMessage(text, page).
    void receivePageMessage(const runtime::PageMessage& message, const std::shared_ptr<PageConnection>& page);

    // Any thread. The parked data of every page of this bridge.
    const std::shared_ptr<ParkedData>& parkedData() const { return parked_; }

private:
    // receiveMessage with the document's address already read.
    void receiveRecord(std::string_view text, const std::shared_ptr<PageConnection>& page,
                       std::shared_ptr<runtime::PageReply> reply, std::optional<web::Url> address);

    const std::string bridgeKey_;
    const OriginPolicy origins_;
    LockedPermissionTable table_;
    PluginRegistry plugins_;
    runtime::EventLoopGateway& gateway_;
    runtime::WorkerPool& pool_;
    DiagnosticLog log_;
    std::shared_ptr<ParkedData> parked_ = std::make_shared<ParkedData>();
};

}  // namespace marlo::bridge

// Dispatch of page calls: the fixed order of checks, then the command on a
// worker.
#include "bridge/dispatcher.h"

#include <utility>

#include "bridge/bridge_key.h"
#include "bridge/bridge_texts.h"
#include "bridge/message_record.h"
#include "bridge/message_transport.h"
#include "bridge/page_scripts.h"

namespace marlo::bridge {

// Turns what a page sends into a command run or an answer. receivePageMessage() compares the
// sender's origin with the document's, receiveRecord() parses the text and chooses how the answer
// travels, and dispatchCall() makes the checks. A call with the wrong key is only logged; the
// others end in a rejection, in parked data handed back, or in a task on the worker pool. The
// Responder made after the key check carries the answer and moves into that task. wouldRun()
// repeats the key, origin and permission checks without running anything, so a change to them
// belongs in both places.
Dispatcher::Dispatcher(std::string bridgeKey, OriginPolicy origins, CommandPermissionTable table,
                       runtime::EventLoopGateway& gateway, runtime::WorkerPool& pool, DiagnosticLog log)
    : bridgeKey_(std::move(bridgeKey)),
      origins_(std::move(origins)),
      table_(std::move(table)),
      gateway_(gateway),
      pool_(pool),
      log_(log ? std::move(log) : coalescingLog(standardErrorLog())) {}

Result<void> Dispatcher::registerPlugin(std::shared_ptr<Plugin> plugin) { return plugins_.add(std::move(plugin)); }

std::vector<std::string> Dispatcher::pluginNames() const { return plugins_.names(); }

void Dispatcher::dispatchCall(BridgeCall call, CallerInfo caller) {
    // 1. Origin class.
    const OriginClass origin = classifyOrigin(call.pageAddress, origins_);

    // 2. Bridge key. No responder exists yet, so nothing answers the call.
    if (!bridgeKeysEqual(call.bridgeKey, bridgeKey_)) {
        log_(texts::kKeyMismatch);
        return;
    }
    Responder responder(std::move(caller.answers), call.command);

    // 3. Grants, under the table's lock; a ticket for the call.
    const LockedPermissionTable::Access access =
        table_.lookup(call.command, caller.windowLabel, caller.webviewLabel, origin);
    // Without a budget the call is not limited. The ticket goes into the responder, so it follows
    // the call to the worker instead of ending with this function.
    if (caller.budget) {
        auto ticket = caller.budget->take();
        if (!ticket) {
            responder.reject(texts::fillText(texts::kTooManyCalls, {call.command, std::to_string(caller.budget->limit())}));
            return;
        }
        responder.holdUntilDone(std::move(ticket));
    }

    // 4. Plug-in and command parts (views into call.command).
    const std::optional<PluginCommandName> name = splitPluginCommand(call.command);

    // 5. The gate.
    if (!passesGate(call.command, access.grants.has_value(), origin, access.hasAppPermissions)) {
        responder.reject(texts::fillText(texts::kNotAllowed, {call.command}));
        return;
    }

    // 7. Application commands: this program has none.
    if (!name) {
        responder.reject(texts::fillText(texts::kCommandNotFound, {call.command}));
        return;
    }

    // 6. The channel fetch: parked data of the calling document, at once.
    if (call.command == texts::kChannelFetchCommand) {
        // Runs on the calling thread, without a worker. Taking the value removes it, so a second
        // fetch with the same id finds nothing.
        Answer answer = fetchParked(*parked_, caller.document, call.headers);
        if (answer.ok) {
            if (auto* bytes = std::get_if<Bytes>(&answer.value)) responder.resolveBytes(std::move(*bytes));
            else responder.resolve(std::move(std::get<nlohmann::json>(answer.value)));
        } else {
            responder.rejectValue(std::move(std::get<nlohmann::json>(answer.value)));
        }
        return;
    }

    // 6. The plug-in, looked up and its command started under the list lock.
    InvokeRequest request{std::move(call.body), std::move(call.headers), access.grants.value_or(GrantList{}),
                          std::move(caller.windowLabel), std::move(caller.webviewLabel), nullptr,
                          caller.page.lock()};
    if (!caller.page.expired()) {
        request.channels = std::make_shared<ChannelDelivery>(gateway_, caller.page, parked_, caller.document);
    }
    const bool found = plugins_.withPlugin(name->plugin, [&](const std::shared_ptr<Plugin>& plugin) {
        // Request and responder are moved only after this test. When it fails, the responder is
        // still whole and can reject after the look-up; once the task is submitted, it must not be
        // touched here.
        if (!plugin) return false;
        // When the pool has stopped, submit() drops the task and with it the
        // responder, which then rejects with "ended without an answer".
        pool_.submit([plugin, command = std::string(name->command), request = std::move(request),
                      responder = std::move(responder)]() mutable {
            // The task has its own copy of the command, since name only views call.command, which
            // ends with dispatchCall(), and its shared pointer keeps the plug-in alive. The
            // responder is passed without a move, so it is still here to reject an unknown
            // command.
            if (!plugin->run(command, std::move(request), responder)) {
                responder.reject(texts::fillText(texts::kCommandNotFound, {command}));
            }
        });
        return true;
    });
    if (!found) responder.reject(texts::fillText(texts::kPluginNotFound, {name->plugin}));
}

// Takes no ticket, logs nothing and sends no answer. True does not mean that the plug-in knows the
// command: only running it tells.
bool Dispatcher::wouldRun(const BridgeCall& call, const std::string& windowLabel,
                          const std::string& webviewLabel) const {
    if (!bridgeKeysEqual(call.bridgeKey, bridgeKey_)) return false;
    const OriginClass origin = classifyOrigin(call.pageAddress, origins_);
    const LockedPermissionTable::Access access = table_.lookup(call.command, windowLabel, webviewLabel, origin);
    if (!passesGate(call.command, access.grants.has_value(), origin, access.hasAppPermissions)) return false;
    const std::optional<PluginCommandName> name = splitPluginCommand(call.command);
    if (!name) return false;
    // The dispatcher answers the fetch itself, so no plug-in has to be registered for it.
    if (call.command == texts::kChannelFetchCommand) return true;
    return plugins_.withPlugin(name->plugin, [](const std::shared_ptr<Plugin>& plugin) { return plugin != nullptr; });
}

void Dispatcher::receiveMessage(std::string_view text, const std::shared_ptr<PageConnection>& page,
                                std::shared_ptr<runtime::PageReply> reply) {
    if (!page) return;
    receiveRecord(text, page, std::move(reply), page->address());
}

void Dispatcher::receiveRecord(std::string_view text, const std::shared_ptr<PageConnection>& page,
                               std::shared_ptr<runtime::PageReply> reply, std::optional<web::Url> address) {
    Result<MessageRecord> record = parseMessageRecord(text);
    if (!record) {
        // Without a readable record there is no callback to answer, so the error goes to the
        // page's console.
        page->evaluateScript(consoleErrorScript(record.error().message));
        return;
    }
    if (!address) {
        page->evaluateScript(consoleErrorScript(texts::fillText(texts::kRecordInvalid, {texts::kNoPageAddress})));
        return;
    }
    std::shared_ptr<AnswerSink> sink =
        std::make_shared<MessageAnswerSink>(gateway_, page, record->callback, record->error, std::move(reply));
    // The fetch command is marked so that its answer goes directly; parked again, it would only
    // lead to another fetch.
    if (!record->customProtocolIpcBlocked) {
        sink = std::make_shared<ChannelAnswerSink>(
            std::move(sink), std::make_shared<ChannelDelivery>(gateway_, page, parked_, page->documentKey()),
            record->callback, record->cmd == texts::kChannelFetchCommand);
    }
    const std::uint64_t document = page->documentKey();
    // The record is moved from here, so its callback ids and its flag have to be read above.
    dispatchCall(toBridgeCall(std::move(*record), std::move(*address)),
                 CallerInfo{page->windowLabel(), page->webviewLabel(), std::move(sink), page->callBudget(), page,
                            document});
}

void Dispatcher::receivePageMessage(const runtime::PageMessage& message, const std::shared_ptr<PageConnection>& page) {
    if (!page) return;
    // The document's address, read once: the origin check here, and the
    // call's page address from here on.
    std::optional<web::Url> document = page->address();
    const std::optional<web::Url> sender = web::parseUrl(message.sender);
    // Dropped without a console line, which would appear in a document that may not have sent the
    // message.
    if (!document || !sender || !web::sameOrigin(sender->origin(), document->origin())) return;
    // Tested after the origin, so an oversized message from another origin writes nothing to this
    // document's console.
    if (message.oversize > 0) {
        page->evaluateScript(consoleErrorScript(texts::fillText(
            texts::kRecordInvalid, {texts::fillText(texts::kRecordTooLarge, {std::to_string(message.oversize),
                                                                             std::to_string(kMaxMessageBytes)})})));
        return;
    }
    receiveRecord(message.text, page, message.reply, std::move(document));
}

}  // namespace marlo::bridge

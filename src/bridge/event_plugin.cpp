// The event plug-in's four commands.
#include "bridge/event_plugin.h"

#include <string>
#include <utility>

#include "bridge/bridge_texts.h"
#include "bridge/command_args.h"
#include "runtime/messages.h"

namespace marlo::bridge {

namespace {

using nlohmann::json;
using Kind = EventTarget::Kind;

// These names serve both as lookup keys and, through argumentError, as the argument name in
// rejection texts, so they must match the keys the page sends.
constexpr std::string_view kEventArgument = "event";
constexpr std::string_view kTargetArgument = "target";
constexpr std::string_view kHandlerArgument = "handler";
constexpr std::string_view kEventIdArgument = "eventId";
constexpr std::string_view kPayloadArgument = "payload";

// A responder that outlives the worker's stack, for the task on the loop
// thread; a task the loop drops still answers, through the destructor.
struct PendingAnswer {
    // Takes the responder over by move; copying is deleted because the destructor answers, and a
    // second holder would answer the same call again.
    explicit PendingAnswer(Responder r) : responder(std::move(r)) {}
    PendingAnswer(const PendingAnswer&) = delete;
    PendingAnswer& operator=(const PendingAnswer&) = delete;
    // Runs when the last copy of the posted closure goes away, whether or not the task ran. The
    // answered() check keeps it silent after a normal run, so it rejects only a call that nobody
    // settled.
    ~PendingAnswer() {
        if (!responder.answered()) responder.reject(runtime::messages::kLoopEnded);
    }
    Responder responder;
};

// Runs `work(responder)` on the loop thread.
template <class F>
void onLoop(runtime::EventLoopGateway& gateway, Responder& responder, F work) {
    // The caller's responder is moved from here on, so run() must not touch it after onLoop and
    // simply returns true. The shared pointer lets copies of the closure refer to one responder.
    auto pending = std::make_shared<PendingAnswer>(std::move(responder));
    gateway.post([pending, work = std::move(work)]() mutable { work(pending->responder); });
}

// Gives run() a single failure path for a missing, mistyped or malformed name, each with its own
// message.
Result<std::string> eventName(const CommandArgs& args) {
    auto name = args.requiredString(kEventArgument);
    if (!name) return std::unexpected(name.error());
    if (!isValidEventName(*name)) return fail(std::string(texts::kEventNameInvalid));
    return name;
}

}  // namespace

bool isValidEventName(std::string_view name) {
    // The loop below would accept an empty name, having no byte to refuse.
    if (name.empty()) return false;
    for (char c : name) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                        c == '/' || c == ':' || c == '_';
        if (!ok) return false;
    }
    return true;
}

// The form of the value picks the case, so a bare string is taken as a label even when it spells a
// kind: "App" gives AnyLabel with label "App", whereas {"kind":"App"} gives the App kind.
Result<EventTarget> parseEventTarget(const json* value) {
    if (!value || value->is_null()) return EventTarget{};
    if (value->is_string()) return EventTarget{Kind::AnyLabel, value->get<std::string>()};
    if (!value->is_object()) return fail(std::string(texts::kEventTargetShape));
    auto kindIt = value->find("kind");
    if (kindIt == value->end() || !kindIt->is_string()) return fail(std::string(texts::kEventTargetShape));
    const std::string kindText = kindIt->get<std::string>();
    // Kind names are compared exactly, case included: "window" matches no row and ends in the
    // unknown-kind error after the loop. A new EventTarget::Kind needs a row here before a page
    // can name it.
    static constexpr std::pair<std::string_view, Kind> kinds[] = {
        {"Any", Kind::Any},         {"AnyLabel", Kind::AnyLabel}, {"App", Kind::App},
        {"Window", Kind::Window},   {"Webview", Kind::Webview},   {"WebviewWindow", Kind::WebviewWindow},
    };
    for (const auto& [name, kind] : kinds) {
        if (name != kindText) continue;
        // Any and App carry no label, so one sent along is ignored rather than refused. This keeps
        // the label empty, which matters because EventTarget's equality compares labels too.
        if (kind == Kind::Any || kind == Kind::App) return EventTarget{kind, {}};
        auto label = value->find("label");
        // Only the presence and type of the label are checked, not whether a window of that label
        // exists. {"kind":"Window","label":"main"} passes; {"kind":"Window"} and
        // {"kind":"Window","label":7} are refused.
        if (label == value->end() || !label->is_string()) {
            return fail(texts::fillText(texts::kEventTargetLabel, {kindText}));
        }
        return EventTarget{kind, label->get<std::string>()};
    }
    return fail(texts::fillText(texts::kEventTargetKind, {kindText}));
}

// False means the command is not one of the four, and the responder is left untouched. True means
// the call was rejected here or handed to a loop task that will answer it. Arguments are checked
// on the calling thread, so a malformed call never posts a task.
bool EventPlugin::run(std::string_view command, InvokeRequest request, Responder& responder) {
    using namespace event_commands;
    if (command != kListen && command != kUnlisten && command != kEmit && command != kEmitTo) return false;

    CommandArgs args(request.body, command);
    auto event = eventName(args);
    if (!event) {
        responder.reject(event.error().message);
        return true;
    }

    if (command == kListen || command == kUnlisten) {
        // A listener belongs to a document: without one there is nothing to
        // keep it for, nor a page to run the scripts in.
        if (!request.page) {
            responder.reject(texts::kEventNoPage);
            return true;
        }
        if (command == kListen) {
            auto handler = args.requiredUint32(kHandlerArgument);
            // The comma expression rejects first and then yields true: a refused argument still
            // counts as a handled command.
            if (!handler) return responder.reject(handler.error().message), true;
            auto targetValue = args.optionalValue(kTargetArgument);
            if (!targetValue) return responder.reject(targetValue.error().message), true;
            // An absent argument becomes a null pointer, which parseEventTarget reads as Any. The
            // pointer refers into targetValue and is used only during this call.
            auto target = parseEventTarget(*targetValue ? &**targetValue : nullptr);
            if (!target) return responder.reject(args.argumentError(kTargetArgument, target.error().message).message), true;
            // The task captures everything by value, since run() has usually returned before it
            // starts. Holding the page by shared pointer keeps the connection object alive until
            // then, but not its document on screen, hence the check inside.
            onLoop(gateway_, responder,
                   [listeners = listeners_, page = std::move(request.page), name = std::move(*event),
                    target = std::move(*target), handler = *handler](Responder& answer) {
                       // A document that is no longer shown registers nothing.
                       if (!page->isCurrent()) return answer.reject(texts::kEventNoPage);
                       // The registry comes first because it hands out the id that the script
                       // needs. Name and target are passed as copies, as the script uses them
                       // again.
                       auto id = listeners->add(page, name, target);
                       if (!id) {
                           return answer.reject(texts::fillText(
                               texts::kEventTooManyListeners, {std::to_string(PageListenerRegistry::kMaxListenersPerPage)}));
                       }
                       // The script is issued before the answer, and both follow a successful add,
                       // so a refused listener leaves no entry in the page.
                       page->evaluateScript(registerListenerScript(name, *id, target, handler));
                       answer.resolve(*id);
                   });
        } else {
            auto eventId = args.requiredUint32(kEventIdArgument);
            if (!eventId) return responder.reject(eventId.error().message), true;
            onLoop(gateway_, responder,
                   [listeners = listeners_, page = std::move(request.page), name = std::move(*event),
                    id = *eventId](Responder& answer) {
                       // The script runs only if the registry really dropped an entry of this page
                       // under this event name. Repeating an unlisten, or giving an unknown id,
                       // runs no script and still resolves with null.
                       if (listeners->remove(*page, name, id)) page->evaluateScript(removeListenerScript(name, id));
                       answer.resolve(nullptr);
                   });
        }
        return true;
    }

    // emit and emit_to
    EventTarget target;
    // Plain emit skips this block and keeps the default target, Any. An emit_to without a target
    // ends up with the same value.
    if (command == kEmitTo) {
        auto targetValue = args.optionalValue(kTargetArgument);
        if (!targetValue) return responder.reject(targetValue.error().message), true;
        auto parsed = parseEventTarget(*targetValue ? &**targetValue : nullptr);
        if (!parsed) return responder.reject(args.argumentError(kTargetArgument, parsed.error().message).message), true;
        target = std::move(*parsed);
    }
    auto payload = args.optionalValue(kPayloadArgument);
    if (!payload) return responder.reject(payload.error().message), true;
    // An absent payload is delivered as JSON null. The answer is null however many documents were
    // reached, because the list emitToPages returns is not used here.
    onLoop(gateway_, responder,
           [listeners = listeners_, name = std::move(*event), target = std::move(target),
            payload = payload->value_or(json(nullptr))](Responder& answer) {
               emitToPages(*listeners, name, payload, target);
               answer.resolve(nullptr);
           });
    return true;
}

}  // namespace marlo::bridge

// Answer scripts for the message transport.
#include "bridge/message_transport.h"

#include <utility>

#include "bridge/page_scripts.h"

namespace marlo::bridge {

std::string directAnswerScript(const Answer& answer, std::uint32_t callbackId, std::uint32_t errorId) {
    const std::uint32_t id = answer.ok ? callbackId : errorId;
    if (const auto* bytes = std::get_if<Bytes>(&answer.value)) {
        // Blocked raw bytes go as a JSON array of the byte values.
        return runCallbackScript(id, nlohmann::json(*bytes));
    }
    return runCallbackScript(id, std::get<nlohmann::json>(answer.value));
}

std::string directAnswerReply(const Answer& answer, std::uint32_t callbackId, std::uint32_t errorId) {
    const std::uint32_t id = answer.ok ? callbackId : errorId;
    const auto* bytes = std::get_if<Bytes>(&answer.value);
    const std::string value = bytes ? scriptLiteral(nlohmann::json(*bytes))
                                    : scriptLiteral(std::get<nlohmann::json>(answer.value));
    return "[" + std::to_string(id) + "," + value + "]";
}

MessageAnswerSink::MessageAnswerSink(runtime::EventLoopGateway& gateway, std::weak_ptr<PageConnection> page,
                                     std::uint32_t callbackId, std::uint32_t errorId,
                                     std::shared_ptr<runtime::PageReply> reply)
    : gateway_(gateway), page_(std::move(page)), reply_(std::move(reply)), callbackId_(callbackId), errorId_(errorId) {}

void MessageAnswerSink::deliver(Answer answer) {
    // Built here, on the answering thread, so the loop thread only sends it.
    // An answer given on the loop thread (a refusal, a state read there) goes
    // at once instead of waiting for another turn of the loop.
    if (reply_) {
        gateway_.dispatch([reply = std::move(reply_), text = directAnswerReply(answer, callbackId_, errorId_)]() mutable {
            reply->send(std::move(text));
        });
        return;
    }
    gateway_.dispatch([page = page_, script = directAnswerScript(answer, callbackId_, errorId_)] {
        if (auto connection = page.lock()) connection->evaluateScript(script);
    });
}

}  // namespace marlo::bridge

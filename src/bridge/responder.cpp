// Exactly-once answers.
#include "bridge/responder.h"

#include <utility>

#include "bridge/bridge_texts.h"

namespace marlo::bridge {

Responder::Responder(std::shared_ptr<AnswerSink> sink, std::string command)
    : state_(std::make_unique<State>()) {
    state_->sink = std::move(sink);
    state_->command = std::move(command);
}

Responder::~Responder() { abandon(); }

Responder& Responder::operator=(Responder&& other) noexcept {
    if (this != &other) {
        // The call held until now gets its fallback answer before its state is replaced. The
        // self-assignment test above keeps a live call from being rejected here.
        abandon();
        state_ = std::move(other.state_);
    }
    return *this;
}

void Responder::resolve(nlohmann::json value) { answer(Answer::success(std::move(value))); }

void Responder::resolveBytes(Bytes bytes) { answer(Answer::successBytes(std::move(bytes))); }

void Responder::rejectValue(nlohmann::json error) { answer(Answer::failure(std::move(error))); }

void Responder::reject(std::string_view message) { answer(Answer::failure(nlohmann::json(std::string(message)))); }

// A moved-from responder has no state and so counts as answered.
bool Responder::answered() const { return !state_ || state_->answered.load(); }

void Responder::holdUntilDone(std::shared_ptr<void> token) {
    if (state_) state_->token = std::move(token);
}

void Responder::answer(Answer value) {
    // The exchange claims the answer atomically: of two concurrent callers, one reads false and
    // delivers, the other reads true and returns. The flag is set before delivery, so a delivery
    // that throws is not retried, not even by abandon().
    if (!state_ || state_->answered.exchange(true)) return;
    if (state_->sink) state_->sink->deliver(std::move(value));
}

void Responder::abandon() {
    // Checked first so that an answered call does not build the fallback text.
    if (!state_ || state_->answered.load()) return;
    // noexcept context (destructor, move assignment): a failure to build or
    // deliver the fallback answer must not end the process.
    try {
        answer(Answer::failure(nlohmann::json(texts::fillText(texts::kNoAnswer, {state_->command}))));
    } catch (...) {
    }
}

}  // namespace marlo::bridge

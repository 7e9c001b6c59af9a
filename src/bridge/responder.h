// The answering end of one call. A command answers through its Responder
// exactly once; whatever comes after the first answer is ignored.
#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "bridge/bridge_call.h"

namespace marlo::bridge {

// Where one call's answer goes: a script run in the page (message transport),
// later also an endpoint response. Each sink serves one call.
class AnswerSink {
public:
    virtual ~AnswerSink() = default;
    // Any thread. Called at most once.
    virtual void deliver(Answer answer) = 0;
};

// Move-only handle on one call's answer. Every member may be called from any
// thread, also concurrently through one shared Responder: only the first
// answer reaches the page.
//
// A Responder destroyed before it answered (the command forgot to, threw, or
// the worker pool stopped before the command ran) rejects the call with
// "Command {} ended without an answer", so the page's promise never hangs
// without a word.
class Responder {
public:
    // An empty responder: every answer is ignored, and it rejects nothing.
    Responder() = default;
    Responder(std::shared_ptr<AnswerSink> sink, std::string command);
    ~Responder();

    Responder(Responder&& other) noexcept = default;
    Responder& operator=(Responder&& other) noexcept;
    Responder(const Responder&) = delete;
    Responder& operator=(const Responder&) = delete;

    void resolve(nlohmann::json value);
    void resolveBytes(Bytes bytes);
    // Rejects with the text as a JSON string (the bridge's and the commands'
    // own errors).
    void reject(std::string_view message);
    // Rejects with any JSON value as the error.
    void rejectValue(nlohmann::json error);

    // True once an answer went out (or for an empty responder).
    bool answered() const;

    // Keeps `token` until the responder is gone (after its answer went out,
    // or it was abandoned): the call's ticket of its page's budget.
    void holdUntilDone(std::shared_ptr<void> token);

private:
    struct State {
        std::shared_ptr<AnswerSink> sink;
        std::string command;
        std::atomic<bool> answered{false};
        std::shared_ptr<void> token;
    };
    void answer(Answer answer);
    void abandon();

    std::unique_ptr<State> state_;
};

}  // namespace marlo::bridge

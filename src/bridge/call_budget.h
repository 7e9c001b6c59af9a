// How many calls one web view may have waiting for an answer. Each call
// dispatched takes a ticket and gives it back when its answer has gone out
// (or was dropped); past the limit new calls are refused at once instead of
// queueing, so a page that floods the bridge cannot grow the worker and loop
// queues without end.
#pragma once

#include <atomic>
#include <cstddef>
#include <memory>

namespace marlo::bridge {

// Well above anything a real page does: the page's own title bar has at most
// a handful of calls out at a time, and a page that fires a thousand calls at
// once still gets every answer.
inline constexpr std::size_t kMaxCallsInFlight = 4096;

class CallBudget {
public:
    explicit CallBudget(std::size_t limit = kMaxCallsInFlight) : state_(std::make_shared<State>()) {
        state_->limit = limit;
    }

    // Any thread. A ticket held while the call is out, or null when `limit`
    // calls are out already.
    std::shared_ptr<void> take() {
        if (state_->out.fetch_add(1) >= state_->limit) {
            state_->out.fetch_sub(1);
            return nullptr;
        }
        // The ticket keeps the count alive even if the budget goes first.
        return std::shared_ptr<void>(new int(0), [state = state_](int* p) {
            delete p;
            state->out.fetch_sub(1);
        });
    }

    std::size_t inFlight() const { return state_->out.load(); }
    std::size_t limit() const { return state_->limit; }

private:
    struct State {
        std::atomic<std::size_t> out{0};
        std::size_t limit = 0;
    };
    std::shared_ptr<State> state_;
};

}  // namespace marlo::bridge

// The one gateway to the event-loop thread. Window work happens only there;
// every other thread reaches it through post(), first in, first out.
#pragma once

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>

#include "runtime/error.h"
#include "runtime/messages.h"

namespace marlo::runtime {

class EventLoopGateway {
public:
    virtual ~EventLoopGateway() = default;

    // Any thread. Queues `task` to run on the loop thread after every task
    // queued before it. Returns false when the loop has ended: the task is
    // dropped and never runs.
    virtual bool post(std::function<void()> task) = 0;

    // Any thread. True when the caller runs on the loop thread.
    virtual bool isLoopThread() const = 0;

    // Any thread. Requests raised on the loop thread run at once; from any
    // other thread they are queued. Returns false when the loop has ended.
    bool dispatch(std::function<void()> task) {
        if (isLoopThread()) {
            task();
            return true;
        }
        return post(std::move(task));
    }
};

namespace detail {
// The value type of ask(): T for a task returning Result<T>, else R itself.
template <class R>
struct AskValueOf {
    using Value = R;
};
template <class T>
struct AskValueOf<std::expected<T, Error>> {
    using Value = T;
};
template <class R>
using AskValue = typename AskValueOf<R>::Value;
}  // namespace detail

// Any thread. Runs `fn` on the loop thread and waits for its answer: at once
// on the loop thread, otherwise through the queue (so it sees the effect of
// every request queued before it). A `fn` that returns Result<T> gives that
// Result; any other return type R gives Result<R>. Fails with
// messages::kLoopEnded when the loop has ended or ends before running `fn`.
// Never call it from a worker while holding a lock the loop thread takes.
template <class F>
auto ask(EventLoopGateway& gateway, F fn) -> Result<detail::AskValue<std::invoke_result_t<F&>>> {
    using R = std::invoke_result_t<F&>;
    using Answer = Result<detail::AskValue<R>>;
    auto toAnswer = [](auto&& f) -> Answer {
        if constexpr (std::is_void_v<R>) {
            f();
            return {};
        } else {
            return Answer(f());
        }
    };
    if (gateway.isLoopThread()) return toAnswer(fn);

    struct Slot {
        std::mutex mutex;
        std::condition_variable ready;
        std::optional<Answer> answer;
        bool done = false;
    };
    auto slot = std::make_shared<Slot>();
    // Dropping the task without running it (the loop ended) still wakes the
    // waiter: the guard's destructor reports the end.
    struct Guard {
        std::shared_ptr<Slot> slot;
        void finish(std::optional<Answer> answer) {
            if (!slot) return;
            std::lock_guard lock(slot->mutex);
            if (!slot->done) {
                slot->answer = std::move(answer);
                slot->done = true;
                slot->ready.notify_all();
            }
        }
        Guard(std::shared_ptr<Slot> s) : slot(std::move(s)) {}
        Guard(Guard&& other) noexcept : slot(std::move(other.slot)) {}
        Guard(const Guard&) = delete;
        ~Guard() { finish(std::nullopt); }
    };
    auto guard = std::make_shared<Guard>(slot);
    bool queued = gateway.post([guard, fn = std::move(fn), toAnswer]() mutable { guard->finish(toAnswer(fn)); });
    if (!queued) return fail(std::string(messages::kLoopEnded));
    guard.reset();
    std::unique_lock lock(slot->mutex);
    slot->ready.wait(lock, [&] { return slot->done; });
    if (!slot->answer) return fail(std::string(messages::kLoopEnded));
    return std::move(*slot->answer);
}

}  // namespace marlo::runtime

// The one gateway to the event-loop thread. Window work happens only there;
// every other thread reaches it through post(), first in, first out.
#pragma once

#include <functional>
#include <utility>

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

}  // namespace marlo::runtime

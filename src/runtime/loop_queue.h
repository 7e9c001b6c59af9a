// The portable core of the event-loop gateway: a first-in, first-out queue of
// tasks for the loop thread. A platform drives it: it installs a wake-up hook
// that makes its native loop call drain() soon on the loop thread, and the
// queue calls that hook whenever work arrives and no drain is pending yet.
#pragma once

#include <atomic>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

#include "runtime/event_loop.h"

namespace marlo::runtime {

class LoopQueue final : public EventLoopGateway {
public:
    LoopQueue() = default;
    LoopQueue(const LoopQueue&) = delete;
    LoopQueue& operator=(const LoopQueue&) = delete;
    ~LoopQueue() override;

    // Any thread. Queues `task` after every task queued before it; false when
    // the queue is closed (the task is dropped, never run).
    bool post(std::function<void()> task) override;

    // Any thread. True on the thread recorded by bindLoopThread().
    bool isLoopThread() const override;

    // Records the calling thread as the loop thread.
    void bindLoopThread();

    // Installs the platform's wake-up hook: called from any thread, it must
    // arrange for drain() to run on the loop thread and must not run it
    // itself. Wakes at once when tasks are already waiting.
    void setWakeHook(std::function<void()> wake);

    // Loop thread. Runs the tasks queued so far, in order. Tasks they queue
    // run in a later drain, after a new wake-up. Returns the number run.
    std::size_t drain();

    // Any thread. Closes the queue: later posts fail, waiting tasks are
    // dropped (destroyed without running, outside the lock). Idempotent.
    void close();
    bool closed() const;

private:
    mutable std::mutex mutex_;
    std::deque<std::function<void()>> tasks_;
    bool closed_ = false;
    bool wakePending_ = false;
    std::function<void()> wake_;
    std::atomic<std::thread::id> loopThread_{};
};

}  // namespace marlo::runtime

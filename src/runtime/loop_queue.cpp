// FIFO queue of loop-thread tasks with a platform wake-up hook.
#include "runtime/loop_queue.h"

#include <utility>

namespace marlo::runtime {

LoopQueue::~LoopQueue() { close(); }

bool LoopQueue::post(std::function<void()> task) {
    if (!task) return !closed();
    bool wake = false;
    {
        std::lock_guard lock(mutex_);
        if (closed_) return false;  // `task` is destroyed on return, outside the lock
        tasks_.push_back(std::move(task));
        if (!wakePending_ && wake_) {
            wakePending_ = true;
            wake = true;
        }
    }
    // The hook is set once before other threads post; calling it outside the
    // lock keeps a slow wake-up from holding every poster.
    if (wake) wake_();
    return true;
}

bool LoopQueue::isLoopThread() const { return loopThread_.load() == std::this_thread::get_id(); }

void LoopQueue::bindLoopThread() { loopThread_.store(std::this_thread::get_id()); }

void LoopQueue::setWakeHook(std::function<void()> wake) {
    bool wakeNow = false;
    {
        std::lock_guard lock(mutex_);
        wake_ = std::move(wake);
        wakePending_ = false;
        if (wake_ && !tasks_.empty() && !closed_) {
            wakePending_ = true;
            wakeNow = true;
        }
    }
    if (wakeNow) wake_();
}

std::size_t LoopQueue::drain() {
    std::deque<std::function<void()>> batch;
    {
        std::lock_guard lock(mutex_);
        batch.swap(tasks_);
        // From here on a post needs a new wake-up: its task is not in `batch`.
        wakePending_ = false;
    }
    std::size_t ran = 0;
    while (!batch.empty()) {
        auto task = std::move(batch.front());
        batch.pop_front();
        if (closed()) continue;  // the loop ended while this batch ran: drop the rest
        task();
        ++ran;
    }
    return ran;
}

void LoopQueue::close() {
    std::deque<std::function<void()>> dropped;
    {
        std::lock_guard lock(mutex_);
        closed_ = true;
        dropped.swap(tasks_);
    }
    // Destroying a dropped task may wake a waiter (see ask()): outside the lock.
    dropped.clear();
}

bool LoopQueue::closed() const {
    std::lock_guard lock(mutex_);
    return closed_;
}

}  // namespace marlo::runtime

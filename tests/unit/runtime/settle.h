// For tests that run a worker pool of one worker beside a loop queue bound to
// the test's thread: runs what the worker and the loop have to do until both
// are idle. A task submitted after the worker's queue proves it empty (one
// worker takes tasks in order), then the loop drained, round after round
// until a round finds nothing on the loop.
#pragma once

#include <condition_variable>
#include <mutex>

#include "runtime/loop_queue.h"
#include "runtime/worker_pool.h"

namespace marlo::testing_support {

inline void settle(runtime::WorkerPool& pool, runtime::LoopQueue& loop) {
    for (;;) {
        std::mutex mutex;
        std::condition_variable done;
        bool finished = false;
        pool.submit([&] {
            std::lock_guard lock(mutex);
            finished = true;
            done.notify_one();
        });
        std::unique_lock lock(mutex);
        done.wait(lock, [&] { return finished; });
        lock.unlock();
        std::size_t ran = 0;
        while (std::size_t now = loop.drain()) ran += now;
        if (ran == 0) return;
    }
}

}  // namespace marlo::testing_support

// A small, fixed pool of worker threads with one first-in, first-out task
// queue. Page commands run here so that they never block the event loop; a
// command may block its own worker (for example while it waits for the loop
// thread to answer a query), never the loop.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace marlo::runtime {

class WorkerPool {
public:
    using Task = std::move_only_function<void()>;

    // A pool of `threads` workers (at least one), started with the first
    // task: a process that never submits one starts no thread.
    explicit WorkerPool(std::size_t threads);
    // Shuts the pool down (see shutdown()).
    ~WorkerPool();

    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    // Any thread. Queues `task` behind every task queued before it. Returns
    // false once shutdown() has begun: the task is then destroyed without
    // running (whatever it owns is released on the calling thread).
    bool submit(Task task);

    // Any thread except a worker of this pool. Stops accepting tasks, lets the
    // workers run every task already queued, and joins them. A task that
    // throws is abandoned (its captures are released) and the worker goes on.
    // Calling it again, or after the pool has stopped, does nothing.
    void shutdown();

    // Any thread. True when the caller is one of this pool's workers.
    bool isWorkerThread() const;

    std::size_t threadCount() const { return count_; }

private:
    void workerLoop();

    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Task> queue_;
    bool stopping_ = false;
    const std::size_t count_;
    std::vector<std::thread> threads_;   // started by the first submit()
    std::vector<std::thread::id> ids_;
    std::mutex joinMutex_;  // serialises concurrent shutdown() calls
};

}  // namespace marlo::runtime

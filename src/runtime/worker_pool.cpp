// Worker pool: fixed threads started with the first task, one FIFO queue,
// drain-then-join shutdown.
#include "runtime/worker_pool.h"

#include <algorithm>
#include <utility>

namespace marlo::runtime {

WorkerPool::WorkerPool(std::size_t threads) : count_(std::max<std::size_t>(threads, 1)) {}

WorkerPool::~WorkerPool() { shutdown(); }

bool WorkerPool::submit(Task task) {
    {
        std::lock_guard lock(mutex_);
        if (stopping_) return false;
        queue_.push_back(std::move(task));
        if (threads_.empty()) {
            threads_.reserve(count_);
            for (std::size_t i = 0; i < count_; ++i) {
                threads_.emplace_back([this] { workerLoop(); });
                ids_.push_back(threads_.back().get_id());
            }
        }
    }
    wake_.notify_one();
    return true;
}

void WorkerPool::shutdown() {
    std::lock_guard joinLock(joinMutex_);
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    // No thread starts once stopping_ is set, so the list is fixed here.
    for (std::thread& thread : threads_) {
        if (thread.joinable()) thread.join();
    }
}

bool WorkerPool::isWorkerThread() const {
    const auto self = std::this_thread::get_id();
    std::lock_guard lock(mutex_);
    return std::find(ids_.begin(), ids_.end(), self) != ids_.end();
}

void WorkerPool::workerLoop() {
    for (;;) {
        Task task;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
            if (queue_.empty()) return;  // stopping, and nothing left to run
            task = std::move(queue_.front());
            queue_.pop_front();
        }
        try {
            task();
        } catch (...) {
            // A task's failure is its own business; the worker must survive it.
        }
        // `task` (and what it captured) is released here, outside the lock.
    }
}

}  // namespace marlo::runtime

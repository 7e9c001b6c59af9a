// The worker pool: FIFO order, all tasks run, shutdown drains and joins.
#include "runtime/worker_pool.h"

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace marlo::runtime {
namespace {

// Tasks could be taken in order and still finish out of order on several workers; with a single
// one, the order of the appended numbers is the order of submission.
TEST(WorkerPool, OneWorkerRunsTasksInSubmissionOrder) {
    WorkerPool pool(1);
    std::vector<int> order;
    std::mutex mutex;
    for (int i = 0; i < 100; ++i) {
        ASSERT_TRUE(pool.submit([&, i] {
            std::lock_guard lock(mutex);
            order.push_back(i);
        }));
    }
    // Joining the worker also makes its writes visible here, so order can be read below without
    // the mutex.
    pool.shutdown();
    ASSERT_EQ(order.size(), 100u);
    for (int i = 0; i < 100; ++i) EXPECT_EQ(order[i], i);
}

TEST(WorkerPool, RunsTasksOnSeveralWorkersAtOnce) {
    WorkerPool pool(3);
    EXPECT_EQ(pool.threadCount(), 3u);
    // Three tasks that each wait for all three to have started: only possible
    // when three workers run at the same time.
    std::atomic<int> started{0};
    // Set by whichever task raises finished to 3. The atomic increment gives that value to one
    // task only, and a second set_value would throw.
    std::promise<void> done;
    std::atomic<int> finished{0};
    for (int i = 0; i < 3; ++i) {
        pool.submit([&] {
            ++started;
            while (started.load() < 3) std::this_thread::yield();
            if (++finished == 3) done.set_value();
        });
    }
    EXPECT_EQ(done.get_future().wait_for(std::chrono::seconds(20)), std::future_status::ready);
}

TEST(WorkerPool, ShutdownRunsEveryQueuedTaskThenJoins) {
    std::atomic<int> ran{0};
    {
        WorkerPool pool(2);
        // Far more tasks than the two workers can take at once, so shutdown normally meets a queue
        // that still holds work.
        for (int i = 0; i < 1000; ++i) pool.submit([&] { ++ran; });
        pool.shutdown();
        EXPECT_EQ(ran.load(), 1000);
        pool.shutdown();  // twice is fine
    }
    // Neither the second shutdown nor the destructor runs a task again.
    EXPECT_EQ(ran.load(), 1000);
}

// The closure holds the only shared_ptr to the value, as owned is moved into it. An expired watch
// therefore proves that the refused task was destroyed and not kept in the queue.
TEST(WorkerPool, RefusesTasksAfterShutdownAndReleasesThem) {
    WorkerPool pool(1);
    pool.shutdown();
    auto owned = std::make_shared<int>(1);
    std::weak_ptr<int> watch = owned;
    bool ran = false;
    EXPECT_FALSE(pool.submit([owned = std::move(owned), &ran] { ran = true; }));
    EXPECT_FALSE(ran);
    EXPECT_TRUE(watch.expired());
}

// A lambda that captures a unique_ptr cannot be copied, so a queue of std::function could not hold
// it.
TEST(WorkerPool, TakesMoveOnlyTasks) {
    WorkerPool pool(1);
    auto value = std::make_unique<int>(41);
    std::promise<int> result;
    pool.submit([value = std::move(value), &result] { result.set_value(*value + 1); });
    EXPECT_EQ(result.get_future().get(), 42);
}

// With one worker, the second task can run only if that worker survived the first. An exception
// leaving a thread's function would end the whole program through std::terminate.
TEST(WorkerPool, AThrowingTaskDoesNotStopItsWorker) {
    WorkerPool pool(1);
    pool.submit([] { throw std::runtime_error("boom"); });
    std::promise<void> after;
    pool.submit([&] { after.set_value(); });
    EXPECT_EQ(after.get_future().wait_for(std::chrono::seconds(20)), std::future_status::ready);
}

// Asked first from the test's own thread, then from inside a task of the same pool.
TEST(WorkerPool, KnowsItsOwnThreads) {
    WorkerPool pool(2);
    EXPECT_FALSE(pool.isWorkerThread());
    std::promise<bool> inside;
    pool.submit([&] { inside.set_value(pool.isWorkerThread()); });
    EXPECT_TRUE(inside.get_future().get());
}

// A requested count of 0 becomes 1; with no worker the submitted task would never run.
TEST(WorkerPool, AtLeastOneWorker) {
    WorkerPool pool(0);
    EXPECT_EQ(pool.threadCount(), 1u);
    std::promise<void> ran;
    pool.submit([&] { ran.set_value(); });
    EXPECT_EQ(ran.get_future().wait_for(std::chrono::seconds(20)), std::future_status::ready);
}

// The only worker is still inside the outer task when it submits the inner one, so submit must
// neither wait for the new task nor need a lock that is held while tasks run.
TEST(WorkerPool, TasksMaySubmitFurtherTasks) {
    WorkerPool pool(1);
    std::promise<void> second;
    pool.submit([&] { pool.submit([&] { second.set_value(); }); });
    EXPECT_EQ(second.get_future().wait_for(std::chrono::seconds(20)), std::future_status::ready);
}

}  // namespace
}  // namespace marlo::runtime

// The event-loop gateway: FIFO across threads, run-at-once on the loop
// thread, wake-ups per batch, the end of the loop, and ask().
#include "runtime/loop_queue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "runtime/event_loop.h"
#include "runtime/messages.h"

namespace marlo::runtime {
namespace {

// Drives a LoopQueue from both sides: the test's own thread is bound as the loop thread and drains
// by hand, while worker threads post, dispatch or ask. The queue runs nothing by itself here, so a
// test whose worker waits in ask() keeps draining until an atomic flag says the answer came;
// joining the worker first would block both threads. Tasks report through captured variables,
// which need no lock where only the loop thread touches them.
TEST(LoopQueue, RunsTasksFromSeveralThreadsInTheOrderTheyWereQueued) {
    LoopQueue queue;
    queue.bindLoopThread();
    std::mutex ticketMutex;
    int nextTicket = 0;
    std::vector<int> ran;  // only touched on this (the loop) thread
    constexpr int kThreads = 4;
    constexpr int kPerThread = 500;
    std::vector<std::thread> posters;
    for (int t = 0; t < kThreads; ++t) {
        posters.emplace_back([&] {
            for (int i = 0; i < kPerThread; ++i) {
                // The ticket and the post happen under one lock, so ticket
                // order is queue order.
                std::lock_guard lock(ticketMutex);
                // The ticket is copied into the task, because nextTicket has usually moved on by
                // the time the task runs.
                int ticket = nextTicket++;
                ASSERT_TRUE(queue.post([&ran, ticket] { ran.push_back(ticket); }));
            }
        });
    }
    std::atomic<bool> done{false};
    // The posters are joined on a thread of their own so that this one can go on draining while
    // they post.
    std::thread joiner([&] {
        for (auto& p : posters) p.join();
        done = true;
    });
    while (!done.load()) queue.drain();
    joiner.join();
    // The last posts can arrive after a drain has finished but before done is seen, so one more
    // drain collects them.
    queue.drain();
    ASSERT_EQ(ran.size(), static_cast<std::size_t>(kThreads * kPerThread));
    // The 4 x 500 tickets run from 0 to 1999, so each value must equal its index; a swap, loss or
    // repeat would show.
    for (std::size_t i = 0; i < ran.size(); ++i) ASSERT_EQ(ran[i], static_cast<int>(i));
}

TEST(LoopQueue, DispatchRunsAtOnceOnTheLoopThreadAndQueuesElsewhere) {
    LoopQueue queue;
    queue.bindLoopThread();
    std::vector<std::string> order;
    // post() queues even on the loop thread, so the dispatch() after it overtakes this task.
    ASSERT_TRUE(queue.post([&] { order.push_back("queued first"); }));
    ASSERT_TRUE(queue.dispatch([&] { order.push_back("dispatched on loop"); }));
    EXPECT_EQ(order, std::vector<std::string>{"dispatched on loop"});

    std::thread worker([&] {
        EXPECT_FALSE(queue.isLoopThread());
        EXPECT_TRUE(queue.dispatch([&] { order.push_back("dispatched from worker"); }));
    });
    worker.join();
    EXPECT_EQ(order.size(), 1u);  // the worker's request waits for the loop
    queue.drain();
    EXPECT_EQ(order, (std::vector<std::string>{"dispatched on loop", "queued first", "dispatched from worker"}));
}

TEST(LoopQueue, WakesOncePerBatchAndAgainForTasksQueuedWhileDraining) {
    LoopQueue queue;
    queue.bindLoopThread();
    int wakes = 0;
    queue.setWakeHook([&] { ++wakes; });
    std::vector<int> ran;
    for (int i = 0; i < 10; ++i) queue.post([&ran, i] { ran.push_back(i); });
    // The first post wakes the loop; the nine after it join a batch whose wake-up is still
    // pending.
    EXPECT_EQ(wakes, 1);
    queue.post([&] {
        ran.push_back(100);
        // Queued by a running task: not part of this batch.
        queue.post([&] { ran.push_back(200); });
    });
    // Ten numbered tasks and the one that adds 100 make 11. The nested post waits for the next
    // drain but raises wakes to 2.
    EXPECT_EQ(queue.drain(), 11u);
    EXPECT_EQ(ran.back(), 100);
    EXPECT_EQ(wakes, 2);
    EXPECT_EQ(queue.drain(), 1u);
    EXPECT_EQ(ran.back(), 200);
    EXPECT_EQ(queue.drain(), 0u);
}

TEST(LoopQueue, WakeHookInstalledLateWakesForTasksAlreadyWaiting) {
    LoopQueue queue;
    queue.post([] {});
    int wakes = 0;
    // Installing the hook calls it when tasks already wait; otherwise nothing would tell the loop
    // to drain them.
    queue.setWakeHook([&] { ++wakes; });
    EXPECT_EQ(wakes, 1);
}

TEST(LoopQueue, PostAfterCloseFailsAndDropsTheTaskWithoutRunningIt) {
    LoopQueue queue;
    queue.bindLoopThread();
    auto witness = std::make_shared<int>(0);
    std::weak_ptr<int> watch = witness;
    bool ranWaiting = false;
    queue.post([&ranWaiting, keep = witness] { ranWaiting = true; });
    // From here the waiting task holds the last strong reference, so watch expires when the queue
    // destroys that task.
    witness.reset();
    queue.close();
    EXPECT_TRUE(watch.expired()) << "a waiting task is destroyed when the loop ends";
    bool ranLate = false;
    EXPECT_FALSE(queue.post([&] { ranLate = true; }));
    std::thread worker([&] { EXPECT_FALSE(queue.dispatch([&] { ranLate = true; })); });
    worker.join();
    queue.drain();
    EXPECT_FALSE(ranWaiting);
    EXPECT_FALSE(ranLate);
}

TEST(LoopQueue, TasksLeftInABatchAfterTheQueueClosesAreDropped) {
    LoopQueue queue;
    queue.bindLoopThread();
    std::vector<int> ran;
    queue.post([&] {
        ran.push_back(1);
        queue.close();
    });
    // Both tasks are queued before drain() starts, so this one belongs to the batch in which the
    // first closes the queue.
    queue.post([&] { ran.push_back(2); });
    queue.drain();
    EXPECT_EQ(ran, std::vector<int>{1});
}

TEST(Ask, RunsAtOnceOnTheLoopThread) {
    LoopQueue queue;
    queue.bindLoopThread();
    // No drain() is needed: waiting here would block the one thread that could answer.
    auto answer = ask(queue, [] { return 42; });
    ASSERT_TRUE(answer);
    EXPECT_EQ(*answer, 42);
}

TEST(Ask, WaitsForTheLoopFromAWorkerAndSeesEarlierRequests) {
    LoopQueue queue;
    queue.bindLoopThread();
    bool maximized = false;  // loop-thread state
    std::atomic<bool> answered{false};
    // Starts as a failure, so the checks below pass only if ask() replaced it.
    Result<bool> seen = fail("not yet");
    std::thread worker([&] {
        queue.post([&] { maximized = true; });
        // The same worker posted the change first, so by queue order the question reads the flag
        // after it was set.
        seen = ask(queue, [&] { return maximized; });
        answered = true;
    });
    while (!answered.load()) queue.drain();
    worker.join();
    ASSERT_TRUE(seen);
    EXPECT_TRUE(*seen);
}

TEST(Ask, PassesOnAnErrorResultOfTheTask) {
    LoopQueue queue;
    queue.bindLoopThread();
    std::atomic<bool> answered{false};
    Result<int> seen = 0;
    std::thread worker([&] {
        // The task returns a Result itself, and ask() hands it back flat instead of wrapping it in
        // a second one.
        seen = ask(queue, []() -> Result<int> { return fail("window not found"); });
        answered = true;
    });
    while (!answered.load()) queue.drain();
    worker.join();
    ASSERT_FALSE(seen);
    EXPECT_EQ(seen.error().message, "window not found");
}

TEST(Ask, FailsWhenTheLoopEndsBeforeAnswering) {
    LoopQueue queue;
    queue.bindLoopThread();
    std::atomic<int> waiting{0};
    // The hook fires once the question is queued, so close() below meets a waiting ask() and not
    // one that has yet to start.
    queue.setWakeHook([&] { ++waiting; });
    Result<void> seen;
    std::thread worker([&] { seen = ask(queue, [] {}); });
    while (waiting.load() == 0) std::this_thread::yield();
    queue.close();  // the queued question is dropped unanswered
    worker.join();
    ASSERT_FALSE(seen);
    EXPECT_EQ(seen.error().message, messages::kLoopEnded);

    // With the queue closed the question cannot be queued, and ask() returns the error instead of
    // waiting for good.
    auto late = std::async(std::launch::async, [&] { return ask(queue, [] { return 1; }); }).get();
    ASSERT_FALSE(late);
    EXPECT_EQ(late.error().message, messages::kLoopEnded);
}

}  // namespace
}  // namespace marlo::runtime

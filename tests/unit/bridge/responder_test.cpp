// Exactly-once answers.
#include "bridge/responder.h"

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace marlo::bridge {
namespace {

using nlohmann::json;

// Checks that a responder's call ends in a single answer, whether it is answered repeatedly,
// dropped, moved, assigned over or raced from several threads. The sink appends each delivery
// under its lock, so a duplicate shows up as a second element. Tests read the vector without that
// lock, which is sound only because any answering threads have been joined by then.
class RecordingSink : public AnswerSink {
public:
    void deliver(Answer answer) override {
        std::lock_guard lock(mutex);
        answers.push_back(std::move(answer));
    }
    std::mutex mutex;
    std::vector<Answer> answers;
};

TEST(Responder, DeliversOnlyTheFirstAnswer) {
    auto sink = std::make_shared<RecordingSink>();
    {
        Responder responder(sink, "plugin:window|minimize");
        EXPECT_FALSE(responder.answered());
        responder.resolve(json(nullptr));
        EXPECT_TRUE(responder.answered());
        responder.reject("late");
        responder.resolveBytes({1, 2});
    }
    // Checked after the scope closes, so an extra answer from the destructor would be counted too.
    // The assertion stops the test before an empty vector is indexed.
    ASSERT_EQ(sink->answers.size(), 1u);
    EXPECT_TRUE(sink->answers[0].ok);
    EXPECT_EQ(std::get<json>(sink->answers[0].value), json(nullptr));
}

TEST(Responder, RejectsWhenDestroyedWithoutAnswering) {
    auto sink = std::make_shared<RecordingSink>();
    { Responder responder(sink, "plugin:window|minimize"); }
    ASSERT_EQ(sink->answers.size(), 1u);
    EXPECT_FALSE(sink->answers[0].ok);
    EXPECT_EQ(std::get<json>(sink->answers[0].value), json("Command plugin:window|minimize ended without an answer"));
}

TEST(Responder, MovingHandsOverTheAnswerWithoutAnsweringTwice) {
    auto sink = std::make_shared<RecordingSink>();
    Responder later;
    {
        Responder first(sink, "c");
        later = std::move(first);
        first.resolve(json(1));  // moved-from: ignored
    }
    // By now the moved-from responder is destroyed as well, and its destructor must not have
    // rejected the call.
    EXPECT_TRUE(sink->answers.empty());
    later.rejectValue(json({{"code", 7}}));
    ASSERT_EQ(sink->answers.size(), 1u);
    EXPECT_FALSE(sink->answers[0].ok);
    EXPECT_EQ(std::get<json>(sink->answers[0].value), json({{"code", 7}}));
}

TEST(Responder, AssigningOverAPendingResponderRejectsItsCall) {
    auto a = std::make_shared<RecordingSink>();
    auto b = std::make_shared<RecordingSink>();
    Responder responder(a, "a");
    // The temporary dies at the end of this statement; b staying empty shows its call moved into
    // the target.
    responder = Responder(b, "b");
    ASSERT_EQ(a->answers.size(), 1u);
    EXPECT_FALSE(a->answers[0].ok);
    EXPECT_TRUE(b->answers.empty());
}

TEST(Responder, ConcurrentAnswersDeliverExactlyOne) {
    for (int round = 0; round < 50; ++round) {
        auto sink = std::make_shared<RecordingSink>();
        auto responder = std::make_shared<Responder>(sink, "c");
        std::atomic<bool> go{false};
        std::vector<std::thread> threads;
        for (int t = 0; t < 8; ++t) {
            threads.emplace_back([&, t] {
                while (!go.load()) std::this_thread::yield();
                // Odd threads resolve and even ones reject, so four of each compete.
                if (t % 2) responder->resolve(json(t));
                else responder->rejectValue(json(t));
            });
        }
        go = true;
        for (auto& thread : threads) thread.join();
        // Drops the last reference, so the destructor runs before the count.
        responder.reset();
        EXPECT_EQ(sink->answers.size(), 1u);
    }
}

TEST(Responder, EmptyResponderIgnoresEverything) {
    Responder responder;
    EXPECT_TRUE(responder.answered());
    responder.resolve(json(1));  // no sink: nothing to crash on
}

}  // namespace
}  // namespace marlo::bridge

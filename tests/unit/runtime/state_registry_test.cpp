// The per-application state registry.
#include "runtime/state_registry.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace marlo::runtime {
namespace {

struct PlacementCache {
    std::mutex mutex;
    std::vector<std::string> labels;
};
struct Settings {
    std::string fileName;
};

TEST(StateRegistry, StoresOneValuePerTypeAndKeepsTheFirst) {
    StateRegistry registry;
    EXPECT_EQ(registry.tryGet<Settings>(), nullptr);
    EXPECT_TRUE(registry.manage(Settings{".window-state.json"}));
    EXPECT_FALSE(registry.manage(Settings{"other"}));
    ASSERT_NE(registry.tryGet<Settings>(), nullptr);
    EXPECT_EQ(registry.tryGet<Settings>()->fileName, ".window-state.json");
    EXPECT_EQ(registry.tryGet<PlacementCache>(), nullptr) << "types do not mix";
    EXPECT_TRUE(registry.contains<Settings>());
}

TEST(StateRegistry, AValueOutlivesItsRemovalWhileSomeoneHoldsIt) {
    StateRegistry registry;
    registry.manage(Settings{"kept"});
    auto held = registry.tryGet<Settings>();
    EXPECT_TRUE(registry.unmanage<Settings>());
    EXPECT_FALSE(registry.unmanage<Settings>());
    EXPECT_EQ(registry.tryGet<Settings>(), nullptr);
    EXPECT_EQ(held->fileName, "kept");
    EXPECT_TRUE(registry.manage(Settings{"new"}));
}

TEST(StateRegistry, ManyThreadsStoreAndReadTheSameState) {
    StateRegistry registry;
    std::atomic<int> stored{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&, t] {
            if (registry.emplace<PlacementCache>()) ++stored;
            for (int i = 0; i < 200; ++i) {
                auto cache = registry.tryGet<PlacementCache>();
                ASSERT_NE(cache, nullptr);
                std::lock_guard lock(cache->mutex);
                cache->labels.push_back(std::to_string(t));
            }
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(stored.load(), 1);
    EXPECT_EQ(registry.tryGet<PlacementCache>()->labels.size(), 1600u);
}

}  // namespace
}  // namespace marlo::runtime

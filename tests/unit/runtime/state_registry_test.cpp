// The per-application state registry.
#include "runtime/state_registry.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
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

// Types local to this file (an unnamed namespace) and types with a name
// outside it, stored together: each type's key must find its own state
// whatever the mix. (Ordering keys by type_info::before() does not: with
// mingw's GCC 12 it compares a local type by address and a named one by name.)
template <int N>
struct Local {};
// Named types whose names sort after the local ones ...
template <int N>
using NamedAfter = std::array<char, N + 1>;
}  // namespace
}  // namespace marlo::runtime

// ... and before them.
namespace marlo::a_named {
template <int N>
struct Before {};
}  // namespace marlo::a_named

namespace marlo::runtime {
namespace {

// The numbers of the types whose state is not found.
template <int... N>
std::pair<std::vector<int>, std::vector<int>> missing(const StateRegistry& registry,
                                                      std::integer_sequence<int, N...>) {
    std::pair<std::vector<int>, std::vector<int>> out;
    ((registry.tryGet<Local<N>>() ? void() : out.first.push_back(N)), ...);
    ((registry.tryGet<NamedAfter<N>>() ? void() : out.second.push_back(N)), ...);
    ((registry.tryGet<a_named::Before<N>>() ? void() : out.second.push_back(100 + N)), ...);
    return out;
}

// How many of the types' values are refused as if their type held state already.
template <int... N>
int storeAll(StateRegistry& registry, std::integer_sequence<int, N...>) {
    return (!registry.manage(Local<N>{}) + ...) + (!registry.manage(NamedAfter<N>{}) + ...) +
           (!registry.manage(a_named::Before<N>{}) + ...);
}

TEST(StateRegistry, FindsStateOfLocalAndNamedTypesStoredTogether) {
    constexpr auto types = std::make_integer_sequence<int, 24>{};
    StateRegistry registry;
    EXPECT_EQ(storeAll(registry, types), 0);
    const auto [local, named] = missing(registry, types);
    EXPECT_EQ(local, std::vector<int>{}) << "local types whose state is not found";
    EXPECT_EQ(named, std::vector<int>{}) << "named types whose state is not found (100 + n: sorting before)";
    EXPECT_TRUE(registry.unmanage<Local<3>>());
    EXPECT_TRUE(registry.unmanage<NamedAfter<5>>());
    EXPECT_TRUE(registry.unmanage<a_named::Before<7>>());
    EXPECT_EQ(missing(registry, types), (std::pair{std::vector<int>{3}, std::vector<int>{5, 107}}));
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

// Centring a new window on the primary monitor's work area.
#include "runtime/placement.h"

#include <gtest/gtest.h>

namespace marlo::runtime {
namespace {

struct Case {
    const char* name;
    LogicalSize logical;
    PlacementMonitor monitor;
    PhysicalSize frame;
    PhysicalSize size;
    PhysicalPosition position;
};

TEST(CentreOnMonitor, FollowsScaleRoundingWorkAreaAndHalvingTowardZero) {
    const Case cases[] = {
        {"150% with a taskbar below", {1280, 820}, {{{0, 0}, {2560, 1440}}, PhysicalRect{{0, 0}, {2560, 1392}}, 1.5},
         {}, {1920, 1230}, {320, 81}},
        {"100%", {1280, 820}, {{{0, 0}, {1920, 1080}}, PhysicalRect{{0, 0}, {1920, 1040}}, 1.0}, {}, {1280, 820},
         {320, 110}},
        {"125%", {1280, 820}, {{{0, 0}, {2560, 1600}}, PhysicalRect{{0, 0}, {2560, 1560}}, 1.25}, {}, {1600, 1025},
         {480, 267}},  // 535 / 2 = 267.5 -> 267
        {"175% rounds the size to nearest", {901, 601}, {{{0, 0}, {3840, 2160}}, std::nullopt, 1.75}, {},
         {1577, 1052}, {1131, 554}},  // 1576.75 -> 1577, 1051.75 -> 1052
        {"a half rounds away from zero", {901, 600}, {{{0, 0}, {1920, 1080}}, std::nullopt, 1.5}, {}, {1352, 900},
         {284, 90}},  // 1351.5 -> 1352
        {"work area offset by a panel on the left and top", {1280, 820},
         {{{0, 0}, {1920, 1080}}, PhysicalRect{{64, 27}, {1856, 1053}}, 1.0}, {}, {1280, 820}, {352, 143}},
        {"second monitor right of the first", {1280, 820},
         {{{1920, 0}, {2560, 1440}}, PhysicalRect{{1920, 0}, {2560, 1400}}, 1.0}, {}, {1280, 820}, {2560, 290}},
        {"monitor left of the origin", {800, 600}, {{{-1280, 0}, {1280, 1024}}, std::nullopt, 1.0}, {}, {800, 600},
         {-1040, 212}},
        {"no work area: the whole monitor", {1280, 820}, {{{0, 0}, {1920, 1080}}, std::nullopt, 1.0}, {},
         {1280, 820}, {320, 130}},
        {"larger than the work area: odd negative halves toward zero", {1281, 821},
         {{{0, 0}, {800, 600}}, std::nullopt, 1.0}, {}, {1281, 821}, {-240, -110}},  // -481/2, -221/2
        {"a native frame is added before centring", {1280, 820}, {{{0, 0}, {1920, 1080}}, std::nullopt, 1.0},
         {16, 39}, {1280, 820}, {312, 110}},  // (1920-1296)/2, (1080-859)/2 = 110.5 -> 110
        {"unreadable scale counts as 1.0", {1280, 820}, {{{0, 0}, {1920, 1080}}, std::nullopt, 0.0}, {},
         {1280, 820}, {320, 130}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto placed = centreOnMonitor(c.logical, c.monitor, c.frame);
        EXPECT_EQ(placed.size, c.size);
        EXPECT_EQ(placed.position, c.position);
    }
}

TEST(CentreOnMonitor, GivesTheLogicalPositionByDividingByTheScale) {
    auto placed = centreOnMonitor({1280, 820}, {{{0, 0}, {2560, 1440}}, PhysicalRect{{0, 0}, {2560, 1392}}, 1.5});
    EXPECT_DOUBLE_EQ(placed.logicalPosition.x, 320.0 / 1.5);  // 213.33...
    EXPECT_DOUBLE_EQ(placed.logicalPosition.y, 54.0);
    EXPECT_DOUBLE_EQ(placed.scaleFactor, 1.5);
}

TEST(ToPhysicalLength, RoundsToNearestAndNeverGoesNegative) {
    EXPECT_EQ(toPhysicalLength(900, 1.5), 1350u);
    EXPECT_EQ(toPhysicalLength(600, 1.25), 750u);
    EXPECT_EQ(toPhysicalLength(0.5, 1.0), 1u);
    EXPECT_EQ(toPhysicalLength(0.49, 1.0), 0u);
    EXPECT_EQ(toPhysicalLength(-5, 1.0), 0u);
    EXPECT_EQ(toPhysicalLength(100, -2.0), 100u);
}

}  // namespace
}  // namespace marlo::runtime

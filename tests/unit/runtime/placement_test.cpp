// Centring a new window on the primary monitor's work area, and fitting a
// remembered placement to the monitors there are now.
#include "runtime/placement.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

namespace marlo::runtime {
namespace {

// Checks window placement arithmetic with tables of monitors, sizes and expected pixels. Centring
// scales a logical size to physical pixels, adds the native frame and halves the room left in the
// work area. Fitting starts from a remembered physical rectangle, clamps its size to one monitor's
// work area, and gives a position only if the clamped window still touches a monitor. Positions
// are signed, since a monitor may lie left of the origin, while sizes are unsigned, so several
// rows probe the ends of both ranges.
struct Case {
    const char* name;
    LogicalSize logical;
    // Bounds, then the work area or nullopt, then the scale factor.
    PlacementMonitor monitor;
    // Physical pixels the native frame adds around the client area; they count for centring but
    // not in the expected size.
    PhysicalSize frame;
    PhysicalSize size;
    // Includes the work area's own offset: with an area at 64,27 of 1856x1053, x is 64 + (1856 -
    // 1280) / 2 = 352.
    PhysicalPosition position;
};

TEST(CentreOnMonitor, FollowsScaleRoundingWorkAreaAndHalvingTowardZero) {
    // In the first row 1280x820 at 1.5 becomes 1920x1230, which leaves (2560 - 1920) / 2 = 320 and
    // (1392 - 1230) / 2 = 81. Halving must truncate: -481 / 2 gives -240, where rounding down
    // would give -241.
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
    // Same monitor as the 150% row, so the physical position is 320,81. Dividing by 1.5 gives 54
    // for y, while x keeps its fraction and is not rounded.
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
    // The result is unsigned, so a negative length is cut to 0 before it could wrap to a huge one.
    EXPECT_EQ(toPhysicalLength(-5, 1.0), 0u);
    // A negative scale reads as 1.0, which leaves 100 as it is; multiplying by -2.0 would have
    // ended at 0.
    EXPECT_EQ(toPhysicalLength(100, -2.0), 100u);
}


// Flattens a fit to one line such as "800x600 at 100,40 in 0,40", so a table row can hold the
// whole outcome as a string. Only the work area's origin is printed, which is enough to tell the
// monitors below apart.
std::string text(const FittedPlacement& fit) {
    std::string out = std::to_string(fit.size.width) + "x" + std::to_string(fit.size.height);
    out += fit.position ? " at " + std::to_string(fit.position->x) + "," + std::to_string(fit.position->y)
                        : std::string(" off every monitor");
    // Absent when there is no monitor to take a work area from, as in the last row of the table.
    if (fit.workArea) {
        out += " in " + std::to_string(fit.workArea->position.x) + "," + std::to_string(fit.workArea->position.y);
    }
    return out;
}

TEST(FitRememberedPlacement, ClampsTheSizeToAWorkAreaAndPutsTheWindowWhollyInsideIt) {
    // The work area spans y 40 to 1040 inside bounds of 0 to 1080, so the two give different
    // answers. A window at 1919,1079 touches only the bounds, yet counts as on the monitor and
    // moves to 1920 - 800 = 1120 and 1040 - 600 = 440.
    const Monitor primary{"primary", {{0, 0}, {1920, 1080}}, {{0, 40}, {1920, 1000}}, 1.0, true};
    const Monitor right{"right", {{1920, 0}, {2560, 1440}}, {{1920, 0}, {2560, 1400}}, 1.0, false};
    const Monitor left{"left", {{-1280, 0}, {1280, 1024}}, {{-1280, 0}, {1280, 1024}}, 1.0, false};
    constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();
    constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
    // As a signed number kHuge - 799 would be -800; the table expects it to be taken as a very
    // large width and clamped to 1920.
    constexpr std::uint32_t kHuge = std::numeric_limits<std::uint32_t>::max();
    struct FitCase {
        const char* name;
        PhysicalRect remembered;
        // The order matters when none is marked primary: the first one then supplies the work area
        // for a window that is on no monitor.
        std::vector<Monitor> monitors;
        const char* fitted;
    };
    // The touch test follows the clamp: 6000x3500 at -5000,-3000 reaches the monitor, but
    // 1920x1000 from there ends at -3080,-2000 and is off. For a straddling window the larger
    // share decides: from x 1500 with width 1000, 420 pixels lie on the first monitor and 580 on
    // the second, so x becomes 1920.
    const FitCase cases[] = {
        {"inside: unchanged", {{100, 100}, {800, 600}}, {primary}, "800x600 at 100,100 in 0,40"},
        {"on the top panel: moved below it", {{100, 0}, {800, 600}}, {primary}, "800x600 at 100,40 in 0,40"},
        {"larger than the work area: clamped, at its corner", {{-50, -50}, {4000, 3000}}, {primary},
         "1920x1000 at 0,40 in 0,40"},
        {"only the right edge on the monitor: moved in", {{-800, 100}, {800, 600}}, {primary},
         "800x600 at 0,100 in 0,40"},
        {"one corner pixel on it: moved in", {{1919, 1079}, {800, 600}}, {primary}, "800x600 at 1120,440 in 0,40"},
        {"covers the monitor with no corner on it until clamped", {{-100, -100}, {3000, 2000}}, {primary},
         "1920x1000 at 0,40 in 0,40"},
        {"far off with a huge size: clamped, off every monitor", {{-5000, -3000}, {6000, 3500}}, {primary},
         "1920x1000 off every monitor in 0,40"},
        {"on a monitor that is gone: the primary's work area", {{2500, 100}, {3000, 600}}, {left, primary},
         "1920x600 off every monitor in 0,40"},
        {"no monitor marked primary: the first", {{5000, 100}, {3000, 600}}, {left, {"b", primary.bounds,
                                                                                  primary.workArea, 1.0, false}},
         "1280x600 off every monitor in -1280,0"},
        {"on a second monitor: its own work area", {{2000, 100}, {3000, 2000}}, {primary, right},
         "2560x1400 at 1920,0 in 1920,0"},
        {"straddling: on the monitor that holds most of it", {{1500, 100}, {1000, 600}}, {primary, right},
         "1000x600 at 1920,100 in 1920,0"},
        {"straddling, more on the first", {{1000, 100}, {1000, 600}}, {primary, right}, "1000x600 at 920,100 in 0,40"},
        {"left of the origin", {{-1000, 100}, {800, 600}}, {primary, left}, "800x600 at -1000,100 in -1280,0"},
        {"sizes that are negative numbers read unsigned", {{500, 300}, {kHuge - 799, kHuge - 599}}, {primary},
         "1920x1000 at 0,40 in 0,40"},
        {"the right edge wraps past the largest number", {{kMax - 10, 100}, {kHuge, 600}}, {primary},
         "1920x600 off every monitor in 0,40"},
        {"the smallest position", {{kMin, kMin}, {kHuge, kHuge}}, {primary}, "1920x1000 off every monitor in 0,40"},
        {"no monitor at all: as remembered", {{-5000, 100}, {800, 600}}, {}, "800x600 off every monitor"},
    };
    for (const auto& c : cases) EXPECT_EQ(text(fitRememberedPlacement(c.remembered, c.monitors)), c.fitted) << c.name;
}

TEST(KeepInside, MovesTheLeastDistanceAndKeepsTheTopLeftOfALargerRectangle) {
    // The far edges are 63 + 1794 = 1857 and 35 + 990 = 1025, so an 800x600 rectangle can start at
    // 1057,425 at the latest. One larger than the area cannot satisfy both sides, and the top left
    // wins.
    const PhysicalRect area{{63, 35}, {1794, 990}};
    struct InsideCase {
        const char* name;
        PhysicalRect rect;
        PhysicalPosition kept;
    };
    const InsideCase cases[] = {
        {"inside", {{100, 100}, {800, 600}}, {100, 100}},
        {"past the right and bottom", {{1500, 900}, {800, 600}}, {1057, 425}},
        {"before the left and top", {{-30000, -30000}, {800, 600}}, {63, 35}},
        {"larger than the area", {{500, 500}, {4000, 3000}}, {63, 35}},
        {"the extreme position", {{std::numeric_limits<std::int32_t>::max(), 0}, {800, 600}}, {1057, 35}},
    };
    for (const auto& c : cases) EXPECT_EQ(keepInside(c.rect, area), c.kept) << c.name;
    // An area without extent offers no place to move to, so the rectangle stays where it is and is
    // not pulled to 0,0.
    EXPECT_EQ(keepInside({{-7, 9}, {800, 600}}, {{0, 0}, {0, 0}}), (PhysicalPosition{-7, 9})) << "an empty area";
}

}  // namespace
}  // namespace marlo::runtime

// The frameless window's edge arithmetic, as tables. Built and run on Linux
// and, with the Windows layer, under Wine.
#include "platform/win32/win32_frame_math.h"

#include <gtest/gtest.h>

#include <ostream>
#include <vector>

namespace marlo::win32 {

std::ostream& operator<<(std::ostream& out, const FrameRect& r) {
    return out << "{" << r.left << "," << r.top << "," << r.right << "," << r.bottom << "}";
}

namespace {

TEST(Win32FrameMath, TopInsetDependsOnBuildAndDpi) {
    struct Case {
        std::uint32_t build;
        std::uint32_t dpi;
        std::int32_t inset;
    };
    const Case cases[] = {
        {19045, 96, 0},   {19045, 192, 0}, {21999, 144, 0},  // before 22000: none
        {22000, 96, 1},   {22621, 120, 1},                   // 1.25 rounds down
        {22000, 144, 2},                                     // 1.5 rounds up
        {22631, 192, 2},  {22631, 240, 3},                   // 2.5 rounds up
        {22000, 0, 1},                                       // 0 counts as 96
    };
    for (const auto& c : cases) {
        EXPECT_EQ(topInset(c.build, c.dpi), c.inset) << "build " << c.build << " dpi " << c.dpi;
    }
}

TEST(Win32FrameMath, ClientRectForEachSizeState) {
    const FrameMetrics at96{4, 4, 4, 96};
    const FrameMetrics at144{6, 6, 6, 144};
    const FrameRect screen{0, 0, 1920, 1040};
    // The primary monitor, 1920 x 1080 with the taskbar at the bottom, and a
    // larger one to its right, higher up, with the taskbar at its left edge.
    const MonitorArea primary{{0, 0, 1920, 1080}, screen, {}};
    const MonitorArea second{{1920, -200, 4480, 1240}, {1968, -200, 4480, 1240}, {}};
    auto autoHiding = [](MonitorArea m, AutoHideEdges edges) {
        m.autoHide = edges;
        return m;
    };
    struct Case {
        const char* name;
        FrameRect proposed;
        SizeState state;
        FrameMetrics metrics;
        std::uint32_t build;
        std::vector<MonitorArea> monitors;
        FrameRect client;
    };
    const Case cases[] = {
        {"normal, old build: no top inset", {100, 50, 740, 530}, SizeState::Normal, at96, 19045, {primary},
         {108, 50, 732, 522}},
        {"normal, new build at 150%", {0, 0, 1000, 800}, SizeState::Normal, at144, 22631, {primary},
         {12, 2, 988, 788}},
        {"normal ignores the work area and auto-hide", {-20, -10, 500, 400}, SizeState::Normal, at96, 19045,
         {autoHiding(primary, {true, true, true, true})}, {-12, -10, 492, 392}},
        {"maximised: the work area, not the overhanging proposal", {-8, -8, 1928, 1048}, SizeState::Maximized, at96,
         22631, {primary, second}, screen},
        {"maximised, auto-hide bottom", {-8, -8, 1928, 1048}, SizeState::Maximized, at96, 19045,
         {autoHiding(primary, {false, false, false, true})}, {0, 0, 1920, 1039}},
        {"maximised, auto-hide left and top", {-8, -8, 1928, 1048}, SizeState::Maximized, at96, 19045,
         {autoHiding(primary, {true, true, false, false})}, {1, 1, 1920, 1040}},
        // Dragged there from the primary monitor: the window is still on the
        // primary one when the system proposes the new rectangle.
        {"maximised, proposed on the second monitor: its work area", {1960, -208, 4488, 1248},
         SizeState::Maximized, at96, 19045, {primary, second}, {1968, -200, 4480, 1240}},
        {"maximised on the second monitor: its own auto-hide edges", {1960, -208, 4488, 1248},
         SizeState::Maximized, at96, 19045,
         {autoHiding(primary, {true, false, false, false}), autoHiding(second, {false, false, true, false})},
         {1968, -200, 4479, 1240}},
        {"maximised across both: the monitor holding more of it", {1000, 0, 3000, 1000}, SizeState::Maximized, at96,
         19045, {primary, second}, {1968, -200, 4480, 1240}},
        {"maximised on no monitor: the nearest", {-3000, 1300, -100, 2000}, SizeState::Maximized, at96, 19045,
         {second, primary}, screen},
        {"maximised, no monitor known: the proposal unchanged", {-8, -8, 1928, 1048}, SizeState::Maximized, at96,
         19045, {}, {-8, -8, 1928, 1048}},
        {"full screen: the proposal unchanged", {0, 0, 1920, 1080}, SizeState::Fullscreen, at144, 22631,
         {autoHiding(primary, {false, false, false, true})}, {0, 0, 1920, 1080}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(frameClientRect(c.proposed, c.state, c.metrics, c.build, c.monitors), c.client) << c.name;
    }
}

// Ties go to the first listed, as the system's order decides nothing else.
TEST(Win32FrameMath, MonitorForATieIsTheFirstListed) {
    const MonitorArea left{{0, 0, 1000, 1000}, {0, 0, 1000, 960}, {}};
    const MonitorArea right{{1000, 0, 2000, 1000}, {1000, 0, 2000, 960}, {}};
    const std::vector<MonitorArea> monitors{left, right};
    EXPECT_EQ(monitorFor({900, 0, 1100, 100}, monitors), &monitors[0]);  // as much on each
    EXPECT_EQ(monitorFor({1000, 1100, 1000, 1200}, monitors), &monitors[0]);  // as near to each
    EXPECT_EQ(monitorFor({0, 0, 10, 10}, {}), nullptr);
}

TEST(Win32FrameMath, TopBandIncludesBothEnds) {
    struct Case {
        std::int32_t x;
        std::int32_t y;
        bool inBand;
    };
    // A client area 800 wide with a band 4 high.
    const Case cases[] = {
        {0, 0, true},   {800, 4, true},  {400, 2, true},    // corners and middle, ends included
        {801, 0, false}, {-1, 0, false}, {0, -1, false},    // left, right and above
        {400, 5, false},                                      // the page below the band
    };
    for (const auto& c : cases) {
        EXPECT_EQ(inTopBand(c.x, c.y, 800, 4), c.inBand) << c.x << "," << c.y;
    }
}

TEST(Win32FrameMath, BorderBandIsTheTopOfTheClientArea) {
    struct Case {
        std::int32_t width;
        std::int32_t height;
        std::int32_t band;
        FrameRect region;
    };
    const Case cases[] = {
        {800, 600, 4, {0, 0, 800, 4}},
        {1920, 1030, 8, {0, 0, 1920, 8}},
        {800, 3, 4, {0, 0, 800, 3}},  // lower than the band: all of it
        {0, 600, 4, {}},              // nothing to cover
        {800, 0, 4, {}},
        {800, 600, 0, {}},            // no sizing frame
    };
    for (const auto& c : cases) {
        EXPECT_EQ(borderBand(c.width, c.height, c.band), c.region) << c.width << "x" << c.height << " band " << c.band;
    }
}

}  // namespace
}  // namespace marlo::win32

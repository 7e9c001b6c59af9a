// The frameless window's edge arithmetic.
#include "platform/win32/win32_frame_math.h"

#include <algorithm>
#include <cmath>

namespace marlo::win32 {

namespace {

// Turns plain numbers into the edges of a frameless window, with no system calls and no stored
// state. frameClientRect is the main path: a maximised window gets the work area of the monitor
// that monitorFor picks, a full-screen one keeps its rectangle, and a normal one shrinks by
// normalInsets, whose top value comes from topInset. The pointer monitorFor returns points into
// the caller's list, so it is valid only as long as that list. A DPI of 0 is read as 96.
std::uint32_t effectiveDpi(std::uint32_t dpi) { return dpi == 0 ? 96 : dpi; }

std::int64_t intersectionArea(const FrameRect& a, const FrameRect& b) {
    // Widened to 64 bits before subtracting, so that neither far-apart edges nor the product
    // overflow. Both extents are tested because two negative ones, say -10 and -10, would multiply
    // to a false area of 100.
    const std::int64_t width = std::int64_t{std::min(a.right, b.right)} - std::max(a.left, b.left);
    const std::int64_t height = std::int64_t{std::min(a.bottom, b.bottom)} - std::max(a.top, b.top);
    return width > 0 && height > 0 ? width * height : 0;
}

// The squared distance between two rectangles; 0 when they touch or overlap.
std::int64_t squaredGap(const FrameRect& a, const FrameRect& b) {
    // With a spanning 0 to 100 and b 150 to 200 the candidates are 0, 50 and -200, giving 50;
    // overlapping spans leave only the 0.
    const std::int64_t x = std::max({std::int64_t{0}, std::int64_t{b.left} - a.right, std::int64_t{a.left} - b.right});
    const std::int64_t y = std::max({std::int64_t{0}, std::int64_t{b.top} - a.bottom, std::int64_t{a.top} - b.bottom});
    return x * x + y * y;
}

}  // namespace

std::int32_t topInset(std::uint32_t windowsBuild, std::uint32_t dpi) {
    if (windowsBuild < kTopInsetBuild) return 0;
    // Halves round away from zero: 120 DPI gives 1.25 and so 1, 144 gives 1.5 and so 2.
    return static_cast<std::int32_t>(std::lround(effectiveDpi(dpi) / 96.0));
}

FrameRect normalInsets(const FrameMetrics& metrics, std::uint32_t windowsBuild) {
    const std::int32_t side = metrics.sizingFrameWidth + metrics.paddedBorder;
    return {side, topInset(windowsBuild, metrics.dpi), side, side};
}

const MonitorArea* monitorFor(const FrameRect& rect, std::span<const MonitorArea> monitors) {
    const MonitorArea* best = nullptr;
    std::int64_t bestArea = 0;
    for (const MonitorArea& monitor : monitors) {
        const std::int64_t area = intersectionArea(rect, monitor.bounds);
        // Starting from 0 with a strict comparison keeps the earlier monitor on a tie and leaves
        // best null when nothing overlaps, which leads to the distance pass below.
        if (area > bestArea) {
            best = &monitor;
            bestArea = area;
        }
    }
    if (best != nullptr) return best;
    std::int64_t bestGap = 0;
    for (const MonitorArea& monitor : monitors) {
        const std::int64_t gap = squaredGap(rect, monitor.bounds);
        // The null test lets the first monitor set bestGap; against the initial 0 no gap could
        // ever be smaller.
        if (best == nullptr || gap < bestGap) {
            best = &monitor;
            bestGap = gap;
        }
    }
    return best;
}

FrameRect frameClientRect(const FrameRect& proposed, SizeState state, const FrameMetrics& metrics,
                          std::uint32_t windowsBuild, std::span<const MonitorArea> monitors) {
    switch (state) {
        case SizeState::Maximized: {
            const MonitorArea* monitor = monitorFor(proposed, monitors);
            if (monitor == nullptr) return proposed;
            // A copy, so the adjustments below leave the caller's list alone. The proposed
            // rectangle served only to pick the monitor.
            FrameRect client = monitor->work;
            const AutoHideEdges autoHide = monitor->autoHide;
            // The free pixel lets the pointer reach the edge and bring the
            // hidden taskbar up.
            if (autoHide.left) client.left += 1;
            if (autoHide.top) client.top += 1;
            if (autoHide.right) client.right -= 1;
            if (autoHide.bottom) client.bottom -= 1;
            return client;
        }
        case SizeState::Fullscreen:
            return proposed;
        case SizeState::Normal:
            break;
    }
    const FrameRect insets = normalInsets(metrics, windowsBuild);
    // With a frame of 4, a padded border of 4, 96 DPI and build 22000, a proposed 0, 0, 800, 600
    // becomes 8, 1, 792, 592.
    return {proposed.left + insets.left, proposed.top + insets.top, proposed.right - insets.right,
            proposed.bottom - insets.bottom};
}

bool inTopBand(std::int32_t x, std::int32_t y, std::int32_t clientWidth, std::int32_t bandHeight) {
    return x >= 0 && x <= clientWidth && y >= 0 && y <= bandHeight;
}

FrameRect borderBand(std::int32_t width, std::int32_t height, std::int32_t bandHeight) {
    if (width <= 0 || height <= 0 || bandHeight <= 0) return {};
    return {0, 0, width, std::min(height, bandHeight)};
}

}  // namespace marlo::win32

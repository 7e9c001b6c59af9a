// The frameless window's edge arithmetic.
#include "platform/win32/win32_frame_math.h"

#include <algorithm>
#include <cmath>

namespace marlo::win32 {

namespace {

std::uint32_t effectiveDpi(std::uint32_t dpi) { return dpi == 0 ? 96 : dpi; }

}  // namespace

std::int32_t topInset(std::uint32_t windowsBuild, std::uint32_t dpi) {
    if (windowsBuild < kTopInsetBuild) return 0;
    return static_cast<std::int32_t>(std::lround(effectiveDpi(dpi) / 96.0));
}

FrameRect normalInsets(const FrameMetrics& metrics, std::uint32_t windowsBuild) {
    const std::int32_t side = metrics.sizingFrameWidth + metrics.paddedBorder;
    return {side, topInset(windowsBuild, metrics.dpi), side, side};
}

FrameRect frameClientRect(const FrameRect& proposed, SizeState state, const FrameMetrics& metrics,
                          std::uint32_t windowsBuild, const FrameRect& workArea, AutoHideEdges autoHide) {
    switch (state) {
        case SizeState::Maximized: {
            FrameRect client = workArea;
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

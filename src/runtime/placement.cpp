// Centring a new window on a monitor's work area, and fitting a remembered
// placement to the monitors there are now.
#include "runtime/placement.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

namespace marlo::runtime {

namespace {

double usableScale(double scale) { return std::isfinite(scale) && scale > 0 ? scale : 1.0; }

std::int32_t clamp32(std::int64_t v) {
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(v, std::numeric_limits<std::int32_t>::min(),
                                                              std::numeric_limits<std::int32_t>::max()));
}

// A length no longer than the work area's; an empty work area (a system that
// reports none) limits nothing.
std::uint32_t clampLength(std::uint32_t length, std::uint32_t area) {
    return area > 0 ? std::min(length, area) : length;
}

PhysicalSize clampToArea(PhysicalSize size, const PhysicalRect& area) {
    return {clampLength(size.width, area.size.width), clampLength(size.height, area.size.height)};
}

// The area two rectangles share, in 64 bits (no wrapping: the real extent).
std::int64_t overlap(const PhysicalRect& a, const PhysicalRect& b) {
    auto shared = [](std::int64_t start1, std::int64_t length1, std::int64_t start2, std::int64_t length2) {
        return std::max<std::int64_t>(0, std::min(start1 + length1, start2 + length2) - std::max(start1, start2));
    };
    return shared(a.position.x, a.size.width, b.position.x, b.size.width) *
           shared(a.position.y, a.size.height, b.position.y, b.size.height);
}

}  // namespace

std::uint32_t toPhysicalLength(double logical, double scaleFactor) {
    double physical = std::round(logical * usableScale(scaleFactor));  // halves away from zero
    if (!(physical > 0)) return 0;  // also NaN
    if (physical >= static_cast<double>(std::numeric_limits<std::uint32_t>::max()))
        return std::numeric_limits<std::uint32_t>::max();
    return static_cast<std::uint32_t>(physical);
}

CentredPlacement centreOnMonitor(LogicalSize logicalSize, const PlacementMonitor& monitor, PhysicalSize frame) {
    CentredPlacement out;
    out.scaleFactor = usableScale(monitor.scaleFactor);
    out.size = {toPhysicalLength(logicalSize.width, out.scaleFactor),
                toPhysicalLength(logicalSize.height, out.scaleFactor)};

    const PhysicalRect area = monitor.workArea.value_or(monitor.bounds);
    // 64-bit so that neither the frame nor a huge window can overflow; C++
    // integer division truncates toward zero, which is the rounding wanted.
    const std::int64_t outerWidth = std::int64_t{out.size.width} + frame.width;
    const std::int64_t outerHeight = std::int64_t{out.size.height} + frame.height;
    const std::int64_t x = area.position.x + (std::int64_t{area.size.width} - outerWidth) / 2;
    const std::int64_t y = area.position.y + (std::int64_t{area.size.height} - outerHeight) / 2;
    out.position = {clamp32(x), clamp32(y)};
    out.logicalPosition = {out.position.x / out.scaleFactor, out.position.y / out.scaleFactor};
    return out;
}

bool rectMeetsMonitor(const PhysicalRect& rect, const PhysicalRect& monitor) {
    // Right and bottom wrap like 32-bit signed sums; the monitor's own edges
    // are summed in 64 bits, where they cannot overflow.
    auto wrapped = [](std::int32_t origin, std::uint32_t length) {
        return static_cast<std::int32_t>(static_cast<std::uint32_t>(origin) + length);
    };
    const std::int32_t left = rect.position.x;
    const std::int32_t top = rect.position.y;
    const std::int32_t right = wrapped(rect.position.x, rect.size.width);
    const std::int32_t bottom = wrapped(rect.position.y, rect.size.height);
    const std::int64_t mx = monitor.position.x;
    const std::int64_t my = monitor.position.y;
    const std::int64_t mRight = mx + monitor.size.width;
    const std::int64_t mBottom = my + monitor.size.height;
    auto on = [&](std::int32_t cx, std::int32_t cy) { return mx <= cx && cx < mRight && my <= cy && cy < mBottom; };
    return on(left, top) || on(right, top) || on(left, bottom) || on(right, bottom);
}

PhysicalPosition keepInside(const PhysicalRect& rect, const PhysicalRect& area) {
    // 64-bit: neither edge sum can overflow. Right and bottom first, so that
    // the left and top edges win for a rectangle larger than the area.
    // An empty area (a system that reports none) moves nothing.
    auto fit = [](std::int64_t start, std::int64_t length, std::int64_t areaStart, std::int64_t areaLength) {
        if (areaLength == 0) return clamp32(start);
        start = std::min(start, areaStart + areaLength - length);
        return clamp32(std::max(start, areaStart));
    };
    return {fit(rect.position.x, rect.size.width, area.position.x, area.size.width),
            fit(rect.position.y, rect.size.height, area.position.y, area.size.height)};
}

FittedPlacement fitRememberedPlacement(const PhysicalRect& remembered, const std::vector<Monitor>& monitors) {
    FittedPlacement out;
    out.size = remembered.size;
    const Monitor* home = nullptr;
    std::int64_t homeOverlap = -1;
    for (const auto& monitor : monitors) {
        const PhysicalRect clamped{remembered.position, clampToArea(remembered.size, monitor.workArea)};
        if (!rectMeetsMonitor(clamped, monitor.bounds)) continue;
        if (const std::int64_t shared = overlap(clamped, monitor.bounds); shared > homeOverlap) {
            home = &monitor;
            homeOverlap = shared;
        }
    }
    if (home != nullptr) {
        out.size = clampToArea(remembered.size, home->workArea);
        out.position = keepInside({remembered.position, out.size}, home->workArea);
        out.workArea = home->workArea;
        return out;
    }
    if (monitors.empty()) return out;
    auto primary = std::find_if(monitors.begin(), monitors.end(), [](const Monitor& m) { return m.primary; });
    const Monitor& fallback = primary != monitors.end() ? *primary : monitors.front();
    out.size = clampToArea(remembered.size, fallback.workArea);
    out.workArea = fallback.workArea;
    return out;
}

}  // namespace marlo::runtime

// Centring a new window on a monitor's work area.
#include "runtime/placement.h"

#include <cmath>
#include <cstdint>
#include <limits>

namespace marlo::runtime {

namespace {

double usableScale(double scale) { return std::isfinite(scale) && scale > 0 ? scale : 1.0; }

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
    auto clamp32 = [](std::int64_t v) {
        if (v < std::numeric_limits<std::int32_t>::min()) return std::numeric_limits<std::int32_t>::min();
        if (v > std::numeric_limits<std::int32_t>::max()) return std::numeric_limits<std::int32_t>::max();
        return static_cast<std::int32_t>(v);
    };
    out.position = {clamp32(x), clamp32(y)};
    out.logicalPosition = {out.position.x / out.scaleFactor, out.position.y / out.scaleFactor};
    return out;
}

}  // namespace marlo::runtime

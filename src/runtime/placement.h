// Where a new window goes: the pure arithmetic that centres a window on a
// monitor's work area. The platform reads the monitor; this decides.
#pragma once

#include <optional>

#include "runtime/geometry.h"

namespace marlo::runtime {

// The monitor facts the placement needs, in physical pixels. `workArea` is
// the desktop minus panels and the taskbar; absent when the system cannot
// tell, and then the whole monitor is used. `scaleFactor` is DPI / 96; a
// value that is not a positive finite number counts as 1.0.
struct PlacementMonitor {
    PhysicalRect bounds;
    std::optional<PhysicalRect> workArea;
    double scaleFactor = 1.0;
};

struct CentredPlacement {
    PhysicalSize size;          // the inner size in physical pixels
    PhysicalPosition position;  // the outer position in physical pixels
    LogicalPosition logicalPosition;  // the same position divided by the scale
    double scaleFactor = 1.0;   // the scale that was used
};

// Centres a window whose inner size is `logicalSize` on `monitor`:
//  1. the size is multiplied by the scale factor and rounded to the nearest
//     integer (halves away from zero);
//  2. `frame` (physical pixels, zero for a window without a native frame) is
//     added to that size;
//  3. x = left + (work width - window width) / 2 and likewise y, each
//     halving rounded toward zero (a window larger than the work area gets a
//     position left of or above it);
//  4. the position is divided by the scale factor for the logical position.
CentredPlacement centreOnMonitor(LogicalSize logicalSize, const PlacementMonitor& monitor,
                                 PhysicalSize frame = {});

// Logical pixels to physical: multiplied by the scale, rounded to nearest.
std::uint32_t toPhysicalLength(double logical, double scaleFactor);

}  // namespace marlo::runtime

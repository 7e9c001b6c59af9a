// Where a window goes: the pure arithmetic that centres a new window on a
// monitor's work area, and the rule that fits a remembered placement to the
// monitors there are now. The platform reads the monitors; this decides.
#pragma once

#include <optional>
#include <vector>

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

// Whether `rect` has at least one of its four corners on `monitor`:
// mx <= cx < mx + mw and my <= cy < my + mh. The rectangle's right and bottom
// edges are computed in 32-bit signed arithmetic, wrapping as the system's
// own arithmetic does.
bool rectMeetsMonitor(const PhysicalRect& rect, const PhysicalRect& monitor);

// The least move that puts `rect` wholly inside `area`; where the rectangle
// is larger than the area, its left or top edge goes to the area's.
PhysicalPosition keepInside(const PhysicalRect& rect, const PhysicalRect& area);

// A remembered normal placement (outer position, client size) fitted to the
// monitors there are now, so that the window opens wholly on screen:
//  1. For each monitor, each remembered length is clamped to that monitor's
//     work area (at most its width, at most its height). The monitor is a
//     candidate when the clamped rectangle at the remembered position has a
//     corner on it (rectMeetsMonitor); of the candidates, the window's
//     monitor is the one whose bounds that rectangle overlaps most (the
//     first on a tie).
//  2. There the window takes the clamped size and the position keepInside
//     gives for its work area: it ends wholly inside the work area, moved no
//     further than needed.
//  3. On no monitor (the one it was on is gone, or it lies off every one):
//     the size is clamped to the primary monitor's work area (the first
//     monitor's when none is marked primary), and `position` is empty: the
//     remembered position is not used, and the caller keeps the window where
//     it is (the place it was created at), moved by keepInside into `workArea`.
//  4. With no monitor at all, the size is taken as remembered and nothing
//     else is known.
struct FittedPlacement {
    PhysicalSize size;
    std::optional<PhysicalPosition> position;  // where the remembered position puts the window
    std::optional<PhysicalRect> workArea;      // the work area the window must stay in
};
FittedPlacement fitRememberedPlacement(const PhysicalRect& remembered, const std::vector<Monitor>& monitors);

}  // namespace marlo::runtime

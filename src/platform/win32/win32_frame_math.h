// The arithmetic of the frameless window's edges, kept apart from the native
// calls so that it is the same on every platform and can be checked by
// tables: where the client area of a frameless window lies for each size
// state (and, maximised, on which monitor), how far the top of the client area sits below the window's top edge
// on the running Windows build, the top resize band that the window's own hit
// test answers with HTTOP, and the visible part of the border child.
//
// Plain structs only: no Windows header is needed to use or test this file.
#pragma once

#include <cstdint>
#include <span>

namespace marlo::win32 {

// A rectangle as RECT has it: left and top inside, right and bottom outside.
struct FrameRect {
    std::int32_t left = 0;
    std::int32_t top = 0;
    std::int32_t right = 0;
    std::int32_t bottom = 0;
    std::int32_t width() const { return right - left; }
    std::int32_t height() const { return bottom - top; }
    friend bool operator==(const FrameRect&, const FrameRect&) = default;
};

enum class SizeState { Normal, Maximized, Fullscreen };

// The edges of a monitor where an auto-hiding taskbar is docked.
struct AutoHideEdges {
    bool left = false;
    bool top = false;
    bool right = false;
    bool bottom = false;
};

// A display monitor as the system lists it: its whole rectangle and its work
// area in virtual-screen coordinates, and the edges where an auto-hiding
// taskbar is docked on it.
struct MonitorArea {
    FrameRect bounds;
    FrameRect work;
    AutoHideEdges autoHide;
};

// The monitor a window rectangle belongs to, chosen as MonitorFromRect with
// MONITOR_DEFAULTTONEAREST chooses: the one whose rectangle has the largest
// area of intersection with `rect`; when none intersects it, the one nearest
// to it (the shortest distance between the two rectangles). The first listed
// wins a tie. Null for an empty list.
const MonitorArea* monitorFor(const FrameRect& rect, std::span<const MonitorArea> monitors);

// The system's frame metrics at the window's DPI.
struct FrameMetrics {
    std::int32_t sizingFrameWidth = 0;   // SM_CXFRAME
    std::int32_t sizingFrameHeight = 0;  // SM_CYFRAME
    std::int32_t paddedBorder = 0;       // SM_CXPADDEDBORDER
    std::uint32_t dpi = 96;              // 0 counts as 96
};

// The first Windows build whose frameless windows keep a thin top border.
inline constexpr std::uint32_t kTopInsetBuild = 22000;

// How far below the window's top edge the client area of a normal frameless
// window starts: DPI / 96, rounded, on build 22000 and later; 0 before.
std::int32_t topInset(std::uint32_t windowsBuild, std::uint32_t dpi);

// How much a normal frameless window's client area is smaller than its
// window rectangle on each side: the sizing frame plus the padded border on
// the left, right and bottom, topInset() at the top.
FrameRect normalInsets(const FrameMetrics& metrics, std::uint32_t windowsBuild);

// The client area the window takes for the proposed window rectangle
// (WM_NCCALCSIZE):
//  - maximised: the work area of the monitor the proposed rectangle belongs
//    to (monitorFor: the window may still be on the monitor it is leaving),
//    one pixel smaller on every edge where an auto-hiding taskbar is docked;
//    the proposed rectangle unchanged when no monitor is known;
//  - full screen: the proposed rectangle unchanged;
//  - normal: the proposed rectangle less normalInsets().
FrameRect frameClientRect(const FrameRect& proposed, SizeState state, const FrameMetrics& metrics,
                          std::uint32_t windowsBuild, std::span<const MonitorArea> monitors);

// Whether a point in client coordinates lies in the top resize band of a
// client area `clientWidth` wide: 0 to clientWidth across and 0 to
// `bandHeight` down, both ends included.
bool inTopBand(std::int32_t x, std::int32_t y, std::int32_t clientWidth, std::int32_t bandHeight);

// The visible part of the border child over a client area of w × h: the
// whole area less everything from `bandHeight` down, which leaves the band
// along the top, full width and `bandHeight` high (less when the area is
// lower). Empty for an empty area.
FrameRect borderBand(std::int32_t width, std::int32_t height, std::int32_t bandHeight);

}  // namespace marlo::win32

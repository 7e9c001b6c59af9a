// What the window layer reads of the system: the running Windows build, a
// window's or a monitor's DPI and the frame metrics at that DPI. Functions
// that only newer systems have are looked up at run time, with the older
// calls as fallbacks.
#pragma once

#include <windows.h>

#include <cstdint>
#include <vector>

#include "platform/win32/win32_frame_math.h"

namespace marlo::win32 {

// The build number of the running system (RtlGetVersion, which, unlike
// GetVersionExW, does not depend on the program's manifest); 0 when unknown.
std::uint32_t windowsBuild();

// GetDpiForWindow (0 counts as 96); without it the effective DPI of the
// nearest monitor (GetDpiForMonitor); without that, for a DPI-aware
// process, LOGPIXELSX of the window's device context; otherwise 96.
std::uint32_t windowDpi(HWND window);

// The effective DPI of a monitor (GetDpiForMonitor); without it, for a
// DPI-aware process, LOGPIXELSX of the screen; otherwise 96.
std::uint32_t monitorDpi(HMONITOR monitor);

// GetSystemMetricsForDpi where the system has it, GetSystemMetrics otherwise.
int systemMetric(int index, std::uint32_t dpi);

// Grows a client rectangle into the window rectangle of a framed window with
// `style` at `dpi` (AdjustWindowRectExForDpi where the system has it).
bool adjustWindowRect(RECT& rect, DWORD style, DWORD exStyle, std::uint32_t dpi);

// The sizing frame and padded border at `dpi`.
FrameMetrics frameMetrics(std::uint32_t dpi);

// The whole rectangle and the work area of a monitor; the work area is the
// whole monitor when it cannot be read.
struct MonitorAreas {
    RECT bounds{};
    RECT work{};
    bool primary = false;
};
bool monitorAreas(HMONITOR monitor, MonitorAreas& out);

// Every display monitor, in the system's order (EnumDisplayMonitors); empty
// when they cannot be listed.
std::vector<HMONITOR> displayMonitors();

FrameRect toFrameRect(const RECT& r);
RECT toRect(const FrameRect& r);

}  // namespace marlo::win32

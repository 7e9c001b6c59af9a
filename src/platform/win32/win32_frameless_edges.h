// Resize edges for a window without a native frame.
//
// The window keeps WS_THICKFRAME, so the system still offers resizing and the
// compositor still draws the shadow; three things give the user the edges:
//  - the frame calculation (WM_NCCALCSIZE): an invisible non-client band on
//    the left, right and bottom, which the system's hit testing turns into
//    resize edges, and a maximised window held to its monitor's work area;
//  - a transparent border child over the top of the client area, raised
//    above the web view, whose hit test answers HTTOP and which hands a press
//    to the window as a press on its top edge;
//  - the window's own hit test, which answers HTTOP in the same band where no
//    child covers it.
// Loop thread only.
#pragma once

#include <windows.h>

#include <optional>

#include "platform/win32/win32_frame_math.h"

namespace marlo::win32 {

inline constexpr wchar_t kBorderClass[] = L"SHELL_DRAG_RESIZE_BORDERS";
inline constexpr wchar_t kBorderTitle[] = L"SHELL_DRAG_RESIZE_WINDOW";
// The identifier of the subclass that keeps the border child sized.
inline constexpr UINT_PTR kBorderSubclassId = 1025;

// WM_NCCALCSIZE with a non-zero first parameter for a frameless window:
// rewrites the proposed rectangle (params->rgrc[0]) into the client area.
void calculateFramelessClient(HWND window, NCCALCSIZE_PARAMS* params, bool fullscreen);

// The window's own addition to hit testing: HTTOP for a screen point in the
// top band of a resizable, frameless, normal window; nullopt where the
// default answer applies.
std::optional<LRESULT> topBandHit(HWND window, POINT screenPoint, bool frameless, bool fullscreen);

// Attaches the border child to `window` (nothing when one is attached
// already). Failures are ignored: the window then has no top band, while its
// other edges still work. `shadow`: the window keeps the compositor shadow.
void attachBorderChild(HWND window, bool shadow);

// Destroys the border child of `window`, if any, and removes the subclass.
void detachBorderChild(HWND window);

// The border child of `window`, or null.
HWND findBorderChild(HWND window);

}  // namespace marlo::win32

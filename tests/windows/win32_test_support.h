// What the Windows layer's tests share: turning the message pump, rectangles
// in screen coordinates, and the X pointer driven through pointer_driver.sh.
#pragma once

#include <windows.h>

#include <chrono>
#include <functional>
#include <string>

namespace marlo::win32::testing {

// Dispatches this thread's messages until `done` holds or `limit` passes.
bool pumpUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::milliseconds(5000));
// Dispatches this thread's messages for `time`.
void pumpFor(std::chrono::milliseconds time);

RECT windowRect(HWND window);
// The client area in screen coordinates.
RECT clientScreenRect(HWND window);
// The work area of the monitor that holds `window`.
RECT workAreaOf(HWND window);

// True when the test runs beside pointer_driver.sh.
bool pointerAvailable();
// Runs xdotool with `args` on the X display while this thread keeps
// dispatching its messages, so that a modal move or size loop the steps start
// runs meanwhile. False when the driver did not answer in time or xdotool
// failed.
bool pointer(const std::string& args);

}  // namespace marlo::win32::testing

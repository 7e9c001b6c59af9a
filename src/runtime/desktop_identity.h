// What start-up asks of the desktop besides windows, implemented once by the
// platform layer linked into the program (win32_system.cpp, gtk_system.cpp).
// Main thread.
#pragma once

#include <string_view>

namespace marlo::runtime {

// Names this process as the application `identifier` to the desktop, before
// any window exists, where the desktop groups windows by such a name
// (Windows: the application user-model id the installed shortcut carries, so
// that the running windows and the pinned shortcut are one taskbar button).
// Failures are ignored.
void identifyApplication(std::string_view identifier);

// Shows the one-line text of a failure that ends start-up to the user where
// the error stream reaches nobody (a Windows program has no console).
void showFatalError(std::string_view line);

}  // namespace marlo::runtime

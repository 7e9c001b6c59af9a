// The display GDK will open, told from the environment before anything
// connects to it: the single-instance guard's bus name needs the display's
// name, and a second launch that hands over never opens the display.
#pragma once

#include <functional>
#include <optional>
#include <string>

namespace marlo::gtk {

enum class DisplayBackend { Wayland, X11 };

struct ExpectedDisplay {
    DisplayBackend backend;
    // As gdk_display_get_name() will give it once the display is open.
    std::string name;
    friend bool operator==(const ExpectedDisplay&, const ExpectedDisplay&) = default;
};

// What the rule reads: an environment variable (nullopt when unset) and
// whether a path is a socket.
struct DisplayEnvironment {
    std::function<std::optional<std::string>(const char* name)> variable;
    std::function<bool(const std::string& path)> isSocket;
};

// GDK 3 tries the backends GDK_BACKEND names, in its order (unset: "*", every
// backend the library has, Wayland before X11 before Broadway) and keeps the
// first that connects:
//   wayland  needs XDG_RUNTIME_DIR, and an inherited connection
//            (WAYLAND_SOCKET) or the socket WAYLAND_DISPLAY names ("wayland-0"
//            when unset; an absolute path or a name in XDG_RUNTIME_DIR); its
//            name is WAYLAND_DISPLAY, or "wayland-0"
//   x11      needs a DISPLAY that is not empty, which is its name
// A name GDK does not have is skipped, as GDK skips it. Without connecting,
// an X server is taken to answer where DISPLAY names one, and a Wayland
// compositor where its socket is. nullopt when the rule cannot tell: no
// backend would connect, or the next one to try is Broadway (whose display
// only a connection finds); then only opening the display tells.
std::optional<ExpectedDisplay> expectedDisplay(const DisplayEnvironment& environment);

// The same for this process's environment and file system.
std::optional<ExpectedDisplay> expectedDisplay();

}  // namespace marlo::gtk

// The main window's values; every other field keeps its record default.
#include "config/window_settings.h"

namespace marlo::config {

WindowSettings mainWindowSettings() {
    WindowSettings window;
    window.label = std::string(kMainWindowLabel);
    window.url = WindowAddress::appPath(std::string(kMainWindowUrl));
    window.title = std::string(kMainWindowTitle);
    window.width = 1280.0;
    window.height = 820.0;
    window.minWidth = 900.0;
    window.minHeight = 600.0;
    window.center = true;
    window.decorations = false;  // the page draws its own title bar
    window.userAgent = std::string(kUserAgent);
    window.backgroundColor = Rgba{225, 29, 72, 255};  // #E11D48, opaque
    return window;
}

}  // namespace marlo::config

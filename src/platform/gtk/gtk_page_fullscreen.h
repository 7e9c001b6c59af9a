// A page's element full screen on Linux: WebKitGTK takes the whole top-level
// window full screen when a page asks (element.requestFullscreen(), a video's
// fullscreen button) and gives it back when the page leaves (Escape,
// document.exitFullscreen()). This tells the window which full screen is the
// page's, so that it is never taken for the window's own. Loop thread only.
#pragma once

#include <webkit2/webkit2.h>

#include <memory>

#include "platform/gtk/gtk_window.h"

namespace marlo::gtk {

// Reports `view`'s element full screen to `window` for as long as the view
// lives; nothing once the window is gone. The engine's own handling (the
// window full screen, Escape to leave) stays as it is.
void followPageFullscreen(WebKitWebView* view, std::weak_ptr<GtkNativeWindow> window);

}  // namespace marlo::gtk

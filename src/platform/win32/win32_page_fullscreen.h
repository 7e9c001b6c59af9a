// A page's element full screen on Windows (a video's fullscreen button,
// element.requestFullscreen()): the engine's ContainsFullScreenElementChanged
// is passed to the web view's window as one message, and the window fills
// its monitor for the page, or gives back its placement from before.
#pragma once

#include <windows.h>

#include <WebView2.h>

#include "platform/win32/win32_com.h"

namespace marlo::win32 {

// The window message that carries the page's full screen to the window:
// wParam TRUE when the page has an element in full screen, FALSE when none.
UINT pageFullscreenMessage();

// The engine's event handler: on every change it reads the engine's
// ContainsFullScreenElement and sends it to `window` as
// pageFullscreenMessage().
ComRef<ICoreWebView2ContainsFullScreenElementChangedEventHandler> pageFullscreenHandler(HWND window);

}  // namespace marlo::win32

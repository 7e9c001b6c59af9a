// A page's element full screen on Windows. See win32_page_fullscreen.h.
#include "platform/win32/win32_page_fullscreen.h"

namespace marlo::win32 {

UINT pageFullscreenMessage() {
    static const UINT message = RegisterWindowMessageW(L"MarlocastersPageFullscreen");
    return message;
}

// The event carries no arguments: the engine's property says which way it went.
ComRef<ICoreWebView2ContainsFullScreenElementChangedEventHandler> pageFullscreenHandler(HWND window) {
    return makeHandler<ICoreWebView2ContainsFullScreenElementChangedEventHandler>(
        IID_ICoreWebView2ContainsFullScreenElementChangedEventHandler,
        [window](ICoreWebView2* sender, IUnknown*) -> HRESULT {
            BOOL contains = FALSE;
            if (sender == nullptr) return E_POINTER;
            if (const HRESULT read = sender->get_ContainsFullScreenElement(&contains); FAILED(read)) return read;
            SendMessageW(window, pageFullscreenMessage(), contains ? TRUE : FALSE, 0);
            return S_OK;
        });
}

}  // namespace marlo::win32

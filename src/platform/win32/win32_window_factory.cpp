// The Windows window factory.
#include "platform/win32/win32_window_factory.h"

#include "platform/win32/win32_engine_check.h"
#include "platform/win32/win32_webview2.h"
#include "platform/win32/win32_window.h"

namespace marlo::win32 {

// The runtime is checked with the window as the owner of whatever the check
// shows, then the web view is made in its client area; on any failure the
// window goes again, so nothing is left.
Result<runtime::WindowFactory::Created> Win32WindowFactory::create(const runtime::WindowOptions& window,
                                                                   runtime::WebViewOptions webView) {
    auto native = Win32NativeWindow::create(window);
    if (!native) return std::unexpected(native.error());
    if (auto engine = requireWebViewRuntime((*native)->handle()); !engine) {
        (*native)->destroy();
        return std::unexpected(engine.error());
    }
    auto view = createWebView2((*native)->handle(), std::move(webView));
    if (!view) {
        (*native)->destroy();
        return std::unexpected(view.error());
    }
    return Created{std::move(*native), std::move(*view)};
}

}  // namespace marlo::win32

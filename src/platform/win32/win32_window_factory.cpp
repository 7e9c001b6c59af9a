// The Windows window factory.
#include "platform/win32/win32_window_factory.h"

#include "platform/win32/win32_engine_check.h"
#include "platform/win32/win32_window.h"

namespace marlo::win32 {

// The runtime is checked with the window as the owner of whatever the check
// shows; on any failure the window goes again, so nothing is left.
Result<runtime::WindowFactory::Created> Win32WindowFactory::create(const runtime::WindowOptions& window,
                                                                   runtime::WebViewOptions) {
    auto native = Win32NativeWindow::create(window);
    if (!native) return std::unexpected(native.error());
    if (auto engine = requireWebViewRuntime((*native)->handle()); !engine) {
        (*native)->destroy();
        return std::unexpected(engine.error());
    }
    (*native)->destroy();
    return fail(kNoWebEngine);
}

}  // namespace marlo::win32

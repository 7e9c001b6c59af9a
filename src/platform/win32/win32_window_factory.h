// The Windows window factory: the native window first, then the web engine
// in it. Loop thread only.
#pragma once

#include "runtime/platform.h"

namespace marlo::win32 {

class Win32WindowFactory final : public runtime::WindowFactory {
public:
    Result<Created> create(const runtime::WindowOptions& window, runtime::WebViewOptions webView) override;
};

// The answer of create() on a machine with the engine's runtime: this build
// hosts no web engine yet.
inline constexpr const char* kNoWebEngine = "this build of the program has no web engine: the window cannot show a page";

}  // namespace marlo::win32

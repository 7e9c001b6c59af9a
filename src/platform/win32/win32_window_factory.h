// The Windows window factory: the native window first, then the web engine
// in it. Loop thread only.
#pragma once

#include "runtime/platform.h"

namespace marlo::win32 {

class Win32WindowFactory final : public runtime::WindowFactory {
public:
    Result<Created> create(const runtime::WindowOptions& window, runtime::WebViewOptions webView) override;
};

}  // namespace marlo::win32

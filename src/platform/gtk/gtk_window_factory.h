// The Linux window factory: a GtkNativeWindow with its GtkWebView, built from
// the runtime's options. Loop thread only.
#pragma once

#include "runtime/platform.h"

namespace marlo::gtk {

class GtkWindowFactory final : public runtime::WindowFactory {
public:
    Result<Created> create(const runtime::WindowOptions& window, runtime::WebViewOptions webView) override;
    // The profile folder and its missing parents, each new one with mode 0700.
    Result<void> makeProfileFolder(const std::filesystem::path& folder) override;
};

}  // namespace marlo::gtk

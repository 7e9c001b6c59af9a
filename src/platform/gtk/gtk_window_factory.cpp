// The Linux window factory.
#include "platform/gtk/gtk_window_factory.h"

#include "platform/gtk/gtk_folders.h"
#include "platform/gtk/gtk_page_fullscreen.h"
#include "platform/gtk/gtk_webview.h"
#include "platform/gtk/gtk_window.h"

namespace marlo::gtk {

Result<runtime::WindowFactory::Created> GtkWindowFactory::create(const runtime::WindowOptions& window,
                                                                 runtime::WebViewOptions webView) {
    auto native = GtkNativeWindow::create(window);
    if (!native) return std::unexpected(native.error());
    auto view = GtkWebView::create(**native, std::move(webView));
    if (!view) {
        (*native)->destroy();
        return std::unexpected(view.error());
    }
    followPageFullscreen((*view)->webKitView(), *native);
    return Created{std::move(*native), std::move(*view)};
}

Result<void> GtkWindowFactory::makeProfileFolder(const std::filesystem::path& folder) {
    return makePrivateFolder(folder);
}

}  // namespace marlo::gtk

// The Linux window factory.
#include "platform/gtk/gtk_window_factory.h"

#include "platform/gtk/gtk_folders.h"
#include "platform/gtk/gtk_page_fullscreen.h"
#include "platform/gtk/gtk_webview.h"
#include "platform/gtk/gtk_window.h"

namespace marlo::gtk {

Result<runtime::WindowFactory::Created> GtkWindowFactory::create(const runtime::WindowOptions& window,
                                                                 runtime::WebViewOptions webView) {
    // The web view first: it starts loading the start address, so the
    // engine's page process starts and the connection opens while the window
    // is built and shown.
    if (!gtk_init_check(nullptr, nullptr)) return fail("cannot start GTK on the display");
    const bool loading = webView.startAddress.has_value();
    auto view = GtkWebView::create(std::move(webView));
    if (!view) return std::unexpected(view.error());
    auto native = GtkNativeWindow::create(window);
    if (!native) {
        (*view)->close();
        return std::unexpected(native.error());
    }
    (*native)->setContent((*view)->content());
    followPageFullscreen((*view)->webKitView(), *native);
    return Created{std::move(*native), std::move(*view), loading};
}

Result<void> GtkWindowFactory::makeProfileFolder(const std::filesystem::path& folder) {
    return makePrivateFolder(folder);
}

}  // namespace marlo::gtk

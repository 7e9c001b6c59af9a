// The ready step on Linux.
#include "app/configured_windows.h"

#include "app/window_setup.h"
#include "config/start_url.h"
#include "platform/gtk/gtk_folders.h"
#include "platform/gtk/gtk_window.h"

namespace marlo::app {

Result<void> createConfiguredWindows(runtime::Shell& shell, const config::Bundle& bundle,
                                     const AttachPage& attachPage) {
    const auto& configuration = bundle.configuration();
    for (const auto& settings : configuration.app.windows) {
        if (!settings.create) continue;

        auto address = config::resolveStartUrl(settings.url, configuration.build.startAddress);
        if (!address) return std::unexpected(address.error());

        // The profile folder comes first: when it cannot be made, no window appears.
        auto folder = webviewDataFolder(gtk::localDataFolder(), configuration.identifier, settings.dataDirectory);
        if (folder) {
            if (auto made = ensureFolder(*folder); !made) return made;
        }

        auto window = gtk::GtkNativeWindow::create(makeWindowOptions(settings, bundle.defaultWindowIcon()));
        if (!window) return std::unexpected(window.error());
        auto webView = gtk::GtkWebView::create(**window, makeWebViewOptions(settings, folder));
        if (!webView) {
            (*window)->destroy();
            return std::unexpected(webView.error());
        }
        if (attachPage) {
            if (auto attached = attachPage(shell, settings.label, **webView); !attached) {
                (*webView)->close();
                (*window)->destroy();
                return attached;
            }
        }
        // Registered first, so the services' window-ready actions (the
        // remembered placement, the focus) are done before the page loads.
        auto registered = shell.addWindow(settings.label, *window, *webView);
        if (!registered) {
            (*webView)->close();
            (*window)->destroy();
            return std::unexpected(registered.error());
        }
        if (auto loading = (*webView)->navigate(address->href()); !loading) return loading;
    }
    return {};
}

}  // namespace marlo::app

// The ready step.
#include "app/configured_windows.h"

#include "app/messages.h"
#include "app/offline_page.h"
#include "app/startup.h"
#include "app/window_setup.h"
#include "bridge/diagnostic_log.h"
#include "config/start_url.h"
#include "services/site_permissions.h"

namespace marlo::app {

Result<void> createConfiguredWindows(runtime::Shell& shell, const config::Bundle& bundle,
                                     const AttachPage& attachPage) {
    const auto& configuration = bundle.configuration();
    for (const auto& settings : configuration.app.windows) {
        if (!settings.create) continue;

        auto address = config::resolveStartUrl(settings.url, configuration.build.startAddress);
        if (!address) return std::unexpected(address.error());

        // The profile folder comes first: when it cannot be made, no window appears.
        auto folder = webviewDataFolder(shell.facts().localDataFolder, configuration.identifier,
                                        settings.dataDirectory);
        if (folder) {
            if (auto made = shell.windowFactory().makeProfileFolder(*folder); !made) return made;
        }

        auto webViewOptions = makeWebViewOptions(settings, folder);
        if (configuration.build.startAddress) {
            webViewOptions.standInPages = offlinePages(*configuration.build.startAddress);
            webViewOptions.permissionOrigin = [start = *configuration.build.startAddress](const std::string& document) {
                return services::productPermissionOrigin(document, start);
            };
            // The engine ended and could not be made again: the program ends
            // as when the web view cannot be made at start.
            webViewOptions.standInPages->onEngineLost = [&shell](const Error& error) {
                bridge::standardErrorLog()(std::string(messages::kSetupFailed) + error.message);
                shell.requestExit(kExitFatal);
            };
        }
        if (attachPage) {
            if (auto attached = attachPage(shell, settings.label, webViewOptions); !attached) return attached;
        }
        // A factory that can starts the load as soon as the engine has the view, so
        // that the engine's page process starts and the connection opens while
        // the window is built. The services' window-ready actions (the
        // remembered placement, the focus) still run in this same turn of the
        // loop, before the engine can tell the program anything of the page.
        webViewOptions.startAddress = address->href();
        auto created = shell.windowFactory().create(makeWindowOptions(settings, bundle.defaultWindowIcon()),
                                                    std::move(webViewOptions));
        if (!created) return std::unexpected(created.error());
        auto registered = shell.addWindow(settings.label, created->window, created->webView);
        if (!registered) {
            created->webView->close();
            created->window->destroy();
            return std::unexpected(registered.error());
        }
        if (!created->loading) {
            if (auto loading = created->webView->navigate(address->href()); !loading) return loading;
        }
    }
    return {};
}

}  // namespace marlo::app

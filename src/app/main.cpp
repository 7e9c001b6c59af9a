// Marlocasters: the process entry. Everything happens in the start-up
// sequence; this file only hands it the Linux platform's pieces.
#include <iostream>
#include <memory>

#include "app/bridge_setup.h"
#include "app/configured_windows.h"
#include "app/startup.h"
#include "config/bundle.h"
#include "config/values.h"
#include "platform/gtk/gtk_event_loop.h"
#include "platform/gtk/gtk_state_file.h"
#include "platform/gtk/gtk_state_folder.h"
#include "platform/gtk/gtk_system.h"
#include "services/window_state_service.h"

int main() {
    marlo::gtk::LinuxSystemServices system;
    marlo::app::StartupEnvironment env;
    env.system = &system;
    env.buildBundle = [] { return marlo::config::buildBundle(); };
    env.makePlatform = [] { return std::make_unique<marlo::gtk::GtkPlatform>(); };
    env.windowStateService = [] {
        marlo::services::WindowStateSettings settings;
        settings.folder = marlo::gtk::windowStateFolder(marlo::config::kIdentifier);
        settings.storage = std::make_shared<marlo::gtk::PosixPlacementStorage>();
        return marlo::services::windowStateService(std::move(settings));
    };
    // The page bridge of this run; it stops its workers at the final exit
    // event, while the shell still exists.
    auto bridge = std::make_shared<marlo::app::PageBridge>();
    env.configureBuilder = [bridge](marlo::runtime::Builder& builder) { bridge->configure(builder); };
    env.createWindows = [bridge](marlo::runtime::Shell& shell, const marlo::config::Bundle& bundle) {
        return marlo::app::createConfiguredWindows(shell, bundle, bridge->attachPageHook());
    };
    env.errors = &std::cerr;
    return marlo::app::runStartup(env);
}

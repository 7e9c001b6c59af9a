// Marlocasters: the process entry. Everything happens in the start-up
// sequence; this file hands it the platform layer linked into the program
// and the page bridge.
#include <iostream>

#include "app/bridge_setup.h"
#include "app/configured_windows.h"
#include "app/startup.h"
#include "bridge/diagnostic_log.h"
#include "config/bundle.h"
#include "config/values.h"
#include "runtime/platform.h"
#include "services/window_state_service.h"

int main() {
    auto system = marlo::runtime::makeSystemServices();
    marlo::app::StartupEnvironment env;
    env.system = system.get();
    env.buildBundle = [] { return marlo::config::buildBundle(); };
    env.makePlatform = [] { return marlo::runtime::makePlatform(); };
    env.windowStateService = [] {
        marlo::services::WindowStateSettings settings;
        settings.folderName = std::string(marlo::config::kIdentifier);
        settings.storage = marlo::runtime::makeFileStore();
        return marlo::services::windowStateService(std::move(settings));
    };
    env.configureBuilder = [](marlo::runtime::Builder& builder) { marlo::app::PageBridge::install(builder); };
    env.createWindows = [](marlo::runtime::Shell& shell, const marlo::config::Bundle& bundle) {
        return marlo::app::createConfiguredWindows(shell, bundle, &marlo::app::PageBridge::attachPage);
    };
    env.errors = &std::cerr;
    const int code = marlo::app::runStartup(env);
    // The bridge's last diagnostics (a count of coalesced lines) go out too.
    marlo::bridge::flushStandardErrorLog(std::chrono::milliseconds(200));
    return code;
}

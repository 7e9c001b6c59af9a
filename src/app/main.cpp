// Marlocasters: the process entry. Everything happens in the start-up
// sequence; this file hands it the platform layer linked into the program,
// the two services and the page bridge.
#include <chrono>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "app/bridge_setup.h"
#include "app/configured_windows.h"
#include "app/startup.h"
#include "bridge/diagnostic_log.h"
#include "config/bundle.h"
#include "config/values.h"
#include "runtime/platform.h"
#include "services/single_instance.h"
#include "services/window_state_service.h"

int main(int argc, char** argv) {
    // Made first: it reads the launch's activation token before the platform
    // opens the display (GTK clears it from the environment then).
    auto instanceGuard = marlo::services::makeSingleInstanceMechanism();
    std::vector<std::string> arguments(argv, argv + argc);
    auto system = marlo::runtime::makeSystemServices();
    marlo::app::StartupEnvironment env;
    env.system = system.get();
    env.buildBundle = [] { return marlo::config::buildBundle(); };
    env.makePlatform = [] { return marlo::runtime::makePlatform(); };
    env.singleInstanceService = [instanceGuard, arguments] {
        marlo::services::SingleInstanceOptions options;
        options.mechanism = instanceGuard;
        options.onHandover = &marlo::app::bringMainWindowForward;
        options.arguments = arguments;
        options.diagnostics = &std::cerr;
        return marlo::services::singleInstanceService(std::move(options));
    };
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

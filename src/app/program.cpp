// The program behind main(). See program.h.
#include "app/program.h"

#include <chrono>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "app/configured_windows.h"
#include "app/startup.h"
#include "bridge/diagnostic_log.h"
#include "config/bundle.h"
#include "config/values.h"
#include "runtime/desktop_identity.h"
#include "runtime/platform.h"
#include "services/single_instance.h"
#include "services/window_state_service.h"

namespace marlo::app {

int runProgram(int argc, char** argv, BridgeExtras extras) {
    // Made first: it reads the launch's activation token before the platform
    // opens the display (GTK clears it from the environment then).
    auto instanceGuard = services::makeSingleInstanceMechanism();
    auto arguments = runtime::processArguments(argc, argv);
    auto system = runtime::makeSystemServices();
    StartupEnvironment env;
    // A borrowed pointer: the local above owns the services and must live until runStartup
    // returns.
    env.system = system.get();
    env.buildBundle = [] { return config::buildBundle(); };
    env.makePlatform = [] { return runtime::makePlatform(); };
    // The mechanism already exists and is captured by value; only the service around it is made
    // when runStartup asks for it.
    env.singleInstanceService = [instanceGuard, arguments] {
        services::SingleInstanceOptions options;
        options.mechanism = instanceGuard;
        options.onLaunch = &bringMainWindowForward;
        options.arguments = arguments;
        options.diagnostics = &std::cerr;
        return services::singleInstanceService(std::move(options));
    };
    env.windowStateService = [] {
        services::WindowStateSettings settings;
        settings.folderName = std::string(config::kIdentifier);
        settings.storage = runtime::makeFileStore();
        return services::windowStateService(std::move(settings));
    };
    // Captures extras by reference and moves it out, so this may run only once and only while
    // runProgram is active. runStartup keeps to both: it calls the hook a single time, before the
    // shell is built.
    env.configureBuilder = [&extras](runtime::Builder& builder) { PageBridge::install(builder, std::move(extras)); };
    env.createWindows = [](runtime::Shell& shell, const config::Bundle& bundle) {
        return createConfiguredWindows(shell, bundle, &PageBridge::attachPage);
    };
    env.errors = &std::cerr;
    // Both platform hooks are optional to runStartup, which tests them before calling; the error
    // stream is not, as it is written to without a check.
    env.identifyApplication = &runtime::identifyApplication;
    env.showFatalError = &runtime::showFatalError;
    // The code is held back instead of returned directly, so the flush below also runs after a
    // fatal start-up error, which runStartup reports as a return value.
    const int code = runStartup(env);
    // The bridge's last diagnostics (a count of coalesced lines) go out too.
    bridge::flushStandardErrorLog(std::chrono::milliseconds(200));
    return code;
}

}  // namespace marlo::app

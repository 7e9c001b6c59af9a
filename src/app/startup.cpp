// The start-up and run sequence.
#include "app/startup.h"

#include <array>
#include <cstdint>
#include <exception>
#include <optional>
#include <span>
#include <utility>

#include "app/messages.h"
#include "bridge/bridge_key.h"
#include "config/values.h"

namespace marlo::app {

namespace {

// One line on the error stream: a message never spans lines. The same line
// goes to the system's way of showing it, where the stream reaches nobody.
void writeFatal(const StartupEnvironment& env, std::string_view head, std::string_view detail) {
    std::string line(head);
    if (!detail.empty()) {
        line += head.ends_with(' ') ? "" : ": ";
        for (char c : detail) line += (c == '\n' || c == '\r') ? ' ' : c;
    }
    *env.errors << line << '\n';
    env.errors->flush();
    if (env.showFatalError) env.showFatalError(line);
}

}  // namespace

runtime::Service namedService(std::string_view name) {
    runtime::Service service;
    service.name = std::string(name);
    return service;
}

void bringMainWindowForward(runtime::Shell& shell) {
    auto window = shell.window("main");
    if (!window) return;
    (void)window->unminimize();
    (void)window->setFocus();
}

int runStartup(const StartupEnvironment& env) {
    // 1. This thread becomes the event-loop thread, in a process that carries
    // the application's identity before any window exists.
    env.system->nameCurrentThread(std::string(kMainThreadName));
    if (env.identifyApplication) env.identifyApplication(config::kIdentifier);

    // 2. The shell builder, with this run's bridge key.
    std::array<std::uint8_t, kBridgeKeyRandomBytes> random{};
    if (auto filled = env.system->fillRandom(random); !filled) {
        writeFatal(env, messages::kRandomFailed, filled.error().message);
        return kExitFatal;
    }
    runtime::Builder builder;
    builder.bridgeKey(bridge::makeBridgeKey(std::span<const std::uint8_t, kBridgeKeyRandomBytes>(random)));
    random.fill(0);

    // 3 and 4. The two services, in this order.
    builder.service(env.singleInstanceService ? env.singleInstanceService() : namedService(kSingleInstanceService));
    builder.service(env.windowStateService ? env.windowStateService() : namedService(kWindowStateService));

    // 5. The configuration, built on its own thread while this one waits.
    std::optional<Result<config::Bundle>> built;
    auto ran = env.system->runOnThread(std::string(kConfigThreadName), kConfigThreadStackBytes, [&] {
        try {
            built.emplace(env.buildBundle());
        } catch (const std::exception& e) {
            built.emplace(fail(e.what()));
        } catch (...) {
            built.emplace(fail("unknown failure"));
        }
    });
    if (!ran) {
        auto stage = ran.error().stage == runtime::SystemServices::ThreadError::Stage::Create
                         ? messages::kThreadCreateFailed
                         : messages::kThreadJoinFailed;
        writeFatal(env, stage, ran.error().systemText);
        return kExitFatal;
    }
    if (!built || !*built) {
        writeFatal(env, messages::kContextFailed, built ? built->error().message : std::string_view{});
        return kExitFatal;
    }
    // Read-only from here on: every reader gets it as const.
    auto bundle = std::make_shared<const config::Bundle>(std::move(**built));
    builder.state().manageShared<const config::Bundle>(bundle);

    // 7 (prepared). When the loop is ready: the configured windows.
    auto createWindows = env.createWindows;
    builder.onReady([createWindows, bundle](runtime::Shell& shell) -> Result<void> {
        if (!createWindows) return {};
        return createWindows(shell, *bundle);
    });

    if (env.configureBuilder) env.configureBuilder(builder);

    // 6. Build: the event loop, then each service's set-up action in order,
    // then the display (not opened when a set-up action ends the process).
    auto shell = builder.build(env.makePlatform());
    if (!shell) {
        writeFatal(env, messages::kShellFailed, shell.error().message);
        return kExitFatal;
    }

    // 7 and 8. Run until the last window is gone.
    auto code = (*shell)->run();
    if (!code) {
        writeFatal(env, messages::kSetupFailed, code.error().message);
        return kExitFatal;
    }
    return *code;
}

}  // namespace marlo::app

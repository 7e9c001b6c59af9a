// The start-up and run sequence: name the main thread, make the bridge key,
// register the two services in their fixed order, build the configuration on
// its own thread with an 8 MiB stack, build the shell, run it, and turn every
// failure into its message and exit code 101.
//
// Written against the runtime's interfaces: main.cpp supplies the platform's
// pieces, the tests supply fakes.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "config/bundle.h"
#include "runtime/error.h"
#include "runtime/shell.h"
#include "runtime/system.h"
#include "services/single_instance.h"
#include "services/window_state.h"

namespace marlo::app {

inline constexpr std::string_view kMainThreadName = "main";
inline constexpr std::string_view kConfigThreadName = "configuration";
inline constexpr std::size_t kConfigThreadStackBytes = 8u * 1024u * 1024u;  // reserved, not committed
inline constexpr std::size_t kBridgeKeyRandomBytes = 16;
// The services' names are their own.
inline constexpr std::string_view kSingleInstanceService = services::kSingleInstanceServiceName;
inline constexpr std::string_view kWindowStateService = services::kWindowStateServiceName;
inline constexpr int kExitFatal = 101;

struct StartupEnvironment {
    runtime::SystemServices* system = nullptr;
    // Part of the configuration: called once, on the configuration thread.
    std::function<Result<config::Bundle>()> buildBundle;
    // The platform's event loop, made when the shell is built.
    std::function<std::unique_ptr<runtime::Platform>()> makePlatform;
    // The services, in this order; each returns its `Service` under its name.
    std::function<runtime::Service()> singleInstanceService;
    std::function<runtime::Service()> windowStateService;
    // The ready step: creates every window the configuration marks for
    // creation, with its web view, and registers it with the shell.
    std::function<Result<void>(runtime::Shell&, const config::Bundle&)> createWindows;
    // Optional: adds the program's own hooks to the builder (the page bridge's
    // window-created hook and run-event handler), after the services and
    // before the build.
    std::function<void(runtime::Builder&)> configureBuilder;
    // Where fatal messages go (standard error in the program).
    std::ostream* errors = nullptr;
    // Optional, the desktop's side (runtime/desktop_identity.h in the
    // program): names the process as the application before anything else,
    // and shows a fatal message's line once more where the error stream
    // reaches nobody.
    std::function<void(std::string_view identifier)> identifyApplication;
    std::function<void(std::string_view line)> showFatalError;
};

// Runs the whole sequence and returns the process's exit code: the loop's
// (0 after the last window closed), 0 when a service ended the process during
// set-up (a second instance that handed over), 101 after a fatal failure,
// whose message has been written to `errors`.
int runStartup(const StartupEnvironment& env);

// A service with no actions: holds a slot in the fixed order until its own
// implementation is registered there.
runtime::Service namedService(std::string_view name);

// The program's hand-over callback for the single-instance guard: brings the
// window "main" forward (out of the minimised state, then the focus). It
// takes nothing of what the second launch sent (its arguments and working
// directory are not used), so the guard decodes none of it; outcomes are
// ignored. Runs on the loop thread.
void bringMainWindowForward(runtime::Shell& shell);

}  // namespace marlo::app

// Marlocasters: the process entry. Everything happens in the start-up
// sequence; this file only hands it the Linux platform's pieces.
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "app/bridge_setup.h"
#include "app/configured_windows.h"
#include "app/startup.h"
#include "config/bundle.h"
#include "platform/gtk/gtk_event_loop.h"
#include "platform/gtk/gtk_single_instance.h"
#include "platform/gtk/gtk_system.h"
#include "services/single_instance.h"

int main(int argc, char** argv) {
    // Made first: it reads the launch's activation token before GTK opens the
    // display and clears it from the environment.
    auto instanceGuard = std::make_shared<marlo::gtk::GtkSingleInstance>();
    std::vector<std::string> arguments(argv, argv + argc);
    marlo::gtk::LinuxSystemServices system;
    marlo::app::StartupEnvironment env;
    env.system = &system;
    env.buildBundle = [] { return marlo::config::buildBundle(); };
    env.makePlatform = [] { return std::make_unique<marlo::gtk::GtkPlatform>(); };
    env.singleInstanceService = [instanceGuard, arguments] {
        marlo::services::SingleInstanceOptions options;
        options.mechanism = instanceGuard;
        options.onHandover = &marlo::app::bringMainWindowForward;
        options.arguments = arguments;
        options.diagnostics = &std::cerr;
        return marlo::services::singleInstanceService(std::move(options));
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

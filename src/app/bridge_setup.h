// The page bridge of one run, wired into the program: the permission table
// compiled from the configuration, the dispatcher with the window and event
// plug-ins on the shell's workers, the page-event forwarder on every window,
// and for each web view its start-up scripts, message handler and endpoint: message texts
// with the document that sent them -> record parser -> dispatchCall, answers
// -> scripts run in that document on the loop thread; requests to the "ipc"
// scheme -> serveEndpointRequest -> dispatchCall, answers -> the response.
//
// The policy lives in src/bridge and the engine in the platform layer; this
// unit only connects them through the runtime's interfaces.
//
// Ownership: install() puts the bridge into the shell's state registry, so
// the shell owns it (and through it the dispatcher and the plug-ins, which
// refer to the shell); hooks and message handlers hold it weakly.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bridge/dispatcher.h"
#include "bridge/event_forwarder.h"
#include "config/bundle.h"
#include "runtime/error.h"
#include "runtime/shell.h"
#include "runtime/window_options.h"

namespace marlo::app {

// What a test build of the program adds to the bridge: plug-ins of its own,
// made once the dispatcher exists, and the grants for their commands. The
// product adds nothing.
struct BridgeExtras {
    std::function<std::vector<std::shared_ptr<bridge::Plugin>>(runtime::Shell& shell,
                                                              const std::shared_ptr<bridge::ParkedData>& parked)>
        plugins;
    config::PermissionTableData grants;
};

class PageBridge : public std::enable_shared_from_this<PageBridge> {
public:
    // Before the shell is built (the configuration is already in the
    // builder's state): makes the bridge, hands it to the shell's state
    // registry, and attaches the page-event forwarder and the page binding to
    // every window the shell creates.
    static void install(runtime::Builder& builder, BridgeExtras extras = {});

    // The ready step's page hook (createConfiguredWindows), for the web view
    // of window `label` before it is built: adds the start-up scripts and the
    // message handler to `options`. The first call compiles the permission
    // table (a pattern that does not compile stops start-up) and builds the
    // dispatcher with the window plug-in. Fails when `shell` has no bridge.
    static Result<void> attachPage(runtime::Shell& shell, const std::string& label,
                                   runtime::WebViewOptions& options);

    PageBridge();
    PageBridge(const PageBridge&) = delete;
    PageBridge& operator=(const PageBridge&) = delete;

    // The listener registry the forwarder reads (the event plug-in fills it).
    const std::shared_ptr<bridge::PageListenerRegistry>& listeners() const { return listeners_; }

private:
    class Page;

    Result<void> start(runtime::Shell& shell, const config::Bundle& bundle);
    Result<void> preparePage(runtime::Shell& shell, const std::string& label, runtime::WebViewOptions& options);

    std::shared_ptr<bridge::PageListenerRegistry> listeners_;
    BridgeExtras extras_;
    std::shared_ptr<bridge::Dispatcher> dispatcher_;
    // One entry per web view, by label; loop thread only.
    std::map<std::string, std::shared_ptr<Page>, std::less<>> pages_;
};

}  // namespace marlo::app

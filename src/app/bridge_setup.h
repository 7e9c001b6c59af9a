// The page bridge of one run, wired into the program (Linux): the worker pool
// the page's commands run on, the permission table compiled from the
// configuration, the dispatcher with the window plug-in, the page-event
// forwarder on every window, and for each web view the GTK page channel with
// the start-up scripts: message texts -> record parser -> dispatchCall,
// answers -> scripts run in the page on the loop thread.
//
// The policy lives in src/bridge, the engine specifics in
// src/platform/gtk/gtk_page_channel; this unit only connects them.
#pragma once

#include <cstddef>
#include <map>
#include <memory>
#include <string>

#include "app/configured_windows.h"
#include "bridge/dispatcher.h"
#include "bridge/event_forwarder.h"
#include "config/bundle.h"
#include "runtime/error.h"
#include "runtime/shell.h"
#include "runtime/worker_pool.h"

namespace marlo::app {

// Workers for page commands. is_maximized and toggle_maximize hold a worker
// while the loop thread answers; a few workers keep one slow call from
// delaying the others.
inline constexpr std::size_t kBridgeWorkerThreads = 4;

class PageBridge : public std::enable_shared_from_this<PageBridge> {
public:
    PageBridge();
    ~PageBridge();
    PageBridge(const PageBridge&) = delete;
    PageBridge& operator=(const PageBridge&) = delete;

    // Before the shell is built: attaches the page-event forwarder to every
    // window the shell creates, and stops the worker pool at the final exit
    // event (running what is queued; the loop has ended, so those calls
    // reject with the runtime's text), while the shell still exists.
    void configure(runtime::Builder& builder);

    // The ready step's page hook (createConfiguredWindows): for the web view
    // of window `label`, before its first navigation. The first call compiles
    // the permission table (a pattern that does not compile stops start-up)
    // and builds the dispatcher with the window plug-in.
    AttachPage attachPageHook();

    // The listener registry the forwarder reads (the event plug-in fills it).
    const std::shared_ptr<bridge::PageListenerRegistry>& listeners() const { return listeners_; }

private:
    class Page;

    Result<void> start(runtime::Shell& shell, const config::Bundle& bundle);
    Result<void> attachPage(runtime::Shell& shell, const std::string& label, gtk::GtkWebView& view);

    std::shared_ptr<bridge::PageListenerRegistry> listeners_;
    // Started with the first page, so a process that never opens a window
    // (a second instance) starts no worker.
    std::unique_ptr<runtime::WorkerPool> pool_;
    std::unique_ptr<bridge::Dispatcher> dispatcher_;
    // One connection per web view, by label; loop thread only.
    std::map<std::string, std::shared_ptr<Page>, std::less<>> pages_;
};

}  // namespace marlo::app

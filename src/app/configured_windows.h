// The ready step on Linux: every window the configuration marks for creation,
// with its web view, registered with the shell and loading its address.
#pragma once

#include <functional>
#include <string>

#include "config/bundle.h"
#include "platform/gtk/gtk_webview.h"
#include "runtime/shell.h"

namespace marlo::app {

// Called once per web view, after it exists and before its first navigation:
// the page bridge adds its start-up scripts and message channel here.
using AttachPage = std::function<Result<void>(runtime::Shell&, const std::string& label, gtk::GtkWebView&)>;

// In list order, for each window with `create` on: the profile folder
// (created when missing), the window, its web view, the page attachment, the
// first navigation to `resolveStartUrl`, then registration under the label
// (which runs the services' window-ready actions). The first error is
// returned and ends start-up.
Result<void> createConfiguredWindows(runtime::Shell& shell, const config::Bundle& bundle,
                                     const AttachPage& attachPage);

}  // namespace marlo::app

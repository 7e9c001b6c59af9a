// The ready step: every window the configuration marks for creation, with its
// web view, built through the platform's window factory, registered with the
// shell and loading its address.
#pragma once

#include <functional>
#include <string>

#include "config/bundle.h"
#include "runtime/shell.h"
#include "runtime/window_options.h"

namespace marlo::app {

// Called once per web view, before it is built: the page bridge adds its
// start-up scripts and message handler to `options` here.
using AttachPage = std::function<Result<void>(runtime::Shell&, const std::string& label, runtime::WebViewOptions&)>;

// In list order, for each window with `create` on: the profile folder
// (created when missing), the page attachment, the window and its web view
// (one factory call), registration under the label (which runs the services'
// window-ready actions), then the first navigation to `resolveStartUrl`. The
// first error is returned and ends start-up.
Result<void> createConfiguredWindows(runtime::Shell& shell, const config::Bundle& bundle,
                                     const AttachPage& attachPage);

}  // namespace marlo::app

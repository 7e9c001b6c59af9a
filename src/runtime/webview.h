// The web view a window hosts, as the runtime and the bridge see it. The
// platform implements it over its engine (WebKitGTK on Linux, WebView2 on
// Windows); the bridge runs its answer scripts through it.
#pragma once

#include <string>

#include "runtime/error.h"

namespace marlo::runtime {

class WebView {
public:
    virtual ~WebView() = default;

    // Loop thread only. Runs `script` in the page's main frame, without
    // waiting for its result. Fails once the web view is closed.
    virtual Result<void> evaluateScript(const std::string& script) = 0;

    // Loop thread only. The address of the document the main frame shows now
    // (empty before the first navigation commits).
    virtual std::string currentAddress() const = 0;

    // Loop thread only. Navigates the main frame to `address`.
    virtual Result<void> navigate(const std::string& address) = 0;

    // Loop thread only. Detaches the web view from the page; every later call
    // fails. Called by the shell when the window that hosts it is destroyed.
    virtual void close() = 0;
};

}  // namespace marlo::runtime

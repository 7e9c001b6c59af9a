// The page side of the bridge as the dispatcher needs it: one top-level page
// in one web view. The platform's web view implements it; the bridge holds it
// weakly, so an answer that arrives after the web view is gone is dropped.
#pragma once

#include <optional>
#include <string>

#include "web/url.h"

namespace marlo::bridge {

class PageConnection {
public:
    virtual ~PageConnection() = default;

    // Loop thread only. Runs `script` in the page's main frame without
    // waiting for its result; does nothing once the web view is closed.
    virtual void evaluateScript(const std::string& script) = 0;

    // Loop thread only. The address of the document the main frame shows now;
    // nullopt when it has none or it does not parse as a URL.
    virtual std::optional<web::Url> currentAddress() const = 0;

    // Any thread. The labels of the window and the web view ("main").
    virtual std::string windowLabel() const = 0;
    virtual std::string webviewLabel() const = 0;
};

}  // namespace marlo::bridge

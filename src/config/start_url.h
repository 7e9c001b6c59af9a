// Which address a window's web view loads first.
#pragma once

#include <optional>

#include "config/window_settings.h"
#include "runtime/error.h"
#include "web/url.h"

namespace marlo::config {

// The shell's own local-content address (kLocalContentAddress, on the shell's
// own scheme): the base of relative window addresses when no start address is
// configured.
web::Url localContentAddress();

// The absolute address to load for `address`:
// - an absolute address (External or ShellScheme) unchanged;
// - the relative path "index.html" (exactly those ten bytes) as the base
//   itself, query included: "https://host/?app=influencer" stays as it is and
//   gains no "index.html" segment;
// - any other relative path resolved against the base by the WHATWG URL
//   parser ("./index.html" becomes "https://host/index.html").
// The base is `startAddress`, or localContentAddress() when there is none.
// Fails only when a relative path cannot be resolved (e.g. "//[bad").
Result<web::Url> resolveStartUrl(const WindowAddress& address, const std::optional<web::Url>& startAddress);

}  // namespace marlo::config

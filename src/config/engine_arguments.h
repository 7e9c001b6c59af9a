// The command-line arguments handed to the web engine of a window.
#pragma once

#include <optional>
#include <string>

#include "web/url.h"

namespace marlo::config {

// With `explicitArguments`, exactly that text. Otherwise
// "--disable-features=msWebOOUI,msPdfOOUI,msSmartScreenProtection
// --autoplay-policy=no-user-gesture-required" (105 characters, one space), then
// for a proxy whose scheme is exactly "http" or "socks5" (and that names a
// host) " --proxy-server=<scheme>://<host>:<port>"; any other proxy adds
// nothing. The port is the proxy address's own, or when it has none the
// scheme's default: 80 for http (the URL parser drops an explicit ":80", so
// "none" and ":80" mean the same server), 1080 for socks5 (its registered
// port; the URL Standard knows no default for it). An IPv6 host keeps its
// brackets.
std::string buildEngineArguments(const std::optional<std::string>& explicitArguments,
                                 const std::optional<web::Url>& proxy);

}  // namespace marlo::config

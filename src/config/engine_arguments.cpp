// Web engine arguments.
#include "config/engine_arguments.h"

#include "config/values.h"

namespace marlo::config {

std::string buildEngineArguments(const std::optional<std::string>& explicitArguments,
                                 const std::optional<web::Url>& proxy) {
    // An explicit text wins even when it is empty; the proxy is then ignored too.
    if (explicitArguments) return *explicitArguments;

    std::string arguments(kEngineFeatureSwitch);
    arguments += kEngineAutoplaySwitch;
    if (!proxy || proxy->hostname().empty()) return arguments;

    const std::string_view scheme = proxy->scheme();
    if (scheme != "http" && scheme != "socks5") return arguments;
    const unsigned port = proxy->portNumber().value_or(web::defaultPort(scheme).value_or(kSocksDefaultPort));

    arguments += kEngineProxySwitch;
    arguments += scheme;
    arguments += "://";
    arguments += proxy->hostname();
    arguments += ':';
    arguments += std::to_string(port);
    return arguments;
}

}  // namespace marlo::config

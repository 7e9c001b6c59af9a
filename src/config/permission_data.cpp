// The compiled-in grants.
#include "config/permission_data.h"

#include "config/values.h"

namespace marlo::config {

// Composes one list of three grants from the start address and copies it under each window
// command, so all of them share the same window and pages; the other table members keep their
// defaults.
PermissionTableData makePermissionTableData(const web::Url& startAddress) {
    const std::string hostname(startAddress.hostname());
    const std::string port(startAddress.port());  // "" for the scheme's default port
    const std::string portSuffix = port.empty() ? "" : ":" + port;
    const std::string bare = hostname.starts_with(kWwwLabel) ? hostname.substr(kWwwLabel.size()) : hostname;

    const std::vector<std::string> windows{std::string(kMainWindowLabel)};
    const std::vector<GrantData> grants{
        GrantData{std::nullopt, windows, {}, std::nullopt},
        GrantData{"https://" + hostname + portSuffix, windows, {}, std::nullopt},
        GrantData{"https://" + bare + portSuffix, windows, {}, std::nullopt},
    };

    PermissionTableData table;
    for (std::string_view command : kGrantedWindowCommands) table.allowed.emplace(std::string(command), grants);
    return table;
}

}  // namespace marlo::config

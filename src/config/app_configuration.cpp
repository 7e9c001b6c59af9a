// The product's configuration values; every field not set here keeps the
// default its record declares.
#include "config/app_configuration.h"

#include <utility>

#include "config/values.h"

namespace marlo::config {

AppConfiguration makeAppConfiguration(web::Url startAddress) {
    AppConfiguration config;
    config.productName = std::string(kProductName);
    config.mainExecutableName = std::string(kMainExecutableName);
    config.version = std::string(kVersionText);
    config.identifier = std::string(kIdentifier);

    config.app.windows.push_back(mainWindowSettings());
    config.app.globalScriptApi = true;

    config.build.startAddress = std::move(startAddress);

    for (std::string_view icon : kPackagingIcons) config.packaging.icons.emplace_back(icon);
    return config;
}

}  // namespace marlo::config

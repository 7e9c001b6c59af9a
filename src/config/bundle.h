// The configuration bundle: everything the program knows before it starts,
// built once by buildBundle() on start-up's configuration thread, then owned
// by the shell and only read.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "config/app_configuration.h"
#include "config/icon.h"
#include "config/package_metadata.h"
#include "config/permission_data.h"
#include "runtime/error.h"

namespace marlo::config {

class Bundle {
public:
    const AppConfiguration& configuration() const { return configuration_; }
    const PackageMetadata& packageMetadata() const { return packageMetadata_; }
    const IconImage& defaultWindowIcon() const { return defaultWindowIcon_; }
    // Scripts of the global script API, injected into every page in this
    // order when configuration().app.globalScriptApi is on.
    const std::vector<std::string>& globalScripts() const { return globalScripts_; }
    const PermissionTableData& permissions() const { return permissions_; }

private:
    friend Result<Bundle> buildBundleFrom(std::string_view productHost, std::string_view versionText);

    Bundle() = default;

    AppConfiguration configuration_;
    PackageMetadata packageMetadata_;
    IconImage defaultWindowIcon_;
    std::vector<std::string> globalScripts_;
    PermissionTableData permissions_;
};

// The program's bundle, from the product host the build was configured with
// (PRODUCT_HOST) and the version text "1.0.0". Fails (start-up then ends the
// process) only if either does not parse.
Result<Bundle> buildBundle();

// The same from given texts: the start address is "https://" + productHost +
// "/?app=influencer" and must parse to exactly that host with path "/" and
// query "app=influencer" (no credentials, no fragment); versionText must be a
// semantic version.
Result<Bundle> buildBundleFrom(std::string_view productHost, std::string_view versionText);

// The product host compiled into this build.
std::string_view productHost();

}  // namespace marlo::config

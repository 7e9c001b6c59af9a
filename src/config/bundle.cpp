// Builds the configuration bundle from the compiled-in constants.
#include "config/bundle.h"

#include <utility>

#include "bridge/page_scripts.h"
#include "config/values.h"
#include "web/url.h"

#ifndef MARLO_PRODUCT_HOST
#error "MARLO_PRODUCT_HOST must be defined by the build (CMake cache variable PRODUCT_HOST)"
#endif

namespace marlo::config {
namespace {

// The start address must be exactly the product host with path "/" and the one
// query parameter: a host setting that smuggles in a path, query, fragment or
// credentials is refused instead of being loaded.
Result<web::Url> parseStartAddress(std::string_view host) {
    const std::string text = std::string(kStartScheme) + "://" + std::string(host) + std::string(kStartPathAndQuery);
    auto url = web::parseUrl(text);
    const auto invalid = [&] { return fail("invalid start address \"" + text + "\""); };
    if (!url) return invalid();
    const bool exact = url->scheme() == kStartScheme && url->hostKind() && !url->hostname().empty() &&
                       !url->hasCredentials() && url->path() == kStartPath && url->query() == kStartQuery &&
                       !url->fragment();
    if (!exact) return invalid();
    return std::move(*url);
}

}  // namespace

std::string_view productHost() { return MARLO_PRODUCT_HOST; }

Result<Bundle> buildBundleFrom(std::string_view productHostText, std::string_view versionText) {
    auto startAddress = parseStartAddress(productHostText);
    if (!startAddress) return std::unexpected(std::move(startAddress.error()));
    auto version = parseSemanticVersion(versionText);
    if (!version) return std::unexpected(std::move(version.error()));

    Bundle bundle;
    bundle.permissions_ = makePermissionTableData(*startAddress);
    bundle.configuration_ = makeAppConfiguration(std::move(*startAddress));
    bundle.configuration_.version = std::string(versionText);
    bundle.packageMetadata_ = PackageMetadata{
        std::string(kPackageName),   std::move(*version),
        std::string(kPackageAuthor), std::string(kPackageDescription),
        std::string(kPackageShortName),
    };
    bundle.defaultWindowIcon_ = defaultWindowIcon();
    bundle.globalScripts_ = bridge::globalApiScripts();
    return bundle;
}

Result<Bundle> buildBundle() { return buildBundleFrom(productHost(), kVersionText); }

}  // namespace marlo::config

// The package's name, parsed version, author and descriptions.
#pragma once

#include <string>

#include "config/semver.h"

namespace marlo::config {

struct PackageMetadata {
    std::string name;
    SemanticVersion version;
    std::string author;
    std::string description;
    std::string shortName;  // the package's short (file) name
    friend bool operator==(const PackageMetadata&, const PackageMetadata&) = default;
};

}  // namespace marlo::config

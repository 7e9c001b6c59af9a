// Semantic versions (semver.org 2.0.0): the package version is written as text
// and parsed strictly when the configuration bundle is built.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/error.h"

namespace marlo::config {

struct SemanticVersion {
    std::uint64_t major = 0;
    std::uint64_t minor = 0;
    std::uint64_t patch = 0;
    // Dot-separated identifiers after "-" and after "+"; empty when absent.
    std::vector<std::string> preRelease;
    std::vector<std::string> build;

    // "major.minor.patch[-pre.release][+build.tag]"
    std::string toString() const;

    friend bool operator==(const SemanticVersion&, const SemanticVersion&) = default;
};

// Longest version text accepted; the format itself has no limit.
inline constexpr std::size_t kMaxVersionTextLength = 256;

// Accepts exactly the grammar of SemVer 2.0.0: three numeric parts without
// leading zeros (each fitting in 64 bits), then an optional pre-release of
// non-empty [0-9A-Za-z-] identifiers (numeric ones without leading zeros), then
// an optional build of non-empty [0-9A-Za-z-] identifiers. No surrounding
// spaces and no "v" prefix.
Result<SemanticVersion> parseSemanticVersion(std::string_view text);

}  // namespace marlo::config

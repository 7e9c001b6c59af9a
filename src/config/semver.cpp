// Strict SemVer 2.0.0 parsing.
#include "config/semver.h"

#include <limits>

namespace marlo::config {
namespace {

// Turns version text into a SemanticVersion and back. The parser first cuts the text into core,
// pre-release and build, then hands each piece to helpers that test its characters and numeric
// form. The helpers report only success or failure, and the parser adds the reason and the quoted
// text. Parts collect in a local version that is returned only when every check has passed.
bool isDigit(char c) { return c >= '0' && c <= '9'; }

bool isIdentifierChar(char c) {
    return isDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}

// True for empty text, so callers rule that out first.
bool allDigits(std::string_view text) {
    for (char c : text) {
        if (!isDigit(c)) return false;
    }
    return true;
}

// A numeric identifier: "0" or a digit run that does not start with "0".
bool isNumericIdentifier(std::string_view text) {
    return !text.empty() && allDigits(text) && (text.size() == 1 || text.front() != '0');
}

bool parseNumber(std::string_view text, std::uint64_t& out) {
    if (!isNumericIdentifier(text)) return false;
    std::uint64_t value = 0;
    for (char c : text) {
        const auto digit = static_cast<std::uint64_t>(c - '0');
        // Tested before multiplying, since unsigned arithmetic would wrap silently. With value
        // 1844674407370955161, digit 5 still fits and gives the 64-bit maximum; digit 6 lowers the
        // limit to 1844674407370955160 and is refused.
        if (value > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) return false;
        value = value * 10 + digit;
    }
    out = value;
    return true;
}

// Splits `text` at '.' into identifiers; each must be non-empty and made of
// identifier characters. Pre-release identifiers must also not be numeric with
// a leading zero.
bool parseIdentifiers(std::string_view text, bool preRelease, std::vector<std::string>& out) {
    std::size_t start = 0;
    while (true) {
        const std::size_t dot = text.find('.', start);
        const std::string_view part = text.substr(start, dot == std::string_view::npos ? dot : dot - start);
        // Catches "a..b", a trailing dot and wholly empty text, so "1.0.0-" and "1.0.0+" both
        // fail.
        if (part.empty()) return false;
        for (char c : part) {
            if (!isIdentifierChar(c)) return false;
        }
        // "01" is refused in a pre-release, but "01a" passes there and "01" passes in a build.
        if (preRelease && allDigits(part) && !isNumericIdentifier(part)) return false;
        out.emplace_back(part);
        if (dot == std::string_view::npos) return true;
        start = dot + 1;
    }
}

void appendJoined(std::string& out, char lead, const std::vector<std::string>& parts) {
    // No parts means no lead character either, so a plain version prints as "1.0.0".
    if (parts.empty()) return;
    out += lead;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i > 0) out += '.';
        out += parts[i];
    }
}

}  // namespace

std::string SemanticVersion::toString() const {
    std::string out = std::to_string(major) + '.' + std::to_string(minor) + '.' + std::to_string(patch);
    appendJoined(out, '-', preRelease);
    appendJoined(out, '+', build);
    return out;
}

Result<SemanticVersion> parseSemanticVersion(std::string_view text) {
    const auto invalid = [&](std::string_view why) {
        const std::string_view shown = text.substr(0, 64);
        return fail("invalid version \"" + std::string(shown) + (shown.size() < text.size() ? "..." : "") +
                    "\": " + std::string(why));
    };
    if (text.size() > kMaxVersionTextLength) return invalid("longer than 256 characters");

    // The core ends at the first '-' or '+'; the build starts at the first '+'
    // (a '-' inside the build belongs to the build).
    const std::size_t plus = text.find('+');
    const std::string_view beforeBuild = text.substr(0, plus);
    const std::size_t dash = beforeBuild.find('-');
    const std::string_view core = beforeBuild.substr(0, dash);

    SemanticVersion version;
    const std::size_t dot1 = core.find('.');
    // A missing first dot carries over as npos, so the next test covers both no dot and one dot.
    const std::size_t dot2 = dot1 == std::string_view::npos ? dot1 : core.find('.', dot1 + 1);
    if (dot2 == std::string_view::npos || core.find('.', dot2 + 1) != std::string_view::npos) {
        return invalid("expected major.minor.patch");
    }
    // For "1.20.3" the dots are at 1 and 4, so the middle part has 4 - 1 - 1 = 2 characters.
    if (!parseNumber(core.substr(0, dot1), version.major) ||
        !parseNumber(core.substr(dot1 + 1, dot2 - dot1 - 1), version.minor) ||
        !parseNumber(core.substr(dot2 + 1), version.patch)) {
        return invalid("major, minor and patch must be numbers without leading zeros");
    }
    if (dash != std::string_view::npos &&
        !parseIdentifiers(beforeBuild.substr(dash + 1), true, version.preRelease)) {
        return invalid("malformed pre-release");
    }
    // A second '+' lands inside the build text and fails there, as it is not an identifier
    // character.
    if (plus != std::string_view::npos && !parseIdentifiers(text.substr(plus + 1), false, version.build)) {
        return invalid("malformed build metadata");
    }
    return version;
}

}  // namespace marlo::config

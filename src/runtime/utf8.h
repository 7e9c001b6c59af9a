// The one UTF-8 encoder of the program: code points and UTF-16 text become
// UTF-8 here, wherever they come from (URL patterns, Windows paths, the
// command line of a second launch).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace marlo::runtime {

// Appends the UTF-8 form of `codePoint` (a scalar value, <= U+10FFFF).
void appendUtf8(std::string& out, char32_t codePoint);

// UTF-16 to UTF-8. A lone surrogate becomes U+FFFD when `repair` is set and
// makes the text unrepresentable (nullopt) otherwise.
std::optional<std::string> utf8FromUtf16(std::u16string_view text, bool repair);

}  // namespace marlo::runtime

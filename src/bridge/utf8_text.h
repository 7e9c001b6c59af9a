// Making arbitrary bytes safe to show as text: diagnostics built from page
// input (a parser's "last read" excerpt, a command name from a URL path) can
// hold any bytes, and the JSON writer only takes valid UTF-8.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace marlo::bridge {

// `bytes` with each maximal ill-formed UTF-8 subsequence replaced by U+FFFD.
std::string toValidUtf8(std::string_view bytes);

// Valid UTF-8 `text` cut to at most `maxBytes` bytes at a character boundary,
// with "…" appended when something was cut.
std::string truncateUtf8(std::string text, std::size_t maxBytes);

}  // namespace marlo::bridge

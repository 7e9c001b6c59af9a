// Making arbitrary bytes safe to show as text: diagnostics built from page
// input (a parser's "last read" excerpt, a command name from a URL path) can
// hold any bytes, and the JSON writer only takes valid UTF-8.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "web/utf8.h"

namespace marlo::bridge {

// `bytes` with its ill-formed UTF-8 replaced by U+FFFD.
using web::toValidUtf8;

// Valid UTF-8 `text` cut to at most `maxBytes` bytes at a character boundary,
// with "…" appended when something was cut.
std::string truncateUtf8(std::string text, std::size_t maxBytes);

}  // namespace marlo::bridge

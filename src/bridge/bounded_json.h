// The bridge's one JSON reader for page input: a JSON text read into a tree
// with bounds on nesting and on the number of values, enforced while reading,
// names that appear twice in one object refused, and the parser's own message
// kept, all without exceptions.
#pragma once

#include <cstddef>
#include <string_view>

#include <nlohmann/json.hpp>

#include "runtime/error.h"

namespace marlo::bridge {

struct JsonBounds {
    // Every object, array, string, number, boolean and null counts.
    std::size_t maxValues = 0;
    // The outermost array or object is level 1.
    std::size_t maxDepth = 0;
};

// Safe on any bytes. The error is the parser's message without the library's
// tag ("parse error at line 1, column 6: ..."), or the bound that was
// passed; it may hold invalid UTF-8 from the input (see utf8_text.h). A NUL
// byte anywhere is refused: the JSON library would take it for the end.
Result<nlohmann::json> parseBoundedJson(std::string_view text, JsonBounds bounds);

}  // namespace marlo::bridge

// The window-state file: the text the service writes at exit and reads at
// start-up.
//
// Written as one pretty-printed JSON object: window label -> record, two
// spaces of indentation per level, the ten fields of a record in fixed order,
// no newline after the final brace, "{}" for no windows.
//
// Read strictly: one JSON object and nothing after it but whitespace; each
// record either an object with all ten fields, each once (other members are
// ignored), or an array of exactly ten values in field order; numbers in the
// range of their field (unsigned or signed 32-bit integers), booleans as
// true/false. Anything else refuses the whole file.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "services/window_state.h"

namespace marlo::services {

// Files larger than this are refused unread: a record takes about 250 bytes,
// so this holds thousands of windows.
inline constexpr std::size_t kMaxStateFileBytes = 1024 * 1024;
// Deepest nesting the reader follows (inside members it otherwise ignores).
inline constexpr std::size_t kMaxStateFileDepth = 64;

// The file's text for `records`.
std::string writePlacementFile(const PlacementMap& records);

// The records in `text`, or nullopt when it is not a valid window-state file
// (or is longer than kMaxStateFileBytes). Safe on any bytes.
std::optional<PlacementMap> readPlacementFile(std::string_view text);

}  // namespace marlo::services

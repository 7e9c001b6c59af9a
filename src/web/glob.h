// Glob matching of window and web view labels against the label patterns of
// permission grants.
//
//   *        any run of characters, the empty run included
//   ?        exactly one character
//   [abc]    one character of the set; ranges such as [a-z]
//   [!abc]   one character not in the set
//
// Everything else matches itself, case-sensitively, so the pattern "main"
// matches only the label "main". In a set, a "]" right after "[" or "[!" and
// a "-" at either end are literal. A "[" without its closing "]" is a literal
// "[". Characters are Unicode code points of UTF-8 text (invalid bytes read as
// U+FFFD). The match takes time proportional to the product of the lengths at
// worst and never allocates for valid UTF-8.
#pragma once

#include <string_view>

namespace marlo::web {

bool globMatch(std::string_view pattern, std::string_view text);

}  // namespace marlo::web

// UTF-8 checks, repair and decoding shared by the URL parser, URLPattern, the
// label globs and the bridge's diagnostics: arbitrary bytes become the scalar
// value string a browser would read from them.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace marlo::web {

// True when `s` is well-formed UTF-8 (no overlongs, no surrogates, <= U+10FFFF).
bool isValidUtf8(std::string_view s);
// Appends `s` with every ill-formed part replaced by U+FFFD: one per maximal
// ill-formed subsequence (the WHATWG UTF-8 decoder), and one per encoded
// surrogate ED A0..BF 80..BF (what a UTF-16 string's lone surrogate becomes).
void appendRepairedUtf8(std::string& out, std::string_view s);
// `s` repaired as appendRepairedUtf8 does.
std::string toValidUtf8(std::string_view s);
// `s` itself when it is valid UTF-8, otherwise its repaired copy in `storage`.
std::string_view validUtf8View(std::string_view s, std::string& storage);

// Decodes the code point at byte `pos` of valid UTF-8 (repair first what may
// be invalid); `length` receives its byte length (1 at the end of input, where
// U+0000 is returned).
char32_t decodeAt(std::string_view text, std::size_t pos, std::size_t* length);

}  // namespace marlo::web

// The Unicode services the URL code needs: Normalization Form C and a few
// character properties, from tables generated out of the Unicode Character
// Database (unicode_tables.cpp), so that no Unicode library is linked and the
// answers do not depend on the machine. Pure functions, any thread.
//
// Why not ICU: the URL code needs NFC and a handful of properties (with
// URLPattern's regular expressions, unicode_sets.h), about 330 KB of tables
// here, while a static ICU brings its data library (libicudata 72 is 31 MB)
// into the Windows executable, and Debian has no mingw build of ICU: a cross
// build of it needs a native build of its tools first. Measured against ICU 72
// (also Unicode 15.0) for every code point: the same NFC, quick
// check answers and properties.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace marlo::web::unicode {

// Unicode version of the tables.
std::string_view version();

// Normalization Form C of `text` (canonical decomposition, canonical
// ordering, canonical composition). Code points above 10FFFF and surrogates
// pass through unchanged.
std::u32string nfc(std::u32string_view text);
// Whether nfc(text) == text; decides from the quick check alone unless a
// code point the check answers "maybe" for is present.
bool isNfc(std::u32string_view text);

// Canonical_Combining_Class (9 is Virama).
std::uint8_t combiningClass(char32_t c);
// General_Category is a mark (Mn, Mc or Me).
bool isMark(char32_t c);

enum class JoiningType : std::uint8_t { None, Left, Right, Dual, Transparent, JoinCausing };
JoiningType joiningType(char32_t c);

// Bidi_Class; the classes the URL code has no use for are Other.
enum class BidiClass : std::uint8_t { L, R, AL, AN, EN, ES, CS, ET, ON, BN, NSM, Other };
BidiClass bidiClass(char32_t c);

bool isIdStart(char32_t c);
bool isIdContinue(char32_t c);

}  // namespace marlo::web::unicode

// Domain to ASCII for the URL parser: UTS #46 ToASCII with the options the
// WHATWG URL Standard asks for. One function, so that another platform can put
// a different IDNA implementation behind it. This one (url_idna.cpp) carries
// its own Unicode 17.0 IDNA mapping table and takes NFC and character
// properties from its own Unicode 15.0 tables (unicode.h), so results do not
// depend on the machine.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace marlo::web {

// UTS #46 ToASCII of a UTF-8 domain with Transitional_Processing=false,
// CheckBidi=true, CheckJoiners=true, CheckHyphens=beStrict,
// UseSTD3ASCIIRules=beStrict, VerifyDnsLength=beStrict, followed by the URL
// Standard's own checks that the result is neither empty nor holds a forbidden
// domain code point (when not strict). nullopt is failure. A label that needs
// Punycode and is longer than 4096 code points also fails (DNS allows 63):
// Punycode work grows with the square of a label's length. Invalid UTF-8 is
// read as U+FFFD (which then fails as a disallowed code point).
// When not strict, an ASCII domain is only lowercased: for web compatibility
// the URL Standard lets ASCII domains through even when an "xn--" label would
// fail UTS #46 (whatwg/url#914).
std::optional<std::string> domainToAscii(std::string_view domain, bool beStrict);

}  // namespace marlo::web

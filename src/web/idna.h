// Domain to ASCII for the URL parser: UTS #46 ToASCII with the options the
// WHATWG URL Standard asks for. One function, so that another platform can put
// a different IDNA implementation behind it; this build uses ICU (idna_icu.cpp).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace marlo::web {

// UTS #46 ToASCII of a UTF-8 domain with Transitional_Processing=false,
// CheckBidi=true, CheckJoiners=true, CheckHyphens=beStrict,
// UseSTD3ASCIIRules=beStrict, VerifyDnsLength=beStrict, followed by the URL
// Standard's own check that the result is not empty. nullopt is failure.
// Invalid UTF-8 is read as U+FFFD (which then fails as a disallowed code point).
// Pure ASCII input whose labels do not start with "xn--" is lowercased without
// consulting the IDNA tables, which gives the same result.
std::optional<std::string> domainToAscii(std::string_view domain, bool beStrict);

}  // namespace marlo::web

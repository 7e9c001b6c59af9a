// Reading web-platform-tests JSON data for the URL conformance runners.
//
// The data may spell lone surrogates (\uD800) that nlohmann/json rejects. A
// browser hands such a string to the URL parser as a USVString, replacing each
// lone surrogate with U+FFFD. To exercise the parser's own handling of that
// case, each lone surrogate is carried through JSON parsing as a private-use
// stand-in and turned into its WTF-8 bytes (ED A0..BF xx) afterwards; the
// parser then reads each as one U+FFFD.
#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <string_view>

namespace marlo::conformance {

// Loads and parses the file; nullopt (with `error` set) when it cannot be read
// or is not JSON.
std::optional<nlohmann::json> loadWptJson(const std::string& path, std::string& error);

// A string value from the data, with lone-surrogate stand-ins turned into WTF-8.
std::string wptString(const nlohmann::json& value);

// A printable, quoted form of a string for failure reports.
std::string printable(std::string_view s);

}  // namespace marlo::conformance

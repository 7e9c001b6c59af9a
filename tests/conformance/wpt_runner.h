// The frame every conformance runner shares: the command line, reading the
// web-platform-tests JSON, the loop over its cases, the closing
// "N passed, M failed" line and the exit status. A runner brings the check of
// one case and, where it needs them, a start and a verdict of its own.
//
// The data may spell lone surrogates ("\uD800") that nlohmann/json rejects;
// `LoneSurrogates` says what the runner's code under test should see of them.
#pragma once

#include <nlohmann/json.hpp>

#include <functional>
#include <span>
#include <string>
#include <string_view>

namespace marlo::conformance {

// Ordered, so that a case named by its JSON keeps the key order of the file.
using Json = nlohmann::ordered_json;

enum class LoneSurrogates {
    // Each becomes its WTF-8 bytes (ED A0..BF xx) in strings read through
    // wptString(), for code that reads them as one U+FFFD itself, as the URL
    // parser does. They travel through JSON parsing as private-use stand-ins.
    Wtf8,
    // Each becomes U+FFFD before parsing, as a browser's conversion to a
    // USVString does before the API sees the string.
    Replace,
};

enum class Verdict { Skipped, Passed, Failed };

struct Tally {
    int passed = 0;
    int failed = 0;
};

struct Runner {
    // The arguments after the program name, for the usage line.
    std::string_view usage{};
    // How many optional arguments may follow the data file.
    int optionalArguments = 0;
    LoneSurrogates loneSurrogates = LoneSurrogates::Wtf8;
    // Runs once the data is read, with the optional arguments given; false
    // ends the run with status 2 (the hook says why on standard error).
    std::function<bool(std::span<char* const> optional)> start{};
    // Checks one object of the data array (other entries are comments) and
    // prints the report of a case that fails. Skipped: not a case to count.
    std::function<Verdict(const Json& entry)> check{};
    // Runs after the last case, before the closing line; may print lines of
    // its own and says whether the run passed. Unset: the run passes when no
    // case failed and at least one passed.
    std::function<bool(const Tally&)> passed{};
};

// Runs `runner` over the data file named on the command line. Exit status: 0
// when the run passed, 1 when it did not, 2 for a wrong command line or data
// that cannot be read, is not a JSON array or holds nothing.
int runCases(int argc, char** argv, const Runner& runner);

// The member `key` of `object`, or null when it is missing or `object` is no
// object.
const Json& field(const Json& object, std::string_view key);

// A string value from the data ("" for anything else), with lone-surrogate
// stand-ins turned into WTF-8.
std::string wptString(const Json& value);

// A printable, quoted form of a string for failure reports.
std::string printable(std::string_view s);

}  // namespace marlo::conformance

// Runs urltestdata.json (web-platform-tests) through the URL parser the way
// the URL constructor tests do: every component getter, href, origin when the
// case gives one, and failure cases. Each parsed URL's href must also parse
// back to itself. Prints each failing case and ends with "N passed, M failed".
#include "web/url.h"
#include "wpt_runner.h"

#include <cstdio>
#include <string>
#include <vector>

using marlo::conformance::field;
using marlo::conformance::Json;
using marlo::conformance::printable;
using marlo::conformance::Verdict;
using marlo::conformance::wptString;
namespace web = marlo::web;

namespace {

struct Mismatch {
    std::string field;
    std::string expected;
    std::string actual;
};

// Parses the case's input against its base and collects every difference instead of stopping at
// the first, except where no URL exists to compare. An empty result means the case passed.
std::vector<Mismatch> mismatchesOf(const Json& test) {
    std::vector<Mismatch> mismatches;
    const std::string input = wptString(field(test, "input"));
    const bool hasBase = field(test, "base").is_string();
    const bool expectFailure = field(test, "failure") == true;

    std::optional<web::Url> base;
    if (hasBase) base = web::parseUrl(wptString(field(test, "base")));
    std::optional<web::Url> url;
    // A base that is given but does not parse leaves `url` empty, so the case counts as a failure
    // to parse. Without this guard the input would be parsed with no base, and an absolute input
    // would wrongly succeed.
    if (!hasBase || base) url = web::parseUrl(input, base ? &*base : nullptr);
    const bool canParse = (!hasBase || base) && web::canParseUrl(input, base ? &*base : nullptr);
    // This comes before the expected outcome is looked at, so canParseUrl has to agree with
    // parseUrl in failure cases too.
    if (canParse != url.has_value()) {
        mismatches.push_back({"canParse", url ? "true" : "false", canParse ? "true" : "false"});
    }

    if (expectFailure) {
        // Failure cases end here either way, since they have no component values to compare.
        if (url) mismatches.push_back({"result", "failure", url->href()});
        return mismatches;
    }
    if (!url) {
        mismatches.push_back({"result", wptString(field(test, "href")), "failure"});
        return mismatches;
    }
    const std::pair<const char*, std::string> fields[] = {
        {"href", url->href()},
        {"protocol", std::string(url->protocol())},
        {"username", std::string(url->username())},
        {"password", std::string(url->password())},
        {"host", std::string(url->host())},
        {"hostname", std::string(url->hostname())},
        {"port", std::string(url->port())},
        {"pathname", std::string(url->pathname())},
        {"search", std::string(url->search())},
        {"hash", std::string(url->hash())},
        {"origin", url->origin().serialize()},
    };
    for (const auto& [name, actual] : fields) {
        // A component the case does not list is not compared, so a case without "origin" says
        // nothing about the origin.
        if (!test.contains(name)) continue;
        const std::string expected = wptString(field(test, name));
        if (expected != actual) mismatches.push_back({name, expected, actual});
    }
    // The serialised href is absolute, so it is parsed without the base. Both a parse failure and
    // a changed href are reported.
    const std::optional<web::Url> again = web::parseUrl(url->href());
    if (!again || again->href() != url->href()) {
        mismatches.push_back({"href re-parse", url->href(), again ? again->href() : "failure"});
    }
    return mismatches;
}

// Turns the list of mismatches into a verdict. The input and base are printed first because
// together they identify the case; a missing base appears as an unquoted null.
Verdict checkCase(const Json& test) {
    const std::vector<Mismatch> mismatches = mismatchesOf(test);
    if (mismatches.empty()) return Verdict::Passed;
    const Json& base = field(test, "base");
    std::printf("FAIL input=%s base=%s\n", printable(wptString(field(test, "input"))).c_str(),
                base.is_string() ? printable(wptString(base)).c_str() : "null");
    for (const Mismatch& m : mismatches) {
        std::printf("  %s: expected %s, got %s\n", m.field.c_str(), printable(m.expected).c_str(),
                    printable(m.actual).c_str());
    }
    return Verdict::Failed;
}

}  // namespace

int main(int argc, char** argv) {
    return marlo::conformance::runCases(argc, argv, {.usage = "urltestdata.json", .check = checkCase});
}

// Runs toascii.json (and IdnaTestV2.json, same format) the way the
// web-platform-tests do: each input is used as the host of "https://{input}/x"
// through the URL parser, and through the host and hostname setters of
// "https://x/x". A case passes when all three agree with the expected output
// (or with failure, when the output is null). Domain to ASCII is exercised
// through the URL parser here, as a page sees it.
// Prints each failing case and ends with "N passed, M failed".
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

std::vector<std::string> problemsOf(const std::string& input, const std::optional<std::string>& output) {
    std::vector<std::string> problems;
    auto describe = [](const char* what, const std::string& expected, std::string_view actual) {
        return std::string(what) + ": expected " + printable(expected) + ", got " + printable(actual);
    };

    const std::optional<web::Url> url = web::parseUrl("https://" + input + "/x");
    if (output) {
        if (!url) {
            problems.push_back("URL: expected " + printable(*output) + ", got failure");
        } else {
            if (url->host() != *output) problems.push_back(describe("URL host", *output, url->host()));
            if (url->hostname() != *output) problems.push_back(describe("URL hostname", *output, url->hostname()));
            if (url->pathname() != "/x") problems.push_back(describe("URL pathname", "/x", url->pathname()));
            const std::string href = "https://" + *output + "/x";
            if (url->href() != href) problems.push_back(describe("URL href", href, url->href()));
        }
    } else if (url) {
        problems.push_back("URL: expected failure, got " + printable(url->href()));
    }

    for (const bool viaHost : {true, false}) {
        std::optional<web::Url> target = web::parseUrl("https://x/x");
        if (viaHost) {
            target->setHost(input);
        } else {
            target->setHostname(input);
        }
        const std::string expected = output ? *output : "x";
        if (target->host() != expected) {
            problems.push_back(describe(viaHost ? "host setter" : "hostname setter", expected, target->host()));
        }
    }
    return problems;
}

Verdict checkCase(const Json& test) {
    const std::string input = wptString(field(test, "input"));
    // "https:///x" has no empty host to test: the URL tests skip the empty input too.
    if (input.empty()) return Verdict::Skipped;
    std::optional<std::string> output;
    if (field(test, "output").is_string()) output = wptString(field(test, "output"));
    const std::vector<std::string> problems = problemsOf(input, output);
    if (problems.empty()) return Verdict::Passed;
    std::printf("FAIL input=%s expected=%s\n", printable(input).c_str(),
                output ? printable(*output).c_str() : "failure");
    for (const std::string& p : problems) std::printf("  %s\n", p.c_str());
    return Verdict::Failed;
}

}  // namespace

int main(int argc, char** argv) {
    return marlo::conformance::runCases(argc, argv, {.usage = "toascii.json", .check = checkCase});
}

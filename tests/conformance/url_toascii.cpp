// Runs toascii.json (and IdnaTestV2.json, same format) the way the
// web-platform-tests do: each input is used as the host of "https://{input}/x"
// through the URL parser, and through the host and hostname setters of
// "https://x/x". A case passes when all three agree with the expected output
// (or with failure, when the output is null). Domain to ASCII is exercised
// through the URL parser here, as a page sees it.
// Prints each failing case and ends with "N passed, M failed".
#include "url_wpt_json.h"
#include "web/url.h"

#include <cstdio>
#include <string>
#include <vector>

using marlo::conformance::printable;
using marlo::conformance::wptString;
namespace web = marlo::web;

namespace {

std::vector<std::string> checkCase(const std::string& input, const std::optional<std::string>& output) {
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

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s toascii.json\n", argv[0]);
        return 2;
    }
    std::string error;
    const std::optional<nlohmann::json> data = marlo::conformance::loadWptJson(argv[1], error);
    if (!data || !data->is_array()) {
        std::fprintf(stderr, "%s\n", error.empty() ? "data is not a JSON array" : error.c_str());
        return 2;
    }
    int passed = 0, failed = 0;
    for (const nlohmann::json& test : *data) {
        if (!test.is_object()) continue;  // comments
        const std::string input = wptString(test["input"]);
        // "https:///x" has no empty host to test: the URL tests skip the empty input too.
        if (input.empty()) continue;
        std::optional<std::string> output;
        if (test["output"].is_string()) output = wptString(test["output"]);
        const std::vector<std::string> problems = checkCase(input, output);
        if (problems.empty()) {
            ++passed;
            continue;
        }
        ++failed;
        std::printf("FAIL input=%s expected=%s\n", printable(input).c_str(),
                    output ? printable(*output).c_str() : "failure");
        for (const std::string& p : problems) std::printf("  %s\n", p.c_str());
    }
    std::printf("%d passed, %d failed\n", passed, failed);
    return (failed == 0 && passed > 0) ? 0 : 1;
}

// Runs urltestdata.json (web-platform-tests) through the URL parser the way
// the URL constructor tests do: every component getter, href, origin when the
// case gives one, and failure cases. Each parsed URL's href must also parse
// back to itself. Prints each failing case and ends with "N passed, M failed".
#include "url_wpt_json.h"
#include "web/url.h"

#include <cstdio>
#include <string>
#include <vector>

using marlo::conformance::printable;
using marlo::conformance::wptString;
namespace web = marlo::web;

namespace {

struct Mismatch {
    std::string field;
    std::string expected;
    std::string actual;
};

std::vector<Mismatch> checkCase(const nlohmann::json& test) {
    std::vector<Mismatch> mismatches;
    const std::string input = wptString(test["input"]);
    const bool hasBase = test.contains("base") && test["base"].is_string();
    const bool expectFailure = test.value("failure", false);

    std::optional<web::Url> base;
    if (hasBase) base = web::parseUrl(wptString(test["base"]));
    std::optional<web::Url> url;
    if (!hasBase || base) url = web::parseUrl(input, base ? &*base : nullptr);
    const bool canParse = (!hasBase || base) && web::canParseUrl(input, base ? &*base : nullptr);
    if (canParse != url.has_value()) {
        mismatches.push_back({"canParse", url ? "true" : "false", canParse ? "true" : "false"});
    }

    if (expectFailure) {
        if (url) mismatches.push_back({"result", "failure", url->href()});
        return mismatches;
    }
    if (!url) {
        mismatches.push_back({"result", wptString(test["href"]), "failure"});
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
        if (!test.contains(name)) continue;
        const std::string expected = wptString(test[name]);
        if (expected != actual) mismatches.push_back({name, expected, actual});
    }
    const std::optional<web::Url> again = web::parseUrl(url->href());
    if (!again || again->href() != url->href()) {
        mismatches.push_back({"href re-parse", url->href(), again ? again->href() : "failure"});
    }
    return mismatches;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s urltestdata.json\n", argv[0]);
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
        const std::vector<Mismatch> mismatches = checkCase(test);
        if (mismatches.empty()) {
            ++passed;
            continue;
        }
        ++failed;
        std::printf("FAIL input=%s base=%s\n", printable(wptString(test["input"])).c_str(),
                    test.contains("base") && test["base"].is_string() ? printable(wptString(test["base"])).c_str()
                                                                        : "null");
        for (const Mismatch& m : mismatches) {
            std::printf("  %s: expected %s, got %s\n", m.field.c_str(), printable(m.expected).c_str(),
                        printable(m.actual).c_str());
        }
    }
    std::printf("%d passed, %d failed\n", passed, failed);
    return (failed == 0 && passed > 0) ? 0 : 1;
}

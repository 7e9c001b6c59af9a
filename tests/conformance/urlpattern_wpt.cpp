// Runs web-platform-tests' urlpatterntestdata.json against marlo::web::UrlPattern,
// checking what the WPT harness (urlpattern/resources/urlpatterntests.js)
// checks: construction or its error, the normalised pattern string of each
// component, test(), exec() with its inputs and per-component groups.
//
//   conformance_urlpattern_wpt DATA.json [UNSUPPORTED.txt]
//
// Prints each failing case with expected and actual values and ends with
// "N passed, M failed". Exit status 0 only when every failure is listed in
// the unsupported file (one "case name<TAB>reason" per line) and at least 95%
// of the cases pass.
#include <cstdio>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "web/url.h"
#include "web/urlpattern.h"
#include "wpt_runner.h"

namespace {

using marlo::conformance::Json;
using marlo::conformance::Verdict;
using marlo::web::UrlPattern;
using marlo::web::UrlPatternComponentResult;
using marlo::web::UrlPatternInit;
using marlo::web::UrlPatternInput;
using marlo::web::UrlPatternOptions;
using marlo::web::UrlPatternResult;

// Share of passed cases among those that passed or failed; skipped cases do not count, but
// failures listed as unsupported do.
constexpr double kRequiredPassRate = 0.95;

// The names serve both as JSON keys and as arguments to the lookup functions below, so their
// spelling must match the comparisons there.
const char* const kComponents[] = {"protocol", "username", "password", "hostname",
                                   "port",     "pathname", "search",   "hash"};

// Maps a JSON key to its field, so that callers can loop over names. The data spells the base
// "baseURL" while the field is baseUrl. Unknown keys give nullptr, and the pointer is valid only
// as long as `init`.
std::optional<std::string>* member(UrlPatternInit& init, std::string_view key) {
    if (key == "protocol") return &init.protocol;
    if (key == "username") return &init.username;
    if (key == "password") return &init.password;
    if (key == "hostname") return &init.hostname;
    if (key == "port") return &init.port;
    if (key == "pathname") return &init.pathname;
    if (key == "search") return &init.search;
    if (key == "hash") return &init.hash;
    if (key == "baseURL") return &init.baseUrl;
    return nullptr;
}

// Dereferences without a check, so the key must be one of the nine known names; the callers here
// pass entries of kComponents. The const_cast only reuses the lookup above and nothing is written
// through it.
const std::optional<std::string>& member(const UrlPatternInit& init, std::string_view key) {
    return *member(const_cast<UrlPatternInit&>(init), key);
}

// Unknown keys and values that are not strings are dropped, leaving the field unset. An unset
// field is not the same as an empty string, and checkInputs relies on the difference.
UrlPatternInit toInit(const Json& object) {
    UrlPatternInit init;
    for (const auto& [key, value] : object.items()) {
        if (auto* target = member(init, key); target != nullptr && value.is_string()) {
            *target = value.get<std::string>();
        }
    }
    return init;
}

// Any name not tested here falls through to the hash, so a misspelt name would silently compare
// the wrong component.
const std::string& patternComponent(const UrlPattern& p, std::string_view name) {
    if (name == "protocol") return p.protocol();
    if (name == "username") return p.username();
    if (name == "password") return p.password();
    if (name == "hostname") return p.hostname();
    if (name == "port") return p.port();
    if (name == "pathname") return p.pathname();
    if (name == "search") return p.search();
    return p.hash();
}

const UrlPatternComponentResult& resultComponent(const UrlPatternResult& r, std::string_view name) {
    if (name == "protocol") return r.protocol;
    if (name == "username") return r.username;
    if (name == "password") return r.password;
    if (name == "hostname") return r.hostname;
    if (name == "port") return r.port;
    if (name == "pathname") return r.pathname;
    if (name == "search") return r.search;
    return r.hash;
}

// What a URL's getter would give for a component, without the separators the
// harness strips ("https:" -> "https", "?q" -> "q").
std::string baseComponent(const marlo::web::Url& url, std::string_view name) {
    // scheme(), query() and fragment() are used instead of the protocol, search and hash getters
    // because they come without separators.
    if (name == "protocol") return std::string(url.scheme());
    if (name == "hostname") return std::string(url.hostname());
    if (name == "port") return std::string(url.port());
    if (name == "pathname") return std::string(url.pathname());
    // A URL with no query is treated like one with an empty query; the fragment below is handled
    // the same way.
    if (name == "search") return std::string(url.query().value_or(""));
    if (name == "hash") return std::string(url.fragment().value_or(""));
    return std::string();
}

// Keeps an unset value apart from an empty one in the reports: undefined against "".
std::string quote(const std::optional<std::string>& s) {
    if (!s) return "undefined";
    return Json(*s).dump();
}

std::string describeGroups(const std::vector<std::pair<std::string, std::optional<std::string>>>& groups) {
    std::string out = "{";
    for (std::size_t i = 0; i < groups.size(); ++i) {
        if (i > 0) out += ", ";
        out += Json(groups[i].first).dump() + ": " + quote(groups[i].second);
    }
    return out + "}";
}

// One case's outcome: empty when it passed.
struct Outcome {
    std::vector<std::string> problems;
    void add(std::string text) { problems.push_back(std::move(text)); }
};

// The constructor call of a case, or nullopt with `*shapeOnly` set when the
// arguments have a shape the C++ API does not offer (JavaScript rejects them
// at run time with a TypeError; here they cannot be written).
struct Construction {
    // Two layers: the outer optional is empty when no call was made, and the Result inside holds
    // either the pattern or the constructor's error. It is set exactly when shapeOnly is false.
    std::optional<marlo::Result<UrlPattern>> result;
    bool shapeOnly = false;
};

// Picks the create() overload from the number and JSON types of the arguments, as JavaScript's
// overload resolution would. Combinations with no matching overload set shapeOnly, and runCase
// decides whether that was expected.
Construction construct(const Json& args) {
    Construction c;
    auto options = [](const Json& o) {
        UrlPatternOptions opts;
        // A missing or non-boolean ignoreCase leaves the option at its default.
        if (o.contains("ignoreCase") && o["ignoreCase"].is_boolean()) opts.ignoreCase = o["ignoreCase"].get<bool>();
        return opts;
    };
    if (args.empty()) {
        c.result = UrlPattern::create(UrlPatternInit{});
        return c;
    }
    const Json& first = args[0];
    if (first.is_string()) {
        const std::string pattern = first.get<std::string>();
        if (args.size() == 1) {
            c.result = UrlPattern::create(pattern);
        } else if (args.size() == 2 && args[1].is_string()) {
            c.result = UrlPattern::create(pattern, args[1].get<std::string>());
        } else if (args.size() == 2 && args[1].is_object()) {
            // A string followed by an object means pattern and options, so the base URL slot is
            // filled with nullopt.
            c.result = UrlPattern::create(pattern, std::nullopt, options(args[1]));
        } else if (args.size() == 3 && args[1].is_string() && args[2].is_object()) {
            c.result = UrlPattern::create(pattern, args[1].get<std::string>(), options(args[2]));
        } else {
            c.shapeOnly = true;
        }
        return c;
    }
    if (first.is_object()) {
        if (args.size() == 1) {
            c.result = UrlPattern::create(toInit(first));
        } else if (args.size() == 2 && args[1].is_object()) {
            // After an object pattern only an options object is accepted. A base URL string in
            // second place has no overload here, because the object carries its own baseURL.
            c.result = UrlPattern::create(toInit(first), options(args[1]));
        } else {
            c.shapeOnly = true;
        }
        return c;
    }
    c.shapeOnly = true;
    return c;
}

// The expected normalised pattern string of one component, as the harness
// derives it when the case does not spell it out.
std::string expectedComponent(const Json& entry, std::string_view component) {
    // The expected value is settled in order: the case's own expected_obj, then
    // exactly_empty_components, then the text in the pattern object, then a wildcard forced by an
    // earlier component, then the base URL, and last "*". Reordering these steps changes the
    // result for cases that satisfy several of them.
    const Json& expectedObj = entry.contains("expected_obj") ? entry["expected_obj"] : Json::object();
    if (expectedObj.is_object() && expectedObj.contains(component) && expectedObj[component].is_string()) {
        return expectedObj[component].get<std::string>();
    }
    // Indexing a const object needs the key to exist; the runner's check skips entries without
    // "pattern" before this is reached.
    const Json& pattern = entry["pattern"];
    std::optional<marlo::web::Url> baseUrl;
    // The base comes from a non-empty baseURL in the pattern object, or else from a string in
    // second place. If it does not parse, `baseUrl` stays empty and the component ends up as "*".
    if (!pattern.empty() && pattern[0].is_object() && pattern[0].contains("baseURL") &&
        pattern[0]["baseURL"].is_string() && !pattern[0]["baseURL"].get<std::string>().empty()) {
        baseUrl = marlo::web::parseUrl(pattern[0]["baseURL"].get<std::string>());
    } else if (pattern.size() > 1 && pattern[1].is_string()) {
        baseUrl = marlo::web::parseUrl(pattern[1].get<std::string>());
    }
    static const std::map<std::string_view, std::vector<std::string_view>> earlier = {
        {"protocol", {}},
        {"hostname", {"protocol"}},
        {"port", {"protocol", "hostname"}},
        {"username", {}},
        {"password", {}},
        {"pathname", {"protocol", "hostname", "port"}},
        {"search", {"protocol", "hostname", "port", "pathname"}},
        {"hash", {"protocol", "hostname", "port", "pathname", "search"}},
    };
    if (entry.contains("exactly_empty_components")) {
        for (const auto& c : entry["exactly_empty_components"]) {
            if (c == component) return "";
        }
    }
    const bool objectPattern = !pattern.empty() && pattern[0].is_object();
    // An empty string does not count as given text here, so it goes on to the steps below.
    if (objectPattern && pattern[0].contains(component) && pattern[0][component].is_string() &&
        !pattern[0][component].get<std::string>().empty()) {
        return pattern[0][component].get<std::string>();
    }
    if (objectPattern) {
        for (std::string_view c : earlier.at(component)) {
            // Presence of the key is enough; its value is not looked at.
            if (pattern[0].contains(c)) return "*";
        }
    }
    // Credentials are not inherited from a base URL, so username and password fall through to the
    // wildcard.
    if (baseUrl && component != "username" && component != "password") return baseComponent(*baseUrl, component);
    return "*";
}

bool inEmptyComponents(const Json& entry, std::string_view component) {
    if (!entry.contains("exactly_empty_components")) return false;
    for (const auto& c : entry["exactly_empty_components"]) {
        if (c == component) return true;
    }
    return false;
}

// What test() and exec() returned for one set of inputs. Either shapeOnly is set and both
// optionals are empty, or both are filled. In `exec` the outer optional means the call was made,
// the Result tells error from success, and the inner optional is empty when nothing matched.
struct Call {
    bool shapeOnly = false;
    std::optional<marlo::Result<bool>> test;
    std::optional<marlo::Result<std::optional<UrlPatternResult>>> exec;
};

// Makes both calls with identical arguments, so that runCase can hold each of them against the
// same expectation.
Call run(const UrlPattern& pattern, const Json& inputs) {
    Call call;
    if (inputs.empty()) {
        // No inputs at all is treated as matching an empty init object, like a JavaScript call
        // without arguments.
        call.test = pattern.test(UrlPatternInit{});
        call.exec = pattern.exec(UrlPatternInit{});
        return call;
    }
    std::optional<std::string> base;
    if (inputs.size() > 1) {
        // Only a string can be the base, and nothing may follow it. Both tests come before the
        // first input is looked at.
        if (!inputs[1].is_string() || inputs.size() > 2) {
            call.shapeOnly = true;
            return call;
        }
        base = inputs[1].get<std::string>();
    }
    if (inputs[0].is_string()) {
        const std::string url = inputs[0].get<std::string>();
        call.test = pattern.test(url, base);
        call.exec = pattern.exec(url, base);
    } else if (inputs[0].is_object()) {
        const UrlPatternInit init = toInit(inputs[0]);
        // An object together with a base is still passed on, since an overload takes both. Whether
        // the combination is an error shows in the returned Result.
        call.test = pattern.test(init, base);
        call.exec = pattern.exec(init, base);
    } else {
        call.shapeOnly = true;
    }
    return call;
}

void checkInputs(const Json& expectedInputs, const UrlPatternResult& result, Outcome& out) {
    if (expectedInputs.size() != result.inputs.size()) {
        out.add("exec() result.inputs.length: expected " + std::to_string(expectedInputs.size()) + ", got " +
                std::to_string(result.inputs.size()));
        // Stopping here keeps the loop below from indexing past the end of the shorter list.
        return;
    }
    for (std::size_t i = 0; i < result.inputs.size(); ++i) {
        const Json& expected = expectedInputs[i];
        const UrlPatternInput& actual = result.inputs[i];
        if (const auto* text = std::get_if<std::string>(&actual)) {
            if (!expected.is_string() || expected.get<std::string>() != *text) {
                out.add("exec() result.inputs[" + std::to_string(i) + "]: expected " + expected.dump() + ", got " +
                        Json(*text).dump());
            }
            continue;
        }
        const auto& init = std::get<UrlPatternInit>(actual);
        for (const char* component : kComponents) {
            // Stays unset when the expected input lacks the component, so the comparison also
            // catches a field that exec() filled in although the caller left it out. The base URL
            // is not in kComponents and is therefore not compared.
            std::optional<std::string> want;
            if (expected.is_object() && expected.contains(component) && expected[component].is_string()) {
                want = expected[component].get<std::string>();
            }
            if (want != member(init, component)) {
                out.add(std::string("exec() result.inputs[") + std::to_string(i) + "][" + component +
                        "]: expected " + quote(want) + ", got " + quote(member(init, component)));
            }
        }
    }
}

// Compares each component's matched input and groups with expected_match, supplying the defaults
// that the test data leaves out.
void checkComponents(const Json& entry, const Json& expectedMatch, const UrlPatternResult& result, Outcome& out) {
    for (const char* component : kComponents) {
        std::string wantInput;
        // Maps make the comparison independent of the order in which groups are reported.
        std::map<std::string, std::optional<std::string>> wantGroups;
        if (expectedMatch.contains(component) && expectedMatch[component].is_object()) {
            const Json& obj = expectedMatch[component];
            wantInput = obj.value("input", "");
            if (obj.contains("groups")) {
                for (const auto& [key, value] : obj["groups"].items()) {
                    // JSON has no undefined, so null stands for a group that took no part in the
                    // match.
                    wantGroups[key] = value.is_string() ? std::optional<std::string>(value.get<std::string>())
                                                        : std::nullopt;
                }
            }
        } else if (!inEmptyComponents(entry, component)) {
            // A component that expected_match omits should have matched the empty string through a
            // wildcard, which yields group "0" with an empty value. Components listed as exactly
            // empty have no wildcard and so expect no groups.
            wantGroups["0"] = "";
        }
        const UrlPatternComponentResult& got = resultComponent(result, component);
        std::map<std::string, std::optional<std::string>> gotGroups(got.groups.begin(), got.groups.end());
        if (got.input != wantInput || gotGroups != wantGroups) {
            std::vector<std::pair<std::string, std::optional<std::string>>> wantList(wantGroups.begin(),
                                                                                     wantGroups.end());
            out.add(std::string("exec() result for ") + component + ": expected input " + Json(wantInput).dump() +
                    " groups " + describeGroups(wantList) + ", got input " + Json(got.input).dump() + " groups " +
                    describeGroups(got.groups));
        }
    }
}

// Runs one case. `*shapeOnly` is set when the case passed only because the
// API cannot express the call the case expects to throw.
Outcome runCase(const Json& entry, bool* shapeOnly) {
    Outcome out;
    const Json& args = entry["pattern"];
    // expected_obj has two forms: the string "error", or an object of component strings that
    // expectedComponent reads.
    const bool expectError = entry.contains("expected_obj") && entry["expected_obj"] == "error";
    Construction c = construct(args);
    if (c.shapeOnly) {
        // No problem is recorded here. The flag tells the caller that the clean outcome comes from
        // a call that was not made.
        if (expectError) *shapeOnly = true;
        else out.add("constructor arguments have a shape the API cannot express");
        return out;
    }
    if (expectError) {
        // Only the presence of an error is checked, not its message.
        if (c.result->has_value()) out.add("constructor: expected an error, got a pattern");
        return out;
    }
    if (!c.result->has_value()) {
        out.add("constructor: expected a pattern, got error: " + c.result->error().message);
        return out;
    }
    // The first dereference opens the optional and the second the Result. Both are known to be
    // filled after the returns above.
    const UrlPattern& pattern = **c.result;
    for (const char* component : kComponents) {
        const std::string want = expectedComponent(entry, component);
        const std::string& got = patternComponent(pattern, component);
        if (got != want) {
            out.add(std::string("pattern.") + component + ": expected " + Json(want).dump() + ", got " +
                    Json(got).dump());
        }
    }
    // Cases without inputs test the constructor and the component strings only.
    if (!entry.contains("inputs")) return out;

    const Json& inputs = entry["inputs"];
    // A missing expected_match becomes JSON null, which is read below as "no match expected".
    const Json& expectedMatch = entry.contains("expected_match") ? entry["expected_match"] : Json();
    Call call = run(pattern, inputs);
    if (call.shapeOnly) {
        if (expectedMatch == "error") *shapeOnly = true;
        else out.add("test() arguments have a shape the API cannot express");
        return out;
    }
    if (expectedMatch == "error") {
        if (call.test->has_value()) out.add("test(): expected an error, got " + std::string(**call.test ? "true" : "false"));
        if (call.exec->has_value()) out.add("exec(): expected an error, got a result");
        return out;
    }
    if (!call.test->has_value()) {
        out.add("test(): unexpected error: " + call.test->error().message);
        return out;
    }
    // An object describes a match, while null means none; "error" was handled above.
    const bool wantMatch = expectedMatch.is_object();
    // A wrong answer from test() does not end the case, so the report also shows whether exec()
    // made the same mistake.
    if (**call.test != wantMatch) {
        out.add(std::string("test(): expected ") + (wantMatch ? "true" : "false") + ", got " +
                (**call.test ? "true" : "false"));
    }
    if (!call.exec->has_value()) {
        out.add("exec(): unexpected error: " + call.exec->error().message);
        return out;
    }
    const auto& execResult = **call.exec;
    if (!wantMatch) {
        if (execResult) out.add("exec(): expected null, got a result");
        return out;
    }
    if (!execResult) {
        out.add("exec(): expected a result, got null");
        return out;
    }
    // The data lists the expected inputs only when they differ from the ones passed in.
    const Json& expectedInputs = expectedMatch.contains("inputs") ? expectedMatch["inputs"] : inputs;
    checkInputs(expectedInputs, *execResult, out);
    checkComponents(entry, expectedMatch, *execResult, out);
    return out;
}

// The cases this build does not support, by name, with their reasons.
using Unsupported = std::map<std::string, std::string>;

// Fills `list` from the file, skipping blank lines and lines starting with "#". A line without a
// tab fails the whole read, so a damaged entry cannot go unnoticed. If a name occurs twice, the
// later reason wins.
bool readUnsupported(const char* path, Unsupported& list) {
    std::ifstream in(path);
    if (!in) {
        std::fprintf(stderr, "cannot read %s\n", path);
        return false;
    }
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        // The first tab is the separator. Case names are built from JSON dumps, which escape tabs
        // inside strings, so a name holds no raw tab.
        const auto tab = line.find('\t');
        if (tab == std::string::npos) {
            std::fprintf(stderr, "malformed line in %s: %s\n", path, line.c_str());
            return false;
        }
        list[line.substr(0, tab)] = line.substr(tab + 1);
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    // The callbacks below capture these variables by reference, and they carry state from one
    // callback to the next: `start` fills the list, `check` records what was seen, and `passed`
    // judges the totals.
    Unsupported unsupported;
    std::set<std::string> seenUnsupported;
    int unexplained = 0;

    marlo::conformance::Runner runner;
    runner.usage = "urlpatterntestdata.json [unsupported.txt]";
    runner.optionalArguments = 1;
    // A browser turns the pattern and the inputs into USVStrings before
    // URLPattern sees them.
    runner.loneSurrogates = marlo::conformance::LoneSurrogates::Replace;
    runner.start = [&](std::span<char* const> optional) {
        // Without the optional file the list stays empty, so every failing case counts as
        // unexplained.
        return optional.empty() || readUnsupported(optional[0], unsupported);
    };
    runner.check = [&](const Json& entry) {
        if (!entry.contains("pattern")) return Verdict::Skipped;
        // This text is the lookup key into the unsupported file and must match it exactly. A case
        // without inputs reads like: Pattern: ["/a"] Inputs: undefined. Changing the format here
        // means rewriting the names in that file.
        const std::string name = "Pattern: " + entry["pattern"].dump() + " Inputs: " +
                                 (entry.contains("inputs") ? entry["inputs"].dump() : std::string("undefined"));
        bool shapeOnly = false;
        Outcome outcome = runCase(entry, &shapeOnly);
        // Adding a problem turns the case into a failure, so it has to be listed in the
        // unsupported file like any other.
        if (outcome.problems.empty() && shapeOnly) {
            // Not run, so not passed: the call cannot be written in C++.
            outcome.add("not run: the C++ API has no overload for these arguments (JavaScript throws a TypeError)");
        }
        if (outcome.problems.empty()) return Verdict::Passed;
        // Being listed only keeps a failure out of the unexplained count; the verdict is still
        // Failed, which lowers the pass rate.
        if (const auto listed = unsupported.find(name); listed != unsupported.end()) {
            seenUnsupported.insert(name);
            std::printf("FAIL (unsupported: %s) %s\n", listed->second.c_str(), name.c_str());
        } else {
            ++unexplained;
            std::printf("FAIL %s\n", name.c_str());
        }
        for (const auto& problem : outcome.problems) std::printf("    %s\n", problem.c_str());
        return Verdict::Failed;
    };
    runner.passed = [&](const marlo::conformance::Tally& tally) {
        for (const auto& [listedName, reason] : unsupported) {
            // Catches stale entries, both cases that now pass and names that match no case. It is
            // only a note and does not affect the exit status.
            if (!seenUnsupported.contains(listedName)) {
                std::printf("NOTE listed as unsupported but not failing: %s\n", listedName.c_str());
            }
        }
        const int total = tally.passed + tally.failed;
        // With no cases run the rate is 0, so an empty data file fails instead of dividing by
        // zero.
        const double rate = total > 0 ? static_cast<double>(tally.passed) / total : 0.0;
        std::printf("pass rate %.1f%%, %d failure(s) not in the unsupported list\n", rate * 100.0, unexplained);
        // Both conditions are needed. 19 of 20 passing reaches 0.95, but only if the one failure
        // is listed; 18 of 20 gives 0.90 and fails even when both failures are listed.
        return unexplained == 0 && rate >= kRequiredPassRate;
    };
    return marlo::conformance::runCases(argc, argv, runner);
}

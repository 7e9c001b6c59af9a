// URL parse throughput, single-threaded: the urltestdata inputs (each against
// its base, as the conformance runner parses them) and a generated set of
// realistic https URLs (mixed hosts including some IDN, ports, paths with dot
// segments, queries and fragments). Prints ns/URL and URLs/s for each set and a
// final JSON line.
//
//   bench_url [urltestdata.json] [seconds per set]
#include "web/url.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace web = marlo::web;

namespace {

// One parse to time. An empty base means the input is parsed on its own.
struct Case {
    std::string input;
    std::optional<web::Url> base;
};

// Returns an empty list when the file cannot be read, is not valid JSON or is not an array:
// parsing runs with exceptions off and yields a value that fails the array test. Entries that are
// not objects with a string input are skipped. Bases are parsed here, so measure() does not time
// them.
std::vector<Case> loadUrltestdata(const char* path) {
    std::vector<Case> cases;
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    const nlohmann::json data = nlohmann::json::parse(text.str(), nullptr, false);
    if (!data.is_array()) return cases;
    for (const nlohmann::json& test : data) {
        if (!test.is_object() || !test.contains("input") || !test["input"].is_string()) continue;
        Case c;
        c.input = test["input"].get<std::string>();
        if (test.contains("base") && test["base"].is_string()) {
            c.base = web::parseUrl(test["base"].get<std::string>());
            if (!c.base) continue;  // the case only tests the base's failure
        }
        cases.push_back(std::move(c));
    }
    return cases;
}

// A small deterministic generator (xorshift64*) so every run measures the same set.
struct Rng {
    // Must not be zero: shifts and xors of zero give zero, and the generator would return nothing
    // else.
    std::uint64_t state;
    std::uint64_t next() {
        state ^= state >> 12;
        state ^= state << 25;
        state ^= state >> 27;
        return state * 2685821657736338717ull;
    }
    // Gives 0 to n - 1, so n must not be zero. below(5) == 0 holds for about one draw in five.
    std::size_t below(std::size_t n) { return static_cast<std::size_t>(next() % n); }
    template <class T, std::size_t N>
    const T& pick(const T (&items)[N]) { return items[below(N)]; }
};

// Each choice draws from the same generator in a fixed order. Adding a draw, or changing the
// length of a table, changes the URLs that follow, and results can no longer be compared with
// earlier runs.
std::vector<Case> realisticUrls(std::size_t count) {
    static const char* const kHosts[] = {
        "www.example.com", "example.org", "cdn.images.example.net", "api.service.io", "static.talvorenix.com",
        "WWW.Example.COM", "mail.google.com", "en.wikipedia.org", "github.com", "news.ycombinator.com",
        "s3.eu-west-1.amazonaws.com", "login.microsoftonline.com", "192.168.1.20", "[2001:db8::1]",
        "bücher.example", "münchen.de", "例え.jp", "xn--nxasmm1c.com", "shop.example.co.uk", "localhost",
    };
    // Some entries make the parser do more than copy: "a b" needs its space escaped, and the dot
    // entries shorten the path, so "/docs/../img" ends up as "/img".
    static const char* const kSegments[] = {
        "index.html", "assets", "v2", "img", "photo-12345.jpg", "api", "users", "42", "settings",
        "search", "en", "docs", "reference", "a b", "caf%C3%A9", "..", ".", "static", "js", "app.min.js",
    };
    static const char* const kKeys[] = {"q", "page", "utm_source", "id", "lang", "sort", "w", "h"};
    static const char* const kValues[] = {"1", "hello+world", "newsletter", "abc123", "en-US", "desc", "640",
                                          "caf\xC3\xA9", "a%20b"};
    static const char* const kFragments[] = {"top", "section-2", "comments", "L10-L20", "%C2%BB"};
    // ":443" is the default port of https, which URL parsing drops; the others are kept.
    static const char* const kPorts[] = {":8080", ":443", ":3000", ":8443"};

    Rng rng{0x9E3779B97F4A7C15ull};
    std::vector<Case> cases;
    cases.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        std::string url = "https://";
        url += rng.pick(kHosts);
        if (rng.below(5) == 0) url += rng.pick(kPorts);
        // Zero to five segments.
        const std::size_t segments = rng.below(6);
        for (std::size_t s = 0; s < segments; ++s) {
            url += '/';
            url += rng.pick(kSegments);
        }
        // A URL without segments always gets its slash here, so a query or fragment never follows
        // the host directly. Of the others, about one in four ends in a slash.
        if (segments == 0 || rng.below(4) == 0) url += '/';
        if (rng.below(2) == 0) {
            const std::size_t pairs = 1 + rng.below(3);
            for (std::size_t k = 0; k < pairs; ++k) {
                // The first pair opens the query, later ones are joined to it, as in
                // "?q=1&page=desc".
                url += k == 0 ? '?' : '&';
                url += rng.pick(kKeys);
                url += '=';
                url += rng.pick(kValues);
            }
        }
        if (rng.below(5) == 0) {
            url += '#';
            url += rng.pick(kFragments);
        }
        cases.push_back({std::move(url), std::nullopt});
    }
    return cases;
}

// The two speeds come from the fastest round, while the count covers all timed rounds, so the
// count divided by the running time will not give urlsPerSecond.
struct Result {
    double nsPerUrl = 0;
    double urlsPerSecond = 0;
    std::size_t parsed = 0;
};

// Needs at least one case, because each round's time is divided by their number. The list is run
// once untimed and then in whole rounds until the time is up. The clock is checked only between
// rounds, so at least one is measured even with zero seconds, and the last may run past the limit.
Result measure(const std::vector<Case>& cases, double seconds) {
    using Clock = std::chrono::steady_clock;
    std::size_t sink = 0;
    // Warm-up round.
    for (const Case& c : cases) {
        const auto url = web::parseUrl(c.input, c.base ? &*c.base : nullptr);
        sink += url ? url->href().size() : 1;
    }
    std::size_t urls = 0;
    double best = 1e300;
    const auto start = Clock::now();
    do {
        const auto roundStart = Clock::now();
        for (const Case& c : cases) {
            const auto url = web::parseUrl(c.input, c.base ? &*c.base : nullptr);
            sink += url ? url->href().size() : 1;
        }
        const double ns = std::chrono::duration<double, std::nano>(Clock::now() - roundStart).count();
        // The fastest round is kept because interruptions by other work only ever add time. A
        // round of 20000 URLs in 10 ms is 500 ns per URL, which becomes 2000000 URLs per second
        // below.
        best = std::min(best, ns / static_cast<double>(cases.size()));
        urls += cases.size();
    } while (std::chrono::duration<double>(Clock::now() - start).count() < seconds);
    if (sink == 42) std::puts("");  // keep the results alive
    Result r;
    r.nsPerUrl = best;
    r.urlsPerSecond = 1e9 / best;
    r.parsed = urls;
    return r;
}

}  // namespace

int main(int argc, char** argv) {
    const char* dataPath = argc > 1 ? argv[1] : MARLO_URLTESTDATA;
    // Text that is not a number becomes 0, which still measures one round per set.
    const double seconds = argc > 2 ? std::atof(argv[2]) : 2.0;

    const std::vector<Case> wpt = loadUrltestdata(dataPath);
    // Also protects measure(), which cannot work on an empty list.
    if (wpt.empty()) {
        std::fprintf(stderr, "no inputs read from %s\n", dataPath);
        return 1;
    }
    const std::vector<Case> realistic = realisticUrls(20000);

    const Result a = measure(wpt, seconds);
    std::printf("urltestdata: %zu inputs, %.1f ns/URL, %.0f URLs/s\n", wpt.size(), a.nsPerUrl, a.urlsPerSecond);
    const Result b = measure(realistic, seconds);
    std::printf("realistic:   %zu URLs, %.1f ns/URL, %.0f URLs/s\n", realistic.size(), b.nsPerUrl, b.urlsPerSecond);
    std::printf(
        "{\"bench\":\"url\",\"urltestdata_ns_per_url\":%.1f,\"urltestdata_urls_per_s\":%.0f,"
        "\"realistic_ns_per_url\":%.1f,\"realistic_urls_per_s\":%.0f}\n",
        a.nsPerUrl, a.urlsPerSecond, b.nsPerUrl, b.urlsPerSecond);
    return 0;
}

// libFuzzer target for URLPattern: a pattern and a URL from the input,
// constructed and matched.
//
// Input: one mode byte, then the pattern, a NUL byte, the URL to match and,
// optionally, another NUL and a base URL.
//   mode & 3: 0 constructor string, 1 constructor string with the base URL,
//             2 init record with the pattern as pathname, 3 as hostname
//   mode & 4: ignoreCase
//   mode & 8: match the URL text as an init pathname instead of a URL
//
// Aborts when test() and exec() disagree, or when a pattern's own normalised
// component strings build a different pattern. Inputs are capped
// at 4 KiB; with PCRE2's match limit that bounds the work of each run.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "web/glob.h"
#include "web/url.h"
#include "web/urlpattern.h"

namespace web = marlo::web;

namespace {

constexpr std::size_t kMaxInput = 4096;

[[noreturn]] void violation(const char* what, std::string_view detail) {
    std::fprintf(stderr, "%s: %.*s\n", what, static_cast<int>(detail.size()), detail.data());
    std::abort();
}

web::UrlPatternInit componentsOf(const web::UrlPattern& p) {
    web::UrlPatternInit init;
    init.protocol = p.protocol();
    init.username = p.username();
    init.password = p.password();
    init.hostname = p.hostname();
    init.port = p.port();
    init.pathname = p.pathname();
    init.search = p.search();
    init.hash = p.hash();
    return init;
}

void checkRoundTrip(const web::UrlPattern& pattern, web::UrlPatternOptions options) {
    // Init processing strips one trailing ":" from the protocol and one
    // leading "?" and "#" from search and hash; add them so that a component
    // that itself starts (or ends) with one survives.
    web::UrlPatternInit init = componentsOf(pattern);
    *init.protocol += ":";
    init.search = "?" + *init.search;
    init.hash = "#" + *init.hash;
    auto again = web::UrlPattern::create(init, options);
    // Normalised strings need not construct again: the standard decides some
    // things on the raw text (an IPv6 hostname by a leading "\\[", which
    // normalises to "[", an invalid hostname). When they do, they must give
    // the same pattern.
    if (!again) return;
    // The standard drops a special scheme's default port by comparing the
    // port text before canonicalisation ("80\x08" keeps "80"); the second
    // construction sees the canonical text and drops it.
    web::UrlPatternInit expected = componentsOf(pattern);
    const auto port = web::defaultPort(*expected.protocol);
    if (web::isSpecialScheme(*expected.protocol) && port && *expected.port == std::to_string(*port)) {
        expected.port = std::string();
    }
    if (componentsOf(*again) != expected) violation("normalised pattern changes", pattern.pathname());
}

template <class Input>
void checkMatch(const web::UrlPattern& pattern, const Input& input, std::optional<std::string_view> base) {
    auto tested = pattern.test(input, base);
    auto executed = pattern.exec(input, base);
    if (tested.has_value() != executed.has_value()) violation("test() and exec() disagree on an error", "");
    if (!tested) return;
    if (*tested != executed->has_value()) violation("test() and exec() disagree on the match", "");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1 || size > kMaxInput) return 0;
    const std::uint8_t mode = data[0];
    const std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
    const std::size_t nul = rest.find('\0');
    const std::string_view patternText = rest.substr(0, nul);
    std::string_view urlText;
    std::optional<std::string_view> base;
    if (nul != std::string_view::npos) {
        urlText = rest.substr(nul + 1);
        const std::size_t second = urlText.find('\0');
        if (second != std::string_view::npos) {
            base = urlText.substr(second + 1);
            urlText = urlText.substr(0, second);
        }
    }

    // Labels share the input: the glob matcher must take any bytes.
    (void)web::globMatch(patternText, urlText);

    web::UrlPatternOptions options;
    options.ignoreCase = (mode & 4) != 0;
    marlo::Result<web::UrlPattern> pattern = marlo::fail("unset");
    switch (mode & 3) {
        case 0:
            pattern = web::UrlPattern::create(patternText, std::nullopt, options);
            break;
        case 1:
            pattern = web::UrlPattern::create(patternText, base.value_or("https://example.com/"), options);
            break;
        case 2: {
            web::UrlPatternInit init;
            init.pathname = std::string(patternText);
            if (base) init.baseUrl = std::string(*base);
            pattern = web::UrlPattern::create(init, options);
            break;
        }
        default: {
            web::UrlPatternInit init;
            init.hostname = std::string(patternText);
            pattern = web::UrlPattern::create(init, options);
            break;
        }
    }
    if (!pattern) return 0;
    // The URL parser drops tabs and newlines, so fixed text made only of them
    // encodes to nothing; the standard then keeps an empty text part, and the
    // pattern string it generates around it need not parse again (a browser
    // behaves the same). Round trips are checked for all other patterns.
    if (patternText.find_first_of("\t\n\r") == std::string_view::npos) checkRoundTrip(*pattern, options);
    if ((mode & 8) != 0) {
        web::UrlPatternInit input;
        input.pathname = std::string(urlText);
        checkMatch(*pattern, input, std::nullopt);
    } else {
        checkMatch(*pattern, urlText, (mode & 3) == 1 ? base : std::nullopt);
    }
    return 0;
}

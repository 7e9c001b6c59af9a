// URLPattern behaviour the web-platform-tests data does not reach: origin-only
// patterns used as remote origin patterns on very long page addresses,
// invalid UTF-8 in patterns and inputs, group numbering around regexp groups
// with their own captures, the error values of the API, and concurrent use.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "web/url.h"
#include "web/urlpattern.h"

namespace marlo::web {
namespace {

// An origin-only constructor string opened up the way the permission table
// compiles a remote origin pattern: any path, any query, any fragment.
UrlPattern remoteOriginPattern(std::string_view text) {
    auto init = parseUrlPatternConstructorString(text);
    EXPECT_TRUE(init.has_value());
    if (!init->search || init->search->empty()) init->search = "*";
    if (!init->hash || init->hash->empty()) init->hash = "*";
    if (!init->pathname || init->pathname->empty() || *init->pathname == "/") init->pathname = "*";
    auto pattern = UrlPattern::create(*init);
    EXPECT_TRUE(pattern.has_value()) << (pattern ? "" : pattern.error().message);
    return *pattern;
}

UrlPatternInit pathnameInit(std::string pathname) {
    UrlPatternInit init;
    init.pathname = std::move(pathname);
    return init;
}

bool matches(const UrlPattern& pattern, std::string_view url) {
    auto result = pattern.test(url);
    EXPECT_TRUE(result.has_value()) << url.substr(0, 80) << ": " << (result ? "" : result.error().message);
    return result && *result;
}

TEST(UrlPatternOrigin, ConstructorStringOfAnOriginLeavesPathQueryAndFragmentOpen) {
    auto init = parseUrlPatternConstructorString("https://www.talvorenix.com");
    ASSERT_TRUE(init.has_value());
    EXPECT_EQ(init->protocol, "https");
    EXPECT_EQ(init->hostname, "www.talvorenix.com");
    EXPECT_EQ(init->port, "");  // a hostname without a port means the default port
    EXPECT_FALSE(init->pathname.has_value());
    EXPECT_FALSE(init->search.has_value());
    EXPECT_FALSE(init->hash.has_value());
    EXPECT_FALSE(init->username.has_value());
}

TEST(UrlPatternOrigin, MatchesExactlyThatSchemeHostAndPort) {
    const UrlPattern pattern = remoteOriginPattern("https://talvorenix.com");
    EXPECT_EQ(pattern.pathname(), "*");
    EXPECT_EQ(pattern.search(), "*");
    EXPECT_EQ(pattern.hash(), "*");
    EXPECT_FALSE(pattern.hasRegExpGroups());
    const struct {
        const char* url;
        bool expected;
    } cases[] = {
        {"https://talvorenix.com", true},
        {"https://talvorenix.com/", true},
        {"https://talvorenix.com/app/x?app=influencer#top", true},
        {"https://TALVORENIX.com:443/", true},      // canonical host, default port
        {"https://talvorenix.com./", false},        // a different host
        {"https://www.talvorenix.com/", false},
        {"https://evil.talvorenix.com/", false},
        {"https://talvorenix.com.evil.example/", false},
        {"http://talvorenix.com/", false},
        {"wss://talvorenix.com/", false},
        {"https://talvorenix.com:8443/", false},
        {"not a url", false},
    };
    for (const auto& c : cases) EXPECT_EQ(matches(pattern, c.url), c.expected) << c.url;
}

TEST(UrlPatternOrigin, FourMebibyteAddressesMatchOnTheOriginAlone) {
    const UrlPattern pattern = remoteOriginPattern("https://www.talvorenix.com");
    const std::string filler(4 * 1024 * 1024, 'a');
    const std::string longPath = "https://www.talvorenix.com/" + filler;
    const std::string longQuery = "https://www.talvorenix.com/?q=" + filler;
    const std::string longFragment = "https://www.talvorenix.com/#" + filler;
    const std::string segments = [] {
        std::string s = "https://www.talvorenix.com";
        while (s.size() < 4 * 1024 * 1024) s += "/a%2F.b";
        return s;
    }();
    EXPECT_TRUE(matches(pattern, longPath));
    EXPECT_TRUE(matches(pattern, longQuery));
    EXPECT_TRUE(matches(pattern, longFragment));
    EXPECT_TRUE(matches(pattern, segments));
    EXPECT_FALSE(matches(pattern, "https://talvorenix.com/" + filler));
    EXPECT_FALSE(matches(pattern, "http://www.talvorenix.com/?q=" + filler));

    // A parsed address is matched without parsing it again.
    auto url = parseUrl(longFragment);
    ASSERT_TRUE(url.has_value());
    auto viaRecord = pattern.test(*url);
    ASSERT_TRUE(viaRecord.has_value());
    EXPECT_TRUE(*viaRecord);
}

TEST(UrlPatternOrigin, ExecOfALongAddressReportsTheWildcardGroups) {
    const UrlPattern pattern = remoteOriginPattern("https://www.talvorenix.com");
    const std::string path = "/" + std::string(1024 * 1024, 'p');
    auto result = pattern.exec("https://www.talvorenix.com" + path + "?q#f");
    ASSERT_TRUE(result.has_value());
    ASSERT_TRUE(result->has_value());
    const UrlPatternResult& r = **result;
    EXPECT_EQ(r.hostname.input, "www.talvorenix.com");
    EXPECT_TRUE(r.hostname.groups.empty());
    EXPECT_EQ(r.pathname.input, path);
    ASSERT_EQ(r.pathname.groups.size(), 1u);
    EXPECT_EQ(r.pathname.groups[0].first, "0");
    EXPECT_EQ(r.pathname.groups[0].second, path);
    EXPECT_EQ(r.search.groups[0].second, "q");
    EXPECT_EQ(r.hash.groups[0].second, "f");
}

TEST(UrlPatternOrigin, PathPatternOnALongAddressStaysBounded) {
    // A pathname that needs a regular expression: the match runs on a
    // megabyte value without exhausting any stack.
    auto pattern = UrlPattern::create("https://www.talvorenix.com/app/*");
    ASSERT_TRUE(pattern.has_value());
    const std::string tail(4 * 1024 * 1024, 'x');
    EXPECT_TRUE(matches(*pattern, "https://www.talvorenix.com/app/" + tail));
    EXPECT_FALSE(matches(*pattern, "https://www.talvorenix.com/other/" + tail));
}

// ---------------------------------------------------------------------------
// Invalid UTF-8

TEST(UrlPatternUtf8, InvalidBytesInAPatternReadAsReplacementCharacters) {
    // "\xFF" and the WTF-8 lone surrogate "\xED\xA0\x80" each become one
    // U+FFFD, which the pathname encodes as %EF%BF%BD.
    const struct {
        const char* pattern;
        const char* pathname;
    } cases[] = {
        {"https://example.com/a\xFF", "/a%EF%BF%BD"},
        {"https://example.com/a\xED\xA0\x80", "/a%EF%BF%BD"},
        {"https://example.com/a\xC3", "/a%EF%BF%BD"},           // truncated sequence
        {"https://example.com/a\xE2\x82", "/a%EF%BF%BD"},       // one U+FFFD per maximal subpart
        {"https://example.com/\xC0\xAF", "/%EF%BF%BD%EF%BF%BD"},  // overlong "/"
    };
    for (const auto& c : cases) {
        auto pattern = UrlPattern::create(c.pattern);
        ASSERT_TRUE(pattern.has_value()) << c.pathname;
        EXPECT_EQ(pattern->pathname(), c.pathname);
        EXPECT_TRUE(matches(*pattern, std::string("https://example.com") + c.pathname));
    }
}

TEST(UrlPatternUtf8, InvalidBytesWhereAPatternNeedsACharacterAreErrors) {
    const char* const invalid[] = {
        "https://example.com/:\xFF",       // U+FFFD cannot start a group name
        "https://example.com/(\xFF)",      // regexp groups are ASCII only
        "https://exa\xFFmple.com/",        // U+FFFD is not allowed in a domain
        "\xFF://example.com/",             // nor in a scheme
    };
    for (const char* text : invalid) {
        auto pattern = UrlPattern::create(text);
        EXPECT_FALSE(pattern.has_value()) << text;
    }
}

TEST(UrlPatternUtf8, InvalidBytesInInputsAndInitRecords) {
    UrlPatternInit init;
    init.search = std::string("q=\xFF");
    auto pattern = UrlPattern::create(init);
    ASSERT_TRUE(pattern.has_value());
    EXPECT_EQ(pattern->search(), "q=%EF%BF%BD");

    EXPECT_TRUE(matches(*pattern, "https://example.com/?q=\xFF"));
    auto result = pattern->exec("https://example.com/?q=\xFF");
    ASSERT_TRUE(result.has_value());
    ASSERT_TRUE(result->has_value());
    // The input is reported as the text a browser would have seen.
    EXPECT_EQ(std::get<std::string>((*result)->inputs[0]), "https://example.com/?q=\xEF\xBF\xBD");

    UrlPatternInit input;
    input.search = std::string("q=\xFF");
    auto viaInit = pattern->test(input);
    ASSERT_TRUE(viaInit.has_value());
    EXPECT_TRUE(*viaInit);
}

// ---------------------------------------------------------------------------
// Groups

TEST(UrlPatternGroups, CapturesInsideARegexpGroupDoNotShiftLaterGroups) {
    // A regexp group may hold a named capture of its own; it is not one of
    // the pattern's groups and must not shift the numbering of later ones.
    auto pattern = UrlPattern::create(pathnameInit("/(a(?<inner>b))/:x/(c)"));
    ASSERT_TRUE(pattern.has_value()) << pattern.error().message;
    auto result = pattern->exec(pathnameInit("/ab/y/c"));
    ASSERT_TRUE(result.has_value());
    ASSERT_TRUE(result->has_value());
    const auto& groups = (*result)->pathname.groups;
    ASSERT_EQ(groups.size(), 3u);
    EXPECT_EQ(groups[0], (std::pair<std::string, std::optional<std::string>>{"0", "ab"}));
    EXPECT_EQ(groups[1], (std::pair<std::string, std::optional<std::string>>{"x", "y"}));
    EXPECT_EQ(groups[2], (std::pair<std::string, std::optional<std::string>>{"1", "c"}));
}

TEST(UrlPatternGroups, BackreferencesReachAcrossParts) {
    // Each part's regexp is a piece of one expression, so \1 refers to the
    // first part's group.
    auto pattern = UrlPattern::create(pathnameInit("/(\\w+)-(\\1)"));
    ASSERT_TRUE(pattern.has_value()) << pattern.error().message;
    EXPECT_TRUE(*pattern->test(pathnameInit("/ab-ab")));
    EXPECT_FALSE(*pattern->test(pathnameInit("/ab-ba")));
}

TEST(UrlPatternGroups, OptionalGroupThatDidNotTakePartIsUndefined) {
    auto pattern = UrlPattern::create(pathnameInit("/books/:id?"));
    ASSERT_TRUE(pattern.has_value());
    auto result = pattern->exec(pathnameInit("/books"));
    ASSERT_TRUE(result.has_value());
    ASSERT_TRUE(result->has_value());
    ASSERT_EQ((*result)->pathname.groups.size(), 1u);
    EXPECT_EQ((*result)->pathname.groups[0].first, "id");
    EXPECT_FALSE((*result)->pathname.groups[0].second.has_value());
}

TEST(UrlPatternGroups, IgnoreCaseAppliesToPathSearchAndHashOnly) {
    auto pattern = UrlPattern::create("https://example.com/Books?Q#H", std::nullopt, UrlPatternOptions{true});
    ASSERT_TRUE(pattern.has_value());
    EXPECT_TRUE(matches(*pattern, "https://EXAMPLE.com/bOOKS?q#h"));
    auto exact = UrlPattern::create("https://example.com/Books");
    ASSERT_TRUE(exact.has_value());
    EXPECT_FALSE(matches(*exact, "https://example.com/books"));
}

// ---------------------------------------------------------------------------
// Errors

TEST(UrlPatternErrors, ConstructionFailuresAreValues) {
    const struct {
        const char* pattern;
        std::optional<const char*> base;
    } cases[] = {
        {"/relative/path", std::nullopt},           // relative without a base URL
        {"/relative/path", "not a base"},           // base URL that does not parse
        {"https://example.com/:id/:id", std::nullopt},  // duplicate group name
        {"https://example.com/(", std::nullopt},    // unterminated regexp group
        {"https://example.com/([a-)", std::nullopt},  // invalid regular expression
        {"https://example.com/{a", std::nullopt},   // unclosed "{"
        {"https://example.com:99999/", std::nullopt},  // port out of range
    };
    for (const auto& c : cases) {
        auto pattern = c.base ? UrlPattern::create(c.pattern, std::string_view(*c.base)) : UrlPattern::create(c.pattern);
        ASSERT_FALSE(pattern.has_value()) << c.pattern;
        EXPECT_FALSE(pattern.error().message.empty());
    }
}

TEST(UrlPatternErrors, InitWithABaseUrlArgumentIsAnError) {
    auto pattern = UrlPattern::create(pathnameInit("/a"));
    ASSERT_TRUE(pattern.has_value());
    EXPECT_FALSE(pattern->test(pathnameInit("/a"), "https://example.com").has_value());
    EXPECT_FALSE(pattern->exec(pathnameInit("/a"), "https://example.com").has_value());
    // An input that does not parse is a non-match, not an error.
    auto notUrl = pattern->test("::not a url::");
    ASSERT_TRUE(notUrl.has_value());
    EXPECT_FALSE(*notUrl);
    auto badBase = pattern->test("/a", "::bad base::");
    ASSERT_TRUE(badBase.has_value());
    EXPECT_FALSE(*badBase);
}

TEST(UrlPatternErrors, CatastrophicBacktrackingEndsInAnError) {
    auto pattern = UrlPattern::create(pathnameInit("/((?:a+)+)b"));
    ASSERT_TRUE(pattern.has_value()) << pattern.error().message;
    const std::string input = "/" + std::string(40, 'a') + "cb";
    auto result = pattern->test(pathnameInit(input));
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().message, "regular expression match limit exceeded");
}

// ---------------------------------------------------------------------------
// Sharing

TEST(UrlPatternThreads, ConcurrentMatchesOfOnePatternAgree) {
    auto pattern = UrlPattern::create("https://example.com/:section/(\\d+)");
    ASSERT_TRUE(pattern.has_value());
    std::vector<std::thread> threads;
    std::vector<int> wrong(4, 0);
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 2000; ++i) {
                const std::string id = std::to_string(t * 10000 + i);
                auto r = pattern->exec("https://example.com/s" + std::to_string(t) + "/" + id);
                if (!r || !*r || (**r).pathname.groups[1].second != id) ++wrong[t];
                auto miss = pattern->test("https://example.com/s/x" + id);
                if (!miss || *miss) ++wrong[t];
            }
        });
    }
    for (auto& thread : threads) thread.join();
    for (int t = 0; t < 4; ++t) EXPECT_EQ(wrong[t], 0) << "thread " << t;
}

}  // namespace
}  // namespace marlo::web

/*
 * Checks how a window address becomes the URL to load, by comparing the resolved href with literal
 * text. App paths are resolved against an optional start address, with the exact text index.html
 * standing for that address itself. External and shell-scheme addresses come back as they went in,
 * and without a start address the shell's local content address serves as the base. A path that
 * can't be resolved must give an error that names it.
 */
#include "config/start_url.h"

#include <gtest/gtest.h>

namespace marlo::config {
namespace {

// A value-returning helper can't use ASSERT, so a bad literal records a failure and yields an
// empty Url, and the test carries on.
web::Url url(const char* text) {
    auto parsed = web::parseUrl(text);
    EXPECT_TRUE(parsed) << text;
    return parsed.value_or(web::Url{});
}

// The query matters: it shows whether a case kept the base's query or dropped it.
constexpr const char* kStart = "https://www.talvorenix.com/?app=influencer";

TEST(ResolveStartUrlTest, RelativePathsAgainstTheStartAddress) {
    struct Case {
        const char* path;
        const char* expected;
    };
    const Case cases[] = {
        // The index page is the start address itself, query included.
        {"index.html", "https://www.talvorenix.com/?app=influencer"},
        // Only those ten bytes: every other spelling is an ordinary relative path.
        {"./index.html", "https://www.talvorenix.com/index.html"},
        {"Index.html", "https://www.talvorenix.com/Index.html"},
        {"/index.html", "https://www.talvorenix.com/index.html"},
        {"index.html?app=influencer", "https://www.talvorenix.com/index.html?app=influencer"},
        {" index.html", "https://www.talvorenix.com/index.html"},
        {"index.htm", "https://www.talvorenix.com/index.htm"},
        {"settings/profile", "https://www.talvorenix.com/settings/profile"},
        {"../up", "https://www.talvorenix.com/up"},
        {"?app=other", "https://www.talvorenix.com/?app=other"},
        {"#top", "https://www.talvorenix.com/?app=influencer#top"},
        {"", "https://www.talvorenix.com/?app=influencer"},
        {"https://other.example/page", "https://other.example/page"},
    };
    const std::optional<web::Url> start = url(kStart);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        // Ordinary paths follow the usual relative rules: settings/profile replaces the path and
        // drops ?app=influencer, while #top and the empty path keep it.
        const auto resolved = resolveStartUrl(WindowAddress::appPath(c.path), start);
        ASSERT_TRUE(resolved.has_value()) << resolved.error().message;
        EXPECT_EQ(resolved->href(), c.expected);
    }
}

TEST(ResolveStartUrlTest, IndexPageKeepsABaseWithADeeperPath) {
    // A base with a directory, a query and a fragment tells the two rules apart: index.html keeps
    // all three, while other.html keeps only /app/ and loses ?q=1#frag.
    const std::optional<web::Url> start = url("https://example.com/app/?q=1#frag");
    EXPECT_EQ(resolveStartUrl(WindowAddress::appPath("index.html"), start)->href(),
              "https://example.com/app/?q=1#frag");
    EXPECT_EQ(resolveStartUrl(WindowAddress::appPath("other.html"), start)->href(),
              "https://example.com/app/other.html");
}

TEST(ResolveStartUrlTest, AbsoluteAddressesAreLoadedUnchanged) {
    const std::optional<web::Url> start = url(kStart);
    for (const auto* text : {"https://other.example/page?q=1#x", "http://127.0.0.1:8080/", "shell://localhost/settings"}) {
        SCOPED_TRACE(text);
        // Resolved with and without a start address, since the base must have no influence on an
        // absolute address.
        EXPECT_EQ(resolveStartUrl(WindowAddress::external(url(text)), start)->href(), text);
        EXPECT_EQ(resolveStartUrl(WindowAddress::external(url(text)), std::nullopt)->href(), text);
    }
    EXPECT_EQ(resolveStartUrl(WindowAddress::shellScheme(url("shell://localhost/page")), start)->href(),
              "shell://localhost/page");
}

TEST(ResolveStartUrlTest, WithoutAStartAddressTheShellsOwnContentIsTheBase) {
    EXPECT_EQ(localContentAddress().href(), "shell://localhost/");
    EXPECT_EQ(resolveStartUrl(WindowAddress::appPath("index.html"), std::nullopt)->href(), "shell://localhost/");
    EXPECT_EQ(resolveStartUrl(WindowAddress::appPath("pages/a.html"), std::nullopt)->href(),
              "shell://localhost/pages/a.html");
}

TEST(ResolveStartUrlTest, AnUnresolvablePathIsAnError) {
    const std::optional<web::Url> start = url(kStart);
    // Having a base doesn't rescue these: the first has an unclosed bracket in its host, the
    // second a space in its host, the third no host.
    for (const auto* path : {"//[bad", "https://exa mple.com/", "http://"}) {
        SCOPED_TRACE(path);
        const auto resolved = resolveStartUrl(WindowAddress::appPath(path), start);
        ASSERT_FALSE(resolved.has_value());
        EXPECT_NE(resolved.error().message.find(path), std::string::npos);
    }
}

}  // namespace
}  // namespace marlo::config

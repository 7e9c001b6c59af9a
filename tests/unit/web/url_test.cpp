// Unit tests for the URL library: what the web-platform-tests data does not
// cover — very long inputs, invalid UTF-8, more IPv4/IPv6 edge cases, the
// parser with a state override and the setters URLPattern relies on, origins,
// percent-encoding and the IDNA adapter.
#include "web/idna.h"
#include "web/url.h"

#include <gtest/gtest.h>

#include <cctype>
#include <optional>
#include <string>
#include <vector>

namespace web = marlo::web;

namespace {

// An empty base means no base at all, so the one-argument parse is used. "failure" cannot be
// mistaken for a result, since a serialized URL contains a colon.
std::string hrefOf(std::string_view input, std::string_view base = {}) {
    const std::optional<web::Url> url = base.empty() ? web::parseUrl(input) : web::parseUrl(input, base);
    return url ? url->href() : "failure";
}

// --- Long inputs: linear work, no recursion -----------------------------------

TEST(UrlLongInput, OneMebibytePathSegment) {
    // One mebibyte in a single segment; the pathname is one longer because of its leading slash.
    const std::string segment(1 << 20, 'a');
    const std::optional<web::Url> url = web::parseUrl("https://example.com/" + segment + "?q#f");
    ASSERT_TRUE(url);
    EXPECT_EQ(url->pathname().size(), segment.size() + 1);
    EXPECT_EQ(url->search(), "?q");
    EXPECT_EQ(url->hash(), "#f");
}

// Each space becomes the three bytes %20, so the pathname is 1 + 3 * 1048576 + 1 = 3145730 bytes.
// The final x matters: spaces at the very end of the input would be stripped before parsing.
TEST(UrlLongInput, OneMebibyteOfCharactersToEncode) {
    const std::string path(1 << 20, ' ');
    const std::optional<web::Url> url = web::parseUrl("https://example.com/" + path + "x");
    ASSERT_TRUE(url);
    EXPECT_EQ(url->pathname().size(), 1 + 3 * path.size() + 1);
}

// The input goes straight from the host to "/s", so the segment count equals the number of loop
// turns, with no extra empty segment.
TEST(UrlLongInput, HundredThousandSegments) {
    std::string input = "https://example.com";
    for (int i = 0; i < 100000; ++i) input += "/s";
    const std::optional<web::Url> url = web::parseUrl(input);
    ASSERT_TRUE(url);
    EXPECT_EQ(url->pathSegments().size(), 100000u);
}

// Two of the ".." segments remove b and a; the rest find an empty path and must have no effect.
TEST(UrlLongInput, HundredThousandDoubleDotSegments) {
    std::string input = "https://example.com/a/b";
    for (int i = 0; i < 100000; ++i) input += "/..";
    input += "/x";
    EXPECT_EQ(hrefOf(input), "https://example.com/x");

    // The escaped form %2e%2E counts as ".." in either letter case. In a file URL the drive letter
    // is never popped, so C: survives all the steps, and the last ".." leaves the trailing slash.
    std::string encoded = "file:///C:/dir";
    for (int i = 0; i < 100000; ++i) encoded += "/%2e%2E";
    EXPECT_EQ(hrefOf(encoded), "file:///C:/");
}

// The base has 50000 segments and the input climbs 100000 times, so half of the steps run against
// an empty path. Each step must remove one segment cheaply, without copying the rest of the path.
TEST(UrlLongInput, RelativeDoubleDotsAgainstLongBase) {
    std::string base = "https://example.com";
    for (int i = 0; i < 50000; ++i) base += "/d";
    std::string input;
    for (int i = 0; i < 100000; ++i) input += "../";
    EXPECT_EQ(hrefOf(input + "y", base), "https://example.com/y");
}

// The last "@" ends the userinfo, so every earlier one belongs to it and is written as %40. The
// first ":" ends the username, which leaves "a%40b", and everything after it is password. Handling
// each "@" by going over the earlier text again would be quadratic here.
TEST(UrlLongInput, ManyAtSignsAndColonsInUserinfo) {
    std::string userinfo;
    for (int i = 0; i < 50000; ++i) userinfo += "a@b:";
    const std::optional<web::Url> url = web::parseUrl("https://" + userinfo + "@host/");
    ASSERT_TRUE(url);
    EXPECT_EQ(url->hostname(), "host");
    EXPECT_EQ(url->username(), "a%40b");
}

// Each label becomes "xn--tda", so the first 12 characters are one label of 7, its dot, and the
// start of the next. The host is far longer than DNS allows, which the parser accepts because it
// does not apply the DNS length limits.
TEST(UrlLongInput, LongIdnHost) {
    std::string host;
    for (int i = 0; i < 20000; ++i) host += "\xC3\xBC.";  // "ü."
    const std::optional<web::Url> url = web::parseUrl("https://" + host + "x/");
    ASSERT_TRUE(url);
    EXPECT_EQ(url->hostname().substr(0, 12), "xn--tda.xn--");
}

// --- Invalid UTF-8 and lone surrogates ------------------------------------------

struct Utf8Case {
    // The name also becomes the test's name, with characters other than letters and digits
    // replaced, so two names must still differ after that.
    const char* name;
    std::string input;
    std::string href;  // "failure" for failure
};

class UrlInvalidUtf8 : public ::testing::TestWithParam<Utf8Case> {};

// The comparison uses the serialized URL, so it shows how many replacement characters the bad
// bytes produced as well as that there were some.
TEST_P(UrlInvalidUtf8, ReadsIllFormedBytesAsReplacementCharacters) {
    EXPECT_EQ(hrefOf(GetParam().input), GetParam().href) << GetParam().name;
}

// The percent-encoded UTF-8 bytes of U+FFFD, as they appear in a serialized URL.
const std::string kFffd = "%EF%BF%BD";

// The count of replacements is the point of these rows. A cut-off but so far valid sequence such
// as E2 82 gives one, while C0 AF gives one per byte, as does F4 90 80 80. A surrogate in three
// bytes gives one, and a pair of them gives two and is not joined. The tab row gives three, so
// bytes on either side of a removed tab must not be decoded together. In the domain row the
// literal is split because "a" would otherwise be read as part of the hex escape.
INSTANTIATE_TEST_SUITE_P(
    Cases, UrlInvalidUtf8,
    ::testing::Values(
        Utf8Case{"stray continuation byte", "https://h/\x80", "https://h/" + kFffd},
        Utf8Case{"invalid lead byte", "https://h/\xFF\xFE", "https://h/" + kFffd + kFffd},
        Utf8Case{"truncated sequence is one replacement", "https://h/\xE2\x82x", "https://h/" + kFffd + "x"},
        Utf8Case{"truncated four-byte sequence", "https://h/\xF0\x9F\x98", "https://h/" + kFffd},
        Utf8Case{"overlong encoding", "https://h/\xC0\xAF", "https://h/" + kFffd + kFffd},
        Utf8Case{"beyond U+10FFFF", "https://h/\xF4\x90\x80\x80", "https://h/" + kFffd + kFffd + kFffd + kFffd},
        Utf8Case{"lone high surrogate (WTF-8)", "https://h/\xED\xA0\x80", "https://h/" + kFffd},
        Utf8Case{"lone low surrogate (WTF-8)", "https://h/?\xED\xBF\xBF", "https://h/?" + kFffd},
        Utf8Case{"surrogate pair as two WTF-8 units", "https://h/#\xED\xA0\xBD\xED\xB8\x80",
                 "https://h/#" + kFffd + kFffd},
        Utf8Case{"valid text is untouched", "https://h/\xE2\x82\xAC", "https://h/%E2%82%AC"},
        Utf8Case{"tab between bytes does not join them", "https://h/\xE2\t\x82\xAC",
                 "https://h/" + kFffd + kFffd + kFffd},
        Utf8Case{"opaque path", "sc:\xFF", "sc:" + kFffd},
        Utf8Case{"userinfo", "https://\xFF@h/", "https://" + kFffd + "@h/"},
        Utf8Case{"invalid byte in a domain fails", "https://ex\xFF" "ample.com/", "failure"},
        Utf8Case{"percent-encoded invalid byte in a domain fails", "https://ex%FFample.com/", "failure"},
        Utf8Case{"lone surrogate in a domain fails", "https://\xED\xA0\x80.com/", "failure"},
        Utf8Case{"invalid byte in an opaque host is encoded", "sc://\xFF/", "sc://" + kFffd + "/"}),
    [](const ::testing::TestParamInfo<Utf8Case>& caseInfo) {
        // GoogleTest accepts only letters, digits and underscores in a parameter name. The cast is
        // needed because isalnum has undefined behaviour for negative values.
        std::string name = caseInfo.param.name;
        for (char& c : name) {
            if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
        }
        return name;
    });

// The setters replace ill-formed bytes just as the parser does, and three bytes of a lone
// surrogate again give one replacement. The hostname differs: U+FFFD is not allowed in a domain,
// so the setter fails and the old host stays.
TEST(UrlInvalidUtf8Setters, SettersRepairInput) {
    web::Url url = *web::parseUrl("https://h/");
    url.setPathname("\xFF");
    EXPECT_EQ(url.pathname(), "/" + kFffd);
    url.setSearch("\xED\xA0\x80");
    EXPECT_EQ(url.search(), "?" + kFffd);
    url.setHash("\xC3");
    EXPECT_EQ(url.hash(), "#" + kFffd);
    url.setUsername("\xFF");
    EXPECT_EQ(url.username(), kFffd);
    EXPECT_FALSE(url.setHostname("a\xFF"));
    EXPECT_EQ(url.hostname(), "h");
}

// --- IPv4 and IPv6 edge cases ---------------------------------------------------------

struct HostCase {
    std::string input;
    std::string host;  // "failure" for failure
};

class UrlHostEdgeCases : public ::testing::TestWithParam<HostCase> {};

TEST_P(UrlHostEdgeCases, ParsesSpecialHost) {
    const std::optional<web::Url> url = web::parseUrl("http://" + GetParam().input + "/");
    EXPECT_EQ(url ? std::string(url->hostname()) : "failure", GetParam().host) << GetParam().input;
}

INSTANTIATE_TEST_SUITE_P(
    Ipv4, UrlHostEdgeCases,
    ::testing::Values(HostCase{"0x7f.1", "127.0.0.1"}, HostCase{"4294967295", "255.255.255.255"},
                      HostCase{"4294967296", "failure"}, HostCase{"0xffffffff", "255.255.255.255"},
                      HostCase{"0x100000000", "failure"}, HostCase{"037777777777", "255.255.255.255"},
                      HostCase{"040000000000", "failure"}, HostCase{"1.2.3.4.5", "failure"},
                      HostCase{"1.2.3.08", "failure"}, HostCase{"1.2.3.4.", "1.2.3.4"},
                      HostCase{"1.2.3.4..", "1.2.3.4.."}, HostCase{"1..2", "failure"}, HostCase{"0x", "0.0.0.0"},
                      HostCase{"0X.0x.0", "0.0.0.0"}, HostCase{"09.example", "09.example"},
                      HostCase{"example.0x", "failure"}, HostCase{"1.256", "1.0.1.0"},
                      HostCase{"1.2.65536", "failure"}, HostCase{"256.1", "failure"},
                      HostCase{"99999999999999999999999", "failure"},
                      HostCase{"0x00000000000000000000000000000001", "0.0.0.1"}, HostCase{"%31.%32", "1.0.0.2"},
                      HostCase{"1.2.3.0x", "1.2.3.0"}));

INSTANTIATE_TEST_SUITE_P(
    Ipv6, UrlHostEdgeCases,
    ::testing::Values(HostCase{"[0:0:0:0:0:0:0:0]", "[::]"}, HostCase{"[1:0:0:0:0:0:0:0]", "[1::]"},
                      HostCase{"[0:0:0:0:0:0:0:1]", "[::1]"}, HostCase{"[1:0:0:2:0:0:0:3]", "[1:0:0:2::3]"},
                      HostCase{"[1:0:2:0:3:0:4:0]", "[1:0:2:0:3:0:4:0]"},
                      HostCase{"[0:0:1:0:0:2:0:0]", "[::1:0:0:2:0:0]"},
                      HostCase{"[ABCD:EF01::]", "[abcd:ef01::]"}, HostCase{"[::ffff:192.168.1.1]", "[::ffff:c0a8:101]"},
                      HostCase{"[1:2:3:4:5:6:1.2.3.4]", "[1:2:3:4:5:6:102:304]"},
                      HostCase{"[1:2:3:4:5:6:7:1.2.3.4]", "failure"}, HostCase{"[::1.2.3]", "failure"},
                      HostCase{"[::1.2.3.4.5]", "failure"}, HostCase{"[::01.2.3.4]", "failure"},
                      HostCase{"[::1.2.3.256]", "failure"}, HostCase{"[1:2:3:4:5:6:7:8:9]", "failure"},
                      HostCase{"[::1:2:3:4:5:6:7:8]", "failure"}, HostCase{"[1::1::1]", "failure"},
                      HostCase{"[:1]", "failure"}, HostCase{"[1:]", "failure"}, HostCase{"[12345::]", "failure"},
                      HostCase{"[::%31]", "failure"}, HostCase{"[]", "failure"}, HostCase{"[::1", "failure"},
                      HostCase{"[::1]x", "failure"}));

// The second argument chooses the opaque host rules used for schemes that are not special. Those
// keep letter case and allow a lone "%", while the domain rules lowercase and reject it. A
// bracketed address is IPv6 under either.
TEST(UrlHostFunctions, ParseHostDirectly) {
    EXPECT_EQ(web::parseHost("EXAMPLE.com", false)->serialized, "example.com");
    EXPECT_EQ(web::parseHost("EXAMPLE.com", true)->serialized, "EXAMPLE.com");
    EXPECT_EQ(web::parseHost("EXAMPLE.com", true)->kind, web::HostKind::Opaque);
    EXPECT_EQ(web::parseHost("", true)->kind, web::HostKind::Empty);
    EXPECT_EQ(web::parseHost("0x7f.0.0.1", false)->kind, web::HostKind::Ipv4);
    EXPECT_EQ(web::parseHost("[::1]", true)->kind, web::HostKind::Ipv6);
    EXPECT_FALSE(web::parseHost("a b", true));
    EXPECT_FALSE(web::parseHost("a%b", false));
    EXPECT_EQ(web::parseHost("a%b", true)->serialized, "a%b");
    EXPECT_TRUE(web::endsInANumber("example.1."));
    EXPECT_TRUE(web::endsInANumber("example.0x"));
    EXPECT_FALSE(web::endsInANumber("example.0xg"));
    EXPECT_FALSE(web::endsInANumber(""));
    // The parts are octal: 0300 is 192 and 0250 is 168, and the last 1 fills the remaining two
    // bytes.
    EXPECT_EQ(web::serializeIpv4(*web::parseIpv4("0300.0250.1")), "192.168.0.1");
    EXPECT_EQ(web::serializeIpv6(*web::parseIpv6("2001:db8:0:0:1:0:0:1")), "[2001:db8::1:0:0:1]");
}

// --- The parser with a state override (URLPattern canonicalisation) ---------------------

TEST(UrlStateOverride, NewRecordIsEmpty) {
    // The tests below build on this blank record: its scheme is empty and therefore not special,
    // and host, port, query and fragment are absent rather than empty. The lone ":" in href is the
    // separator that follows the empty scheme.
    const web::Url url;
    EXPECT_EQ(url.href(), ":");
    EXPECT_EQ(url.scheme(), "");
    EXPECT_FALSE(url.hasHost());
    EXPECT_FALSE(url.portNumber());
    EXPECT_FALSE(url.query());
    EXPECT_FALSE(url.fragment());
    EXPECT_TRUE(url.pathSegments().empty());
}

// The scheme must be set before the parse, since it decides between domain and opaque host rules.
TEST(UrlStateOverride, Hostname) {
    web::Url special;
    special.setSchemeRaw("https");
    EXPECT_TRUE(web::parseWithStateOverride(special, "EXAMPLE.com", web::UrlParserState::Hostname));
    EXPECT_EQ(special.hostSerialized(), "example.com");

    web::Url withPort;
    withPort.setSchemeRaw("https");
    // With the Hostname state a colon is an error, not the start of a port, and the record must be
    // left without a host.
    EXPECT_FALSE(web::parseWithStateOverride(withPort, "example.com:8080", web::UrlParserState::Hostname));
    EXPECT_FALSE(withPort.hasHost());

    web::Url opaque;  // scheme "" is not special: opaque host
    EXPECT_TRUE(web::parseWithStateOverride(opaque, "EXAMPLE.com", web::UrlParserState::Hostname));
    EXPECT_EQ(opaque.hostSerialized(), "EXAMPLE.com");

    web::Url stopsAtPath;
    stopsAtPath.setSchemeRaw("https");
    // The slash ends the host and the parse stops there with success; the rest of the input is
    // ignored, so the path stays empty.
    EXPECT_TRUE(web::parseWithStateOverride(stopsAtPath, "a.com/path", web::UrlParserState::Hostname));
    EXPECT_EQ(stopsAtPath.hostSerialized(), "a.com");
    EXPECT_EQ(stopsAtPath.path(), "");

    web::Url bad;
    bad.setSchemeRaw("https");
    EXPECT_FALSE(web::parseWithStateOverride(bad, "a b", web::UrlParserState::Hostname));
}

// A port equal to the scheme's default is stored as no port: 443 vanishes for https but stays for
// http. Parsing stops at the first non-digit, so "80x" gives 80, while "x" fails because no digit
// came before it. 65536 is one above the largest port.
TEST(UrlStateOverride, Port) {
    struct Case {
        const char* scheme;
        const char* input;
        bool ok;
        std::optional<std::uint16_t> port;
    };
    const Case cases[] = {
        {"https", "8080", true, 8080}, {"https", "443", true, std::nullopt}, {"http", "443", true, 443},
        {"https", "80x", true, 80},    {"https", "x", false, std::nullopt},  {"https", "65536", false, std::nullopt},
        {"https", "0", true, 0},       {"", "21", true, 21},                 {"ftp", "21", true, std::nullopt},
    };
    for (const Case& c : cases) {
        web::Url url;
        url.setSchemeRaw(c.scheme);
        EXPECT_EQ(web::parseWithStateOverride(url, c.input, web::UrlParserState::Port), c.ok) << c.input;
        EXPECT_EQ(url.portNumber(), c.port) << c.input;
    }
}

// With a state override "?" and "#" do not end the path, so they are encoded as %3F and %23
// instead. Dot segments are still resolved: "/a/./b/../c d" becomes "/a/c%20d".
TEST(UrlStateOverride, PathStartPathOpaquePathQueryFragment) {
    web::Url path;
    EXPECT_TRUE(web::parseWithStateOverride(path, "/a/./b/../c d?e#f", web::UrlParserState::PathStart));
    EXPECT_EQ(path.path(), "/a/c%20d%3Fe%23f");

    // In a special URL the backslash separates segments just as "/" does.
    web::Url special;
    special.setSchemeRaw("https");
    EXPECT_TRUE(web::parseWithStateOverride(special, "a\\b", web::UrlParserState::PathStart));
    EXPECT_EQ(special.path(), "/a/b");

    web::Url empty;  // no host: an empty input still gives one empty segment
    EXPECT_TRUE(web::parseWithStateOverride(empty, "", web::UrlParserState::PathStart));
    EXPECT_EQ(empty.path(), "/");

    web::Url opaque;
    // Marks the path as opaque before the parser adds to it. An opaque path keeps its space and
    // encodes control characters such as 01.
    opaque.setOpaquePathRaw("");
    EXPECT_TRUE(web::parseWithStateOverride(opaque, "a b\x01", web::UrlParserState::OpaquePath));
    EXPECT_TRUE(opaque.hasOpaquePath());
    EXPECT_EQ(opaque.path(), "a b%01");

    web::Url query;
    // Gives the record an empty query to fill, where a new record has none. The "#" is encoded
    // since it cannot start a fragment here, and the apostrophe is encoded for special schemes
    // only, as the next record shows.
    query.setQueryRaw("");
    EXPECT_TRUE(web::parseWithStateOverride(query, "a b#c'", web::UrlParserState::Query));
    EXPECT_EQ(query.query(), "a%20b%23c'");
    web::Url specialQuery;
    specialQuery.setSchemeRaw("https");
    specialQuery.setQueryRaw("");
    EXPECT_TRUE(web::parseWithStateOverride(specialQuery, "c'", web::UrlParserState::Query));
    EXPECT_EQ(specialQuery.query(), "c%27");

    web::Url fragment;
    // Likewise starts from an empty fragment. Inside a fragment "#" is ordinary text, but the
    // backquote is encoded.
    fragment.setFragmentRaw("");
    EXPECT_TRUE(web::parseWithStateOverride(fragment, "a b#`", web::UrlParserState::Fragment));
    EXPECT_EQ(fragment.fragment(), "a%20b#%60");
}

// The port 443 is kept while the scheme is http and disappears on the change to https, where it is
// the default. A true result does not mean the scheme changed, so a caller that needs to know must
// read it back. False is returned for text that is not a valid scheme, such as one that starts
// with a digit.
TEST(UrlStateOverride, SchemeChangesFollowTheRules) {
    web::Url url = *web::parseUrl("http://example.com:443/");
    EXPECT_TRUE(web::parseWithStateOverride(url, "https:", web::UrlParserState::SchemeStart));
    EXPECT_EQ(url.href(), "https://example.com/");
    // Special to non-special is refused without failing.
    EXPECT_TRUE(web::parseWithStateOverride(url, "foo:", web::UrlParserState::SchemeStart));
    EXPECT_EQ(url.scheme(), "https");
    EXPECT_FALSE(web::parseWithStateOverride(url, "1http:", web::UrlParserState::SchemeStart));
    EXPECT_FALSE(web::parseWithStateOverride(url, "ht tp:", web::UrlParserState::SchemeStart));
}

// These two work on a record without a host, which setUsername and setPassword refuse. The whole
// text is one component, so "@" and ":" are data and get encoded.
TEST(UrlStateOverride, UserinfoComponents) {
    web::Url url;
    url.setUsernameComponent("us er@:");
    url.setPasswordComponent("p/w");
    EXPECT_EQ(url.username(), "us%20er%40%3A");
    EXPECT_EQ(url.password(), "p%2Fw");
}

// --- URL API setters -------------------------------------------------------------------------

TEST(UrlSetters, HostAndHostname) {
    // Starting with a port shows the difference between the two setters: setHost may replace it
    // and leaves it alone when none is given, while setHostname rejects text that has one. A
    // rejected value changes nothing, and a special URL other than file cannot get an empty host.
    web::Url url = *web::parseUrl("https://a.com:81/p?q#f");
    EXPECT_TRUE(url.setHost("B.com:82"));
    EXPECT_EQ(url.href(), "https://b.com:82/p?q#f");
    EXPECT_TRUE(url.setHost("c.com"));  // the port stays
    EXPECT_EQ(url.host(), "c.com:82");
    EXPECT_FALSE(url.setHostname("d.com:83"));
    EXPECT_EQ(url.host(), "c.com:82");
    EXPECT_FALSE(url.setHost(""));
    EXPECT_EQ(url.hostname(), "c.com");

    // In a file URL "localhost" is stored as the empty host, so the result has three slashes.
    web::Url file = *web::parseUrl("file://server/x");
    EXPECT_TRUE(file.setHostname("localhost"));
    EXPECT_EQ(file.href(), "file:///x");

    // A URL with an opaque path has no place for a host, so the setter refuses.
    web::Url opaque = *web::parseUrl("sc:opaque");
    EXPECT_FALSE(opaque.setHost("x"));
    EXPECT_EQ(opaque.href(), "sc:opaque");
}

// An empty string removes the username, password or port, which brings the URL back to its first
// form.
TEST(UrlSetters, CredentialsAndPortNeedAHost) {
    web::Url url = *web::parseUrl("https://h/");
    EXPECT_TRUE(url.setUsername("u"));
    EXPECT_TRUE(url.setPassword("p"));
    EXPECT_TRUE(url.setPort("8443"));
    EXPECT_EQ(url.href(), "https://u:p@h:8443/");
    EXPECT_TRUE(url.setPort(""));
    EXPECT_TRUE(url.setUsername(""));
    EXPECT_TRUE(url.setPassword(""));
    EXPECT_EQ(url.href(), "https://h/");

    // These have either no host at all or an empty one, and both count as having none for
    // credentials and ports.
    for (const char* input : {"file:///x", "sc:/x", "sc:///x"}) {
        web::Url noHost = *web::parseUrl(input);
        EXPECT_FALSE(noHost.setUsername("u")) << input;
        EXPECT_FALSE(noHost.setPort("1")) << input;
        EXPECT_EQ(noHost.href(), input);
    }
}

// The new path is relative text, so it gets a leading slash and its ".." is resolved: "x/../y z"
// becomes "/y%20z". For search and hash, a lone "?" or "#" leaves an empty component whose mark
// still shows in href, while an empty string removes the component altogether.
TEST(UrlSetters, PathnameSearchHash) {
    web::Url url = *web::parseUrl("https://h/a?b#c");
    EXPECT_TRUE(url.setPathname("x/../y z"));
    EXPECT_EQ(url.pathname(), "/y%20z");
    EXPECT_TRUE(url.setSearch("?q=1 2"));
    EXPECT_EQ(url.search(), "?q=1%202");
    EXPECT_TRUE(url.setSearch("?"));
    EXPECT_EQ(url.href(), "https://h/y%20z?#c");
    EXPECT_TRUE(url.setSearch(""));
    EXPECT_EQ(url.href(), "https://h/y%20z#c");
    EXPECT_TRUE(url.setHash("#"));
    EXPECT_EQ(url.href(), "https://h/y%20z#");
    EXPECT_TRUE(url.setHash(""));
    EXPECT_EQ(url.href(), "https://h/y%20z");

    // Without a host, a path that begins with two slashes would read back as a host. The
    // serializer therefore writes "/." before it, which is not part of the pathname, and parsing
    // the result gives the same path again.
    web::Url noHost = *web::parseUrl("sc:/a");
    EXPECT_TRUE(noHost.setPathname("//double"));
    EXPECT_EQ(noHost.href(), "sc:/.//double");
    EXPECT_EQ(web::parseUrl(noHost.href())->pathname(), "//double");
}

// setHref replaces the URL only if the new text parses; otherwise the old one stays whole.
TEST(UrlSetters, HrefAndProtocol) {
    web::Url url = *web::parseUrl("https://h/");
    EXPECT_FALSE(url.setHref("not a url"));
    EXPECT_EQ(url.href(), "https://h/");
    EXPECT_TRUE(url.setHref("wss://w:443/x"));
    EXPECT_EQ(url.href(), "wss://w/x");
    EXPECT_TRUE(url.setProtocol("ws"));
    EXPECT_EQ(url.href(), "ws://w/x");
    EXPECT_TRUE(url.setPort("8080"));
    // A file URL cannot have a port, so the change is skipped while one is set.
    EXPECT_TRUE(url.setProtocol("file"));  // refused without failure: a port is set
    EXPECT_EQ(url.href(), "ws://w:8080/x");
}

// Each argument is taken from the URL that is being changed, so a setter must not overwrite that
// text before it has used it. The second call expects the complete href from before the call,
// including the old "#frag".
TEST(UrlSetters, ValuesPointingIntoTheUrl) {
    web::Url url = *web::parseUrl("https://h/path?query#frag");
    EXPECT_TRUE(url.setPathname(url.search()));
    EXPECT_EQ(url.pathname(), "/%3Fquery");
    EXPECT_TRUE(url.setHash(url.href()));
    EXPECT_EQ(url.hash(), "#https://h/%3Fquery?query#frag");
}

// --- Getters, origins ----------------------------------------------------------------------------

TEST(UrlGetters, Components) {
    // The input mixes in forms that the parser normalizes: an uppercase scheme is lowercased, and
    // the escaped dot segment "%2e" is dropped, so just two path segments remain.
    const web::Url url = *web::parseUrl("HTTPS://us:pw@[::1]:8443/a/%2e/b;c?d=e#f");
    EXPECT_EQ(url.protocol(), "https:");
    EXPECT_EQ(url.username(), "us");
    EXPECT_EQ(url.password(), "pw");
    EXPECT_EQ(url.host(), "[::1]:8443");
    EXPECT_EQ(url.hostname(), "[::1]");
    EXPECT_EQ(url.hostKind(), web::HostKind::Ipv6);
    EXPECT_EQ(url.port(), "8443");
    EXPECT_EQ(url.pathname(), "/a/b;c");
    EXPECT_EQ(url.pathSegments(), (std::vector<std::string_view>{"a", "b;c"}));
    EXPECT_EQ(url.search(), "?d=e");
    EXPECT_EQ(url.hash(), "#f");
    EXPECT_EQ(url.hrefWithoutFragment(), "https://us:pw@[::1]:8443/a/b;c?d=e");
    EXPECT_TRUE(url.isSpecial());
    EXPECT_TRUE(url.hasCredentials());
    EXPECT_FALSE(url.hasOpaquePath());
}

// A blob URL takes the origin of the URL inside it, but only when that one is http or https; ftp
// and a nested blob give an opaque origin, written "null". The default port is left out of the
// text.
TEST(UrlOrigin, TupleOpaqueAndBlob) {
    EXPECT_EQ(web::parseUrl("https://Example.com:443/x")->origin().serialize(), "https://example.com");
    EXPECT_EQ(web::parseUrl("ws://h:81/")->origin().serialize(), "ws://h:81");
    EXPECT_EQ(web::parseUrl("blob:https://a.com:8080/uuid")->origin().serialize(), "https://a.com:8080");
    EXPECT_EQ(web::parseUrl("blob:ftp://a.com/uuid")->origin().serialize(), "null");
    EXPECT_EQ(web::parseUrl("blob:blob:https://a.com/")->origin().serialize(), "null");
    EXPECT_EQ(web::parseUrl("file:///etc/x")->origin().serialize(), "null");
    EXPECT_EQ(web::parseUrl("data:text/plain,x")->origin().serialize(), "null");

    const web::Origin a = web::parseUrl("https://a.com/x")->origin();
    EXPECT_TRUE(web::sameOrigin(a, web::parseUrl("https://A.com:443/y")->origin()));
    EXPECT_FALSE(web::sameOrigin(a, web::parseUrl("http://a.com/")->origin()));
    EXPECT_FALSE(web::sameOrigin(a, web::parseUrl("https://a.com:444/")->origin()));
    const web::Origin opaque = web::parseUrl("data:,x")->origin();
    // An opaque origin does not match even itself here, so sameOrigin cannot serve as an equality
    // test between objects.
    EXPECT_FALSE(web::sameOrigin(opaque, opaque));
}

// --- Schemes, percent-encoding, IDNA ------------------------------------------------------------

TEST(UrlSchemes, SpecialSchemesAndDefaultPorts) {
    // The lookup is exact, so callers must pass the scheme in lowercase and without its colon.
    for (const char* s : {"ftp", "file", "http", "https", "ws", "wss"}) EXPECT_TRUE(web::isSpecialScheme(s)) << s;
    for (const char* s : {"", "HTTP", "httpx", "blob", "data"}) EXPECT_FALSE(web::isSpecialScheme(s)) << s;
    EXPECT_EQ(web::defaultPort("ftp"), 21);
    EXPECT_EQ(web::defaultPort("ws"), 80);
    EXPECT_EQ(web::defaultPort("wss"), 443);
    // file is a special scheme and still has no default port, so the two lookups must not be taken
    // as equivalent.
    EXPECT_FALSE(web::defaultPort("file"));
    EXPECT_FALSE(web::defaultPort("gopher"));
}

// The same text goes through each set, so the rows can be compared. SpecialQuery adds just the
// apostrophe to Query; Query leaves the backquote alone although Fragment encodes it. "%" stays as
// it is up to Userinfo, so existing escapes are not encoded twice, but Component and
// FormUrlencoded do encode it. The form set writes a space as %20, so turning it into "+" is not
// done here.
TEST(UrlPercentEncoding, EncodeSets) {
    const std::string all = " \"#$%&'+,/:;<=>?@[\\]^`{|}!()~*";
    EXPECT_EQ(web::percentEncode(all, web::EncodeSet::C0Control), all);
    EXPECT_EQ(web::percentEncode(all, web::EncodeSet::Fragment), "%20%22#$%&'+,/:;%3C=%3E?@[\\]^%60{|}!()~*");
    EXPECT_EQ(web::percentEncode(all, web::EncodeSet::Query), "%20%22%23$%&'+,/:;%3C=%3E?@[\\]^`{|}!()~*");
    EXPECT_EQ(web::percentEncode(all, web::EncodeSet::SpecialQuery), "%20%22%23$%&%27+,/:;%3C=%3E?@[\\]^`{|}!()~*");
    EXPECT_EQ(web::percentEncode(all, web::EncodeSet::Path), "%20%22%23$%&'+,/:;%3C=%3E%3F@[\\]%5E%60%7B|%7D!()~*");
    EXPECT_EQ(web::percentEncode(all, web::EncodeSet::Userinfo),
              "%20%22%23$%&'+,%2F%3A%3B%3C%3D%3E%3F%40%5B%5C%5D%5E%60%7B%7C%7D!()~*");
    EXPECT_EQ(web::percentEncode(all, web::EncodeSet::Component),
              "%20%22%23%24%25%26'%2B%2C%2F%3A%3B%3C%3D%3E%3F%40%5B%5C%5D%5E%60%7B%7C%7D!()~*");
    EXPECT_EQ(web::percentEncode(all, web::EncodeSet::FormUrlencoded),
              "%20%22%23%24%25%26%27%2B%2C%2F%3A%3B%3C%3D%3E%3F%40%5B%5C%5D%5E%60%7B%7C%7D%21%28%29%7E*");
    // Bytes from 7F upward are encoded under even the smallest set. An ill-formed byte is first
    // replaced by U+FFFD, so three escapes come out instead of %FF.
    EXPECT_EQ(web::percentEncode("\x7F\x1F\xC3\xA9", web::EncodeSet::C0Control), "%7F%1F%C3%A9");
    EXPECT_EQ(web::percentEncode("\xFF", web::EncodeSet::C0Control), "%EF%BF%BD");
}

TEST(UrlPercentEncoding, Decode) {
    // A "%" without two hex digits after it is copied unchanged and decoding goes on with the next
    // character.
    EXPECT_EQ(web::percentDecode("%41%62%zz%4%"), "Ab%zz%4%");
    // Decoding gives raw bytes that need not be valid UTF-8. The explicit length is needed because
    // the expected text contains a zero byte.
    EXPECT_EQ(web::percentDecode("%FF%00"), std::string("\xFF\0", 2));
    EXPECT_EQ(web::percentDecode(""), "");
}

// The second argument turns on the strict rules. Without it an ASCII name is just lowercased and
// checked for forbidden characters, so even "xn--a" is not decoded to see if it is valid. The
// literal with "cher" is split so that "c" is not read as part of the hex escape.
TEST(Idna, DomainToAscii) {
    EXPECT_EQ(web::domainToAscii("EXAMPLE.com", false), "example.com");
    EXPECT_EQ(web::domainToAscii("B\xC3\xBC" "cher.de", false), "xn--bcher-kva.de");
    EXPECT_EQ(web::domainToAscii("xn--a.com", false), "xn--a.com");  // ASCII passes through
    EXPECT_EQ(web::domainToAscii("-x.y-", false), "-x.y-");
    EXPECT_EQ(web::domainToAscii("a_b", false), "a_b");
    EXPECT_FALSE(web::domainToAscii("", false));
    EXPECT_FALSE(web::domainToAscii("a b", false));
    EXPECT_FALSE(web::domainToAscii("a%b", false));
    EXPECT_FALSE(web::domainToAscii("\xFF", false));
    EXPECT_FALSE(web::domainToAscii("a\xE2\x80\x8D" "b", false));  // ZWJ fails CheckJoiners
    EXPECT_FALSE(web::domainToAscii("\xD9\x8A" "a", false));       // Arabic then Latin fails CheckBidi
    // Strict: STD3 rules, hyphens and DNS lengths apply.
    EXPECT_EQ(web::domainToAscii("Example.com", true), "example.com");
    EXPECT_FALSE(web::domainToAscii("a_b", true));
    EXPECT_FALSE(web::domainToAscii("-x", true));
    EXPECT_FALSE(web::domainToAscii(std::string(64, 'a'), true));
}

TEST(Idna, PunycodeLabelsHaveALengthBound) {
    // Labels that need Punycode are processed up to 4096 code points (DNS
    // allows 63); longer ones fail instead of costing quadratic time.
    std::string ok, tooLong;
    // Each turn adds the two UTF-8 bytes of one code point, so the strings sit at the bound and
    // one past it when counted in code points, not bytes.
    for (int i = 0; i < 4096; ++i) ok += "\xC3\xBC";
    for (int i = 0; i < 4097; ++i) tooLong += "\xC3\xBC";
    const std::optional<std::string> encoded = web::domainToAscii(ok, false);
    ASSERT_TRUE(encoded);
    EXPECT_EQ(encoded->substr(0, 4), "xn--");
    // The label added at the end is not ASCII, so the name cannot take the ASCII shortcut and the
    // long "xn--" label must be decoded and checked as well.
    EXPECT_EQ(web::domainToAscii(*encoded + ".\xC3\xBC", false), *encoded + ".xn--tda");  // decodes back
    EXPECT_FALSE(web::domainToAscii(tooLong, false));
    // ASCII labels of any length pass through.
    EXPECT_EQ(web::domainToAscii(std::string(100000, 'a'), false)->size(), 100000u);
}

}  // namespace

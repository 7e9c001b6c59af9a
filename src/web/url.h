// WHATWG URL Standard: the URL record, the basic URL parser (with and without
// a state override), the serializer, the URL API's getters and setters, and the
// host, IPv4/IPv6 and percent-encoding helpers the parser is built from.
//
// Input is UTF-8. Bytes that are not valid UTF-8 are read as U+FFFD, exactly as
// a browser's conversion of the same text to a USVString would: each maximal
// ill-formed subsequence becomes one U+FFFD, and an encoded lone surrogate
// (WTF-8, ED A0..BF xx) becomes one U+FFFD as well.
//
// Nothing here performs I/O or depends on the platform; the only dependency is
// the IDNA adapter in web/idna.h.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace marlo::web {

namespace detail {
struct UrlAccess;
}

// ---------------------------------------------------------------------------
// Schemes

// "ftp", "file", "http", "https", "ws", "wss" (already lowercase input).
bool isSpecialScheme(std::string_view scheme);
// 21, 80, 443, 80, 443 for the special schemes with a port; nullopt otherwise
// (also for "file").
std::optional<std::uint16_t> defaultPort(std::string_view scheme);

// ---------------------------------------------------------------------------
// Percent-encoding

enum class EncodeSet : std::uint8_t {
    C0Control,
    Fragment,
    Query,
    SpecialQuery,
    Path,
    Userinfo,
    Component,
    FormUrlencoded,  // application/x-www-form-urlencoded (space stays as-is here)
};

// True when the byte is in the set. Every byte >= 0x80 is in every set.
bool inEncodeSet(unsigned char byte, EncodeSet set);
// Appends `utf8` to `out`, each byte in `set` written as "%XX" (upper-case hex).
// Invalid UTF-8 in `utf8` is first read as U+FFFD (see the top of this file).
void percentEncodeAppend(std::string& out, std::string_view utf8, EncodeSet set);
std::string percentEncode(std::string_view utf8, EncodeSet set);
// Byte-wise percent-decoding: "%XX" with two hex digits becomes that byte,
// everything else is copied. The result may be invalid UTF-8.
std::string percentDecode(std::string_view input);

// ---------------------------------------------------------------------------
// Hosts

enum class HostKind : std::uint8_t { Domain, Ipv4, Ipv6, Opaque, Empty };

struct Host {
    HostKind kind = HostKind::Empty;
    // The host serializer's output: a lowercase ASCII domain, dotted IPv4,
    // "[...]" compressed IPv6, a percent-encoded opaque host, or "".
    std::string serialized;
};

// The host parser: `isOpaque` is "is not special" (opaque-host parsing for
// non-special URLs). nullopt is failure.
std::optional<Host> parseHost(std::string_view input, bool isOpaque);
// The IPv4 parser (decimal, 0x hex and 0-prefixed octal parts, 1 to 4 parts).
std::optional<std::uint32_t> parseIpv4(std::string_view input);
// The "ends in a number" test that routes a domain to the IPv4 parser.
bool endsInANumber(std::string_view input);
std::string serializeIpv4(std::uint32_t address);
// The IPv6 parser on the text between the brackets ("::1", "1:2::3", "::ffff:1.2.3.4").
std::optional<std::array<std::uint16_t, 8>> parseIpv6(std::string_view input);
// Compressed form with brackets, e.g. "[2001:db8::1]".
std::string serializeIpv6(const std::array<std::uint16_t, 8>& address);
// Forbidden host / domain code points (ASCII only; every other code point is allowed).
bool isForbiddenHostCodePoint(unsigned char c);
bool isForbiddenDomainCodePoint(unsigned char c);

// ---------------------------------------------------------------------------
// Parser states, for the basic URL parser with a state override.

enum class UrlParserState : std::uint8_t {
    SchemeStart,
    Scheme,
    NoScheme,
    SpecialRelativeOrAuthority,
    PathOrAuthority,
    Relative,
    RelativeSlash,
    SpecialAuthoritySlashes,
    SpecialAuthorityIgnoreSlashes,
    Authority,
    Host,
    Hostname,
    Port,
    File,
    FileSlash,
    FileHost,
    PathStart,
    Path,
    OpaquePath,
    Query,
    Fragment,
};

// ---------------------------------------------------------------------------
// Origins

struct Origin {
    // An opaque origin serializes as "null". This API cannot tell one opaque
    // origin from another, so sameOrigin() treats every opaque origin as
    // different from every origin, itself included.
    bool opaque = true;
    std::string scheme;
    std::string host;  // serialized host
    std::optional<std::uint16_t> port;

    std::string serialize() const;
};

// Same origin for tuple origins (scheme, host and port equal); false when
// either is opaque.
bool sameOrigin(const Origin& a, const Origin& b);

// ---------------------------------------------------------------------------
// The URL record.
//
// A Url is stored as its serialization (href) plus the boundaries of its
// components, so href() and most getters are views without copying. Getters
// that return std::string_view point into the Url and stay valid until it is
// modified or destroyed.
//
// A default-constructed Url is the URL Standard's "new URL record": scheme "",
// empty username and password, null host, null port, an empty path list, null
// query and null fragment (href ":"). It is what URLPattern's canonicalisation
// starts from before running the parser with a state override.
class Url {
public:
    Url();

    // --- URL API getters (same names and results as the JavaScript URL API) ---
    const std::string& href() const { return href_; }
    std::string_view protocol() const;  // scheme + ":"
    std::string_view username() const;
    std::string_view password() const;
    std::string_view host() const;      // hostname + (":" port if a port is set), or ""
    std::string_view hostname() const;  // serialized host or ""
    std::string_view port() const;      // decimal port or ""
    std::string_view pathname() const;  // URL path serializer
    std::string_view search() const;    // "" or "?" + query (query "" gives "")
    std::string_view hash() const;      // "" or "#" + fragment (fragment "" gives "")
    Origin origin() const;

    // --- The record's own components ---
    std::string_view scheme() const;
    bool isSpecial() const;
    bool hasCredentials() const;  // username or password non-empty
    // HostKind of a non-null host; nullopt when the host is null.
    std::optional<HostKind> hostKind() const;
    bool hasHost() const { return hostKind_.has_value(); }
    // Serialized host, nullopt when the host is null.
    std::optional<std::string_view> hostSerialized() const;
    std::optional<std::uint16_t> portNumber() const { return port_; }
    bool hasOpaquePath() const { return opaquePath_; }
    // The path serializer's result: the opaque path itself, or "/" + segment
    // for each segment ("" for an empty list).
    std::string_view path() const;
    // The path as a list of segments (one element, the opaque path, when the
    // path is opaque).
    std::vector<std::string_view> pathSegments() const;
    std::optional<std::string_view> query() const;
    std::optional<std::string_view> fragment() const;
    // href without the fragment (the serializer with "exclude fragment").
    std::string_view hrefWithoutFragment() const;

    // --- URL API setters (same effects as the JavaScript URL API setters) ---
    // setHref returns false and leaves the URL unchanged when the input does not
    // parse (the JavaScript setter would throw). The others never fail loudly:
    // like the JavaScript setters they leave the URL unchanged when the value is
    // not acceptable, and return false when the setter's own check or the
    // parser refused it. A few refusals are silent in the URL Standard (the
    // parser returns without failure) and return true with nothing changed:
    // setProtocol across special/non-special schemes or to "file" while
    // credentials or a port are set.
    bool setHref(std::string_view value);
    bool setProtocol(std::string_view value);
    bool setUsername(std::string_view value);
    bool setPassword(std::string_view value);
    bool setHost(std::string_view value);
    bool setHostname(std::string_view value);
    bool setPort(std::string_view value);
    bool setPathname(std::string_view value);
    bool setSearch(std::string_view value);
    bool setHash(std::string_view value);

    // --- Direct record edits used by URLPattern's canonicalisation ---
    // Sets the scheme to `scheme` as given (no validation, no lowercasing).
    void setSchemeRaw(std::string_view scheme);
    // Makes the path an opaque path with the given (already encoded) value.
    void setOpaquePathRaw(std::string_view value);
    // Sets the query / fragment to a given already-encoded value, or null.
    void setQueryRaw(std::optional<std::string_view> value);
    void setFragmentRaw(std::optional<std::string_view> value);
    // The URL Standard's "set the username" / "set the password": percent-encodes
    // with the userinfo set, without the "cannot have a username/password/port"
    // check that setUsername/setPassword add.
    void setUsernameComponent(std::string_view value);
    void setPasswordComponent(std::string_view value);

    friend bool operator==(const Url& a, const Url& b) { return a.href_ == b.href_; }

private:
    friend struct detail::UrlAccess;

    // href_ = scheme ":" ["//" [user [":" pass] "@"] host [":" port]] ["/."] path ["?" query] ["#" fragment]
    std::string href_;
    // Without a host the serialization has no room for credentials or a port,
    // yet a record built through the state-override parser can hold them:
    // then they live here (username, password, port digits, back to back) and
    // the username/password offsets index this string.
    std::string hostless_;
    std::uint32_t schemeEnd_ = 0;      // index of the ':' after the scheme
    std::uint32_t usernameStart_ = 0;  // == usernameEnd_ when empty
    std::uint32_t usernameEnd_ = 0;
    std::uint32_t passwordStart_ = 0;  // == passwordEnd_ when empty
    std::uint32_t passwordEnd_ = 0;
    std::uint32_t hostStart_ = 0;      // host text (also when null: empty)
    std::uint32_t hostEnd_ = 0;
    std::uint32_t pathStart_ = 0;      // after ":" port and after "/."
    std::uint32_t queryStart_ = 0;     // index of '?' or npos32
    std::uint32_t fragmentStart_ = 0;  // index of '#' or npos32
    std::optional<std::uint16_t> port_;
    std::optional<HostKind> hostKind_;
    bool opaquePath_ = false;
};

// ---------------------------------------------------------------------------
// Parsing

// The URL parser (basic URL parser without a state override): nullopt is
// failure. `base` is the base URL, if any.
std::optional<Url> parseUrl(std::string_view input, const Url* base = nullptr);
// Parses `base` first, then `input` against it; nullopt when either fails.
std::optional<Url> parseUrl(std::string_view input, std::string_view base);
// True when parseUrl(input, base) would succeed.
bool canParseUrl(std::string_view input, const Url* base = nullptr);

// The basic URL parser given `url` and a state override. Returns false when the
// parser returns failure (the URL is then left as it was); true when it
// returns normally, whether or not it changed anything.
bool parseWithStateOverride(Url& url, std::string_view input, UrlParserState state);

}  // namespace marlo::web

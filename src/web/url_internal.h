// Internals shared by the URL sources (not part of the public interface): the
// working record the parser fills, character classes, UTF-8 repair and the
// conversions between the working record and the compact Url.
#pragma once

#include "web/utf8.h"

#include "web/url.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace marlo::web::detail {

constexpr std::uint32_t kNpos32 = 0xFFFFFFFFu;

constexpr bool isAsciiDigit(unsigned c) { return c - '0' < 10u; }
constexpr bool isAsciiAlpha(unsigned c) { return (c | 0x20u) - 'a' < 26u; }
constexpr bool isAsciiAlphanumeric(unsigned c) { return isAsciiDigit(c) || isAsciiAlpha(c); }
constexpr bool isAsciiHexDigit(unsigned c) { return isAsciiDigit(c) || (c | 0x20u) - 'a' < 6u; }
constexpr unsigned char asciiLower(unsigned char c) {
    return (static_cast<unsigned>(c) - 'A' < 26u) ? static_cast<unsigned char>(c | 0x20u) : c;
}
constexpr int hexValue(unsigned char c) {
    if (isAsciiDigit(c)) return c - '0';
    return (c | 0x20) - 'a' + 10;
}

bool equalsIgnoreAsciiCase(std::string_view a, std::string_view b);

// --- UTF-8 ------------------------------------------------------------------

using web::appendRepairedUtf8;
using web::isValidUtf8;
using web::validUtf8View;

// --- Percent-encoding ---------------------------------------------------------

// Appends `bytes` encoding each byte in `set`; the caller guarantees valid UTF-8.
void encodeAppend(std::string& out, std::string_view bytes, EncodeSet set);
// One byte.
void encodeByteAppend(std::string& out, unsigned char byte, EncodeSet set);

// --- Hosts --------------------------------------------------------------------

// Parses a host into `out` (kind and serialization); false is failure. `input`
// must be valid UTF-8.
bool parseHostInto(std::string_view input, bool isOpaque, HostKind& kind, std::string& out);

// --- The working URL record -----------------------------------------------------

// The URL record as the parser builds it. The path is kept serialized: an
// opaque path as itself, a list of segments as "/" + segment for each, which is
// unambiguous because a segment never contains "/".
struct UrlRecord {
    std::string scheme;
    std::string username;
    std::string password;
    bool hasHost = false;
    HostKind hostKind = HostKind::Empty;
    std::string host;
    std::optional<std::uint16_t> port;
    bool opaquePath = false;
    std::string path;
    bool hasQuery = false;
    std::string query;
    bool hasFragment = false;
    std::string fragment;

    void clear();
    bool isSpecial() const { return isSpecialScheme(scheme); }
    bool hasCredentials() const { return !username.empty() || !password.empty(); }
};

// The basic URL parser: `url` is the record to fill (a cleared record when no
// state override is given), `input` the already cleaned input (trimmed, tabs and
// newlines removed, valid UTF-8). Returns false on failure.
bool runBasicParser(UrlRecord& url, std::string_view input, const Url* base,
                    std::optional<UrlParserState> stateOverride);

// Removes tabs and newlines (and, when `trim`, leading/trailing C0 controls and
// spaces) and repairs invalid UTF-8; returns a view of `input` or of `storage`.
std::string_view cleanParserInput(std::string_view input, bool trim, std::string& storage);

// A thread's reusable working record and buffers, so that parsing allocates
// nothing but the resulting Url once warmed up.
struct ParserScratch {
    UrlRecord record;
    std::string cleaned;
    std::string buffer;
};
ParserScratch& parserScratch();

struct UrlAccess {
    // Builds `url` from the record; false when the serialization would not fit
    // the 32-bit offsets (over 4 GiB).
    static bool compose(const UrlRecord& record, Url& url);
    static void decompose(const Url& url, UrlRecord& record);
};

}  // namespace marlo::web::detail

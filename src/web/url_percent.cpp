// Percent-encode sets, percent-encoding and -decoding, and the UTF-8 repair
// that turns arbitrary bytes into the scalar value string the URL parser reads.
#include "web/url.h"
#include "web/url_internal.h"

#include <array>

namespace marlo::web {
namespace {

using Table = std::array<bool, 256>;

// The table is taken by value, so each caller gets an extended copy and the source set stays as it
// was. The cast matters because char may be signed, and a byte of 0x80 or more would otherwise
// index below zero.
constexpr Table withBytes(Table table, std::string_view extra) {
    for (char c : extra) table[static_cast<unsigned char>(c)] = true;
    return table;
}

// Marks 0x00 to 0x1F and 0x7F to 0xFF. As the other tables grow from this one, each byte of a
// multi-byte UTF-8 sequence is encoded whatever set is chosen.
constexpr Table makeC0Control() {
    Table t{};
    for (unsigned i = 0; i < 0x20; ++i) t[i] = true;
    for (unsigned i = 0x7F; i < 0x100; ++i) t[i] = true;
    return t;
}

constexpr Table kC0Control = makeC0Control();
// The sets form a chain, so a byte added to one reaches those built on it: a change to kQuery also
// changes SpecialQuery, Path, Userinfo, Component and FormUrlencoded, but not Fragment.
constexpr Table kFragment = withBytes(kC0Control, " \"<>`");
constexpr Table kQuery = withBytes(kC0Control, " \"#<>");
constexpr Table kSpecialQuery = withBytes(kQuery, "'");
constexpr Table kPath = withBytes(kQuery, "?^`{}");
constexpr Table kUserinfo = withBytes(kPath, "/:;=@[\\]|");
constexpr Table kComponent = withBytes(kUserinfo, "$%&+,");
constexpr Table kFormUrlencoded = withBytes(kComponent, "!'()~");

constexpr const Table& tableFor(EncodeSet set) {
    switch (set) {
        case EncodeSet::C0Control: return kC0Control;
        case EncodeSet::Fragment: return kFragment;
        case EncodeSet::Query: return kQuery;
        case EncodeSet::SpecialQuery: return kSpecialQuery;
        case EncodeSet::Path: return kPath;
        case EncodeSet::Userinfo: return kUserinfo;
        case EncodeSet::Component: return kComponent;
        case EncodeSet::FormUrlencoded: return kFormUrlencoded;
    }
    return kC0Control;
}

constexpr char kUpperHex[] = "0123456789ABCDEF";

}  // namespace

bool inEncodeSet(unsigned char byte, EncodeSet set) { return tableFor(set)[byte]; }

namespace detail {

bool equalsIgnoreAsciiCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (asciiLower(static_cast<unsigned char>(a[i])) != asciiLower(static_cast<unsigned char>(b[i])))
            return false;
    }
    return true;
}

// The high nibble picks the first digit and the low nibble the second: '/' (0x2F) under Userinfo
// becomes "%2F", while under Path it is copied as it is.
void encodeByteAppend(std::string& out, unsigned char byte, EncodeSet set) {
    if (!tableFor(set)[byte]) {
        out.push_back(static_cast<char>(byte));
        return;
    }
    const char enc[3] = {'%', kUpperHex[byte >> 4], kUpperHex[byte & 15]};
    out.append(enc, 3);
}

void encodeAppend(std::string& out, std::string_view bytes, EncodeSet set) {
    const Table& table = tableFor(set);
    const char* p = bytes.data();
    const char* end = p + bytes.size();
    while (p < end) {
        // Copy the longest run that needs no encoding in one go.
        const char* run = p;
        while (p < end && !table[static_cast<unsigned char>(*p)]) ++p;
        if (p != run) out.append(run, static_cast<std::size_t>(p - run));
        while (p < end && table[static_cast<unsigned char>(*p)]) {
            const auto byte = static_cast<unsigned char>(*p++);
            const char enc[3] = {'%', kUpperHex[byte >> 4], kUpperHex[byte & 15]};
            out.append(enc, 3);
        }
    }
}

namespace {


}  // namespace


}  // namespace detail

void percentEncodeAppend(std::string& out, std::string_view utf8, EncodeSet set) {
    if (detail::isValidUtf8(utf8)) {
        detail::encodeAppend(out, utf8, set);
        return;
    }
    // Repair has to come before encoding, as encoding works byte by byte and would write malformed
    // sequences out as they stand.
    std::string repaired;
    detail::appendRepairedUtf8(repaired, utf8);
    detail::encodeAppend(out, repaired, set);
}

std::string percentEncode(std::string_view utf8, EncodeSet set) {
    std::string out;
    out.reserve(utf8.size());
    percentEncodeAppend(out, utf8, set);
    return out;
}

std::string percentDecode(std::string_view input) {
    std::string out;
    out.reserve(input.size());
    for (std::size_t i = 0; i < input.size(); ++i) {
        const char c = input[i];
        // A '%' without two hex digits after it is copied literally and scanning goes on at the
        // next byte, so "%%41" gives "%A" and a trailing "%4" stays.
        if (c == '%' && i + 2 < input.size() &&
            detail::isAsciiHexDigit(static_cast<unsigned char>(input[i + 1])) &&
            detail::isAsciiHexDigit(static_cast<unsigned char>(input[i + 2]))) {
            out.push_back(static_cast<char>(detail::hexValue(static_cast<unsigned char>(input[i + 1])) * 16 +
                                            detail::hexValue(static_cast<unsigned char>(input[i + 2]))));
            // Skips both digits, so decoded output is not scanned again: "%2541" gives "%41", not
            // "A". The result may be invalid UTF-8.
            i += 2;
        } else {
            out.push_back(c);
        }
    }
    return out;
}

}  // namespace marlo::web

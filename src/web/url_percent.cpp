// Percent-encode sets, percent-encoding and -decoding, and the UTF-8 repair
// that turns arbitrary bytes into the scalar value string the URL parser reads.
#include "web/url.h"
#include "web/url_internal.h"

#include <array>
#include <cstring>

namespace marlo::web {
namespace {

using Table = std::array<bool, 256>;

constexpr Table withBytes(Table table, std::string_view extra) {
    for (char c : extra) table[static_cast<unsigned char>(c)] = true;
    return table;
}

constexpr Table makeC0Control() {
    Table t{};
    for (unsigned i = 0; i < 0x20; ++i) t[i] = true;
    for (unsigned i = 0x7F; i < 0x100; ++i) t[i] = true;
    return t;
}

constexpr Table kC0Control = makeC0Control();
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

// Length of the well-formed sequence starting at s[i], or 0 when s[i] starts
// an ill-formed one; `bad` receives how many bytes form the maximal ill-formed
// subsequence (at least 1) in that case.
std::size_t sequenceLength(std::string_view s, std::size_t i, std::size_t& bad) {
    const auto b0 = static_cast<unsigned char>(s[i]);
    const std::size_t n = s.size();
    auto at = [&](std::size_t k) -> unsigned { return k < n ? static_cast<unsigned char>(s[k]) : 0x100u; };
    bad = 1;
    if (b0 < 0x80) return 1;
    unsigned lower = 0x80, upper = 0xBF;
    std::size_t need = 0;
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        need = 1;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        need = 2;
        if (b0 == 0xE0) lower = 0xA0;
        if (b0 == 0xED) {
            // An encoded surrogate (WTF-8) stands for one UTF-16 code unit that a
            // browser would turn into a single U+FFFD.
            const unsigned b1 = at(i + 1), b2 = at(i + 2);
            if (b1 >= 0xA0 && b1 <= 0xBF && b2 >= 0x80 && b2 <= 0xBF) {
                bad = 3;
                return 0;
            }
            upper = 0x9F;
        }
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        need = 3;
        if (b0 == 0xF0) lower = 0x90;
        if (b0 == 0xF4) upper = 0x8F;
    } else {
        return 0;
    }
    for (std::size_t k = 1; k <= need; ++k) {
        const unsigned b = at(i + k);
        const unsigned lo = (k == 1) ? lower : 0x80u;
        const unsigned hi = (k == 1) ? upper : 0xBFu;
        if (b < lo || b > hi) {
            bad = k;
            return 0;
        }
    }
    return need + 1;
}

}  // namespace

bool isValidUtf8(std::string_view s) {
    std::size_t i = 0;
    const std::size_t n = s.size();
    while (i < n) {
        // Skip ASCII eight bytes at a time.
        while (i + 8 <= n) {
            std::uint64_t word;
            std::memcpy(&word, s.data() + i, 8);
            if (word & 0x8080808080808080ull) break;
            i += 8;
        }
        if (i >= n) break;
        if (static_cast<unsigned char>(s[i]) < 0x80) {
            ++i;
            continue;
        }
        std::size_t bad = 0;
        const std::size_t len = sequenceLength(s, i, bad);
        if (len == 0) return false;
        i += len;
    }
    return true;
}

void appendRepairedUtf8(std::string& out, std::string_view s) {
    std::size_t i = 0;
    while (i < s.size()) {
        std::size_t bad = 0;
        const std::size_t len = sequenceLength(s, i, bad);
        if (len != 0) {
            out.append(s.data() + i, len);
            i += len;
        } else {
            out.append("\xEF\xBF\xBD");
            i += bad;
        }
    }
}

std::string_view validUtf8View(std::string_view s, std::string& storage) {
    if (isValidUtf8(s)) return s;
    storage.clear();
    appendRepairedUtf8(storage, s);
    return storage;
}

}  // namespace detail

void percentEncodeAppend(std::string& out, std::string_view utf8, EncodeSet set) {
    if (detail::isValidUtf8(utf8)) {
        detail::encodeAppend(out, utf8, set);
        return;
    }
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
        if (c == '%' && i + 2 < input.size() &&
            detail::isAsciiHexDigit(static_cast<unsigned char>(input[i + 1])) &&
            detail::isAsciiHexDigit(static_cast<unsigned char>(input[i + 2]))) {
            out.push_back(static_cast<char>(detail::hexValue(static_cast<unsigned char>(input[i + 1])) * 16 +
                                            detail::hexValue(static_cast<unsigned char>(input[i + 2]))));
            i += 2;
        } else {
            out.push_back(c);
        }
    }
    return out;
}

}  // namespace marlo::web

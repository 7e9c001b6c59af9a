// UTF-8 checks, repair and decoding.
#include "web/utf8.h"

#include <cstdint>
#include <cstring>

namespace marlo::web {
namespace {

// Length of the well-formed sequence starting at s[i], or 0 when s[i] starts
// an ill-formed one; `bad` receives how many bytes form the maximal ill-formed
// subsequence (at least 1) in that case.
std::size_t sequenceLength(std::string_view s, std::size_t i, std::size_t& bad) {
    const auto b0 = static_cast<unsigned char>(s[i]);
    const std::size_t n = s.size();
    // Past the end this yields 0x100, above every upper bound used below, so a truncated sequence
    // fails the range test with no separate length check: E2 82 at the end of input stops at k = 2
    // with bad = 2.
    auto at = [&](std::size_t k) -> unsigned { return k < n ? static_cast<unsigned char>(s[k]) : 0x100u; };
    bad = 1;
    if (b0 < 0x80) return 1;
    // These bounds narrow the second byte only. The raised lower limits for E0 and F0 keep out
    // overlong forms, and the lowered upper limit for F4 keeps the value within U+10FFFF.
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
            // All three bytes must be present: ED A0 80 gives bad = 3, while a cut-off ED A0 falls
            // through to the 9F limit and gives bad = 1.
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
            // The offending byte is left out of the count because it may start a sequence of its
            // own: E2 82 41 gives bad = 2, and the "A" survives the repair.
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
            // The mask tests the top bit of all eight bytes at once, so byte order does not
            // matter.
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

// The result points into either `s` or `storage`, so both must outlive it. `s` must not view
// `storage`, which is cleared before `s` is copied.
std::string_view validUtf8View(std::string_view s, std::string& storage) {
    if (isValidUtf8(s)) return s;
    storage.clear();
    appendRepairedUtf8(storage, s);
    return storage;
}

std::string toValidUtf8(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    appendRepairedUtf8(out, s);
    return out;
}

// The lead byte alone selects the length, which is why the text must be valid. E2 82 AC decodes as
// 2000 | 80 | 2C, U+20AC.
char32_t decodeAt(std::string_view text, std::size_t pos, std::size_t* length) {
    if (pos >= text.size()) {
        *length = 1;
        return 0;
    }
    const auto b0 = static_cast<unsigned char>(text[pos]);
    auto cont = [&](std::size_t i) {
        return pos + i < text.size() ? static_cast<char32_t>(static_cast<unsigned char>(text[pos + i]) & 0x3F) : 0;
    };
    if (b0 < 0x80) {
        *length = 1;
        return b0;
    }
    if (b0 < 0xE0) {
        *length = 2;
        return (static_cast<char32_t>(b0 & 0x1F) << 6) | cont(1);
    }
    if (b0 < 0xF0) {
        *length = 3;
        return (static_cast<char32_t>(b0 & 0x0F) << 12) | (cont(1) << 6) | cont(2);
    }
    *length = 4;
    return (static_cast<char32_t>(b0 & 0x07) << 18) | (cont(1) << 12) | (cont(2) << 6) | cont(3);
}

}  // namespace marlo::web

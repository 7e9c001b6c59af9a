// Domain to ASCII: UTS #46 ToASCII (Unicode IDNA Compatibility Processing)
// with the options the URL Standard uses, over the IDNA mapping table in
// url_idna_table.cpp, plus the URL Standard's own steps around it. Punycode is
// RFC 3492; the joiner rules are RFC 5892 Appendix A.1/A.2 and the bidi rule is
// RFC 5893 section 2. NFC and character properties come from unicode.h.
#include "web/idna.h"
#include "web/url.h"
#include "web/url_idna.h"
#include "web/url_internal.h"
#include "web/unicode.h"

#include <array>
#include <cstdint>
#include <limits>
#include <vector>

namespace marlo::web {
namespace idna {
namespace {

using unicode::BidiClass;
using unicode::bidiClass;
using unicode::isMark;
using unicode::JoiningType;
using unicode::joiningType;

// Combining class 9 is Unicode's class for viramas, after which both joiners are allowed.
bool isVirama(char32_t c) { return unicode::combiningClass(c) == 9; }

// Punycode work grows with the square of a label's length; labels far beyond
// anything DNS allows (63) are refused rather than processed.
constexpr std::size_t kMaxPunycodeLabel = 4096;

// Binary search for the last range that starts at or below `c`. Ranges carry no end that is
// checked here: each one reaches up to the start of the next, so the table must be sorted by
// `first` and its first entry must begin at 0.
const TableRange& lookup(char32_t c) {
    std::size_t lo = 0, hi = kTableSize;
    while (hi - lo > 1) {
        const std::size_t mid = lo + (hi - lo) / 2;
        if (kTable[mid].first <= c) {
            lo = mid;
        } else {
            hi = mid;
        }
    }
    return kTable[lo];
}

Status statusOf(char32_t c) { return static_cast<Status>(lookup(c).status); }

// The table's answer for each ASCII code point, read once: every ASCII code
// point is valid except the upper-case letters, which map to lower case.
struct AsciiRow {
    Status status;
    // The code point itself unless the table maps it to exactly one other, so callers can append
    // it without looking at the status first.
    char32_t mappedTo;
};
const std::array<AsciiRow, 128>& asciiRows() {
    // A function-local static is initialised once, on first use, and that is thread-safe in C++.
    static const std::array<AsciiRow, 128> rows = [] {
        std::array<AsciiRow, 128> r{};
        for (char32_t c = 0; c < 128; ++c) {
            const TableRange& range = lookup(c);
            r[c].status = static_cast<Status>(range.status);
            r[c].mappedTo = range.status == static_cast<std::uint8_t>(Status::Mapped) && range.length == 1
                                ? kMappingPool[range.offset]
                                : c;
        }
        return r;
    }();
    return rows;
}

// Calls `sink` with each code point of `text`, which is valid UTF-8.
template <class Sink>
void forEachCodePoint(std::string_view text, Sink sink) {
    // The lead byte gives the length, and each following byte adds six bits: C3 A9 becomes (3 <<
    // 6) | 0x29 = 0xE9. Nothing is validated here, so callers must pass repaired text. The bound
    // on k only prevents reading past the end.
    for (std::size_t i = 0; i < text.size();) {
        const auto b0 = static_cast<unsigned char>(text[i]);
        char32_t c;
        std::size_t len;
        if (b0 < 0x80) {
            c = b0;
            len = 1;
        } else if (b0 < 0xE0) {
            c = b0 & 0x1Fu;
            len = 2;
        } else if (b0 < 0xF0) {
            c = b0 & 0x0Fu;
            len = 3;
        } else {
            c = b0 & 0x07u;
            len = 4;
        }
        for (std::size_t k = 1; k < len && i + k < text.size(); ++k) {
            c = (c << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3Fu);
        }
        sink(c);
        i += len;
    }
}

// --- Punycode (RFC 3492) --------------------------------------------------------

constexpr std::uint32_t kBase = 36, kTMin = 1, kTMax = 26, kSkew = 38, kDamp = 700;
// The bias and first code point must be the ones RFC 3492 fixes, because encoder and decoder have
// to start from the same state.
constexpr std::uint32_t kInitialBias = 72, kInitialN = 128;
constexpr std::uint32_t kMaxInt = std::numeric_limits<std::uint32_t>::max();

// Computes the bias for the next number from the size of the last delta, so that the digit
// thresholds suit deltas of similar size. The first delta is damped much more than later ones,
// since it includes the jump from 128 to the script in use.
std::uint32_t adapt(std::uint32_t delta, std::uint32_t numPoints, bool firstTime) {
    delta = firstTime ? delta / kDamp : delta / 2;
    delta += delta / numPoints;
    std::uint32_t k = 0;
    while (delta > ((kBase - kTMin) * kTMax) / 2) {
        delta /= kBase - kTMin;
        k += kBase;
    }
    return k + (kBase - kTMin + 1) * delta / (delta + kSkew);
}

// This is k - bias clamped to 1..26. Comparing before subtracting keeps the unsigned difference
// from wrapping when k is below the bias.
std::uint32_t threshold(std::uint32_t k, std::uint32_t bias) {
    if (k <= bias) return kTMin;
    if (k >= bias + kTMax) return kTMax;
    return k - bias;
}

// Letters of either case are 0 to 25 and the digits '0' to '9' are 26 to 35. -1 marks a character
// that is no Punycode digit.
int digitValue(char32_t c) {
    if (c >= '0' && c <= '9') return static_cast<int>(c - '0') + 26;
    if (c >= 'a' && c <= 'z') return static_cast<int>(c - 'a');
    if (c >= 'A' && c <= 'Z') return static_cast<int>(c - 'A');
    return -1;
}

char digitChar(std::uint32_t d) { return static_cast<char>(d < 26 ? 'a' + d : '0' + (d - 26)); }

// Decodes an all-ASCII Punycode string (without its "xn--").
bool punycodeDecode(std::u32string_view input, std::u32string& output) {
    output.clear();
    // The last hyphen is the delimiter, since the literal part may contain hyphens itself. Without
    // one, the whole input is encoded digits.
    const std::size_t delimiter = input.rfind(U'-');
    std::size_t in = 0;
    if (delimiter != std::u32string_view::npos) {
        output.assign(input.substr(0, delimiter));
        in = delimiter + 1;
    }
    std::uint32_t n = kInitialN, i = 0, bias = kInitialBias;
    while (in < input.size()) {
        const std::uint32_t oldi = i;
        std::uint32_t w = 1;
        for (std::uint32_t k = kBase;; k += kBase) {
            // Input that ends in the middle of a variable-length number is malformed.
            if (in >= input.size()) return false;
            const int digit = digitValue(input[in++]);
            if (digit < 0) return false;
            const auto d = static_cast<std::uint32_t>(digit);
            // Both limits are tested by division before the multiplication, so neither i nor w can
            // wrap around and yield a wrong code point.
            if (d > (kMaxInt - i) / w) return false;
            i += d * w;
            const std::uint32_t t = threshold(k, bias);
            if (d < t) break;
            if (w > kMaxInt / (kBase - t)) return false;
            w *= kBase - t;
        }
        const auto points = static_cast<std::uint32_t>(output.size() + 1);
        bias = adapt(i - oldi, points, oldi == 0);
        if (i / points > kMaxInt - n) return false;
        // The accumulated i holds both the code point step and the position. For "bcher-kva" it is
        // 745 with 6 points: 745 / 6 = 124 gives n = 252 (U+00FC), and the remainder 1 inserts it
        // after the "b".
        n += i / points;
        i %= points;
        if (n < 0x80 || n > 0x10FFFF) return false;
        // Each insertion shifts the characters behind it, so the length is capped here before the
        // quadratic cost grows large.
        if (output.size() >= kMaxPunycodeLabel) return false;
        output.insert(output.begin() + static_cast<std::ptrdiff_t>(i), static_cast<char32_t>(n));
        // Stepping past the inserted character also makes i non-zero from now on, which is why
        // oldi == 0 identifies the first round.
        ++i;
    }
    return true;
}

bool punycodeEncode(std::u32string_view input, std::string& output) {
    output.clear();
    for (char32_t c : input) {
        if (c < 0x80) output.push_back(static_cast<char>(c));
    }
    const auto basic = static_cast<std::uint32_t>(output.size());
    std::uint32_t handled = basic;
    // The delimiter is written only when there are literal characters; the decoder reads input
    // without a hyphen as digits alone.
    if (basic > 0) output.push_back('-');
    std::uint32_t n = kInitialN, delta = 0, bias = kInitialBias;
    while (handled < input.size()) {
        // Finds the smallest code point not handled yet. All smaller ones are already in the
        // output, and delta grows by a full pass over handled + 1 positions for each value
        // skipped.
        std::uint32_t m = kMaxInt;
        for (char32_t c : input) {
            if (c >= n && c < m) m = c;
        }
        if (m - n > (kMaxInt - delta) / (handled + 1)) return false;
        delta += (m - n) * (handled + 1);
        n = m;
        for (char32_t c : input) {
            // Each already handled character before the insertion point adds one position. A
            // result of 0 means the counter wrapped.
            if (c < n && ++delta == 0) return false;
            if (c == n) {
                std::uint32_t q = delta;
                for (std::uint32_t k = kBase;; k += kBase) {
                    const std::uint32_t t = threshold(k, bias);
                    if (q < t) break;
                    output.push_back(digitChar(t + (q - t) % (kBase - t)));
                    q = (q - t) / (kBase - t);
                }
                output.push_back(digitChar(q));
                bias = adapt(delta, handled + 1, handled == basic);
                delta = 0;
                ++handled;
            }
        }
        // Moves the state on to the next code point value, just as the decoder's position carries
        // over into n.
        ++delta;
        ++n;
    }
    return true;
}

// --- Validity criteria (UTS #46 section 4.1) ---------------------------------------

bool isAscii(std::u32string_view s) {
    for (char32_t c : s) {
        if (c >= 0x80) return false;
    }
    return true;
}

// Testing lower case is enough because toAscii has already mapped ASCII capitals before it splits
// the labels.
bool startsWithAce(std::u32string_view label) {
    return label.size() >= 4 && label[0] == U'x' && label[1] == U'n' && label[2] == U'-' && label[3] == U'-';
}

// RFC 5892 Appendix A.1 (ZWNJ) and A.2 (ZWJ).
bool joinersAllowed(std::u32string_view label) {
    for (std::size_t i = 0; i < label.size(); ++i) {
        const char32_t c = label[i];
        if (c != 0x200C && c != 0x200D) continue;
        if (i > 0 && isVirama(label[i - 1])) continue;
        // For the zero width joiner (U+200D) a preceding virama is the only permitted context, so
        // the joining-type search below is for U+200C alone.
        if (c == 0x200D) return false;
        // ZWNJ between a left- or dual-joining and a right- or dual-joining
        // character, with transparent characters skipped on both sides.
        bool before = false;
        // The decrement in the condition starts the scan at i - 1 and stops it after index 0
        // without letting the unsigned index wrap inside the body.
        for (std::size_t k = i; k-- > 0;) {
            const JoiningType jt = joiningType(label[k]);
            if (jt == JoiningType::Transparent) continue;
            before = jt == JoiningType::Left || jt == JoiningType::Dual;
            break;
        }
        bool after = false;
        for (std::size_t k = i + 1; k < label.size(); ++k) {
            const JoiningType jt = joiningType(label[k]);
            if (jt == JoiningType::Transparent) continue;
            after = jt == JoiningType::Right || jt == JoiningType::Dual;
            break;
        }
        // Reaching either edge of the label without a joining character leaves its flag false, so
        // a non-joiner at the start or end is refused.
        if (!before || !after) return false;
    }
    return true;
}

// RFC 5893 section 2, rules 1 to 6.
bool bidiRuleHolds(std::u32string_view label) {
    if (label.empty()) return true;
    const BidiClass first = bidiClass(label[0]);
    const bool rtl = first == BidiClass::R || first == BidiClass::AL;
    // The first character sets the direction of the label. A digit has neither direction, so in a
    // bidi domain even a plain ASCII label such as "1a" fails.
    if (!rtl && first != BidiClass::L) return false;
    bool hasEn = false, hasAn = false;
    for (char32_t c : label) {
        const BidiClass b = bidiClass(c);
        switch (b) {
            case BidiClass::EN: hasEn = true; break;
            case BidiClass::AN: hasAn = true; break;
            case BidiClass::ES: case BidiClass::CS: case BidiClass::ET: case BidiClass::ON:
            case BidiClass::BN: case BidiClass::NSM:
                break;
            case BidiClass::R: case BidiClass::AL:
                if (!rtl) return false;
                break;
            case BidiClass::L:
                if (rtl) return false;
                break;
            default:
                return false;
        }
        if (b == BidiClass::AN && !rtl) return false;
    }
    // European and Arabic-Indic digits may not be mixed in a right-to-left label.
    if (rtl && hasEn && hasAn) return false;
    std::size_t end = label.size();
    while (end > 0 && bidiClass(label[end - 1]) == BidiClass::NSM) --end;
    if (end == 0) return false;
    const BidiClass last = bidiClass(label[end - 1]);
    // Trailing nonspacing marks were skipped above, so the character tested is the last one that
    // carries a direction or is a digit.
    if (rtl) return last == BidiClass::R || last == BidiClass::AL || last == BidiClass::EN || last == BidiClass::AN;
    return last == BidiClass::L || last == BidiClass::EN;
}

// The options that vary between callers of toAscii. domainToAscii sets all three from its beStrict
// argument.
struct Flags {
    bool checkHyphens;
    bool useStd3AsciiRules;
    bool verifyDnsLength;
};

// Criteria 1 to 7; the bidi rule (8) needs the whole domain and runs later.
bool labelValid(std::u32string_view label, bool decoded, const Flags& flags) {
    // Empty labels pass, so a trailing dot survives. Only the DNS length check in toAscii refuses
    // them.
    if (label.empty()) return true;
    // Labels that were not decoded are pieces of a string already in NFC, so only text that came
    // out of Punycode needs the test.
    if (decoded && !unicode::isNfc(label)) return false;
    if (flags.checkHyphens) {
        if (label.size() >= 4 && label[2] == U'-' && label[3] == U'-') return false;
        if (label.front() == U'-' || label.back() == U'-') return false;
    } else if (startsWithAce(label)) {
        // Labels with this prefix were decoded before they get here, so one that still has it was
        // encoded twice.
        return false;
    }
    if (isMark(label[0])) return false;
    bool joiners = false;
    const std::array<AsciiRow, 128>& ascii = asciiRows();
    for (char32_t c : label) {
        if (c == U'.') return false;
        const Status status = c < 0x80 ? ascii[c].status : statusOf(c);
        // A mapped character can only come from decoded Punycode, as the mapping step has replaced
        // all others. Refusing it stops an encoded label from carrying a form that the mapping
        // would have changed.
        if (status != Status::Valid && status != Status::Deviation) return false;
        if (flags.useStd3AsciiRules && c < 0x80 && !(c >= U'a' && c <= U'z') && !(c >= U'0' && c <= U'9') &&
            c != U'-')
            return false;
        joiners |= c == 0x200C || c == 0x200D;
    }
    return !joiners || joinersAllowed(label);
}

// UTS #46 ToASCII (section 4.2) with Transitional_Processing=false,
// CheckBidi=true, CheckJoiners=true and IgnoreInvalidPunycode=false.
std::optional<std::string> toAscii(std::string_view domain, const Flags& flags) {
    // 1. Map.
    std::u32string mapped;
    mapped.reserve(domain.size());
    const std::array<AsciiRow, 128>& ascii = asciiRows();
    forEachCodePoint(domain, [&](char32_t c) {
        // Fast path: ASCII takes its answer from the small table, and only other characters or
        // ignored ones need the binary search.
        if (c < 0x80 && ascii[c].status != Status::Ignored) {
            mapped.push_back(ascii[c].mappedTo);
            return;
        }
        const TableRange& range = lookup(c);
        switch (static_cast<Status>(range.status)) {
            case Status::Mapped: mapped.append(kMappingPool + range.offset, range.length); break;
            case Status::Ignored: break;
            default: mapped.push_back(c); break;  // valid, deviation; disallowed fails below
        }
    });
    // 2. Normalize.
    const std::u32string normalized = unicode::nfc(mapped);

    // 3. Break into labels; 4. convert and validate each.
    std::vector<std::u32string> labels;
    std::size_t start = 0;
    while (true) {
        const std::size_t dot = normalized.find(U'.', start);
        // Empty pieces are kept, so "a." gives the labels "a" and "" and joining them again
        // restores the dot.
        labels.emplace_back(normalized.substr(start, dot == std::u32string::npos ? std::u32string::npos : dot - start));
        if (dot == std::u32string::npos) break;
        start = dot + 1;
    }
    bool bidiDomain = false;
    std::u32string decoded;
    for (std::u32string& label : labels) {
        const bool ace = startsWithAce(label);
        if (ace) {
            if (!isAscii(label)) return std::nullopt;
            if (!punycodeDecode(std::u32string_view(label).substr(4), decoded)) return std::nullopt;
            // An encoded label must contain something that needed encoding: "xn--" decodes to
            // nothing and "xn--abc-" to plain "abc", and both are refused.
            if (decoded.empty() || isAscii(decoded)) return std::nullopt;
            label.swap(decoded);
        }
        if (!labelValid(label, ace, flags)) return std::nullopt;
        for (char32_t c : label) {
            if (c < 0x80) continue;
            const BidiClass b = bidiClass(c);
            // One right-to-left character in any label makes the rule apply to every label,
            // including those already passed, so the check waits until this loop has finished.
            bidiDomain |= b == BidiClass::R || b == BidiClass::AL || b == BidiClass::AN;
        }
    }
    if (bidiDomain) {
        for (const std::u32string& label : labels) {
            if (!bidiRuleHolds(label)) return std::nullopt;
        }
    }

    // Convert each non-ASCII label to its ACE form.
    std::string out;
    std::string encoded;
    for (std::size_t i = 0; i < labels.size(); ++i) {
        if (i > 0) out.push_back('.');
        const std::u32string& label = labels[i];
        if (isAscii(label)) {
            for (char32_t c : label) out.push_back(static_cast<char>(c));
            continue;
        }
        // The length is tested first, so the encoder's repeated passes never run on an oversized
        // label. Labels that arrived as "xn--" were decoded above and are encoded afresh here.
        if (label.size() > kMaxPunycodeLabel || !punycodeEncode(label, encoded)) return std::nullopt;
        out.append("xn--");
        out.append(encoded);
    }

    if (flags.verifyDnsLength) {
        std::string_view name = out;
        // One trailing dot stands for the DNS root and counts neither towards the length nor as an
        // empty label. An empty label elsewhere, as in "a..b", fails below.
        if (!name.empty() && name.back() == '.') name.remove_suffix(1);
        if (name.empty() || name.size() > 253) return std::nullopt;
        std::size_t labelStart = 0;
        while (true) {
            const std::size_t dot = name.find('.', labelStart);
            const std::size_t length = (dot == std::string_view::npos ? name.size() : dot) - labelStart;
            if (length == 0 || length > 63) return std::nullopt;
            if (dot == std::string_view::npos) break;
            labelStart = dot + 1;
        }
    }
    return out;
}

}  // namespace
}  // namespace idna

// Repairs the text, converts it, and in non-strict mode applies the URL checks to the result. In
// strict mode even pure ASCII goes through toAscii, so its hyphen, character and length rules
// apply.
std::optional<std::string> domainToAscii(std::string_view domain, bool beStrict) {
    std::string repaired;
    domain = detail::validUtf8View(domain, repaired);

    bool ascii = true;
    for (char c : domain) ascii &= static_cast<unsigned char>(c) < 0x80;

    std::optional<std::string> result;
    if (!beStrict && ascii) {
        // Web compatibility: an ASCII domain is only lowercased, even when one
        // of its "xn--" labels would not hold up under UTS #46.
        result.emplace(domain);
        for (char& c : *result) c = static_cast<char>(detail::asciiLower(static_cast<unsigned char>(c)));
    } else {
        result = idna::toAscii(domain, idna::Flags{beStrict, beStrict, beStrict});
        if (!result) return std::nullopt;
    }
    if (!beStrict) {
        // A non-empty domain can map to nothing, for example when it consists only of a soft
        // hyphen (U+00AD), which the mapping ignores.
        if (result->empty()) return std::nullopt;
        for (char c : *result) {
            // Testing the result matters because mapping can create forbidden characters: U+2100
            // becomes "a/c", whose slash would otherwise end up inside the host.
            if (isForbiddenDomainCodePoint(static_cast<unsigned char>(c))) return std::nullopt;
        }
    }
    return result;
}

}  // namespace marlo::web

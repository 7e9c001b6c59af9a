// Host parsing for the URL parser: domains (through domain to ASCII), IPv4 with
// its decimal, hex and octal parts, IPv6 with compression and embedded IPv4,
// opaque hosts of non-special URLs, and the host serializers.
#include "web/idna.h"
#include "web/url.h"
#include "web/url_internal.h"

#include <array>
#include <cstdint>

namespace marlo::web {
namespace {

using detail::isAsciiDigit;
using detail::isAsciiHexDigit;

// The IPv4 number parser. On success `value` holds the number, saturated just
// above 2^32 (every larger value fails the range checks the same way).
bool parseIpv4Number(std::string_view input, std::uint64_t& value) {
    // An empty part is a failure, which is how "1..2" and an empty address get refused: the
    // splitter hands empty parts on unchanged.
    if (input.empty()) return false;
    unsigned radix = 10;
    // Both prefixes need at least two characters, so a lone "0" stays decimal and reads as zero. A
    // part of just "0x" loses its whole text here and counts as zero below.
    if (input.size() >= 2 && input[0] == '0' && (input[1] == 'x' || input[1] == 'X')) {
        input.remove_prefix(2);
        radix = 16;
    } else if (input.size() >= 2 && input[0] == '0') {
        input.remove_prefix(1);
        radix = 8;
    }
    value = 0;
    if (input.empty()) return true;
    constexpr std::uint64_t kSaturated = 0x100000000ull;
    for (char ch : input) {
        const auto c = static_cast<unsigned char>(ch);
        unsigned digit;
        if (radix == 16) {
            if (!isAsciiHexDigit(c)) return false;
            digit = static_cast<unsigned>(detail::hexValue(c));
        } else {
            if (!isAsciiDigit(c)) return false;
            digit = c - '0';
            // This can only fire for octal parts: "08" fails here instead of being read as decimal
            // 8.
            if (digit >= radix) return false;
        }
        value = value * radix + digit;
        // Clamping after each digit keeps the next value * 16 + 15 well inside 64 bits however
        // long the part is. The loop still runs on, so a bad digit after the clamp is still
        // refused.
        if (value > kSaturated) value = kSaturated;
    }
    return true;
}

constexpr char kLowerHex[] = "0123456789abcdef";

// Digits come out lowest first, so they are collected in a buffer and written back in reverse. The
// do-while makes 0 produce "0", and ten characters hold the largest 32-bit value.
void appendDecimal(std::string& out, unsigned v) {
    char digits[10];
    int n = 0;
    do {
        digits[n++] = static_cast<char>('0' + v % 10);
        v /= 10;
    } while (v != 0);
    while (n > 0) out.push_back(digits[--n]);
}

void appendIpv4(std::string& out, std::uint32_t address) {
    for (int shift = 24; shift >= 0; shift -= 8) {
        appendDecimal(out, (address >> shift) & 0xFF);
        if (shift != 0) out.push_back('.');
    }
}

void appendIpv6(std::string& out, const std::array<std::uint16_t, 8>& address) {
    // Find the first longest run of two or more zero pieces.
    int longestIndex = -1, longestSize = 1;
    // longestSize starts at 1 and is only beaten by a strictly longer run. A single zero piece is
    // therefore never compressed, and the first of two equally long runs wins.
    int foundIndex = -1, foundSize = 0;
    for (int i = 0; i < 8; ++i) {
        if (address[static_cast<std::size_t>(i)] != 0) {
            if (foundSize > longestSize) {
                longestIndex = foundIndex;
                longestSize = foundSize;
            }
            foundIndex = -1;
            foundSize = 0;
        } else {
            if (foundIndex < 0) foundIndex = i;
            ++foundSize;
        }
    }
    // A run that reaches the last piece is not closed by a non-zero piece inside the loop, so it
    // has to be compared here.
    if (foundSize > longestSize) longestIndex = foundIndex;

    out.push_back('[');
    bool ignore0 = false;
    for (int i = 0; i < 8; ++i) {
        const unsigned piece = address[static_cast<std::size_t>(i)];
        if (ignore0 && piece == 0) continue;
        ignore0 = false;
        if (longestIndex == i) {
            // The piece before the run has already written its own colon, so one more completes
            // the "::". Only a run at the very start has to write both.
            out.append(i == 0 ? "::" : ":");
            ignore0 = true;
            continue;
        }
        bool started = false;
        for (int shift = 12; shift >= 0; shift -= 4) {
            const unsigned nibble = (piece >> shift) & 0xF;
            // Leading zero nibbles are dropped, but the last nibble is written regardless: 0x0db8
            // gives "db8" and a zero piece outside the compressed run gives "0".
            if (nibble != 0 || started || shift == 0) {
                out.push_back(kLowerHex[nibble]);
                started = true;
            }
        }
        if (i != 7) out.push_back(':');
    }
    out.push_back(']');
}

// Splits the text at dots, reads each part as a number and packs them into 32 bits. `result` is
// written only on success. Empty input gives one empty part, which the number parser refuses, so
// count is at least 1 further down.
bool parseIpv4Into(std::string_view input, std::uint32_t& result) {
    // Strictly split on "."; a single trailing empty part is dropped.
    std::string_view parts[4];
    std::size_t count = 0;
    if (!input.empty() && input.back() == '.') input.remove_suffix(1);
    std::size_t start = 0;
    while (true) {
        const std::size_t dot = input.find('.', start);
        const std::string_view part =
            input.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
        // The test comes before the store, so a fifth part cannot be written past the end of the
        // array.
        if (count == 4) return false;  // more than four parts
        parts[count++] = part;
        if (dot == std::string_view::npos) break;
        start = dot + 1;
    }
    std::uint64_t numbers[4];
    for (std::size_t i = 0; i < count; ++i) {
        if (!parseIpv4Number(parts[i], numbers[i])) return false;
    }
    for (std::size_t i = 0; i + 1 < count; ++i) {
        if (numbers[i] > 255) return false;
    }
    const std::uint64_t last = numbers[count - 1];
    // The last number fills all bytes the earlier parts leave over: one part may use 32 bits, two
    // leave 24, four leave 8. A clamped value of 2^32 fails even the widest of these limits.
    if (last >= (1ull << (8 * (5 - count)))) return false;
    std::uint64_t ipv4 = last;
    // Each earlier part goes to its own byte from the top. For "1.2.3" the sum is 3 + (1 << 24) +
    // (2 << 16), which is 1.2.0.3.
    for (std::size_t i = 0; i + 1 < count; ++i) ipv4 += numbers[i] << (8 * (3 - i));
    result = static_cast<std::uint32_t>(ipv4);
    return true;
}

// Fills the pieces from left to right, remembers where "::" stood, and at the end moves the pieces
// after it to the back. On failure `address` may hold a partly parsed value, so callers must drop
// it.
bool parseIpv6Into(std::string_view input, std::array<std::uint16_t, 8>& address) {
    address.fill(0);
    int pieceIndex = 0;
    int compress = -1;
    std::size_t p = 0;
    const std::size_t n = input.size();
    // Reading past the end gives -1, which matches no character, so the lookahead below needs no
    // bounds checks of its own.
    auto at = [&](std::size_t i) -> int { return i < n ? static_cast<unsigned char>(input[i]) : -1; };

    if (at(p) == ':') {
        if (at(p + 1) != ':') return false;
        p += 2;
        // The "::" itself takes up one zero piece, and compress is the index just after it. The
        // same counting is used for a "::" in the middle.
        ++pieceIndex;
        compress = pieceIndex;
    }
    while (at(p) != -1) {
        if (pieceIndex == 8) return false;
        if (at(p) == ':') {
            // A second "::" would make the number of omitted pieces ambiguous.
            if (compress >= 0) return false;
            ++p;
            ++pieceIndex;
            compress = pieceIndex;
            continue;
        }
        unsigned value = 0;
        std::size_t length = 0;
        // A piece has at most four hex digits. A fifth is left unread and fails the separator
        // checks below.
        while (length < 4 && at(p) != -1 && isAsciiHexDigit(static_cast<unsigned>(at(p)))) {
            value = value * 16 + static_cast<unsigned>(detail::hexValue(static_cast<unsigned char>(at(p))));
            ++p;
            ++length;
        }
        if (at(p) == '.') {
            if (length == 0) return false;
            // The digits were read as hex, but the dot shows they start an embedded IPv4 address,
            // so step back and read them again as decimal. That address takes two pieces, hence
            // the limit of 6.
            p -= length;
            if (pieceIndex > 6) return false;
            int numbersSeen = 0;
            while (at(p) != -1) {
                int ipv4Piece = -1;
                if (numbersSeen > 0) {
                    if (at(p) == '.' && numbersSeen < 4) {
                        ++p;
                    } else {
                        return false;
                    }
                }
                if (at(p) == -1 || !isAsciiDigit(static_cast<unsigned>(at(p)))) return false;
                while (at(p) != -1 && isAsciiDigit(static_cast<unsigned>(at(p)))) {
                    const int number = at(p) - '0';
                    if (ipv4Piece < 0) {
                        ipv4Piece = number;
                    } else if (ipv4Piece == 0) {
                        // A zero followed by another digit is a leading zero, which is refused
                        // here, unlike in the standalone IPv4 parser, where it means octal.
                        return false;
                    } else {
                        ipv4Piece = ipv4Piece * 10 + number;
                    }
                    if (ipv4Piece > 255) return false;
                    ++p;
                }
                auto& piece = address[static_cast<std::size_t>(pieceIndex)];
                // Two decimal numbers share one piece: "1.2" gives 0x0102. The index moves on only
                // after the second and the fourth.
                piece = static_cast<std::uint16_t>(piece * 0x100 + ipv4Piece);
                ++numbersSeen;
                if (numbersSeen == 2 || numbersSeen == 4) ++pieceIndex;
            }
            if (numbersSeen != 4) return false;
            break;
        } else if (at(p) == ':') {
            ++p;
            // A single colon must be followed by another piece, so "1:" fails.
            if (at(p) == -1) return false;
        } else if (at(p) != -1) {
            return false;
        }
        address[static_cast<std::size_t>(pieceIndex)] = static_cast<std::uint16_t>(value);
        ++pieceIndex;
    }
    // Swaps the pieces after the "::" to the end, last one first, leaving zeros in the gap. For
    // "1::2", compress is 2 and pieceIndex 3, so one swap moves the 2 from index 2 to index 7.
    if (compress >= 0) {
        int swaps = pieceIndex - compress;
        pieceIndex = 7;
        while (pieceIndex != 0 && swaps > 0) {
            std::swap(address[static_cast<std::size_t>(pieceIndex)],
                      address[static_cast<std::size_t>(compress + swaps - 1)]);
            --pieceIndex;
            --swaps;
        }
    } else if (pieceIndex != 8) {
        return false;
    }
    return true;
}

// Built at compile time for the check in finishDomain. It holds the same set as
// isForbiddenDomainCodePoint, so a change to one must be made in the other.
constexpr std::array<bool, 256> makeForbiddenDomainTable() {
    std::array<bool, 256> t{};
    for (unsigned c = 0; c < 0x20; ++c) t[c] = true;
    for (char c : std::string_view(" #%/:<>?@[\\]^|")) t[static_cast<unsigned char>(c)] = true;
    t[0x7F] = true;
    return t;
}
constexpr std::array<bool, 256> kForbiddenDomain = makeForbiddenDomainTable();

// Finishes a domain: the URL Standard's checks after domain to ASCII, then the
// route to the IPv4 parser when it ends in a number.
bool finishDomain(HostKind& kind, std::string& out) {
    if (out.empty()) return false;
    for (char c : out) {
        if (kForbiddenDomain[static_cast<unsigned char>(c)]) return false;
    }
    if (endsInANumber(out)) {
        std::uint32_t address = 0;
        // Once the last label looks like a number there is no way back to a plain domain: "foo.1"
        // fails as a whole because "foo" is not a number.
        if (!parseIpv4Into(out, address)) return false;
        out.clear();
        appendIpv4(out, address);
        kind = HostKind::Ipv4;
        return true;
    }
    kind = HostKind::Domain;
    return true;
}

}  // namespace

// '%' is not in this set, so opaque hosts may keep their percent-encoded bytes. The domain check
// adds it.
bool isForbiddenHostCodePoint(unsigned char c) {
    switch (c) {
        case 0x00: case 0x09: case 0x0A: case 0x0D: case ' ': case '#': case '/': case ':':
        case '<': case '>': case '?': case '@': case '[': case '\\': case ']': case '^': case '|':
            return true;
        default:
            return false;
    }
}

bool isForbiddenDomainCodePoint(unsigned char c) {
    return c <= 0x1F || c == '%' || c == 0x7F || isForbiddenHostCodePoint(c);
}

bool endsInANumber(std::string_view input) {
    if (input.empty()) return false;
    if (input.back() == '.') input.remove_suffix(1);
    const std::size_t dot = input.rfind('.');
    const std::string_view last = dot == std::string_view::npos ? input : input.substr(dot + 1);
    // One trailing dot is ignored, but after two, as in "1..", the last label is empty and does
    // not count as a number.
    if (last.empty()) return false;
    bool allDigits = true;
    for (char c : last) {
        if (!isAsciiDigit(static_cast<unsigned char>(c))) {
            allDigits = false;
            break;
        }
    }
    // Digits alone are enough, even if the IPv4 parser would refuse them: "1.09" is routed there
    // and fails as bad octal instead of passing as a domain. The call below then only adds hex
    // labels such as "0x1f".
    if (allDigits) return true;
    std::uint64_t ignored = 0;
    return parseIpv4Number(last, ignored);
}

std::optional<std::uint32_t> parseIpv4(std::string_view input) {
    std::uint32_t address = 0;
    if (!parseIpv4Into(input, address)) return std::nullopt;
    return address;
}

std::string serializeIpv4(std::uint32_t address) {
    std::string out;
    appendIpv4(out, address);
    return out;
}

std::optional<std::array<std::uint16_t, 8>> parseIpv6(std::string_view input) {
    std::array<std::uint16_t, 8> address{};
    if (!parseIpv6Into(input, address)) return std::nullopt;
    return address;
}

std::string serializeIpv6(const std::array<std::uint16_t, 8>& address) {
    std::string out;
    appendIpv6(out, address);
    return out;
}

namespace detail {

// Chooses between IPv6, opaque host and domain. `kind` is set only on success, while `out` is
// cleared first and may hold partial text after a failure.
bool parseHostInto(std::string_view input, bool isOpaque, HostKind& kind, std::string& out) {
    out.clear();
    if (!input.empty() && input.front() == '[') {
        if (input.size() < 2 || input.back() != ']') return false;
        std::array<std::uint16_t, 8> address{};
        if (!parseIpv6Into(input.substr(1, input.size() - 2), address)) return false;
        appendIpv6(out, address);
        kind = HostKind::Ipv6;
        return true;
    }
    if (isOpaque) {
        for (char c : input) {
            if (isForbiddenHostCodePoint(static_cast<unsigned char>(c))) return false;
        }
        encodeAppend(out, input, EncodeSet::C0Control);
        kind = out.empty() ? HostKind::Empty : HostKind::Opaque;
        return true;
    }

    // An ASCII domain is its own ASCII lowercase: for web compatibility the URL
    // Standard no longer fails ASCII domains whose "xn--" labels do not hold up
    // under UTS #46 (they only record a validation error).
    bool needsDecoding = false;
    bool nonAscii = false;
    bool upper = false;
    for (char c : input) {
        const auto b = static_cast<unsigned char>(c);
        needsDecoding |= b == '%';
        nonAscii |= b >= 0x80;
        // The unsigned subtraction wraps for bytes below 'A', so one comparison covers the whole
        // range 'A' to 'Z'.
        upper |= static_cast<unsigned>(b) - 'A' < 26u;
    }
    if (!needsDecoding && !nonAscii) {
        out.assign(input);
        if (upper) {
            for (char& c : out) c = static_cast<char>(asciiLower(static_cast<unsigned char>(c)));
        }
        return finishDomain(kind, out);
    }

    std::string decoded;
    std::string_view domain = input;
    if (needsDecoding) {
        std::string raw = percentDecode(input);
        decoded.reserve(raw.size());
        // Percent-decoding can yield bytes that are not valid UTF-8, so the repair has to come
        // after it and before the IDNA step.
        appendRepairedUtf8(decoded, raw);
        domain = decoded;
    }
    std::optional<std::string> ascii = domainToAscii(domain, false);
    if (!ascii) return false;
    out = std::move(*ascii);
    // The mapping can turn non-ASCII digits into ASCII ones, so the IPv4 test has to look at the
    // converted name and not at the input.
    return finishDomain(kind, out);
}

}  // namespace detail

std::optional<Host> parseHost(std::string_view input, bool isOpaque) {
    std::string repairedStorage;
    const std::string_view valid = detail::validUtf8View(input, repairedStorage);
    Host host;
    if (!detail::parseHostInto(valid, isOpaque, host.kind, host.serialized)) return std::nullopt;
    return host;
}

}  // namespace marlo::web

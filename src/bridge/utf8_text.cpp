// UTF-8 repair and truncation for diagnostics.
#include "bridge/utf8_text.h"

#include <cstdint>

namespace marlo::bridge {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// Length of the well-formed UTF-8 sequence starting at `at`, or 0 when the
// bytes there are ill-formed; `maximal` receives how many bytes form the
// maximal ill-formed prefix (at least 1) in that case. Follows the
// well-formed byte sequence table of Unicode, chapter 3.
std::size_t sequenceLength(std::string_view s, std::size_t at, std::size_t& maximal) {
    const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(s[i]); };
    const std::uint8_t lead = byte(at);
    maximal = 1;
    if (lead < 0x80) return 1;
    std::size_t need = 0;
    std::uint8_t lo = 0x80;
    std::uint8_t hi = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        need = 1;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        need = 2;
        if (lead == 0xE0) lo = 0xA0;
        if (lead == 0xED) hi = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        need = 3;
        if (lead == 0xF0) lo = 0x90;
        if (lead == 0xF4) hi = 0x8F;
    } else {
        return 0;
    }
    for (std::size_t k = 1; k <= need; ++k) {
        if (at + k >= s.size()) return 0;
        const std::uint8_t c = byte(at + k);
        const std::uint8_t min = k == 1 ? lo : 0x80;
        const std::uint8_t max = k == 1 ? hi : 0xBF;
        if (c < min || c > max) return 0;
        maximal = k + 1;
    }
    return need + 1;
}

}  // namespace

std::string toValidUtf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    std::size_t at = 0;
    while (at < bytes.size()) {
        std::size_t maximal = 1;
        const std::size_t length = sequenceLength(bytes, at, maximal);
        if (length == 0) {
            out.append(kReplacement);
            at += maximal;
        } else {
            out.append(bytes.substr(at, length));
            at += length;
        }
    }
    return out;
}

std::string truncateUtf8(std::string text, std::size_t maxBytes) {
    if (text.size() <= maxBytes) return text;
    std::size_t cut = maxBytes;
    // Step back over continuation bytes to the start of the cut character.
    while (cut > 0 && (static_cast<std::uint8_t>(text[cut]) & 0xC0) == 0x80) --cut;
    text.resize(cut);
    text.append("\xE2\x80\xA6");
    return text;
}

}  // namespace marlo::bridge

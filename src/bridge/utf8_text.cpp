// Truncation of diagnostics at a character boundary.
#include "bridge/utf8_text.h"

#include <cstdint>

namespace marlo::bridge {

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

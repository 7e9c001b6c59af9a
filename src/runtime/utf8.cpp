// UTF-8 encoding. See utf8.h.
#include "runtime/utf8.h"

namespace marlo::runtime {

// Encodes code points as one to four UTF-8 bytes, and UTF-16 text by joining surrogate pairs
// before passing each code point to that encoder. The encoder checks neither surrogates nor the
// upper range, so its callers must pass scalar values.
void appendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

std::optional<std::string> utf8FromUtf16(std::u16string_view text, bool repair) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char32_t unit = text[i];
        if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < text.size()) {
            const char32_t next = text[i + 1];
            if (next >= 0xDC00 && next <= 0xDFFF) {
                // Each half carries ten bits: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 =
                // U+1F600.
                appendUtf8(out, 0x10000 + ((unit - 0xD800) << 10) + (next - 0xDC00));
                ++i;
                continue;
            }
        }
        // Reached by a high half with no low half after it, or a low half on its own. Only this
        // unit is consumed, so the next is still read normally.
        if (unit >= 0xD800 && unit <= 0xDFFF) {
            if (!repair) return std::nullopt;
            appendUtf8(out, 0xFFFD);
            continue;
        }
        appendUtf8(out, unit);
    }
    return out;
}

}  // namespace marlo::runtime

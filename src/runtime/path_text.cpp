/*
 * Converts between UTF-8 text and native paths, with one pair of bodies for Windows and another
 * for other systems. On Windows, text is decoded one code point at a time and re-encoded as
 * UTF-16. Elsewhere the bytes pass through unchanged, so malformed text survives there.
 */
#include "runtime/path_text.h"

#include <cstdint>

#include "runtime/utf8.h"

namespace marlo::runtime {

#ifdef _WIN32

namespace {

constexpr char32_t kReplacement = 0xFFFD;

// One code point from UTF-8 at `at`, advancing past it; a malformed sequence
// (overlong, surrogate, beyond U+10FFFF, cut short) yields U+FFFD for its
// longest valid prefix, as the WHATWG decoder does.
char32_t nextCodePoint(std::string_view text, std::size_t& at) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(at++);
    if (lead < 0x80) return lead;
    int needed = 0;
    char32_t value = 0;
    // These bounds apply to the second byte only. Narrowing them below rejects overlong forms (E0,
    // F0), surrogates (ED) and values beyond U+10FFFF (F4).
    unsigned char lower = 0x80, upper = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        needed = 1;
        value = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        needed = 2;
        value = lead & 0x0F;
        if (lead == 0xE0) lower = 0xA0;
        if (lead == 0xED) upper = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        needed = 3;
        value = lead & 0x07;
        if (lead == 0xF0) lower = 0x90;
        if (lead == 0xF4) upper = 0x8F;
    } else {
        return kReplacement;
    }
    for (int i = 0; i < needed; ++i) {
        // The offending byte is not consumed, so the next call reads it as a lead: E2 82 41 gives
        // U+FFFD, then "A".
        if (at >= text.size() || byte(at) < lower || byte(at) > upper) return kReplacement;
        value = (value << 6) | (byte(at++) & 0x3F);
        lower = 0x80;
        upper = 0xBF;
    }
    return value;
}

}  // namespace

std::filesystem::path pathFromUtf8(std::string_view text) {
    std::wstring wide;
    // Enough for any input, since no sequence yields more UTF-16 units than it has bytes.
    wide.reserve(text.size());
    for (std::size_t at = 0; at < text.size();) {
        const char32_t c = nextCodePoint(text, at);
        if (c >= 0x10000) {
            // U+1F600 leaves 0xF600, which splits into D83D and DE00.
            wide.push_back(static_cast<wchar_t>(0xD800 + ((c - 0x10000) >> 10)));
            wide.push_back(static_cast<wchar_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
        } else {
            wide.push_back(static_cast<wchar_t>(c));
        }
    }
    return std::filesystem::path(std::move(wide));
}

std::string pathToUtf8(const std::filesystem::path& path) {
    const std::wstring& wide = path.native();
    return *utf8FromUtf16(std::u16string_view(reinterpret_cast<const char16_t*>(wide.data()), wide.size()), true);
}

#else

std::filesystem::path pathFromUtf8(std::string_view text) { return std::filesystem::path(std::string(text)); }

std::string pathToUtf8(const std::filesystem::path& path) { return path.native(); }

#endif

}  // namespace marlo::runtime

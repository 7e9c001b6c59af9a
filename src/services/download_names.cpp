// Download file names. See download_names.h.
#include "services/download_names.h"

namespace marlo::services {

namespace {

// The length of the valid UTF-8 sequence at `s[i]`, or 0.
std::size_t utf8Length(std::string_view s, std::size_t i) {
    const auto c = static_cast<unsigned char>(s[i]);
    std::size_t n = 0;
    unsigned min = 0;
    unsigned cp = 0;
    if (c < 0x80) return 1;
    // 0xC0, 0xC1 and bytes above 0xF4 fall through to 0, since they could start only overlong or
    // out-of-range sequences. `min` is the smallest code point that needs n bytes.
    if (c >= 0xC2 && c <= 0xDF) n = 2, min = 0x80, cp = c & 0x1F;
    else if (c >= 0xE0 && c <= 0xEF) n = 3, min = 0x800, cp = c & 0x0F;
    else if (c >= 0xF0 && c <= 0xF4) n = 4, min = 0x10000, cp = c & 0x07;
    else return 0;
    // Must come before the loop, which reads up to s[i + n - 1]; a sequence cut off by the end of
    // the text counts as invalid.
    if (i + n > s.size()) return 0;
    for (std::size_t k = 1; k < n; ++k) {
        const auto d = static_cast<unsigned char>(s[i + k]);
        if ((d & 0xC0) != 0x80) return 0;
        // Each continuation byte adds six bits: E2 82 AC goes 0x2, 0x82, 0x20AC.
        cp = (cp << 6) | (d & 0x3F);
    }
    // Well-formed bytes can still be invalid: E0 80 80 decodes to 0, below its `min` of 0x800, and
    // ED A0 80 to the surrogate 0xD800.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    return n;
}

// The extension's start (the last dot that is not the first character), or npos.
std::size_t extensionStart(std::string_view name) {
    const auto dot = name.rfind('.');
    return dot == std::string_view::npos || dot == 0 ? std::string_view::npos : dot;
}

// `text` cut to at most `bytes` bytes, on a character boundary (text is valid UTF-8).
std::string_view cutUtf8(std::string_view text, std::size_t bytes) {
    if (text.size() <= bytes) return text;
    // text[end] is the first byte dropped; while it is a continuation byte the cut would split a
    // character. "aé" (3 bytes) cut to 2 backs up to "a".
    std::size_t end = bytes;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    return text.substr(0, end);
}

}  // namespace

std::string safeDownloadName(std::string_view suggested) {
    const auto slash = suggested.find_last_of("/\\");
    if (slash != std::string_view::npos) suggested.remove_prefix(slash + 1);
    std::string name;
    for (std::size_t i = 0; i < suggested.size();) {
        const std::size_t n = utf8Length(suggested, i);
        // Skipping a single byte lets decoding resume at the next one: E2 followed by "A" gives
        // "_A".
        if (n == 0) {
            name += '_';
            ++i;
            continue;
        }
        const auto c = static_cast<unsigned char>(suggested[i]);
        // C0 controls, DEL and the C1 controls (U+0080..U+009F, 0xC2 0x80..0x9F).
        const bool control = c < 0x20 || c == 0x7F ||
                             (n == 2 && c == 0xC2 && static_cast<unsigned char>(suggested[i + 1]) < 0xA0);
        if (!control) name.append(suggested.substr(i, n));
        i += n;
    }
    // Trimmed only after the loop, because dropping a control character can expose a leading dot.
    const auto first = name.find_first_not_of(". ");
    if (first == std::string::npos) return std::string(kDefaultDownloadName);
    name.erase(0, first);
    name.erase(name.find_last_not_of(". ") + 1);
    if (name.size() > kMaxDownloadNameBytes) {
        const std::size_t ext = extensionStart(name);
        std::string_view extension = ext == std::string::npos ? std::string_view{} : std::string_view(name).substr(ext);
        // An extension over 50 bytes counts as part of the stem and is cut with it.
        if (extension.size() > kMaxDownloadNameBytes / 4) extension = {};
        const std::string_view stem = std::string_view(name).substr(0, extension.empty() ? name.size() : ext);
        // `stem` and `extension` point into `name`, so the new string is built completely before
        // it is assigned. 300 letters and ".txt" become 196 letters and ".txt".
        name = std::string(cutUtf8(stem, kMaxDownloadNameBytes - extension.size())) + std::string(extension);
    }
    return name;
}

std::string numberedDownloadName(std::string_view name, unsigned n) {
    const std::size_t ext = extensionStart(name);
    const std::string number = " (" + std::to_string(n) + ")";
    if (ext == std::string_view::npos) return std::string(name) + number;
    // Only the last extension moves behind the number: "a.tar.gz" gives "a.tar (1).gz".
    return std::string(name.substr(0, ext)) + number + std::string(name.substr(ext));
}

std::optional<std::string> chooseDownloadName(std::string_view suggested,
                                              const std::function<bool(const std::string&)>& taken) {
    const std::string name = safeDownloadName(suggested);
    if (!taken(name)) return name;
    for (unsigned n = 1; n <= kMaxDownloadNumber; ++n) {
        // Numbered from the base name each time, so numbers don't pile up. The suffix comes on top
        // of the length limit: at most 7 bytes for " (9999)", 207 in all.
        std::string numbered = numberedDownloadName(name, n);
        if (!taken(numbered)) return numbered;
    }
    return std::nullopt;
}

}  // namespace marlo::services

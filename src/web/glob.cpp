// Glob matching for labels: one pass with a single back-track point (the last
// "*"), which is exact for globs because a later "*" subsumes every choice an
// earlier one could make.
#include "web/glob.h"

#include <cstddef>
#include <string>

#include "web/utf8.h"

namespace marlo::web {

namespace {

// Matches the set that starts at pattern[pos] == '[' against `c`. Returns the
// position after the set, or npos when the set has no closing ']' (the '['
// is then a literal).
std::size_t matchSet(std::string_view pattern, std::size_t pos, char32_t c, bool* matched) {
    std::size_t i = pos + 1;
    bool negate = false;
    if (i < pattern.size() && pattern[i] == '!') {
        negate = true;
        ++i;
    }
    bool found = false;
    bool first = true;
    while (i < pattern.size()) {
        std::size_t length = 0;
        const char32_t low = decodeAt(pattern, i, &length);
        if (low == U']' && !first) {
            *matched = found != negate;
            return i + 1;
        }
        first = false;
        i += length;
        char32_t high = low;
        // "a-z" is a range unless the '-' is the set's last character.
        if (i + 1 < pattern.size() && pattern[i] == '-' && pattern[i + 1] != ']') {
            high = decodeAt(pattern, i + 1, &length);
            i += 1 + length;
        }
        if (c >= low && c <= high) found = true;
    }
    return std::string_view::npos;
}

bool matchValid(std::string_view pattern, std::string_view text) {
    std::size_t p = 0;
    std::size_t t = 0;
    std::size_t starPattern = std::string_view::npos;
    std::size_t starText = 0;
    while (t < text.size()) {
        std::size_t textLength = 0;
        const char32_t c = decodeAt(text, t, &textLength);
        if (p < pattern.size()) {
            const char pc = pattern[p];
            if (pc == '*') {
                starPattern = p++;
                starText = t;
                continue;
            }
            if (pc == '?') {
                std::size_t length = 0;
                decodeAt(pattern, p, &length);
                p += length;
                t += textLength;
                continue;
            }
            bool matched = false;
            std::size_t next = std::string_view::npos;
            if (pc == '[') next = matchSet(pattern, p, c, &matched);
            if (next == std::string_view::npos) {
                std::size_t length = 0;
                matched = decodeAt(pattern, p, &length) == c;
                next = p + length;
            }
            if (matched) {
                p = next;
                t += textLength;
                continue;
            }
        }
        if (starPattern == std::string_view::npos) return false;
        // Let the last "*" swallow one more character and retry from there.
        p = starPattern + 1;
        std::size_t length = 0;
        decodeAt(text, starText, &length);
        starText += length;
        t = starText;
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    return p == pattern.size();
}

}  // namespace

bool globMatch(std::string_view pattern, std::string_view text) {
    if (isValidUtf8(pattern) && isValidUtf8(text)) return matchValid(pattern, text);
    const std::string validPattern = toValidUtf8(pattern);
    const std::string validText = toValidUtf8(text);
    return matchValid(validPattern, validText);
}

}  // namespace marlo::web

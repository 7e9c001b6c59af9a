// The conformance runners' shared frame and the reading of their data.
#include "wpt_runner.h"

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <optional>
#include <sstream>

namespace marlo::conformance {
namespace {

// Lone surrogate U+D800+k travels through the JSON parser as U+10D800+k.
constexpr std::uint32_t kStandInBase = 0x10D800;

// The value 0 to 15 of one hex digit in either case, or -1. Zero is a valid digit, so callers test
// for a negative result.
int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The code unit of a "\uXXXX" escape starting at text[i] (the backslash), or -1.
long escapeUnit(const std::string& text, std::size_t i) {
    // The length test comes first, so the reads up to text[i + 5] stay in range, even when a
    // caller looks six characters ahead near the end of the text.
    if (i + 6 > text.size() || text[i] != '\\' || text[i + 1] != 'u') return -1;
    long value = 0;
    for (std::size_t k = 2; k < 6; ++k) {
        const int d = hexDigit(text[i + k]);
        if (d < 0) return -1;
        value = value * 16 + d;
    }
    return value;
}

// The escape that stands for the lone surrogate `unit` in the text handed to
// the JSON parser.
std::string loneSurrogateEscape(long unit, LoneSurrogates mode) {
    if (mode == LoneSurrogates::Replace) return "\\uFFFD";
    const std::uint32_t standIn = kStandInBase + static_cast<std::uint32_t>(unit - 0xD800);
    char buf[16];
    std::snprintf(buf, sizeof buf, "\\u%04X\\u%04X", 0xD800 + ((standIn - 0x10000) >> 10),
                  0xDC00 + ((standIn - 0x10000) & 0x3FF));
    return buf;
}

// Walks the raw JSON text once, tracking whether it is inside a string, and copies it unchanged
// except for unpaired surrogate escapes. Broken JSON passes through for the parser to reject. In
// Wtf8 mode a six-character escape becomes twelve, so the result can outgrow the reserved size.
std::string rewriteLoneSurrogates(const std::string& text, LoneSurrogates mode) {
    std::string out;
    out.reserve(text.size());
    bool inString = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (!inString) {
            if (c == '"') inString = true;
            out.push_back(c);
            continue;
        }
        if (c == '"') {
            inString = false;
            out.push_back(c);
            continue;
        }
        if (c != '\\') {
            out.push_back(c);
            continue;
        }
        const long unit = escapeUnit(text, i);
        if (unit < 0) {  // some other escape: copy it whole, so "\\u..." is not misread
            out.push_back(c);
            // Taking the second character here also keeps an escaped quote from ending the string.
            if (i + 1 < text.size()) out.push_back(text[++i]);
            continue;
        }
        if (unit >= 0xD800 && unit <= 0xDBFF) {
            const long low = escapeUnit(text, i + 6);
            if (low >= 0xDC00 && low <= 0xDFFF) {  // a proper pair
                out.append(text, i, 12);
                // Eleven, not twelve, because the loop's own ++i adds the last step; the 5 below
                // follows the same count for a single escape.
                i += 11;
                continue;
            }
        }
        if (unit >= 0xD800 && unit <= 0xDFFF) {
            out += loneSurrogateEscape(unit, mode);
        } else {
            out.append(text, i, 6);
        }
        i += 5;
    }
    return out;
}

// The data array of `path`, or nullopt after saying on standard error why not.
std::optional<Json> loadCases(const char* path, LoneSurrogates mode) {
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        std::fprintf(stderr, "cannot open %s\n", path);
        return std::nullopt;
    }
    std::ostringstream text;
    text << file.rdbuf();
    // The last argument turns exceptions off, so a syntax error comes back as a discarded value,
    // which is tested before anything else is asked of it.
    Json data = Json::parse(rewriteLoneSurrogates(text.str(), mode), nullptr, false);
    if (data.is_discarded()) {
        std::fprintf(stderr, "not valid JSON: %s\n", path);
        return std::nullopt;
    }
    if (!data.is_array()) {
        std::fprintf(stderr, "not a JSON array: %s\n", path);
        return std::nullopt;
    }
    // An empty array ends the run with status 2, even for a runner whose own `passed` hook would
    // accept a tally of zeros.
    if (data.empty()) {
        std::fprintf(stderr, "no cases in %s\n", path);
        return std::nullopt;
    }
    return data;
}

}  // namespace

int runCases(int argc, char** argv, const Runner& runner) {
    // The program name and data file make argc 2, so a runner with one optional argument accepts 2
    // or 3.
    if (argc < 2 || argc > 2 + runner.optionalArguments) {
        std::fprintf(stderr, "usage: %s %.*s\n", argv[0], static_cast<int>(runner.usage.size()),
                     runner.usage.data());
        return 2;
    }
    const std::optional<Json> data = loadCases(argv[1], runner.loneSurrogates);
    if (!data) return 2;
    // With no optional arguments both ends are argv + 2 and the hook gets an empty span.
    if (runner.start && !runner.start(std::span<char* const>(argv + 2, argv + argc))) return 2;

    Tally tally;
    for (const Json& entry : *data) {
        if (!entry.is_object()) continue;  // comments
        // `check` has no default: a runner must set it, or the call throws std::bad_function_call.
        switch (runner.check(entry)) {
            case Verdict::Passed: ++tally.passed; break;
            case Verdict::Failed: ++tally.failed; break;
            case Verdict::Skipped: break;
        }
    }
    // Worked out before the closing line is printed, so that lines from the hook come first. By
    // default a run that skipped all its cases does not pass.
    const bool passed = runner.passed ? runner.passed(tally) : tally.failed == 0 && tally.passed > 0;
    std::printf("%d passed, %d failed\n", tally.passed, tally.failed);
    return passed ? 0 : 1;
}

const Json& field(const Json& object, std::string_view key) {
    // Static, so the returned reference outlives the call and lookups can be nested. Otherwise the
    // reference points into `object`, which must outlive its use.
    static const Json kNull;
    if (!object.is_object()) return kNull;
    const auto it = object.find(key);
    return it == object.end() ? kNull : *it;
}

std::string wptString(const Json& value) {
    if (!value.is_string()) return {};
    const std::string& s = value.get_ref<const std::string&>();
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        const auto b0 = static_cast<unsigned char>(s[i]);
        if (b0 == 0xF4 && i + 3 < s.size()) {
            const std::uint32_t cp = ((b0 & 0x07u) << 18) | ((static_cast<unsigned char>(s[i + 1]) & 0x3Fu) << 12) |
                                     ((static_cast<unsigned char>(s[i + 2]) & 0x3Fu) << 6) |
                                     (static_cast<unsigned char>(s[i + 3]) & 0x3Fu);
            if (cp >= kStandInBase && cp < kStandInBase + 0x800) {
                // The bytes F4 8D A0 80 decode to U+10D800, which goes back to unit D800 and is
                // written as ED A0 80.
                const std::uint32_t unit = 0xD800 + (cp - kStandInBase);
                out.push_back(static_cast<char>(0xED));
                out.push_back(static_cast<char>(0x80 | ((unit >> 6) & 0x3F)));
                out.push_back(static_cast<char>(0x80 | (unit & 0x3F)));
                i += 3;
                continue;
            }
        }
        out.push_back(s[i]);
    }
    return out;
}

std::string printable(std::string_view s) {
    std::string out = "\"";
    for (char ch : s) {
        // Unsigned, so that bytes from 0x80 up do not turn negative and count as control
        // characters. They are copied as they are, which keeps UTF-8 text readable; a newline
        // becomes \x0A.
        const auto c = static_cast<unsigned char>(ch);
        if (c == '"' || c == '\\') {
            out.push_back('\\');
            out.push_back(ch);
        } else if (c < 0x20 || c == 0x7F) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\x%02X", c);
            out.append(buf);
        } else {
            out.push_back(ch);
        }
    }
    out.push_back('"');
    return out;
}

}  // namespace marlo::conformance

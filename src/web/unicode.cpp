// Normalization Form C and property lookups over the generated tables.
#include "web/unicode.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "web/unicode_tables.h"

namespace marlo::web::unicode {
namespace {

using tables::ByteRange;

constexpr char32_t kMaxCodePoint = 0x10FFFF;

// Hangul syllables: computed, as the Unicode Standard describes (3.12).
constexpr char32_t kSBase = 0xAC00;
constexpr char32_t kLBase = 0x1100;
constexpr char32_t kVBase = 0x1161;
constexpr char32_t kTBase = 0x11A7;
constexpr char32_t kLCount = 19;
constexpr char32_t kVCount = 21;
constexpr char32_t kTCount = 28;
constexpr char32_t kNCount = kVCount * kTCount;
constexpr char32_t kSCount = kLCount * kNCount;

std::uint8_t lookup(const ByteRange* table, std::size_t size, char32_t c) {
    if (c > kMaxCodePoint) return 0;
    const ByteRange* end = table + size;
    const ByteRange* row = std::upper_bound(table, end, c, [](char32_t v, const ByteRange& r) { return v < r.first; });
    return (row - 1)->value;  // the first row starts at 0
}

enum QuickCheck : std::uint8_t { kYes = 0, kNo = 1, kMaybe = 2 };

QuickCheck quickCheck(std::u32string_view text) {
    std::uint8_t lastClass = 0;
    QuickCheck result = kYes;
    for (char32_t c : text) {
        if (c < 0x300) {  // nothing below U+0300 combines or decomposes in NFC
            lastClass = 0;
            continue;
        }
        const std::uint8_t cc = combiningClass(c);
        if (cc != 0 && lastClass > cc) return kNo;
        const auto check = static_cast<QuickCheck>(lookup(tables::kNfcQuickCheck, tables::kNfcQuickCheckSize, c));
        if (check == kNo) return kNo;
        if (check == kMaybe) result = kMaybe;
        lastClass = cc;
    }
    return result;
}

const tables::Decomposition* findDecomposition(char32_t c) {
    const auto* end = tables::kDecompositions + tables::kDecompositionsSize;
    const auto* it = std::lower_bound(tables::kDecompositions, end, c,
                                      [](const tables::Decomposition& d, char32_t v) { return d.code < v; });
    return it != end && it->code == c ? it : nullptr;
}

// Full canonical decomposition; one level holds at most a pair and the
// deepest chain is a few levels, so recursion depth is small.
void decompose(char32_t c, std::u32string& out) {
    if (c >= kSBase && c < kSBase + kSCount) {
        const char32_t index = c - kSBase;
        out.push_back(kLBase + index / kNCount);
        out.push_back(kVBase + (index % kNCount) / kTCount);
        if (index % kTCount != 0) out.push_back(kTBase + index % kTCount);
        return;
    }
    const tables::Decomposition* d = findDecomposition(c);
    if (d == nullptr) {
        out.push_back(c);
        return;
    }
    decompose(d->first, out);
    if (d->second != 0) decompose(d->second, out);
}

// Sorts each run of non-starters by combining class, keeping the order of
// equal classes. Sorting by (class, position) rather than inserting keeps a
// hostile run of many marks at n log n. (Not std::stable_sort: with clang and
// libstdc++ 12 it warns about a deprecated buffer.)
void reorder(std::u32string& text) {
    struct Mark {
        std::uint8_t combiningClass;
        std::size_t position;
        char32_t c;
    };
    std::vector<Mark> run;
    std::size_t i = 0;
    while (i < text.size()) {
        if (combiningClass(text[i]) == 0) {
            ++i;
            continue;
        }
        std::size_t end = i + 1;
        while (end < text.size() && combiningClass(text[end]) != 0) ++end;
        if (end - i > 1) {
            run.clear();
            for (std::size_t k = i; k < end; ++k) run.push_back({combiningClass(text[k]), k, text[k]});
            std::sort(run.begin(), run.end(), [](const Mark& a, const Mark& b) {
                return a.combiningClass != b.combiningClass ? a.combiningClass < b.combiningClass : a.position < b.position;
            });
            for (std::size_t k = 0; k < run.size(); ++k) text[i + k] = run[k].c;
        }
        i = end;
    }
}

// The primary composite of a pair, or 0.
char32_t compose(char32_t first, char32_t second) {
    if (first >= kLBase && first < kLBase + kLCount && second >= kVBase && second < kVBase + kVCount) {
        return kSBase + ((first - kLBase) * kVCount + (second - kVBase)) * kTCount;
    }
    if (first >= kSBase && first < kSBase + kSCount && (first - kSBase) % kTCount == 0 && second > kTBase &&
        second < kTBase + kTCount) {
        return first + (second - kTBase);
    }
    const auto* end = tables::kCompositions + tables::kCompositionsSize;
    const auto* it = std::lower_bound(tables::kCompositions, end, std::pair{first, second},
                                      [](const tables::Composition& c, const std::pair<char32_t, char32_t>& v) {
                                          return c.first < v.first || (c.first == v.first && c.second < v.second);
                                      });
    return it != end && it->first == first && it->second == second ? it->code : 0;
}

// Canonical composition in place: each character combines with the last
// starter unless a character between them has the same or a higher class.
void composeAll(std::u32string& text) {
    if (text.empty()) return;
    std::size_t starter = 0;
    // A leading non-starter has no starter to combine with: 256 blocks all.
    unsigned lastClass = combiningClass(text[0]) == 0 ? 0 : 256;
    std::size_t out = 1;
    for (std::size_t i = 1; i < text.size(); ++i) {
        const char32_t c = text[i];
        const unsigned cc = combiningClass(c);
        const char32_t composite = compose(text[starter], c);
        if (composite != 0 && (lastClass < cc || lastClass == 0)) {
            text[starter] = composite;
            continue;
        }
        if (cc == 0) starter = out;
        lastClass = cc;
        text[out++] = c;
    }
    text.resize(out);
}

}  // namespace

std::string_view version() { return tables::kUnicodeVersion; }

std::uint8_t combiningClass(char32_t c) { return lookup(tables::kCombiningClass, tables::kCombiningClassSize, c); }

bool isNfc(std::u32string_view text) {
    switch (quickCheck(text)) {
        case kYes: return true;
        case kNo: return false;
        case kMaybe: break;
    }
    return nfc(text) == text;
}

std::u32string nfc(std::u32string_view text) {
    if (quickCheck(text) == kYes) return std::u32string(text);
    std::u32string out;
    out.reserve(text.size() + text.size() / 2);
    for (char32_t c : text) decompose(c, out);
    reorder(out);
    composeAll(out);
    return out;
}

bool isMark(char32_t c) { return lookup(tables::kMark, tables::kMarkSize, c) != 0; }

JoiningType joiningType(char32_t c) {
    return static_cast<JoiningType>(lookup(tables::kJoiningType, tables::kJoiningTypeSize, c));
}

BidiClass bidiClass(char32_t c) {
    if (c > kMaxCodePoint) return BidiClass::Other;
    return static_cast<BidiClass>(lookup(tables::kBidiClass, tables::kBidiClassSize, c));
}

bool isIdStart(char32_t c) { return lookup(tables::kIdStart, tables::kIdStartSize, c) != 0; }

bool isIdContinue(char32_t c) { return lookup(tables::kIdContinue, tables::kIdContinueSize, c) != 0; }

}  // namespace marlo::web::unicode

// The generated Unicode data behind unicode.h (unicode_tables.cpp, made by
// tools/gen_unicode_tables.py from the Unicode Character Database).
#pragma once

#include <cstddef>
#include <cstdint>

namespace marlo::web::unicode::tables {

// One row of a range table: `value` holds from `first` to the next row's
// first code point; the rows of a table start at 0 and cover 0..10FFFF.
struct ByteRange {
    char32_t first;
    std::uint8_t value;
};

// Canonical decomposition of `code` into `first` and `second` (0 for a
// singleton), one level deep.
struct Decomposition {
    char32_t code;
    char32_t first;
    char32_t second;
};

// Primary composite `code` of the pair `first`, `second`.
struct Composition {
    char32_t first;
    char32_t second;
    char32_t code;
};

extern const char* const kUnicodeVersion;

extern const ByteRange kCombiningClass[];
extern const std::size_t kCombiningClassSize;
extern const ByteRange kNfcQuickCheck[];  // 0 Yes, 1 No, 2 Maybe
extern const std::size_t kNfcQuickCheckSize;
extern const ByteRange kMark[];  // General_Category Mn, Mc or Me
extern const std::size_t kMarkSize;
extern const ByteRange kJoiningType[];  // unicode::JoiningType
extern const std::size_t kJoiningTypeSize;
extern const ByteRange kBidiClass[];  // unicode::BidiClass
extern const std::size_t kBidiClassSize;
extern const ByteRange kIdStart[];
extern const std::size_t kIdStartSize;
extern const ByteRange kIdContinue[];
extern const std::size_t kIdContinueSize;

extern const Decomposition kDecompositions[];  // by code
extern const std::size_t kDecompositionsSize;
extern const Composition kCompositions[];  // by first, then second
extern const std::size_t kCompositionsSize;

}  // namespace marlo::web::unicode::tables

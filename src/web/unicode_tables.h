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

// A [first, last] range of code points.
struct CodeRange {
    char32_t first;
    char32_t last;
};

// One row of a range table of lists: from `first` to the next row's first
// code point, the values are the `count` bytes at `offset` of a pool.
struct ListRange {
    char32_t first;
    std::uint16_t offset;
    std::uint8_t count;
};

// A property value name (or alias) and its value.
struct NameValue {
    const char* name;
    std::uint32_t value;
};

// A property name (or alias) and the `count` entries at `offset` of a pool.
struct NamedSpan {
    const char* name;
    std::uint32_t offset;
    std::uint32_t count;
};

// `code` and the next code point of its simple case folding class, in a cycle.
struct CaseCycle {
    char32_t code;
    char32_t next;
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

// --- Regular expression property escapes and case-insensitive classes ---------
// Tables of names are sorted by name.

extern const ByteRange kGeneralCategory[];  // bit number in the masks below
extern const std::size_t kGeneralCategorySize;
extern const NameValue kGeneralCategoryNames[];  // value: mask of categories
extern const std::size_t kGeneralCategoryNamesSize;
extern const ByteRange kScript[];
extern const std::size_t kScriptSize;
extern const std::uint8_t kScriptListPool[];
extern const std::size_t kScriptListPoolSize;
extern const ListRange kScriptExtensions[];  // lists of scripts in kScriptListPool
extern const std::size_t kScriptExtensionsSize;
extern const NameValue kScriptNames[];  // value: script
extern const std::size_t kScriptNamesSize;
extern const CodeRange kBinaryRanges[];
extern const std::size_t kBinaryRangesSize;
extern const NamedSpan kBinaryProperties[];  // spans of kBinaryRanges
extern const std::size_t kBinaryPropertiesSize;
extern const char32_t kStringPool[];  // zero-terminated strings
extern const std::size_t kStringPoolSize;
extern const NamedSpan kStringProperties[];  // spans of kStringPool
extern const std::size_t kStringPropertiesSize;
extern const CaseCycle kCaseCycles[];  // by code
extern const std::size_t kCaseCyclesSize;

}  // namespace marlo::web::unicode::tables

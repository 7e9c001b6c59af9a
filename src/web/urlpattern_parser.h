// The pattern-string half of URLPattern (WHATWG URL Pattern Standard): the
// tokenizer, the pattern parser that turns one component's pattern string into
// a part list, and the two generators that turn a part list back into a
// regular expression (with its group names) and into a normalised pattern
// string. Nothing here knows about URLs: canonicalisation comes in as an
// encoding callback.
//
// Strings are UTF-8 and must be valid UTF-8 (the public entry points replace
// invalid sequences first). Token indexes are byte offsets into the input;
// the standard counts code points, which gives the same substrings.
#pragma once

#include "web/utf8.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/error.h"
#include "runtime/utf8.h"

namespace marlo::web::urlpattern_detail {

// ---------------------------------------------------------------------------
// UTF-8 helpers shared by the URLPattern units.

using runtime::appendUtf8;
using web::decodeAt;
using web::isValidUtf8;
using web::toValidUtf8;

// ECMAScript IdentifierStart / IdentifierPart (without the \u escapes).
bool isIdentifierStart(char32_t c);
bool isIdentifierPart(char32_t c);

// ---------------------------------------------------------------------------
// Tokens

enum class TokenType : std::uint8_t {
    Open,           // {
    Close,          // }
    Regexp,         // (...)
    Name,           // :name
    Char,
    EscapedChar,    // \c
    OtherModifier,  // ? or +
    Asterisk,       // *
    End,
    InvalidChar,
};

struct Token {
    TokenType type = TokenType::InvalidChar;
    std::size_t index = 0;   // byte offset of the token in the input
    std::string_view value;  // view into the tokenized input
};

enum class TokenizePolicy : std::uint8_t { Strict, Lenient };

// The tokenizer. Strict fails on the first malformed token; lenient turns it
// into an InvalidChar token. The tokens view into `input`.
Result<std::vector<Token>> tokenize(std::string_view input, TokenizePolicy policy);

// ---------------------------------------------------------------------------
// Parts

enum class PartType : std::uint8_t { FixedText, Regexp, SegmentWildcard, FullWildcard };
enum class PartModifier : std::uint8_t { None, Optional, ZeroOrMore, OneOrMore };

struct Part {
    PartType type = PartType::FixedText;
    std::string value;  // fixed text, or the custom regexp of a Regexp part
    PartModifier modifier = PartModifier::None;
    std::string name;
    std::string prefix;
    std::string suffix;
};

// Per-component settings: the segment delimiter (0 for none), the automatic
// prefix (0 for none) and case sensitivity.
struct PatternOptions {
    char delimiter = 0;
    char prefix = 0;
    bool ignoreCase = false;
};

inline constexpr PatternOptions kDefaultOptions{};
inline constexpr PatternOptions kHostnameOptions{'.', 0, false};
inline constexpr PatternOptions kPathnameOptions{'/', '/', false};

// Validates and canonicalises a piece of fixed text of one component.
using EncodingCallback = Result<std::string> (*)(std::string_view);

Result<std::vector<Part>> parsePatternString(std::string_view input, const PatternOptions& options,
                                             EncodingCallback encode);

// ---------------------------------------------------------------------------
// Generators

struct GeneratedRegexp {
    std::string source;                      // ECMAScript source, "^...$"
    std::vector<std::string> names;          // one per matching group, in order
    std::vector<std::size_t> groupOffsets;   // byte offset in `source` of each group's "("
};

GeneratedRegexp generateRegexp(const std::vector<Part>& parts, const PatternOptions& options);
std::string generatePatternString(const std::vector<Part>& parts, const PatternOptions& options);
std::string segmentWildcardRegexp(const PatternOptions& options);
std::string escapeRegexpString(std::string_view input);
std::string escapePatternString(std::string_view input);

}  // namespace marlo::web::urlpattern_detail

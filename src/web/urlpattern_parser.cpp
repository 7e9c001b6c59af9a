// Tokenizer, pattern parser and generators of URLPattern (WHATWG URL Pattern
// Standard, "Pattern strings"). Each function follows the algorithm of the same
// name in the standard; byte offsets stand in for code point indexes.
#include "web/urlpattern_parser.h"

#include <optional>
#include <utility>

#include "web/unicode.h"

namespace marlo::web::urlpattern_detail {

// '$' and '_' are accepted on top of Unicode ID_Start. Digits are not ID_Start, so a name in a
// pattern cannot begin with one; generatePatternString() relies on this to tell written names from
// the numeric ones addPart() hands out.
bool isIdentifierStart(char32_t c) {
    if (c == U'$' || c == U'_') return true;
    return unicode::isIdStart(c);
}

// Adds '$' and the two zero-width joiners (U+200C, U+200D) to ID_Continue. '_' needs no mention
// here because Unicode already counts it as ID_Continue.
bool isIdentifierPart(char32_t c) {
    if (c == U'$' || c == 0x200C || c == 0x200D) return true;
    return unicode::isIdContinue(c);
}

// ---------------------------------------------------------------------------
// Tokenizer

namespace {

constexpr std::string_view kTokenizeError = "invalid pattern syntax";

// Turns a pattern into tokens in one pass. The scanning helpers move only nextIndex_; index_ stays
// at the start of the current token until add() commits it, so a scan can run ahead and be
// abandoned without losing its place. An instance is good for one run(), which moves the tokens
// out.
class Tokenizer {
public:
    Tokenizer(std::string_view input, TokenizePolicy policy) : input_(input), policy_(policy) {}

    // Under the strict policy the first malformed construct ends the run with an Error. Under the
    // other policy it becomes an InvalidChar token and scanning goes on, so no Error is returned:
    // each fail() below is reached only when processError() returned false.
    Result<std::vector<Token>> run() {
        while (index_ < input_.size()) {
            seekAndGetNext(index_);
            if (codePoint_ == U'*') {
                addDefaultPositionAndLength(TokenType::Asterisk);
                continue;
            }
            if (codePoint_ == U'+' || codePoint_ == U'?') {
                addDefaultPositionAndLength(TokenType::OtherModifier);
                continue;
            }
            if (codePoint_ == U'\\') {
                if (nextIndex_ == input_.size()) {
                    // Nothing follows the backslash to escape. If the policy allows it, the
                    // InvalidChar token covers the backslash and moves index_ to the end of the
                    // input, which ends the loop.
                    if (!processError(nextIndex_, index_)) return fail(errorText("a trailing backslash"));
                    continue;
                }
                // The value starts after the backslash, so the parser sees the bare character:
                // "\:" gives an EscapedChar with value ":". A multi-byte character is taken whole,
                // because getNext() advances by its decoded length.
                const std::size_t escapedIndex = nextIndex_;
                getNext();
                addDefaultLength(TokenType::EscapedChar, nextIndex_, escapedIndex);
                continue;
            }
            if (codePoint_ == U'{') {
                addDefaultPositionAndLength(TokenType::Open);
                continue;
            }
            if (codePoint_ == U'}') {
                addDefaultPositionAndLength(TokenType::Close);
                continue;
            }
            if (codePoint_ == U':') {
                if (!name()) return fail(errorText("a name that is not a valid identifier"));
                continue;
            }
            if (codePoint_ == U'(') {
                if (!regexp()) return fail(errorText("a malformed regular expression group"));
                continue;
            }
            addDefaultPositionAndLength(TokenType::Char);
        }
        // The End token has an empty value and closes each successful list. PatternParser depends
        // on it: tryConsume() reads tokens_[index_] without a bounds check.
        addDefaultLength(TokenType::End, index_, index_);
        return std::move(tokens_);
    }

private:
    // Must be called before any token is added for the bad construct, as index_ then still holds
    // the offset where that construct starts.
    std::string errorText(std::string_view what) const {
        return std::string(kTokenizeError) + ": " + std::string(what) + " at offset " + std::to_string(index_);
    }

    // Requires nextIndex_ to be inside the input; the callers check this first. Leaves nextIndex_
    // just past the character read, in bytes.
    void getNext() {
        std::size_t length = 0;
        codePoint_ = decodeAt(input_, nextIndex_, &length);
        nextIndex_ += length;
    }

    void seekAndGetNext(std::size_t index) {
        nextIndex_ = index;
        getNext();
    }

    // The token records the old index_, so push_back must come before the update. For ":id" at
    // offset 5 the token has index 5 and value "id", and index_ becomes 8: the index counts the
    // ':' while the value leaves it out.
    void add(TokenType type, std::size_t nextPosition, std::size_t valuePosition, std::size_t valueLength) {
        tokens_.push_back(Token{type, index_, input_.substr(valuePosition, valueLength)});
        index_ = nextPosition;
    }

    void addDefaultLength(TokenType type, std::size_t nextPosition, std::size_t valuePosition) {
        add(type, nextPosition, valuePosition, nextPosition - valuePosition);
    }

    void addDefaultPositionAndLength(TokenType type) { addDefaultLength(type, nextIndex_, index_); }

    // False when the policy is strict (the caller fails).
    bool processError(std::size_t nextPosition, std::size_t valuePosition) {
        if (policy_ == TokenizePolicy::Strict) return false;
        addDefaultLength(TokenType::InvalidChar, nextPosition, valuePosition);
        return true;
    }

    // Reads the longest identifier after the ':'. namePosition moves only past accepted
    // characters, so the one that stops the loop is left for the next token even though nextIndex_
    // has passed it. In ":id-x" the name is "id" and scanning resumes at "-". With no valid first
    // character, as in ":" or ":1", only the ':' is reported as the error.
    bool name() {
        std::size_t namePosition = nextIndex_;
        const std::size_t nameStart = namePosition;
        while (namePosition < input_.size()) {
            seekAndGetNext(namePosition);
            const bool first = namePosition == nameStart;
            const bool valid = first ? isIdentifierStart(codePoint_) : isIdentifierPart(codePoint_);
            if (!valid) break;
            namePosition = nextIndex_;
        }
        if (namePosition <= nameStart) return processError(nameStart, index_);
        addDefaultLength(TokenType::Name, namePosition, nameStart);
        return true;
    }

    // Finds the ')' that balances the opening '('. It accepts ASCII only, and refuses an empty
    // group and one that starts with '?'. Every error passes start as the next position, so a
    // tolerant run turns just the '(' into an InvalidChar token and tokenizes the rest again as
    // ordinary text.
    bool regexp() {
        int depth = 1;
        std::size_t position = nextIndex_;
        const std::size_t start = position;
        while (position < input_.size()) {
            seekAndGetNext(position);
            if (codePoint_ > 0x7F) return processError(start, index_);
            if (position == start && codePoint_ == U'?') return processError(start, index_);
            // The escaped character is skipped together with its backslash, so "\)" and "\(" do
            // not change the depth. The position + 1 test is a valid end check because the current
            // character is known to be one byte long.
            if (codePoint_ == U'\\') {
                if (position + 1 == input_.size()) return processError(start, index_);
                getNext();
                if (codePoint_ > 0x7F) return processError(start, index_);
                position = nextIndex_;
                continue;
            }
            if (codePoint_ == U')') {
                --depth;
                if (depth == 0) {
                    position = nextIndex_;
                    break;
                }
            } else if (codePoint_ == U'(') {
                // A nested '(' must be followed by '?', as in "(?:". A plain nested "(a)" would
                // add a capture of its own and shift the numbering of the groups that
                // generateRegexp() emits.
                ++depth;
                if (position + 1 == input_.size()) return processError(start, index_);
                const std::size_t temporary = nextIndex_;
                getNext();
                if (codePoint_ != U'?') return processError(start, index_);
                // Undoes the one-character look-ahead, so the '?' is scanned again by the next
                // round of the loop.
                nextIndex_ = temporary;
            }
            position = nextIndex_;
        }
        // Reached with a depth above zero when the input ends before the group is closed,
        // including when the '(' is the last character.
        if (depth != 0) return processError(start, index_);
        // Position is past the closing ')', hence the extra 1. For "(ab)" at offset 0, start is 1
        // and position is 4, giving length 2.
        const std::size_t length = position - start - 1;
        if (length == 0) return processError(start, index_);
        add(TokenType::Regexp, position, start, length);
        return true;
    }

    std::string_view input_;
    TokenizePolicy policy_;
    std::vector<Token> tokens_;
    // Start of the token being read; changed only by add().
    std::size_t index_ = 0;
    // Read cursor: the byte after the last character decoded, at or ahead of index_ while a token
    // is scanned.
    std::size_t nextIndex_ = 0;
    char32_t codePoint_ = 0;
};

}  // namespace

Result<std::vector<Token>> tokenize(std::string_view input, TokenizePolicy policy) {
    return Tokenizer(input, policy).run();
}

// ---------------------------------------------------------------------------
// Pattern parser

std::string escapeRegexpString(std::string_view input) {
    std::string result;
    result.reserve(input.size());
    for (char c : input) {
        switch (c) {
            case '.': case '+': case '*': case '?': case '^': case '$': case '{': case '}':
            case '(': case ')': case '[': case ']': case '|': case '/': case '\\':
                result.push_back('\\');
                break;
            default:
                break;
        }
        result.push_back(c);
    }
    return result;
}

// Escapes the characters the tokenizer treats as syntax, so the text reads back as plain
// characters. '/' is not among them, which is why generatePatternString() has to use braces to
// keep a delimiter from turning into a prefix. Working by byte is sound for UTF-8, since bytes of
// multi-byte characters are never ASCII.
std::string escapePatternString(std::string_view input) {
    std::string result;
    result.reserve(input.size());
    for (char c : input) {
        switch (c) {
            case '+': case '*': case '?': case ':': case '{': case '}': case '(': case ')': case '\\':
                result.push_back('\\');
                break;
            default:
                break;
        }
        result.push_back(c);
    }
    return result;
}

// Matches a run of characters up to the delimiter: '/' gives "[^\/]+?", and no delimiter gives
// "[^]+?", which in JavaScript syntax matches any character. PatternParser compares group text
// with this exact string, so the spelling decides which groups count as segment wildcards.
std::string segmentWildcardRegexp(const PatternOptions& options) {
    std::string result = "[^";
    if (options.delimiter != 0) result += escapeRegexpString(std::string_view(&options.delimiter, 1));
    result += "]+?";
    return result;
}

namespace {

constexpr std::string_view kFullWildcardRegexp = ".*";

// Builds the part list from strict tokens. Plain text gathers in pendingFixedValue_ and is flushed
// as one encoded part when a group or the end is reached, so the encoder sees adjacent text as one
// string. Each group goes through addPart(), which settles its type, name and modifier.
class PatternParser {
public:
    PatternParser(const PatternOptions& options, EncodingCallback encode)
        : options_(options), encode_(encode), segmentWildcard_(segmentWildcardRegexp(options)) {}

    Result<std::vector<Part>> run(std::string_view input) {
        auto tokens = tokenize(input, TokenizePolicy::Strict);
        if (!tokens) return std::unexpected(tokens.error());
        tokens_ = std::move(*tokens);
        // Each round takes one group, one plain character or the End token. Consuming End moves
        // index_ past the list and stops the loop; no other branch can step over it.
        while (index_ < tokens_.size()) {
            const Token* charToken = tryConsume(TokenType::Char);
            const Token* nameToken = tryConsume(TokenType::Name);
            const Token* regexpOrWildcard = tryConsumeRegexpOrWildcard(nameToken);
            if (nameToken != nullptr || regexpOrWildcard != nullptr) {
                std::string prefix;
                if (charToken != nullptr) prefix = std::string(charToken->value);
                // Only the configured prefix character joins the group that follows it. With
                // prefix '/', "/:id?" makes the slash optional along with the group, while in
                // "a:id?" the 'a' stays as fixed text that is always required. An escaped "\/" is
                // not a Char token, so it never becomes a prefix.
                if (!prefix.empty() && !isPrefixCodePoint(prefix)) {
                    pendingFixedValue_ += prefix;
                    prefix.clear();
                }
                if (auto r = maybeAddPartFromPendingFixedValue(); !r) return std::unexpected(r.error());
                const Token* modifierToken = tryConsumeModifier();
                if (auto r = addPart(prefix, nameToken, regexpOrWildcard, "", modifierToken); !r) {
                    return std::unexpected(r.error());
                }
                continue;
            }
            const Token* fixedToken = charToken;
            if (fixedToken == nullptr) fixedToken = tryConsume(TokenType::EscapedChar);
            if (fixedToken != nullptr) {
                pendingFixedValue_ += fixedToken->value;
                continue;
            }
            // Inside braces any text may serve as prefix or suffix: "{a:id-b}?" yields prefix "a",
            // name "id" and suffix "-b", all optional together. Without a name or regexp, the
            // first consumeText() takes all the text and the suffix is empty.
            if (tryConsume(TokenType::Open) != nullptr) {
                std::string prefix = consumeText();
                nameToken = tryConsume(TokenType::Name);
                regexpOrWildcard = tryConsumeRegexpOrWildcard(nameToken);
                std::string suffix = consumeText();
                if (tryConsume(TokenType::Close) == nullptr) return failAt("a '{' group that is not closed");
                const Token* modifierToken = tryConsumeModifier();
                if (auto r = addPart(prefix, nameToken, regexpOrWildcard, suffix, modifierToken); !r) {
                    return std::unexpected(r.error());
                }
                continue;
            }
            // What remains is End or a token that cannot start anything, such as a stray '}' or
            // '+'. tryConsume() does not advance on a mismatch, so failAt() reports the offset of
            // the offending token.
            if (auto r = maybeAddPartFromPendingFixedValue(); !r) return std::unexpected(r.error());
            if (tryConsume(TokenType::End) == nullptr) return failAt("an unexpected token");
        }
        return std::move(parts_);
    }

private:
    std::unexpected<Error> failAt(std::string_view what) const {
        const std::size_t offset = index_ < tokens_.size() ? tokens_[index_].index : 0;
        return fail("invalid pattern syntax: " + std::string(what) + " at offset " + std::to_string(offset));
    }

    bool isPrefixCodePoint(std::string_view text) const {
        return options_.prefix != 0 && text.size() == 1 && text[0] == options_.prefix;
    }

    // Returns a pointer into tokens_, which stays valid because the list is not changed once
    // parsing has begun.
    const Token* tryConsume(TokenType type) {
        const Token& next = tokens_[index_];
        if (next.type != type) return nullptr;
        ++index_;
        return &next;
    }

    // An Asterisk token serves as both wildcard and modifier, and position decides. In "**" the
    // first is the wildcard and the second its modifier.
    const Token* tryConsumeModifier() {
        if (const Token* t = tryConsume(TokenType::OtherModifier)) return t;
        return tryConsume(TokenType::Asterisk);
    }

    // After a name, '*' is left for tryConsumeModifier(), so ":id*" means a repeated segment. A
    // name followed by a regexp, as in ":id(a+)", forms a single group.
    const Token* tryConsumeRegexpOrWildcard(const Token* nameToken) {
        const Token* token = tryConsume(TokenType::Regexp);
        if (nameToken == nullptr && token == nullptr) token = tryConsume(TokenType::Asterisk);
        return token;
    }

    std::string consumeText() {
        std::string result;
        while (true) {
            const Token* token = tryConsume(TokenType::Char);
            if (token == nullptr) token = tryConsume(TokenType::EscapedChar);
            if (token == nullptr) break;
            result += token->value;
        }
        return result;
    }

    Result<void> maybeAddPartFromPendingFixedValue() {
        if (pendingFixedValue_.empty()) return {};
        auto encoded = encode_(pendingFixedValue_);
        if (!encoded) return std::unexpected(encoded.error());
        pendingFixedValue_.clear();
        parts_.push_back(Part{PartType::FixedText, std::move(*encoded), PartModifier::None, {}, {}, {}});
        return {};
    }

    // Callers pass the prefix and suffix not yet encoded. A null token pointer means that element
    // was absent.
    Result<void> addPart(const std::string& prefix, const Token* nameToken, const Token* regexpOrWildcard,
                         const std::string& suffix, const Token* modifierToken) {
        PartModifier modifier = PartModifier::None;
        if (modifierToken != nullptr) {
            if (modifierToken->value == "?") modifier = PartModifier::Optional;
            else if (modifierToken->value == "*") modifier = PartModifier::ZeroOrMore;
            else if (modifierToken->value == "+") modifier = PartModifier::OneOrMore;
        }
        if (nameToken == nullptr && regexpOrWildcard == nullptr && modifier == PartModifier::None) {
            // A "{text}" group: plain text, merged with what surrounds it.
            pendingFixedValue_ += prefix;
            return {};
        }
        // Text before this group must enter parts_ first to keep pattern order. It also has to be
        // flushed ahead of "{text}?", since the modifier applies to the braced text alone.
        if (auto r = maybeAddPartFromPendingFixedValue(); !r) return r;
        // An empty group with a modifier, such as "{}?", adds no part.
        if (nameToken == nullptr && regexpOrWildcard == nullptr) {
            // "{text}?": fixed text with a modifier is a part of its own.
            if (prefix.empty()) return {};
            auto encoded = encode_(prefix);
            if (!encoded) return std::unexpected(encoded.error());
            parts_.push_back(Part{PartType::FixedText, std::move(*encoded), modifier, {}, {}, {}});
            return {};
        }
        std::string regexpValue;
        if (regexpOrWildcard == nullptr) regexpValue = segmentWildcard_;
        else if (regexpOrWildcard->type == TokenType::Asterisk) regexpValue = kFullWildcardRegexp;
        else regexpValue = std::string(regexpOrWildcard->value);

        PartType type = PartType::Regexp;
        // A group spelled out by hand is folded into the matching wildcard type: "(.*)" becomes
        // the same part as "*". The value is cleared because generateRegexp() and
        // generatePatternString() rebuild it from the type.
        if (regexpValue == segmentWildcard_) {
            type = PartType::SegmentWildcard;
            regexpValue.clear();
        } else if (regexpValue == kFullWildcardRegexp) {
            type = PartType::FullWildcard;
            regexpValue.clear();
        }

        std::string name;
        if (nameToken != nullptr) {
            name = std::string(nameToken->value);
        } else {
            // Unnamed groups are numbered from 0 in pattern order; named ones do not use up a
            // number, so in ":a(b)(c)" the names are "a", "0" and "1".
            name = std::to_string(nextNumericName_);
            ++nextNumericName_;
        }
        // Fixed text parts carry an empty name and a group's name is never empty, so only other
        // groups can collide here.
        for (const Part& part : parts_) {
            if (part.name == name) return fail("invalid pattern: duplicate group name '" + name + "'");
        }
        auto encodedPrefix = encode_(prefix);
        if (!encodedPrefix) return std::unexpected(encodedPrefix.error());
        auto encodedSuffix = encode_(suffix);
        if (!encodedSuffix) return std::unexpected(encodedSuffix.error());
        parts_.push_back(Part{type, std::move(regexpValue), modifier, std::move(name), std::move(*encodedPrefix),
                              std::move(*encodedSuffix)});
        return {};
    }

    PatternOptions options_;
    EncodingCallback encode_;
    std::string segmentWildcard_;
    std::vector<Token> tokens_;
    std::vector<Part> parts_;
    // Fixed text not yet encoded or added to parts_.
    std::string pendingFixedValue_;
    std::size_t index_ = 0;
    unsigned nextNumericName_ = 0;
};

}  // namespace

Result<std::vector<Part>> parsePatternString(std::string_view input, const PatternOptions& options,
                                             EncodingCallback encode) {
    return PatternParser(options, encode).run(input);
}

// ---------------------------------------------------------------------------
// Generators

namespace {

// None gives an empty string, so callers can append the result without a test.
std::string_view modifierToString(PartModifier modifier) {
    switch (modifier) {
        case PartModifier::ZeroOrMore: return "*";
        case PartModifier::Optional: return "?";
        case PartModifier::OneOrMore: return "+";
        case PartModifier::None: break;
    }
    return "";
}

bool isAsciiDigit(char c) { return c >= '0' && c <= '9'; }

char32_t firstCodePoint(std::string_view text) {
    std::size_t length = 0;
    return decodeAt(text, 0, &length);
}

// Steps back over UTF-8 continuation bytes (10xxxxxx) to the lead byte. The text must not be
// empty, or size() - 1 wraps around.
char32_t lastCodePoint(std::string_view text) {
    std::size_t start = text.size() - 1;
    while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
    std::size_t length = 0;
    return decodeAt(text, start, &length);
}

}  // namespace

// Builds a regular expression anchored at both ends. Each part other than fixed text adds one
// entry to names and one to groupOffsets, so equal indexes describe the same group; the offset is
// that of the group's capturing '(' in source. The options must be those used for parsing, because
// segment wildcards are rebuilt from the delimiter.
GeneratedRegexp generateRegexp(const std::vector<Part>& parts, const PatternOptions& options) {
    GeneratedRegexp out;
    std::string& result = out.source;
    result = "^";
    for (const Part& part : parts) {
        if (part.type == PartType::FixedText) {
            if (part.modifier == PartModifier::None) {
                result += escapeRegexpString(part.value);
            } else {
                result += "(?:";
                result += escapeRegexpString(part.value);
                result += ")";
                result += modifierToString(part.modifier);
            }
            continue;
        }
        out.names.push_back(part.name);
        std::string regexpValue = part.value;
        if (part.type == PartType::SegmentWildcard) regexpValue = segmentWildcardRegexp(options);
        else if (part.type == PartType::FullWildcard) regexpValue = kFullWildcardRegexp;

        if (part.prefix.empty() && part.suffix.empty()) {
            out.groupOffsets.push_back(result.size());
            if (part.modifier == PartModifier::None || part.modifier == PartModifier::Optional) {
                result += "(";
                result += regexpValue;
                result += ")";
                result += modifierToString(part.modifier);
            } else {
                // The repetition sits inside the capture. Written as "(x)*", the group would hold
                // only the last repeat instead of the whole matched run.
                result += "((?:";
                result += regexpValue;
                result += ")";
                result += modifierToString(part.modifier);
                result += ")";
            }
            continue;
        }
        if (part.modifier == PartModifier::None || part.modifier == PartModifier::Optional) {
            result += "(?:";
            result += escapeRegexpString(part.prefix);
            // Taken after the prefix is written, so it points at the capturing '(' and not at the
            // outer "(?:".
            out.groupOffsets.push_back(result.size());
            result += "(";
            result += regexpValue;
            result += ")";
            result += escapeRegexpString(part.suffix);
            result += ")";
            result += modifierToString(part.modifier);
            continue;
        }
        // Repeats put suffix and prefix between items but keep the outermost ones out of the
        // capture. With prefix "/", ":id*" gives "(?:\/((?:[^\/]+?)(?:\/(?:[^\/]+?))*))?", which
        // on "/a/b" captures "a/b".
        result += "(?:";
        result += escapeRegexpString(part.prefix);
        out.groupOffsets.push_back(result.size());
        result += "((?:";
        result += regexpValue;
        result += ")(?:";
        result += escapeRegexpString(part.suffix);
        result += escapeRegexpString(part.prefix);
        result += "(?:";
        result += regexpValue;
        result += "))*)";
        result += escapeRegexpString(part.suffix);
        result += ")";
        // The group as built already demands one item, which is what '+' means; '*' only has to
        // make the whole of it optional.
        if (part.modifier == PartModifier::ZeroOrMore) result += "?";
    }
    result += "$";
    return out;
}

// Writes the parts back as a pattern string that should parse to the same parts. Most of the work
// is deciding where neighbouring pieces would run together when read again, and adding braces, a
// backslash or the long form of a wildcard there.
std::string generatePatternString(const std::vector<Part>& parts, const PatternOptions& options) {
    std::string result;
    const std::string prefixCodePoint = options.prefix != 0 ? std::string(1, options.prefix) : std::string();
    for (std::size_t index = 0; index < parts.size(); ++index) {
        const Part& part = parts[index];
        const Part* previous = index > 0 ? &parts[index - 1] : nullptr;
        const Part* next = index + 1 < parts.size() ? &parts[index + 1] : nullptr;
        if (part.type == PartType::FixedText) {
            if (part.modifier == PartModifier::None) {
                result += escapePatternString(part.value);
                continue;
            }
            result += "{";
            result += escapePatternString(part.value);
            result += "}";
            result += modifierToString(part.modifier);
            continue;
        }
        // Numeric names were assigned by addPart() and are not written out; parsing the result
        // numbers those groups again.
        const bool customName = !part.name.empty() && !isAsciiDigit(part.name[0]);
        // A suffix, or a prefix other than the configured character, can only be expressed in
        // braces. A lone "/" prefix needs none when '/' is the prefix character, as the parser
        // attaches it by itself.
        bool needsGrouping = !part.suffix.empty() || (!part.prefix.empty() && part.prefix != prefixCodePoint);
        if (!needsGrouping && customName && part.type == PartType::SegmentWildcard &&
            part.modifier == PartModifier::None && next != nullptr && next->prefix.empty() &&
            next->suffix.empty()) {
            // Without braces the next part would be absorbed by the name: ":id" before the text
            // "x" would read as ":idx", and before an unnamed "(b+)" as one group with that
            // regexp. The output is "{:id}x" and "{:id}(b+)" instead.
            if (next->type == PartType::FixedText) {
                needsGrouping = !next->value.empty() && isIdentifierPart(firstCodePoint(next->value));
            } else {
                needsGrouping = !next->name.empty() && isAsciiDigit(next->name[0]);
            }
        }
        // Handles fixed text that ends in the prefix character before a group without a prefix, as
        // from "\/:id". Written as "/:id" the slash would become the group's prefix, so the result
        // is "/{:id}".
        if (!needsGrouping && part.prefix.empty() && previous != nullptr && previous->type == PartType::FixedText &&
            !previous->value.empty() && options.prefix != 0 &&
            lastCodePoint(previous->value) == static_cast<char32_t>(options.prefix)) {
            needsGrouping = true;
        }
        if (needsGrouping) result += "{";
        result += escapePatternString(part.prefix);
        if (customName) {
            result += ":";
            result += part.name;
        }
        if (part.type == PartType::Regexp) {
            result += "(";
            result += part.value;
            result += ")";
        } else if (part.type == PartType::SegmentWildcard && !customName) {
            result += "(";
            result += segmentWildcardRegexp(options);
            result += ")";
        } else if (part.type == PartType::FullWildcard) {
            // The short "*" is used only where it cannot be taken for a modifier. Directly after
            // an unmodified group such as "(a)" it would read as "(a)*", so "(.*)" is written
            // there. A preceding modifier, brace or prefix removes the ambiguity.
            if (!customName && (previous == nullptr || previous->type == PartType::FixedText ||
                                previous->modifier != PartModifier::None || needsGrouping || !part.prefix.empty())) {
                result += "*";
            } else {
                result += "(";
                result += kFullWildcardRegexp;
                result += ")";
            }
        }
        // Keeps the suffix out of the name: name "id" with suffix "bar" is written "{:id\bar}",
        // where the escaped 'b' ends the identifier.
        if (part.type == PartType::SegmentWildcard && customName && !part.suffix.empty() &&
            isIdentifierPart(firstCodePoint(part.suffix))) {
            result += "\\";
        }
        result += escapePatternString(part.suffix);
        if (needsGrouping) result += "}";
        result += modifierToString(part.modifier);
    }
    return result;
}

}  // namespace marlo::web::urlpattern_detail

// ECMAScript (v flag) regular expressions on PCRE2: a parser that applies the
// ECMAScript grammar and early errors, and an emitter that writes the same
// expression in PCRE2 syntax with ECMAScript's semantics spelled out
// (explicit character sets, \A and \z for ^ and $, callouts for the
// empty-iteration rule of quantifiers). See urlpattern_regex.h.
#include "web/urlpattern_regex.h"

// Compiles an ECMAScript pattern through three representations and runs it. Parser turns the
// source into a tree of Nodes, each stamped with the flags in force at its position. Emitter walks
// that tree twice to write PCRE2 text and to map ECMAScript capture numbers to PCRE2 group
// numbers. EcmaRegexp::compile drives both and hands the text to PCRE2, and exec matches with the
// callout that the emitted text refers to, then translates the groups back through the map. The
// width macro has to precede pcre2.h, which selects its 8-bit functions from it.
#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <set>

#include "web/unicode_sets.h"
#include "web/urlpattern_parser.h"

namespace marlo::web::urlpattern_detail {

namespace {

// Nesting of groups and classes the parser accepts; deeper input is refused
// rather than risking the stack on hostile patterns.
constexpr unsigned kMaxNesting = 100;
// PCRE2 limits: the translation nests at most three levels per source level.
constexpr std::uint32_t kPcreParensNestLimit = 400;
// Work bound for one match, in PCRE2's match-limit units: a floor plus an
// allowance per input byte. A lazy segment wildcard ([^/]+?) spends one unit
// per character it covers, so a 4 MiB segment needs about 4.2 million; a
// catastrophically backtracking expression spends up to about 90 ns per unit
// (measured, JIT), so on short values it stops within about 0.1 s.
constexpr std::uint64_t kMatchLimitFloor = 1'000'000;
// Counted on the byte length of the subject, so the budget grows linearly with the input.
constexpr std::uint64_t kMatchLimitPerByte = 2;
// Reached at 99,500,000 bytes, since 1,000,000 + 2 * 99,500,000 = 200,000,000. It also keeps the
// limit within the 32 bits that pcre2_set_match_limit takes.
constexpr std::uint64_t kMatchLimitCeiling = 200'000'000;
// The unit is KiB, so this is 64 MiB for PCRE2's backtracking frames.
constexpr std::uint32_t kHeapLimitKiB = 64 * 1024;
// Bound on the translated pattern: a nullable atom repeated with a minimum
// is written twice, so nesting could otherwise grow it exponentially.
constexpr std::size_t kMaxTranslatedSize = 256 * 1024;
// PCRE2 repeat counts are at most 65535.
constexpr std::uint64_t kMaxRepeat = 65535;
// Marks an open-ended quantifier. parseDecimal stops growing a number soon after 2^53, so a count
// written in a pattern can never equal it.
constexpr std::uint64_t kInfinity = UINT64_MAX;

constexpr std::string_view kMatchLimitMessage = "regular expression match limit exceeded";

// Bits are combined in Parser::flags_ and copied to every node. Only kIgnoreCase is passed on to
// PCRE2 as a mode; the other two choose the text written for anchors and dots.
enum Flag : std::uint8_t { kIgnoreCase = 1, kMultiline = 2, kDotAll = 4 };

// What a character class can match: single code points plus, under the v flag, whole strings. An
// empty string in the set makes the class able to match nothing, which nullable() checks.
struct ClassSet {
    unicode::CodePointSet chars;
    std::set<std::u32string> strings;  // never of length 1
    // Kept apart from whether strings is empty, because the grammar forbids negating a class by
    // its written form. An intersection of two string sets may end up with no strings and still
    // not be negatable.
    bool mayContainStrings = false;     // the grammar's MayContainStrings
};

// A node kind decides which Node fields are meaningful. Quantified atoms sit under Quant, a run of
// terms under Seq, and alternatives under Alt.
enum class Kind : std::uint8_t {
    Empty,
    Char,
    Class,
    Dot,
    LineStart,
    LineEnd,
    WordBoundary,
    NotWordBoundary,
    Look,
    Group,
    Backref,
    Quant,
    Seq,
    Alt,
};

// One struct serves all kinds, so fields foreign to a node's kind keep their defaults. Nodes are
// owned through unique_ptr and never move in memory once made, which lets the parser keep raw
// pointers to named references until the end of parsing.
struct Node {
    explicit Node(Kind k) : kind(k) {}
    Kind kind;
    std::uint8_t flags = 0;  // flags in effect where the node appears
    char32_t ch = 0;
    std::unique_ptr<ClassSet> set;
    bool negate = false;   // Look
    bool behind = false;   // Look
    unsigned capture = 0;  // Group: capture number, 0 when not capturing
    // Group with modifiers: the flags switched on and off for its body. The body's nodes already
    // carry the result in flags, so the emitter needs these two only for the ignore-case switch.
    std::uint8_t flagsOn = 0;
    std::uint8_t flagsOff = 0;
    unsigned backref = 0;  // Backref: group number (resolved after parsing)
    std::string backrefName;
    // Quant: the bounds, with kInfinity as max when there is no upper one.
    std::uint64_t min = 0;
    std::uint64_t max = 0;
    bool greedy = true;
    std::vector<std::unique_ptr<Node>> children;
};

using NodePtr = std::unique_ptr<Node>;

// Besides '/', these are the characters that may follow a backslash to stand for themselves;
// parseCharacterEscape refuses other identity escapes.
bool isSyntaxCharacter(char32_t c) {
    switch (c) {
        case '^': case '$': case '\\': case '.': case '*': case '+': case '?':
        case '(': case ')': case '[': case ']': case '{': case '}': case '|':
            return true;
        default:
            return false;
    }
}

// Inside a class these cannot appear bare as a character. '-' is among them, so a literal hyphen
// has to be written as an escape.
bool isClassSetSyntaxCharacter(char32_t c) {
    switch (c) {
        case '(': case ')': case '[': case ']': case '{': case '}': case '/': case '-': case '\\': case '|':
            return true;
        default:
            return false;
    }
}

// These can be escaped inside a class although parseCharacterEscape would refuse most of them
// outside one.
bool isClassSetReservedPunctuator(char32_t c) {
    switch (c) {
        case '&': case '-': case '!': case '#': case '%': case ',': case ':': case ';':
        case '<': case '=': case '>': case '@': case '`': case '~':
            return true;
        default:
            return false;
    }
}

// First character of a ClassSetReservedDoublePunctuator ("&&", "!!", ...).
bool isReservedDoubleChar(char32_t c) {
    // One of these alone is an ordinary class character, but two equal ones in a row are not:
    // [a&b] is accepted as three characters, while && is an operator or an error.
    switch (c) {
        case '&': case '!': case '#': case '$': case '%': case '*': case '+': case ',': case '.':
        case ':': case ';': case '<': case '=': case '>': case '?': case '@': case '^': case '`': case '~':
            return true;
        default:
            return false;
    }
}

bool isDecimalDigit(char32_t c) { return c >= '0' && c <= '9'; }

// Returns -1 for a non-digit, including the end marker from peek(), so callers can test for a
// digit and for the end of input in one step.
int hexValue(char32_t c) {
    if (c >= '0' && c <= '9') return static_cast<int>(c - '0');
    if (c >= 'a' && c <= 'f') return static_cast<int>(c - 'a' + 10);
    if (c >= 'A' && c <= 'F') return static_cast<int>(c - 'A' + 10);
    return -1;
}

bool isAsciiLetter(char32_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// ECMAScript WhiteSpace and LineTerminator.
void addWhiteSpace(unicode::CodePointSet& set) {
    set.add(0x09, 0x0D);
    set.add(0x20);
    set.add(0xA0);
    set.add(0x1680);
    set.add(0x2000, 0x200A);
    set.add(0x2028, 0x2029);
    set.add(0x202F);
    set.add(0x205F);
    set.add(0x3000);
    set.add(0xFEFF);
}

// ASCII only. With ignoreCase the later case closure widens the set, which must happen before \W
// takes the complement.
void addWordCharacters(unicode::CodePointSet& set) {
    set.add('0', '9');
    set.add('A', 'Z');
    set.add('a', 'z');
    set.add('_');
}

class Parser {
public:
    // Decodes the whole source up front so the parser can look ahead by code points. offsets_
    // keeps the way back to bytes: for "é(" text_ has two entries and offsets_ holds 0, 2, 3. The
    // loop advances by the length decodeAt reports, so the source must be valid UTF-8.
    Parser(std::string_view source, bool ignoreCase) : flags_(ignoreCase ? kIgnoreCase : 0) {
        std::size_t pos = 0;
        while (pos < source.size()) {
            std::size_t length = 0;
            const char32_t c = decodeAt(source, pos, &length);
            text_.push_back(c);
            offsets_.push_back(pos);
            pos += length;
        }
        // The extra entry gives a position at the end of the text a valid offset for error
        // messages.
        offsets_.push_back(source.size());
    }

    // Runs once per Parser and returns null on failure, with the reason in error(). References are
    // checked only after the whole tree exists, since a backreference may come before its group,
    // as in \1(a).
    NodePtr parse() {
        NodePtr root = parseDisjunction();
        if (!root) return nullptr;
        // parseDisjunction stops only at the end or at a ')', because it consumes each '|' itself,
        // so leftover text means a closing bracket without an opening one.
        if (pos_ < text_.size()) return fail("unmatched ')'");
        if (maxBackref_ > captureCount_) return fail("invalid backreference");
        // Gives each named reference its group number, after which the emitter treats it like a
        // numbered one.
        for (Node* ref : namedRefs_) {
            auto it = std::find_if(names_.begin(), names_.end(),
                                   [&](const auto& entry) { return entry.first == ref->backrefName; });
            if (it == names_.end()) return fail("invalid named reference");
            ref->backref = it->second;
        }
        return root;
    }

    const std::string& error() const { return error_; }
    unsigned captureCount() const { return captureCount_; }
    const std::vector<std::pair<std::size_t, unsigned>>& groupOffsets() const { return groupOffsets_; }

private:
    // Keeps the first message only, because callers higher up may report a failure again while
    // unwinding. The offset is in bytes of the source at the current position. Returning null lets
    // a parse method write return fail(...).
    NodePtr fail(std::string_view message) {
        if (error_.empty()) {
            error_ = "invalid regular expression: " + std::string(message);
            if (pos_ < offsets_.size()) error_ += " at offset " + std::to_string(offsets_[pos_]);
        }
        return nullptr;
    }

    // The same reporting for methods that return bool.
    bool failed(std::string_view message) {
        fail(message);
        return false;
    }

    bool atEnd() const { return pos_ >= text_.size(); }
    // Past the end this yields 0xFFFFFFFF, which is no code point, so comparisons with a character
    // simply fail and lookahead needs no separate bounds check.
    char32_t peek(std::size_t ahead = 0) const {
        return pos_ + ahead < text_.size() ? text_[pos_ + ahead] : static_cast<char32_t>(-1);
    }
    bool at(char32_t c) const { return peek() == c; }
    bool at2(char32_t a, char32_t b) const { return peek() == a && peek(1) == b; }

    // Stamps the current flags on the node. In (?s:.). the first dot gets kDotAll and the second
    // does not, although both are written alike.
    NodePtr make(Kind kind) {
        auto node = std::make_unique<Node>(kind);
        node->flags = flags_;
        return node;
    }

    // Shared by groups, lookarounds and classes, so their depths add up: 100 levels pass and the
    // 101st fails. A failed parse is abandoned as a whole, so error returns need not call leave().
    bool enter() {
        if (++depth_ > kMaxNesting) return failed("nesting too deep");
        return true;
    }
    void leave() { --depth_; }

    // Without a '|' the single alternative is returned as it is. An Alt node therefore has at
    // least two children, and one is always the root or the body of a group or lookaround, whose
    // brackets contain its '|' when emitted.
    NodePtr parseDisjunction() {
        NodePtr first = parseAlternative();
        if (!first) return nullptr;
        if (!at('|')) return first;
        NodePtr alt = make(Kind::Alt);
        alt->children.push_back(std::move(first));
        while (at('|')) {
            ++pos_;
            NodePtr next = parseAlternative();
            if (!next) return nullptr;
            alt->children.push_back(std::move(next));
        }
        return alt;
    }

    // An empty alternative is valid and becomes a Seq without children, which matches the empty
    // string, as the second branch of "a|" does.
    NodePtr parseAlternative() {
        NodePtr seq = make(Kind::Seq);
        while (!atEnd() && !at('|') && !at(')')) {
            NodePtr term = parseTerm();
            if (!term) return nullptr;
            seq->children.push_back(std::move(term));
        }
        return seq;
    }

    // An assertion may not carry a quantifier with the u and v flags.
    NodePtr assertion(NodePtr node) {
        const char32_t c = peek();
        if (c == '*' || c == '+' || c == '?' || c == '{') return fail("nothing to repeat");
        return node;
    }

    // Assertions are dealt with first because they refuse a quantifier, while everything from
    // parseAtom may take one.
    NodePtr parseTerm() {
        const char32_t c = peek();
        if (c == '^') {
            ++pos_;
            return assertion(make(Kind::LineStart));
        }
        if (c == '$') {
            ++pos_;
            return assertion(make(Kind::LineEnd));
        }
        // Caught here, before parseAtom could treat it as a character escape. Inside a class \b
        // takes another path and means backspace.
        if (c == '\\' && (peek(1) == 'b' || peek(1) == 'B')) {
            const bool boundary = peek(1) == 'b';
            pos_ += 2;
            return assertion(make(boundary ? Kind::WordBoundary : Kind::NotWordBoundary));
        }
        if (c == '(' && peek(1) == '?') {
            const char32_t k = peek(2);
            const bool ahead = k == '=' || k == '!';
            // "(?<" also opens a named group, so the fourth character decides between the two.
            const bool behind = k == '<' && (peek(3) == '=' || peek(3) == '!');
            if (ahead || behind) {
                NodePtr look = make(Kind::Look);
                look->behind = behind;
                look->negate = (behind ? peek(3) : k) == '!';
                // Skips "(?<=" or "(?<!" as four characters, "(?=" or "(?!" as three.
                pos_ += behind ? 4 : 3;
                if (!enter()) return nullptr;
                NodePtr body = parseDisjunction();
                if (!body) return nullptr;
                if (!at(')')) return fail("unterminated group");
                ++pos_;
                leave();
                look->children.push_back(std::move(body));
                return assertion(std::move(look));
            }
        }
        NodePtr atom = parseAtom();
        if (!atom) return nullptr;
        return parseQuantifier(std::move(atom));
    }

    // Returns false without moving when there is no digit, otherwise consumes the whole run.
    bool parseDecimal(std::uint64_t* value) {
        if (!isDecimalDigit(peek())) return false;
        std::uint64_t v = 0;
        while (isDecimalDigit(peek())) {
            // Stops accumulating once the value reaches 2^53 but still consumes the digits. The
            // largest result is below 2^53 * 10, well inside 64 bits, so a very long number cannot
            // wrap around to a small one.
            if (v < (1ULL << 53)) v = v * 10 + (peek() - '0');
            ++pos_;
        }
        *value = v;
        return true;
    }

    // Takes ownership of the atom and returns it unchanged when no quantifier follows. {2} gives
    // min and max 2, {2,} gives 2 and kInfinity, {2,5} gives 2 and 5.
    NodePtr parseQuantifier(NodePtr atom) {
        std::uint64_t min = 0;
        std::uint64_t max = 0;
        switch (peek()) {
            case '*': min = 0; max = kInfinity; ++pos_; break;
            case '+': min = 1; max = kInfinity; ++pos_; break;
            case '?': min = 0; max = 1; ++pos_; break;
            case '{': {
                ++pos_;
                // A brace that does not form a full quantifier is an error here, not literal text,
                // so {,5} is refused.
                if (!parseDecimal(&min)) return fail("incomplete quantifier");
                max = min;
                if (at(',')) {
                    ++pos_;
                    max = kInfinity;
                    if (isDecimalDigit(peek())) parseDecimal(&max);
                }
                if (!at('}')) return fail("incomplete quantifier");
                ++pos_;
                if (min > max) return fail("numbers out of order in {} quantifier");
                break;
            }
            default:
                return atom;
        }
        NodePtr quant = make(Kind::Quant);
        quant->min = min;
        quant->max = max;
        // Laziness is recorded even for a fixed count, where appendRepeat later leaves it out.
        if (at('?')) {
            ++pos_;
            quant->greedy = false;
        }
        quant->children.push_back(std::move(atom));
        return quant;
    }

    NodePtr parseAtom() {
        const char32_t c = peek();
        switch (c) {
            case '.': {
                ++pos_;
                return make(Kind::Dot);
            }
            case '(':
                return parseGroup();
            case '[': {
                // The class is parsed first and its node made afterwards, so an error leaves no
                // half-filled node.
                auto set = parseClass();
                if (!set) return nullptr;
                NodePtr node = make(Kind::Class);
                node->set = std::move(set);
                return node;
            }
            case '\\':
                return parseAtomEscape();
            case '*': case '+': case '?':
                return fail("nothing to repeat");
            case '{': case '}':
                return fail("lone quantifier brackets");
            case ']':
                return fail("lone ']'");
            default: {
                ++pos_;
                NodePtr node = make(Kind::Char);
                node->ch = c;
                return node;
            }
        }
    }

    // Adds letters to *flags until something else appears and leaves that character to the caller,
    // so (?: style endings and '-' are judged in parseGroup.
    bool parseModifiers(std::uint8_t* flags) {
        while (true) {
            std::uint8_t flag = 0;
            switch (peek()) {
                case 'i': flag = kIgnoreCase; break;
                case 'm': flag = kMultiline; break;
                case 's': flag = kDotAll; break;
                default: return true;
            }
            // Detects a repeat within one list, as in (?ii:a). A flag on both sides of the dash is
            // caught in parseGroup.
            if ((*flags & flag) != 0) return failed("repeated flag in modifiers");
            *flags |= flag;
            ++pos_;
        }
    }

    NodePtr parseGroup() {
        // Remembered for groupOffsets_, which records the position of the "(" itself.
        const std::size_t open = pos_;
        ++pos_;
        NodePtr group = make(Kind::Group);
        const std::uint8_t outerFlags = flags_;
        if (at('?')) {
            const char32_t k = peek(1);
            if (k == ':') {
                pos_ += 2;
            } else if (k == '<') {
                pos_ += 2;
                std::string name;
                if (!parseGroupName(&name)) return nullptr;
                // The name is registered before the body is parsed, so a nested group that reuses
                // the name of its enclosing group is found as well.
                for (const auto& entry : names_) {
                    if (entry.first == name) return fail("duplicate capture group name");
                }
                // The number is taken before the body, so captures count by opening bracket: in
                // (a(b)) the outer group is 1 and the inner one 2.
                group->capture = ++captureCount_;
                names_.emplace_back(std::move(name), group->capture);
            } else if (k == 'i' || k == 'm' || k == 's' || k == '-') {
                ++pos_;
                if (!parseModifiers(&group->flagsOn)) return nullptr;
                bool dash = false;
                if (at('-')) {
                    dash = true;
                    ++pos_;
                    if (!parseModifiers(&group->flagsOff)) return nullptr;
                }
                if (!at(':')) return fail("invalid group");
                ++pos_;
                if ((group->flagsOn & group->flagsOff) != 0) return fail("repeated flag in modifiers");
                // Rules out (?-:a), where the dash changes nothing. (?-i:a) passes because
                // flagsOff is set.
                if (dash && group->flagsOn == 0 && group->flagsOff == 0) return fail("invalid group");
                // Takes effect for nodes made from here on. The group node itself was made earlier
                // and keeps the outer flags.
                flags_ = static_cast<std::uint8_t>((flags_ | group->flagsOn) & ~group->flagsOff);
            } else {
                return fail("invalid group");
            }
        } else {
            group->capture = ++captureCount_;
        }
        // Lets groupAtOffset find a capture by its place in the source. Entries are added in
        // source order.
        if (group->capture != 0) groupOffsets_.emplace_back(offsets_[open], group->capture);
        if (!enter()) return nullptr;
        NodePtr body = parseDisjunction();
        if (!body) return nullptr;
        if (!at(')')) return fail("unterminated group");
        ++pos_;
        leave();
        // Modifiers last only as long as their group, so the flags of the enclosing scope come
        // back for whatever follows the ')'.
        flags_ = outerFlags;
        group->children.push_back(std::move(body));
        return group;
    }

    // RegExpUnicodeEscapeSequence with the u flag; pos_ is after the 'u'.
    bool parseUnicodeEscape(char32_t* out) {
        if (at('{')) {
            ++pos_;
            std::uint32_t value = 0;
            bool any = false;
            while (hexValue(peek()) >= 0) {
                value = value * 16 + static_cast<std::uint32_t>(hexValue(peek()));
                // Tested after each digit, so value never exceeds 0x10FFFF before the next
                // multiplication and 32 bits suffice, however many leading zeros are written.
                if (value > 0x10FFFF) return failed("invalid Unicode escape");
                any = true;
                ++pos_;
            }
            if (!any || !at('}')) return failed("invalid Unicode escape");
            ++pos_;
            *out = value;
            return true;
        }
        // Reads four hex digits at a given position without moving pos_, which allows a second
        // escape to be tried and left alone when it does not fit.
        auto four = [&](std::size_t at, std::uint32_t* v) {
            *v = 0;
            for (std::size_t i = 0; i < 4; ++i) {
                const int h = hexValue(at + i < text_.size() ? text_[at + i] : static_cast<char32_t>(-1));
                if (h < 0) return false;
                *v = *v * 16 + static_cast<std::uint32_t>(h);
            }
            return true;
        };
        std::uint32_t value = 0;
        if (!four(pos_, &value)) return failed("invalid Unicode escape");
        pos_ += 4;
        if (value >= 0xD800 && value <= 0xDBFF && at2('\\', 'u')) {
            std::uint32_t trail = 0;
            if (four(pos_ + 2, &trail) && trail >= 0xDC00 && trail <= 0xDFFF) {
                // Six characters: the backslash, the u and four digits.
                pos_ += 6;
                value = 0x10000 + ((value - 0xD800) << 10) + (trail - 0xDC00);
            }
        }
        *out = value;
        return true;
    }

    // CharacterEscape with the u flag; pos_ is after the backslash.
    bool parseCharacterEscape(char32_t* out) {
        if (atEnd()) return failed("\\ at end of pattern");
        const char32_t c = peek();
        ++pos_;
        switch (c) {
            case 'f': *out = 0x0C; return true;
            case 'n': *out = 0x0A; return true;
            case 'r': *out = 0x0D; return true;
            case 't': *out = 0x09; return true;
            case 'v': *out = 0x0B; return true;
            case 'c':
                // The control code is the letter modulo 32, which ignores its case: \cJ is 74 % 32
                // = 10 and \cj is 106 % 32 = 10.
                if (!isAsciiLetter(peek())) return failed("invalid escape");
                *out = peek() % 32;
                ++pos_;
                return true;
            case '0':
                // \0 is the null character only when no digit follows, so legacy octal forms such
                // as \01 are errors.
                if (isDecimalDigit(peek())) return failed("invalid decimal escape");
                *out = 0;
                return true;
            case 'x': {
                const int h1 = hexValue(peek());
                const int h2 = hexValue(peek(1));
                // Both digits are checked before pos_ moves. A missing one, at the end of the text
                // too, shows up as -1.
                if (h1 < 0 || h2 < 0) return failed("invalid escape");
                pos_ += 2;
                *out = static_cast<char32_t>(h1 * 16 + h2);
                return true;
            }
            case 'u':
                return parseUnicodeEscape(out);
            default:
                if (isSyntaxCharacter(c) || c == '/') {
                    *out = c;
                    return true;
                }
                return failed("invalid escape");
        }
    }

    bool parseGroupName(std::string* name) {
        bool first = true;
        while (!at('>')) {
            if (atEnd()) return failed("invalid capture group name");
            char32_t c = peek();
            if (c == '\\') {
                ++pos_;
                if (!at('u')) return failed("invalid capture group name");
                ++pos_;
                if (!parseUnicodeEscape(&c)) return false;
            } else {
                ++pos_;
            }
            const bool valid = first ? isIdentifierStart(c) : isIdentifierPart(c);
            if (!valid || (c >= 0xD800 && c <= 0xDFFF)) return failed("invalid capture group name");
            appendUtf8(*name, c);
            first = false;
        }
        if (name->empty()) return failed("invalid capture group name");
        ++pos_;
        return true;
    }

    NodePtr parseAtomEscape() {
        ++pos_;
        if (atEnd()) return fail("\\ at end of pattern");
        const char32_t c = peek();
        // Takes the complete number, so \12 is group 12 and never group 1 followed by a 2. The
        // range check waits until all groups are counted.
        if (c >= '1' && c <= '9') {
            std::uint64_t number = 0;
            parseDecimal(&number);
            NodePtr node = make(Kind::Backref);
            // Clamping instead of truncating keeps an oversized number large, so the comparison
            // with captureCount_ in parse() still rejects it.
            node->backref = static_cast<unsigned>(std::min<std::uint64_t>(number, UINT32_MAX));
            maxBackref_ = std::max(maxBackref_, node->backref);
            return node;
        }
        if (c == 'd' || c == 'D' || c == 's' || c == 'S' || c == 'w' || c == 'W' || c == 'p' || c == 'P') {
            ++pos_;
            auto set = classEscape(c);
            if (!set) return nullptr;
            // A property of strings has no complement in the grammar, so \P refuses it even though
            // classEscape has already built a set.
            if (set->mayContainStrings && c == 'P') return fail("invalid property name");
            NodePtr node = make(Kind::Class);
            node->set = std::move(set);
            return node;
        }
        if (c == 'k') {
            ++pos_;
            if (!at('<')) return fail("invalid named reference");
            ++pos_;
            NodePtr node = make(Kind::Backref);
            if (!parseGroupName(&node->backrefName)) return nullptr;
            // The pointer stays valid while the node moves into its parents, because only the
            // owning unique_ptr moves. parse() uses these pointers only after the tree has been
            // completed.
            namedRefs_.push_back(node.get());
            return node;
        }
        char32_t ch = 0;
        if (!parseCharacterEscape(&ch)) return nullptr;
        NodePtr node = make(Kind::Char);
        node->ch = ch;
        return node;
    }

    // Case-insensitive expressions compare case-folded characters; keeping
    // every set closed under case mapping makes complements and set
    // operations agree with that, and lets PCRE2's caseless matching compare
    // the input directly.
    void closeOverCase(ClassSet& set) const {
        if ((flags_ & kIgnoreCase) == 0) return;
        unicode::closeOverCase(set.chars);
    }

    // Expects the letter to be consumed already. Returns null only after an error, or for a letter
    // its callers do not pass.
    std::unique_ptr<ClassSet> classEscape(char32_t c) {
        auto set = std::make_unique<ClassSet>();
        switch (c) {
            case 'd': case 'D':
                set->chars.add('0', '9');
                break;
            case 's': case 'S':
                addWhiteSpace(set->chars);
                break;
            case 'w': case 'W':
                addWordCharacters(set->chars);
                break;
            case 'p': case 'P':
                if (!parseProperty(*set)) return nullptr;
                break;
            default:
                return nullptr;
        }
        // The order matters for the negated escapes. With ignoreCase, \W must first gain U+017F
        // and U+212A in the word set and then be inverted; inverted first, the closure could pull
        // word characters back in.
        closeOverCase(*set);
        if (c == 'D' || c == 'S' || c == 'W' || c == 'P') {
            set->chars.complement();
        }
        return set;
    }

    // Starts at the '{' and ends after the '}'. With "name=value" only the general category and
    // the two script properties are accepted; a lone name is tried as a category first, then as
    // one of the special names, a binary property and a property of strings.
    bool parseProperty(ClassSet& set) {
        if (!at('{')) return failed("invalid property name");
        ++pos_;
        std::string name;
        std::string value;
        bool hasValue = false;
        auto isNameChar = [](char32_t c) { return isAsciiLetter(c) || isDecimalDigit(c) || c == '_'; };
        while (isNameChar(peek())) name.push_back(static_cast<char>(peek())), ++pos_;
        if (at('=')) {
            hasValue = true;
            ++pos_;
            while (isNameChar(peek())) value.push_back(static_cast<char>(peek())), ++pos_;
            if (value.empty()) return failed("invalid property name");
        }
        if (!at('}') || name.empty()) return failed("invalid property name");
        ++pos_;

        // Names and values match exactly (no loose matching), with the
        // aliases of the Unicode property alias files.
        if (hasValue) {
            std::optional<unicode::CodePointSet> chars;
            if (name == "General_Category" || name == "gc") {
                chars = unicode::generalCategory(value);
            } else if (name == "Script" || name == "sc") {
                chars = unicode::script(value, false);
            } else if (name == "Script_Extensions" || name == "scx") {
                chars = unicode::script(value, true);
            }
            if (!chars) return failed("invalid property name");
            set.chars = std::move(*chars);
            return true;
        }
        if (auto chars = unicode::generalCategory(name)) {
            set.chars = std::move(*chars);
            return true;
        }
        if (name == "Any") {
            set.chars.add(0, 0x10FFFF);
            return true;
        }
        if (name == "ASCII") {
            set.chars.add(0, 0x7F);
            return true;
        }
        // Defined as everything outside the unassigned category, so the dereference depends on the
        // table knowing that name.
        if (name == "Assigned") {
            set.chars = *unicode::generalCategory("Cn");
            set.chars.complement();
            return true;
        }
        if (auto chars = unicode::binaryProperty(name)) {
            set.chars = std::move(*chars);
            return true;
        }
        // The only kind of property that contributes whole strings, hence the flag that later bars
        // negation.
        if (auto property = unicode::stringProperty(name)) {
            set.chars = std::move(property->chars);
            for (std::u32string& s : property->strings) set.strings.insert(std::move(s));
            set.mayContainStrings = true;
            return true;
        }
        return failed("invalid property name");
    }

    // CharacterClass with the v flag; pos_ is at '['.
    std::unique_ptr<ClassSet> parseClass() {
        // A nested class recurses through here, so it counts against the same depth limit as
        // groups do.
        ++pos_;
        if (!enter()) return nullptr;
        bool negate = false;
        if (at('^')) {
            negate = true;
            ++pos_;
        }
        auto set = parseClassContents();
        if (!set) return nullptr;
        if (!at(']')) {
            fail("unterminated character class");
            return nullptr;
        }
        ++pos_;
        leave();
        if (negate) {
            // Judged by the flag and not by the strings actually present, so the result depends on
            // how the class is written. [^\q{ab}] fails, while [^\q{a}] passes because a single
            // character goes into chars.
            if (set->mayContainStrings) {
                fail("negated character class may contain strings");
                return nullptr;
            }
            set->chars.complement();
            set->strings.clear();
        }
        return set;
    }

    // The first item decides the form of the class: a following && or -- makes it a chain of that
    // one operator, anything else a union. The closing ']' is left for parseClass.
    std::unique_ptr<ClassSet> parseClassContents() {
        if (at(']')) return std::make_unique<ClassSet>();
        bool wasRange = false;
        auto result = parseClassItem(true, &wasRange);
        if (!result) return nullptr;
        if (at2('&', '&') || at2('-', '-')) {
            const bool intersection = at('&');
            // A bare range cannot be an operand: [a-z--[aeiou]] is refused, while [[a-z]--[aeiou]]
            // works because the range sits in its own class.
            if (wasRange) {
                fail("invalid set operation in character class");
                return nullptr;
            }
            while (intersection ? at2('&', '&') : at2('-', '-')) {
                pos_ += 2;
                // Rejects a third ampersand straight after the operator.
                if (intersection && at('&')) {
                    fail("invalid set operation in character class");
                    return nullptr;
                }
                // Ranges are switched off for operands, so in [a&&b-c] the item ends at b and the
                // leftover hyphen fails the check for ']' below.
                auto operand = parseClassItem(false, nullptr);
                if (!operand) return nullptr;
                if (intersection) {
                    // Characters and strings are combined separately. They cannot overlap, because
                    // a string of one character is always stored in chars. Both sets are ordered,
                    // as set_intersection requires.
                    result->chars.retainAll(operand->chars);
                    std::set<std::u32string> kept;
                    std::set_intersection(result->strings.begin(), result->strings.end(), operand->strings.begin(),
                                          operand->strings.end(), std::inserter(kept, kept.begin()));
                    result->strings = std::move(kept);
                    result->mayContainStrings = result->mayContainStrings && operand->mayContainStrings;
                } else {
                    result->chars.removeAll(operand->chars);
                    // mayContainStrings stays that of the left operand, since subtraction cannot
                    // add strings.
                    for (const auto& s : operand->strings) result->strings.erase(s);
                }
            }
            // Also catches a mix of operators: in [a&&b--c] the loop stops at "--", which is not
            // the end of the class.
            if (!at(']')) {
                fail("invalid set operation in character class");
                return nullptr;
            }
            return result;
        }
        while (!at(']')) {
            if (atEnd()) {
                fail("unterminated character class");
                return nullptr;
            }
            // An operator after two or more union items is an error, as in [ab&&c]; the operands
            // need classes of their own.
            if (at2('&', '&') || at2('-', '-')) {
                fail("invalid set operation in character class");
                return nullptr;
            }
            auto item = parseClassItem(true, nullptr);
            if (!item) return nullptr;
            result->chars.addAll(item->chars);
            result->strings.insert(item->strings.begin(), item->strings.end());
            result->mayContainStrings = result->mayContainStrings || item->mayContainStrings;
        }
        return result;
    }

    // A ClassSetOperand, or (when allowed) a ClassSetRange.
    std::unique_ptr<ClassSet> parseClassItem(bool allowRange, bool* wasRange) {
        // wasRange is set only when a range was read, so the caller initialises it and may pass
        // null if it does not care.
        if (atEnd()) {
            fail("unterminated character class");
            return nullptr;
        }
        if (at('[')) return parseClass();
        if (at('\\')) {
            const char32_t k = peek(1);
            if (k == 'd' || k == 'D' || k == 's' || k == 'S' || k == 'w' || k == 'W' || k == 'p' || k == 'P') {
                pos_ += 2;
                auto set = classEscape(k);
                if (set && set->mayContainStrings && k == 'P') {
                    fail("invalid property name");
                    return nullptr;
                }
                return set;
            }
            if (k == 'q') {
                pos_ += 2;
                return parseClassStringDisjunction();
            }
        }
        char32_t first = 0;
        if (!parseClassSetCharacter(&first)) return nullptr;
        auto set = std::make_unique<ClassSet>();
        // The second test keeps "--" for the subtraction operator. After a single hyphen an end
        // point is required, so [a-] fails at the ']' and does not match a hyphen.
        if (allowRange && at('-') && !at2('-', '-')) {
            ++pos_;
            char32_t last = 0;
            if (!parseClassSetCharacter(&last)) return nullptr;
            if (first > last) {
                fail("range out of order in character class");
                return nullptr;
            }
            set->chars.add(first, last);
            if (wasRange != nullptr) *wasRange = true;
        } else {
            set->chars.add(first);
        }
        // The range check compares the end points as written; only then is the set widened with
        // case variants.
        closeOverCase(*set);
        return set;
    }

    bool parseClassSetCharacter(char32_t* out) {
        if (atEnd()) return failed("unterminated character class");
        const char32_t c = peek();
        if (c == '\\') {
            const char32_t k = peek(1);
            // The class-only meaning of \b, the backspace character.
            if (k == 'b') {
                pos_ += 2;
                *out = 0x08;
                return true;
            }
            if (isClassSetReservedPunctuator(k)) {
                pos_ += 2;
                *out = k;
                return true;
            }
            // Leaves pos_ behind the backslash, as parseCharacterEscape expects.
            ++pos_;
            return parseCharacterEscape(out);
        }
        // A doubled punctuator is reserved wherever a character is expected, so [a!!] is refused
        // although [a!] is fine.
        if (isReservedDoubleChar(c) && peek(1) == c) return failed("invalid set operation in character class");
        if (isClassSetSyntaxCharacter(c)) return failed("invalid character in character class");
        ++pos_;
        *out = c;
        return true;
    }

    // \q{...}; pos_ is after "\q".
    std::unique_ptr<ClassSet> parseClassStringDisjunction() {
        if (!at('{')) {
            fail("invalid escape");
            return nullptr;
        }
        ++pos_;
        auto set = std::make_unique<ClassSet>();
        while (true) {
            std::u32string s;
            // Needs no end check of its own, because parseClassSetCharacter fails at the end of
            // the text and that ends the loop.
            while (!at('|') && !at('}')) {
                char32_t c = 0;
                if (!parseClassSetCharacter(&c)) return nullptr;
                s.push_back(c);
            }
            // Keeps the rule that strings never holds a string of length one, so \q{a|bc} puts a
            // into chars and bc into strings. An empty alternative goes to strings as the empty
            // string and lets the class match nothing.
            if (s.size() == 1) {
                set->chars.add(s[0]);
            } else {
                set->strings.insert(std::move(s));
                set->mayContainStrings = true;
            }
            if (at('|')) {
                ++pos_;
                continue;
            }
            ++pos_;  // '}'
            break;
        }
        closeOverCase(*set);
        return set;
    }

    std::u32string text_;
    std::vector<std::size_t> offsets_;  // byte offset of each code point, plus the end
    std::size_t pos_ = 0;
    unsigned depth_ = 0;
    std::uint8_t flags_ = 0;
    unsigned captureCount_ = 0;
    unsigned maxBackref_ = 0;
    std::vector<std::pair<std::string, unsigned>> names_;
    std::vector<Node*> namedRefs_;
    std::vector<std::pair<std::size_t, unsigned>> groupOffsets_;
    std::string error_;
};

// ---------------------------------------------------------------------------
// PCRE2 emitter

bool nullable(const Node& node) {
    // Tells whether a node can match without consuming input, erring towards true. A quantifier
    // over such a node needs the empty-iteration check; a backreference counts because its group
    // may be unset or empty.
    switch (node.kind) {
        case Kind::Empty:
        case Kind::LineStart:
        case Kind::LineEnd:
        case Kind::WordBoundary:
        case Kind::NotWordBoundary:
        case Kind::Look:
        case Kind::Backref:
            return true;
        case Kind::Char:
        case Kind::Dot:
            return false;
        case Kind::Class:
            return node.set->strings.count(std::u32string()) > 0;
        case Kind::Group:
            return nullable(*node.children[0]);
        case Kind::Quant:
            return node.min == 0 || nullable(*node.children[0]);
        case Kind::Seq:
            // all_of is true for no children, so an empty alternative is nullable as it should be.
            return std::all_of(node.children.begin(), node.children.end(), [](const auto& c) { return nullable(*c); });
        case Kind::Alt:
            return std::any_of(node.children.begin(), node.children.end(), [](const auto& c) { return nullable(*c); });
    }
    return true;
}

// True when the node is emitted as one PCRE2 atom that a quantifier can
// follow directly. Wrapping a single character or class in "(?:...)" would
// cost PCRE2 its single-character repeat and one backtracking frame per
// iteration, which runs out of stack or heap on megabyte inputs.
bool isSingleAtom(const Node& node) {
    switch (node.kind) {
        case Kind::Char:
            // A lone surrogate is emitted as "(?!)", which is an assertion and not an atom to
            // repeat directly.
            return !(node.ch >= 0xD800 && node.ch <= 0xDFFF);
        case Kind::Dot:
        case Kind::Group:
        case Kind::Backref:
            return true;
        case Kind::Class: {
            if (!node.set->strings.empty()) return true;
            // Mirrors the steps of appendCharSet, whose output for a set without usable characters
            // is "(?!)" as well. The two must agree on which sets count as empty.
            unicode::CodePointSet chars = node.set->chars;
            chars.remove(0xD800, 0xDFFF);
            return !chars.empty();
        }
        default:
            return false;
    }
}

// Decides whether an atom may be written out twice. Helper groups do not count, since no capture
// number maps to them.
bool hasCaptures(const Node& node) {
    if (node.kind == Kind::Group && node.capture != 0) return true;
    return std::any_of(node.children.begin(), node.children.end(), [](const auto& c) { return hasCaptures(*c); });
}

void appendHex(std::string& out, char32_t c) {
    char buffer[16];
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, static_cast<std::uint32_t>(c), 16);
    (void)ec;
    out += "\\x{";
    out.append(buffer, end);
    out += "}";
}

bool isSurrogate(char32_t c) { return c >= 0xD800 && c <= 0xDFFF; }

// Escapes everything except ASCII letters and digits, so no PCRE2 metacharacter can slip through
// and no list of them has to be maintained.
void appendLiteral(std::string& out, char32_t c) {
    if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) {
        out.push_back(static_cast<char>(c));
    } else {
        appendHex(out, c);
    }
}

// Writes only the inside of a class, leaving the brackets and the choice of negation to the
// caller.
void appendRanges(std::string& out, const unicode::CodePointSet& set) {
    for (const unicode::CodePointSet::Range& range : set.ranges()) {
        appendHex(out, range.first);
        if (range.last != range.first) {
            out.push_back('-');
            appendHex(out, range.last);
        }
    }
}

// A set of code points as a PCRE2 class, written in whichever of the direct
// and the negated form is shorter. Surrogates never occur in UTF-8 input.
void appendCharSet(std::string& out, unicode::CodePointSet chars) {
    // Takes the surrogates out of both the set and its complement, so they do not split ranges or
    // count in the comparison of sizes.
    chars.remove(0xD800, 0xDFFF);
    if (chars.empty()) {
        out += "(?!)";
        return;
    }
    unicode::CodePointSet complement = chars;
    complement.complement();
    complement.remove(0xD800, 0xDFFF);
    if (complement.empty()) {
        out += "[\\x{0}-\\x{10ffff}]";
        return;
    }
    // For [^a] the set has three ranges, 0-60, 62-d7ff and e000-10ffff in hex, and the complement
    // just one, so "[^\x{61}]" is written.
    if (complement.ranges().size() < chars.ranges().size()) {
        out += "[^";
        appendRanges(out, complement);
    } else {
        out += "[";
        appendRanges(out, chars);
    }
    out += "]";
}

class Emitter {
public:
    // Slot 0 stands for the whole match and keeps the value 0, which is also the number PCRE2
    // gives it.
    Emitter(unsigned captureCount) : pcreOf_(captureCount + 1, 0) {}

    // Two passes: the first numbers every PCRE2 group (captures and the
    // helper groups of quantifiers), the second writes backreferences with
    // those numbers, forward references included.
    bool run(const Node& root) {
        for (int pass = 0; pass < 2; ++pass) {
            // Everything but pcreOf_ is reset, since the second pass reads the numbers stored by
            // the first. Both passes open groups in the same order, so the numbers written again
            // are equal.
            out_.clear();
            pcreCount_ = 0;
            error_.clear();
            emit(root);
            if (!error_.empty()) return false;
        }
        return true;
    }

    const std::string& pattern() const { return out_; }
    const std::string& error() const { return error_; }
    const std::vector<unsigned>& pcreOf() const { return pcreOf_; }

private:
    void emit(const Node& node) {
        // The first error stops all further output. Text already written is then incomplete, so
        // pattern() is meaningful only after run() has returned true.
        if (!error_.empty()) return;
        // Checked on entry to each node, which stops nested duplication early, so the text can
        // exceed the bound by a little before it is noticed.
        if (out_.size() > kMaxTranslatedSize) {
            error_ = "unsupported regular expression: too large";
            return;
        }
        switch (node.kind) {
            case Kind::Empty:
                break;
            case Kind::Char:
                // UTF-8 input cannot contain a surrogate, so such a character becomes an
                // expression that never matches.
                if (isSurrogate(node.ch)) out_ += "(?!)";
                else appendLiteral(out_, node.ch);
                break;
            case Kind::Class:
                emitClass(*node.set);
                break;
            case Kind::Dot:
                // The flags come from the node, so kDotAll and kMultiline need no PCRE2 option and
                // hold per position, even inside modifier groups.
                out_ += (node.flags & kDotAll) != 0 ? "[\\x{0}-\\x{10ffff}]" : "[^\\n\\r\\x{2028}\\x{2029}]";
                break;
            case Kind::LineStart:
                out_ += (node.flags & kMultiline) != 0 ? "(?:\\A|(?<=[\\n\\r\\x{2028}\\x{2029}]))" : "\\A";
                break;
            case Kind::LineEnd:
                out_ += (node.flags & kMultiline) != 0 ? "(?:\\z|(?=[\\n\\r\\x{2028}\\x{2029}]))" : "\\z";
                break;
            case Kind::WordBoundary:
            case Kind::NotWordBoundary:
                emitWordBoundary(node);
                break;
            case Kind::Look:
                out_ += node.behind ? (node.negate ? "(?<!" : "(?<=") : (node.negate ? "(?!" : "(?=");
                emit(*node.children[0]);
                out_ += ")";
                break;
            case Kind::Group:
                emitGroup(node);
                break;
            case Kind::Backref: {
                // In the first pass a forward reference still finds 0 here; that text is
                // discarded, and the second pass finds the real number.
                const unsigned target = node.backref < pcreOf_.size() ? pcreOf_[node.backref] : 0;
                out_ += "(?:\\g{" + std::to_string(target) + "})";
                break;
            }
            case Kind::Quant:
                emitQuant(node);
                break;
            case Kind::Seq:
                for (const auto& child : node.children) emit(*child);
                break;
            case Kind::Alt:
                for (std::size_t i = 0; i < node.children.size(); ++i) {
                    if (i > 0) out_ += "|";
                    emit(*node.children[i]);
                }
                break;
        }
    }

    void emitClass(const ClassSet& set) {
        if (set.strings.empty()) {
            appendCharSet(out_, set.chars);
            return;
        }
        // Longest strings first, then single characters, then the empty string.
        std::vector<const std::u32string*> strings;
        for (const auto& s : set.strings) {
            // Strings with a surrogate can never occur in the subject and are dropped. The empty
            // string is held back so that it comes last.
            if (!s.empty() && std::none_of(s.begin(), s.end(), isSurrogate)) strings.push_back(&s);
        }
        // PCRE2 takes the first alternative that matches, so length has to decide the order:
        // \q{a|ab|abc} becomes (?:abc|ab|[\x{61}]).
        std::sort(strings.begin(), strings.end(), [](const auto* a, const auto* b) {
            return a->size() != b->size() ? a->size() > b->size() : *a < *b;
        });
        out_ += "(?:";
        bool first = true;
        for (const auto* s : strings) {
            if (!first) out_ += "|";
            first = false;
            for (char32_t c : *s) appendLiteral(out_, c);
        }
        if (!set.chars.empty()) {
            if (!first) out_ += "|";
            first = false;
            appendCharSet(out_, set.chars);
        }
        // A trailing empty branch matches nothing as the last resort. If neither strings nor
        // characters were written, the group must fail instead of matching empty, hence "(?!)".
        if (set.strings.count(std::u32string()) > 0) {
            out_ += "|";
        } else if (first) {
            out_ += "(?!)";
        }
        out_ += ")";
    }

    void emitWordBoundary(const Node& node) {
        const bool boundary = node.kind == Kind::WordBoundary;
        if ((node.flags & kIgnoreCase) == 0) {
            // PCRE2_NEVER_UCP in compile() keeps these two escapes on ASCII word characters.
            out_ += boundary ? "\\b" : "\\B";
            return;
        }
        // With ignoreCase, U+017F and U+212A fold into word characters.
        const std::string w = "[0-9A-Za-z_\\x{17f}\\x{212a}]";
        // A boundary has a word character on exactly one side, a non-boundary on both or neither.
        // Negative lookarounds also succeed at the ends of the subject, so those positions count
        // as non-word.
        if (boundary) {
            out_ += "(?:(?<=" + w + ")(?!" + w + ")|(?<!" + w + ")(?=" + w + "))";
        } else {
            out_ += "(?:(?<=" + w + ")(?=" + w + ")|(?<!" + w + ")(?!" + w + "))";
        }
    }

    void emitGroup(const Node& node) {
        if (node.capture != 0) {
            // The count rises at the opening bracket, before the body is emitted, exactly as PCRE2
            // numbers groups.
            pcreOf_[node.capture] = ++pcreCount_;
            out_ += "(";
        } else if ((node.flagsOn & kIgnoreCase) != 0) {
            out_ += "(?i:";
        } else if ((node.flagsOff & kIgnoreCase) != 0) {
            out_ += "(?-i:";
        } else {
            out_ += "(?:";
        }
        emit(*node.children[0]);
        out_ += ")";
    }

    // Writes the shortest suffix for the bounds and returns false after setting error_. The counts
    // are tested first because PCRE2 would refuse larger ones.
    bool appendRepeat(std::uint64_t min, std::uint64_t max, bool greedy) {
        if (min > kMaxRepeat || (max != kInfinity && max > kMaxRepeat)) {
            if (error_.empty()) error_ = "unsupported regular expression: repeat count above 65535";
            return false;
        }
        if (max == kInfinity) {
            if (min == 0) out_ += "*";
            else if (min == 1) out_ += "+";
            else out_ += "{" + std::to_string(min) + ",}";
        } else if (min == max) {
            // A count of exactly one needs no suffix.
            if (min != 1) out_ += "{" + std::to_string(min) + "}";
        } else if (min == 0 && max == 1) {
            out_ += "?";
        } else {
            out_ += "{" + std::to_string(min) + "," + std::to_string(max) + "}";
        }
        // For a fixed count laziness has no effect, and the mark could do harm: a{1}? has no
        // suffix, so adding "?" would turn it into an optional a.
        if (!greedy && min != max) out_ += "?";
        return true;
    }

    // One iteration that must not match the empty string: a helper group
    // marks where the iteration started and a callout rejects the iteration
    // when the position has not moved.
    void emitNonEmptyIteration(const Node& child) {
        // The empty group takes a PCRE2 number of its own, which shifts later captures. (a*)*
        // becomes (?:()(a*)(?C'1'))*, where ECMAScript group 1 is PCRE2 group 2.
        const unsigned helper = ++pcreCount_;
        out_ += "(?:()";
        emit(child);
        // The callout carries the helper's number as a string, which rejectEmptyIteration parses
        // back.
        out_ += "(?C'" + std::to_string(helper) + "')";
        out_ += ")";
    }

    // Picks one of several translations by whether the atom can match empty. Plain repetition is
    // kept wherever possible, since each callout costs time during matching.
    void emitQuant(const Node& node) {
        const Node& child = *node.children[0];
        if (node.max == 0) {
            // x{0} matches empty; its groups stay undefined. Keep the groups
            // numbered by emitting the atom under a never-taken branch.
            out_ += "(?:(?!)";
            emit(child);
            out_ += ")?";
            return;
        }
        if (!nullable(child)) {
            if (isSingleAtom(child)) {
                emit(child);
            } else {
                out_ += "(?:";
                emit(child);
                out_ += ")";
            }
            appendRepeat(node.min, node.max, node.greedy);
            return;
        }
        // No iteration is mandatory, so each one must consume something; if it cannot, the loop
        // ends there.
        if (node.min == 0) {
            emitNonEmptyIteration(child);
            appendRepeat(0, node.max, node.greedy);
            return;
        }
        // Mandatory iterations may match empty and only the extra ones may not, so the atom is
        // written twice: (?:a*){2,5} becomes (?:(?:a*)){2}(?:()(?:a*)(?C'1')){0,3}. An atom with
        // captures cannot be doubled this way, because the copy would open new PCRE2 groups and
        // overwrite their entries in pcreOf_.
        if (!hasCaptures(child)) {
            out_ += "(?:";
            emit(child);
            out_ += ")";
            appendRepeat(node.min, node.min, true);
            if (node.max != node.min) {
                emitNonEmptyIteration(child);
                appendRepeat(0, node.max == kInfinity ? kInfinity : node.max - node.min, node.greedy);
            }
            return;
        }
        out_ += "(?:";
        emit(child);
        out_ += ")";
        appendRepeat(node.min, node.max, node.greedy);
    }

    std::string out_;
    std::string error_;
    unsigned pcreCount_ = 0;
    std::vector<unsigned> pcreOf_;
};

// Called by PCRE2 at the end of each checked iteration. Returning 1 makes the match fail at this
// point and backtrack, 0 lets it go on.
int rejectEmptyIteration(pcre2_callout_block* block, void*) {
    unsigned group = 0;
    const char* text = reinterpret_cast<const char*>(block->callout_string);
    if (text == nullptr) return 0;
    std::from_chars(text, text + block->callout_string_length, group);
    // capture_top is one more than the highest group set so far, so a group at or above it has no
    // offsets to read. group stays 0 if the string held no number.
    if (group == 0 || group >= block->capture_top) return 0;
    // The helper group is empty and sits at the start of the iteration, so its start offset equals
    // the current position exactly when nothing was consumed.
    return block->offset_vector[2 * group] == block->current_position ? 1 : 0;
}

}  // namespace

// code_ is an untyped pointer and needs its type back here. Freeing the code also releases the JIT
// code attached to it.
EcmaRegexp::~EcmaRegexp() { pcre2_code_free(static_cast<pcre2_code*>(code_)); }

// Errors come from three stages: invalid ECMAScript from the parser, limits of the translation
// from the emitter, and a refusal by PCRE2. The last two are reported as unsupported, not as
// invalid.
Result<std::shared_ptr<const EcmaRegexp>> EcmaRegexp::compile(std::string_view source, bool ignoreCase) {
    Parser parser(source, ignoreCase);
    NodePtr root = parser.parse();
    if (!root) return fail(parser.error());

    Emitter emitter(parser.captureCount());
    if (!emitter.run(*root)) return fail(emitter.error());

    std::shared_ptr<EcmaRegexp> regexp(new EcmaRegexp());
    regexp->translated_ = emitter.pattern();
    // Indexed by ECMAScript group number, with the whole match at 0; exec() depends on this
    // layout.
    regexp->pcreGroupOf_ = emitter.pcreOf();
    regexp->groupOffsets_ = parser.groupOffsets();

    pcre2_compile_context* compileContext = pcre2_compile_context_create(nullptr);
    if (compileContext == nullptr) return fail("out of memory compiling a regular expression");
    pcre2_set_parens_nest_limit(compileContext, kPcreParensNestLimit);
    // PCRE2_MATCH_UNSET_BACKREF lets a reference to a group that did not take part match the empty
    // string, as ECMAScript requires; by default PCRE2 would fail there.
    std::uint32_t options = PCRE2_UTF | PCRE2_NEVER_BACKSLASH_C | PCRE2_MATCH_UNSET_BACKREF | PCRE2_NEVER_UCP;
    // Must agree with the flag given to the Parser, which closed the class sets under case and
    // chose the form of word boundaries by it.
    if (ignoreCase) options |= PCRE2_CASELESS;
    int errorCode = 0;
    PCRE2_SIZE errorOffset = 0;
    pcre2_code* code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(regexp->translated_.data()),
                                     regexp->translated_.size(), options, &errorCode, &errorOffset, compileContext);
    // The context is needed only during compilation and is freed before the result is examined, so
    // both outcomes release it.
    pcre2_compile_context_free(compileContext);
    if (code == nullptr) {
        PCRE2_UCHAR buffer[256];
        pcre2_get_error_message(errorCode, buffer, sizeof buffer);
        return fail("unsupported regular expression: " + std::string(reinterpret_cast<const char*>(buffer)));
    }
    regexp->code_ = code;
    // Without JIT support (or memory for it) the interpreter runs instead.
    pcre2_jit_compile(code, PCRE2_JIT_COMPLETE);

    return std::shared_ptr<const EcmaRegexp>(std::move(regexp));
}

// Takes the byte offset of a "(" in the source and returns the ECMAScript number of the capturing
// group opened there, or 0 if there is none, which is never a capture number.
unsigned EcmaRegexp::groupAtOffset(std::size_t offset) const {
    for (const auto& [at, group] : groupOffsets_) {
        if (at == offset) return group;
    }
    return 0;
}

// Searches from the start of the subject; any anchoring comes from the expression itself. Returns
// true for a match, false for none, and an error when a limit or PCRE2 stops the attempt. captures
// may be null and is written only on a match.
Result<bool> EcmaRegexp::exec(std::string_view subject, std::vector<std::optional<CaptureSpan>>* captures) const {
    auto* code = static_cast<pcre2_code*>(code_);
    std::unique_ptr<pcre2_match_data, decltype(&pcre2_match_data_free)> data(
        pcre2_match_data_create_from_pattern(code, nullptr), &pcre2_match_data_free);
    std::unique_ptr<pcre2_match_context, decltype(&pcre2_match_context_free)> contextHolder(
        pcre2_match_context_create(nullptr), &pcre2_match_context_free);
    if (!data || !contextHolder) return fail("out of memory matching a regular expression");
    pcre2_match_context* context = contextHolder.get();
    pcre2_set_callout(context, rejectEmptyIteration, nullptr);
    // A subject of 4 MiB, 4,194,304 bytes, gets 1,000,000 + 8,388,608 = 9,388,608 units. The sum
    // is done in 64 bits and capped before it is narrowed to 32.
    const std::uint64_t limit = std::min(kMatchLimitCeiling, kMatchLimitFloor + kMatchLimitPerByte * subject.size());
    pcre2_set_match_limit(context, static_cast<std::uint32_t>(limit));
    pcre2_set_heap_limit(context, kHeapLimitKiB);
    const auto* bytes = reinterpret_cast<PCRE2_SPTR>(subject.data());
    // PCRE2_UTF is set without turning off the validity check, so an invalid UTF-8 subject ends in
    // the error branch below.
    int rc = pcre2_match(code, bytes, subject.size(), 0, 0, data.get(), context);
    if (rc == PCRE2_ERROR_JIT_STACKLIMIT) {
        // The JIT's small machine-stack area ran out on a long input: the
        // interpreter keeps its backtracking frames on the heap instead.
        rc = pcre2_match(code, bytes, subject.size(), 0, PCRE2_NO_JIT, data.get(), context);
    }
    // An ordinary non-match is also a negative code, so it has to be handled before the general
    // error test.
    if (rc == PCRE2_ERROR_NOMATCH) return false;
    if (rc < 0) {
        // Running out of any resource gives one common message, so callers need not know which
        // limit was hit.
        if (rc == PCRE2_ERROR_MATCHLIMIT || rc == PCRE2_ERROR_DEPTHLIMIT || rc == PCRE2_ERROR_HEAPLIMIT ||
            rc == PCRE2_ERROR_NOMEMORY || rc == PCRE2_ERROR_JIT_STACKLIMIT) {
            return fail(std::string(kMatchLimitMessage));
        }
        PCRE2_UCHAR buffer[256];
        pcre2_get_error_message(rc, buffer, sizeof buffer);
        return fail("regular expression match failed: " + std::string(reinterpret_cast<const char*>(buffer)));
    }
    if (captures != nullptr) {
        const PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(data.get());
        const std::uint32_t pairs = pcre2_get_ovector_count(data.get());
        // One slot for each ECMAScript group plus the whole match, all unset at first, which also
        // clears results from an earlier call.
        captures->assign(pcreGroupOf_.size(), std::nullopt);
        for (std::size_t group = 0; group < pcreGroupOf_.size(); ++group) {
            const unsigned n = pcreGroupOf_[group];
            // PCRE2 numbers run past the ECMAScript ones because of the helper groups, so the
            // offsets are looked up through the map. A group that took no part in the match stays
            // nullopt, which differs from a group that matched the empty string.
            if (n >= pairs || ovector[2 * n] == PCRE2_UNSET) continue;
            (*captures)[group] = CaptureSpan{ovector[2 * n], ovector[2 * n + 1]};
        }
    }
    return true;
}

}  // namespace marlo::web::urlpattern_detail

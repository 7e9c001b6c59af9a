// The ECMAScript (v flag) front end of URLPattern's regexp groups: which
// expressions are errors, and where matching follows ECMAScript rather than
// PCRE2's own rules.
#include <gtest/gtest.h>

#include <string>

#include "web/urlpattern_regex.h"

namespace marlo::web::urlpattern_detail {
namespace {

// The groups of a match as text, "-" for a group that did not take part;
// "no match" or "error" otherwise.
std::string run(std::string_view source, std::string_view subject, bool ignoreCase = false) {
    auto regexp = EcmaRegexp::compile(source, ignoreCase);
    if (!regexp) return "compile error";
    std::vector<std::optional<CaptureSpan>> captures;
    auto matched = (*regexp)->exec(subject, &captures);
    if (!matched) return "error";
    if (!*matched) return "no match";
    std::string out;
    for (std::size_t i = 0; i < captures.size(); ++i) {
        if (i > 0) out += "|";
        out += captures[i] ? std::string(subject.substr(captures[i]->begin, captures[i]->end - captures[i]->begin))
                           : std::string("-");
    }
    return out;
}

TEST(EcmaRegexp, RejectsWhatTheVFlagRejects) {
    const char* const invalid[] = {
        "\\a", "\\e", "\\H", "\\m",          // identity escapes of non-syntax characters
        "(?R)", "(?P<n>a)", "(?>a)",         // PCRE-only syntax
        "a{", "a}", "]", "{1}",              // lone brackets and quantifiers
        "a**", "^*", "(?=a)*", "(?<=a)+",     // nothing to repeat, quantified assertions
        "a{2,1}",                            // numbers out of order
        "\\1(a)(b)\\3",                      // backreference past the last group
        "\\k<x>", "(?<x>a)(?<x>b)",          // unknown and duplicate names
        "(?<1a>b)",                          // name not an identifier
        "\\c1", "\\x4", "\\u12", "\\u{110000}", "\\01",
        "[a-]", "[(]", "[a&&&b]", "[ab&&c]", "[a--b&&c]", "[z-a]", "[a-\\d]",  // v-flag classes
        "[^\\q{ab}]", "\\P{RGI_Emoji}",      // negated strings
        "\\p{Letter=L}", "\\p{Script=Foo}", "\\p{letter}", "\\p{L&}",  // exact property names only
        "\\p{Script=Jpan}", "\\p{scx=Zxxx}",  // ISO 15924 codes that are no Unicode script value
        "(?ii:a)", "(?-:a)", "(?x:a)",       // modifiers
        "(", ")", "[a",
    };
    for (const char* source : invalid) EXPECT_EQ(run(source, ""), "compile error") << source;
}

TEST(EcmaRegexp, AcceptsAndMatchesLikeECMAScript) {
    const struct {
        const char* source;
        const char* subject;
        const char* expected;
        bool ignoreCase = false;
    } cases[] = {
        // Code points, not bytes.
        {"^.$", "\xC3\xA9", "\xC3\xA9"},
        {"^.$", "\xF0\x9F\x9A\xB2", "\xF0\x9F\x9A\xB2"},
        {"^..$", "\xC3\xA9", "no match"},
        {"^\\u{1F6B2}$", "\xF0\x9F\x9A\xB2", "\xF0\x9F\x9A\xB2"},
        {"^\\uD83D\\uDEB2$", "\xF0\x9F\x9A\xB2", "\xF0\x9F\x9A\xB2"},
        // "." stops at ECMAScript's line terminators only.
        {"^.$", "\n", "no match"},
        {"^.$", "\xE2\x80\xA8", "no match"},
        {"^.$", "\x0B", "\x0B"},
        {"^(?s:.)$", "\n", "\n"},
        // ^ and $ are the ends of the input; (?m:) makes them line ends.
        {"^a$", "a\n", "no match"},
        {"^(?m:a$)", "a\nb", "a"},
        // ECMAScript's \d \s \w.
        {"^\\d$", "\xD9\xA3", "no match"},  // ARABIC-INDIC DIGIT THREE
        {"^\\s$", "\xC2\xA0", "\xC2\xA0"},  // NO-BREAK SPACE
        {"^\\s$", "\xEF\xBB\xBF", "\xEF\xBB\xBF"},
        {"^\\w$", "\xC3\xA9", "no match"},
        {"^\\w$", "\xE2\x84\xAA", "\xE2\x84\xAA", true},  // KELVIN SIGN folds to k
        // Properties and v-flag sets.
        {"^\\p{Script=Greek}+$", "\xCE\xB1\xCE\xB2", "\xCE\xB1\xCE\xB2"},
        {"^\\p{L}$", "1", "no match"},
        {"^\\p{ASCII_Hex_Digit}+$", "c0FFee", "c0FFee"},
        {"^[\\p{L}--[a-z]]$", "a", "no match"},
        {"^[\\p{L}--[a-z]]$", "A", "A"},
        {"^[\\w&&\\d]+$", "123", "123"},
        {"^[\\q{abc|d}x]$", "abc", "abc"},
        {"^[\\q{abc|d}x]$", "ab", "no match"},
        {"^[^a]$", "A", "no match", true},
        {"^[^]$", "\n", "\n"},
        {"^[]$", "", "no match"},
        // Case folding beyond ASCII.
        {"^\\u00e4$", "\xC3\x84", "\xC3\x84", true},
        {"^(?i:a)b$", "Ab", "Ab"},
        {"^(?i:a)b$", "AB", "no match"},
        // An iteration past the minimum may not match empty.
        {"^(.*)?$", "", "|-"},
        {"^(a?)*b$", "b", "b|-"},
        {"^(.*)(.*)?$", "ab", "ab|ab|-"},
        {"^(?:a|())*$", "aa", "aa|-"},
        // A backreference to a group that did not take part matches empty.
        {"^(a)?\\1b$", "b", "b|-"},
        {"^\\k<n>(?<n>a)$", "a", "a|a"},
        // Lookaround.
        {"^(?<=^)a(?=b)", "ab", "a"},
        {"(?<!x)b", "ab", "b"},
        // Large but supported counts.
        {"^a{3}$", "aaa", "aaa"},
        {"^a{2,}?$", "aaaa", "aaaa"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(run(c.source, c.subject, c.ignoreCase), c.expected) << c.source;
    }
}

TEST(EcmaRegexp, UnsupportedConstructsFailToCompileRatherThanMisbehave) {
    EXPECT_EQ(run("(?<=a+)b", "aab"), "compile error");  // unbounded lookbehind (PCRE2 10.42)
    EXPECT_EQ(run("a{70000}", ""), "compile error");     // above PCRE2's repeat limit
    // Nested nullable repeats with a minimum: each level doubles the
    // translation, which is cut off instead of growing without bound.
    std::string nested = "a?";
    for (int i = 0; i < 40; ++i) nested = "(?:" + nested + "){1,2}";
    EXPECT_EQ(run(nested, ""), "compile error");
}

TEST(EcmaRegexp, DeepNestingIsRefusedNotRecursedInto) {
    const std::string deep = std::string(5000, '(') + "a" + std::string(5000, ')');
    EXPECT_EQ(run(deep, "a"), "compile error");
    const std::string deepClass = std::string(5000, '[') + "a" + std::string(5000, ']');
    EXPECT_EQ(run(deepClass, "a"), "compile error");
    const std::string ok = std::string(50, '(') + "a" + std::string(50, ')');
    EXPECT_NE(run(ok, "a"), "compile error");
}

TEST(EcmaRegexp, GroupOffsetsNameTheSourceParentheses) {
    auto regexp = EcmaRegexp::compile("^(a(?:b)(?<n>c))(d)$", false);
    ASSERT_TRUE(regexp.has_value());
    EXPECT_EQ((*regexp)->groupCount(), 3u);
    EXPECT_EQ((*regexp)->groupAtOffset(1), 1u);
    EXPECT_EQ((*regexp)->groupAtOffset(3), 0u);  // non-capturing
    EXPECT_EQ((*regexp)->groupAtOffset(8), 2u);
    EXPECT_EQ((*regexp)->groupAtOffset(16), 3u);
}

TEST(EcmaRegexp, LongInputsMatchWithoutExhaustingTheStack) {
    const std::string path = "/" + std::string(4 * 1024 * 1024, 'a');
    EXPECT_EQ(run("^(?:\\/([^\\/]+?))$", path).size(), 2 * path.size());  // whole match | group
    EXPECT_EQ(run("^(.*)$", path).size(), 2 * path.size() + 1);
}

}  // namespace
}  // namespace marlo::web::urlpattern_detail

// Glob matching of window and web view labels.
#include <gtest/gtest.h>

#include "web/glob.h"

namespace marlo::web {
namespace {

TEST(GlobMatch, Table) {
    const struct {
        const char* pattern;
        const char* text;
        bool expected;
    } cases[] = {
        // Plain labels match only themselves, case-sensitively.
        {"main", "main", true},
        {"main", "Main", false},
        {"main", "main2", false},
        {"main", "mai", false},
        {"main", "", false},
        {"", "", true},
        {"", "main", false},
        // *
        {"*", "", true},
        {"*", "main", true},
        {"main*", "main", true},
        {"main*", "main-2", true},
        {"*-2", "main-2", true},
        {"*-2", "main-3", false},
        {"m*n", "main", true},
        {"m*n", "mainx", false},
        {"*a*a*", "banana", true},
        {"*a*b", "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaac", false},
        {"**", "x", true},
        // ?
        {"?", "a", true},
        {"?", "", false},
        {"?", "ab", false},
        {"ma?n", "main", true},
        {"ma?n", "man", false},
        {"?", "\xC3\xA9", true},  // one code point, two bytes
        {"??", "\xC3\xA9", false},
        // Sets, ranges and negation.
        {"win[0-9]", "win7", true},
        {"win[0-9]", "winx", false},
        {"win[!0-9]", "winx", true},
        {"win[!0-9]", "win7", false},
        {"[abc]", "b", true},
        {"[abc]", "d", false},
        {"[]a]", "]", true},       // "]" first is literal
        {"[!]a]", "b", true},
        {"[!]a]", "]", false},
        {"[a-]", "-", true},       // "-" last is literal
        {"[-a]", "-", true},
        {"[a-c-e]", "d", false},   // "c-e" is not a range after "a-c"
        {"[a-c-e]", "-", true},
        {"[\xC3\xA0-\xC3\xBF]", "\xC3\xA9", true},  // code-point range
        {"[ab", "[ab", true},      // unclosed "[" is literal
        {"[ab", "a", false},
        {"[!a]", "", false},
        // Invalid UTF-8 reads as U+FFFD on both sides.
        {"?", "\xFF", true},
        {"\xFF", "\xFE", true},
        {"a\xFF", "a\xEF\xBF\xBD", true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(globMatch(c.pattern, c.text), c.expected) << "pattern \"" << c.pattern << "\" text \"" << c.text << "\"";
    }
}

TEST(GlobMatch, LongLabelsStayQuadraticAtWorst) {
    // The pathological case of naive recursive matchers: many stars and a
    // near miss. One back-track point keeps this to one pass per star.
    const std::string text(20000, 'a');
    const std::string pattern = "*a*a*a*a*a*a*a*a*a*a*b";
    EXPECT_FALSE(globMatch(pattern, text));
    EXPECT_TRUE(globMatch(pattern, text + "b"));
}

}  // namespace
}  // namespace marlo::web

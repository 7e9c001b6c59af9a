// Unit tests for the Unicode services of the URL code: NFC on the cases where
// an implementation goes wrong (Hangul arithmetic, exclusions, singletons,
// reordering, blocking, astral code points) and property values, including
// the defaults of unassigned code points.
#include "web/unicode.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace unicode = marlo::web::unicode;

namespace {

// Writes code points as hex separated by spaces, so a failed comparison shows combining marks and
// unpaired pieces that would be unreadable as text. Different sequences always give different
// strings.
std::string hex(std::u32string_view text) {
    std::string out;
    for (char32_t c : text) {
        char buffer[16];
        std::snprintf(buffer, sizeof buffer, "%s%X", out.empty() ? "" : " ", static_cast<unsigned>(c));
        out += buffer;
    }
    return out;
}

// The expected text must itself be in NFC, because the test also passes it to isNfc.
struct NfcCase {
    const char* what;
    std::u32string input;
    std::u32string expected;
};

// In the Hangul rows the syllable is computed: U+1100 and U+1161 both have index 0 and give
// U+AC00, and U+11A8 has trailing index 1 and gives U+AC01. U+11A7 is the base that trailing
// indexes count from, so it would be index 0, meaning no trailing consonant, and must not be
// absorbed.
TEST(UnicodeNfc, Cases) {
    const NfcCase cases[] = {
        {"ascii", U"example", U"example"},
        {"empty", U"", U""},
        {"Hangul L V composes to LV", U"\u1100\u1161", U"\uAC00"},
        {"Hangul L V T composes to LVT", U"\u1100\u1161\u11A8", U"\uAC01"},
        {"Hangul LV T composes to LVT", U"\uAC00\u11A8", U"\uAC01"},
        {"U+11A7 is not a trailing consonant", U"\uAC00\u11A7", U"\uAC00\u11A7"},
        {"Hangul LVT decomposes and composes again", U"\uAC01\u0301\u0300", U"\uAC01\u0301\u0300"},
        {"composition exclusion stays decomposed", U"\u0958", U"\u0915\u093C"},
        {"excluded pair does not compose", U"\u0915\u093C", U"\u0915\u093C"},
        {"singleton Angstrom sign", U"\u212B", U"\u00C5"},
        {"singleton Ohm sign", U"\u2126", U"\u03A9"},
        {"non-starter decomposition", U"\u0344", U"\u0308\u0301"},
        {"marks reorder, then the lower class composes", U"a\u0301\u0323", U"\u1EA1\u0301"},
        {"reordering without composites", U"q\u0307\u0323", U"q\u0323\u0307"},
        {"same class blocks composition", U"a\u0305\u0301", U"a\u0305\u0301"},
        {"composes past lower classes", U"a\u0316\u0323\u0301", U"\u00E1\u0316\u0323"},
        {"composes twice", U"A\u030A\u0301", U"\u01FA"},
        {"leading non-starter has nothing to join", U"\u0301a", U"\u0301a"},
        {"astral excluded composite decomposes", U"\U0001D15E", U"\U0001D157\U0001D165"},
        {"astral pair composes", U"\U00011099\U000110BA", U"\U0001109A"},
        {"beyond U+10FFFF passes through", std::u32string{U'e', 0x110000, 0x301}, std::u32string{U'e', 0x110000, 0x301}},
    };
    for (const NfcCase& c : cases) {
        EXPECT_EQ(hex(unicode::nfc(c.input)), hex(c.expected)) << c.what;
        // The input is normalized exactly when nfc would leave it unchanged, so isNfc is checked
        // in both directions.
        EXPECT_EQ(unicode::isNfc(c.input), c.input == c.expected) << c.what;
        EXPECT_TRUE(unicode::isNfc(c.expected)) << c.what;
    }
}

// The marks never reach a new starter, so all 100000 form one run to reorder, and a quadratic sort
// would show as a very slow test.
TEST(UnicodeNfc, LongRunOfMarksInReverseOrder) {
    std::u32string input = U"a";
    for (int i = 0; i < 50000; ++i) input += i % 2 == 0 ? U"\u0301\u0323" : U"\u0323\u0301";
    const std::u32string out = unicode::nfc(input);
    // The input has 1 + 50000 * 2 = 100001 code points and one mark is absorbed, leaving 100000:
    // the base at 0, U+0323 at 1 to 49999, and U+0301 from 50000 to the end.
    ASSERT_EQ(out.size(), input.size() - 1);
    // The first 220 mark joins the base; the other 220s come before all the 230s.
    EXPECT_EQ(out[0], U'\u1EA1');
    EXPECT_EQ(out[1], U'\u0323');
    EXPECT_EQ(out[49999], U'\u0323');
    EXPECT_EQ(out[50000], U'\u0301');
    EXPECT_EQ(out.back(), U'\u0301');
}

TEST(UnicodeProperties, CombiningClassAndMarks) {
    EXPECT_EQ(unicode::combiningClass(U'a'), 0);
    EXPECT_EQ(unicode::combiningClass(0x094D), 9);  // Devanagari virama
    EXPECT_EQ(unicode::combiningClass(0x0301), 230);
    EXPECT_EQ(unicode::combiningClass(0x1D165), 216);
    // The three true rows are a nonspacing, a spacing and an enclosing mark. U+00AD is a format
    // character, and 110000 lies outside Unicode.
    const struct {
        char32_t c;
        bool mark;
    } marks[] = {{0x0301, true}, {0x0903, true}, {0x20DD, true}, {U'a', false}, {0x00AD, false}, {0x110000, false}};
    for (const auto& m : marks) EXPECT_EQ(unicode::isMark(m.c), m.mark) << std::hex << static_cast<unsigned>(m.c);
}

// U+00AD has no vowel-sign role but is still Transparent, since format characters are skipped when
// joining is worked out. A plain Latin letter gives None.
TEST(UnicodeProperties, JoiningType) {
    using J = unicode::JoiningType;
    const struct {
        char32_t c;
        J type;
    } cases[] = {
        {0x0628, J::Dual},        {0x0627, J::Right}, {0xA872, J::Left},       {0x0640, J::JoinCausing},
        {0x200D, J::JoinCausing}, {0x064B, J::Transparent}, {0x00AD, J::Transparent}, {U'a', J::None},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(unicode::joiningType(c.c), c.type) << std::hex << static_cast<unsigned>(c.c);
    }
}

// The space and U+202E have classes of their own in Unicode, but here both come back as Other, as
// does a value beyond 10FFFF.
TEST(UnicodeProperties, BidiClass) {
    using B = unicode::BidiClass;
    const struct {
        char32_t c;
        B bidi;
    } cases[] = {
        {U'a', B::L},     {0x05D0, B::R},   {0x0627, B::AL},  {0x0660, B::AN},    {U'1', B::EN},
        {U'+', B::ES},    {U',', B::CS},    {U'$', B::ET},    {U'!', B::ON},      {0x00AD, B::BN},
        {0x0301, B::NSM}, {U' ', B::Other}, {0x202E, B::Other},
        // Unassigned code points take their block's default.
        {0x05FF, B::R},   {0x07BF, B::AL},  {0x20C1, B::ET},  {0xFDD0, B::BN},    {0xE0080, B::BN},
        {0x50000, B::L},  {0x110000, B::Other},
    };
    for (const auto& c : cases) EXPECT_EQ(unicode::bidiClass(c.c), c.bidi) << std::hex << static_cast<unsigned>(c.c);
}

// The underscore may continue an identifier but not start one, because these are the plain Unicode
// properties; a caller that wants "_" or "$" at the start must add it. U+200D has neither
// property.
TEST(UnicodeProperties, Identifiers) {
    const struct {
        char32_t c;
        bool start;
        bool cont;
    } cases[] = {
        {U'a', true, true},     {U'1', false, true},    {U'_', false, true},     {U'-', false, false},
        {0x2118, true, true},   {0x00B7, false, true},  {0x4E00, true, true},    {0x0301, false, true},
        {0x1F600, false, false}, {0x2F800, true, true}, {0x200D, false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(unicode::isIdStart(c.c), c.start) << std::hex << static_cast<unsigned>(c.c);
        EXPECT_EQ(unicode::isIdContinue(c.c), c.cont) << std::hex << static_cast<unsigned>(c.c);
    }
}

}  // namespace

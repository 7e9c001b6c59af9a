// Unit tests for the code point sets of regular expression classes: the set
// algebra at its edges (adjacent ranges, 0 and 10FFFF), case closure on the
// classes that are not plain upper/lower pairs, and property lookups by
// exact name and alias.
#include "web/unicode_sets.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace unicode = marlo::web::unicode;
using Set = unicode::CodePointSet;
using Ranges = std::vector<Set::Range>;

namespace {

// Adds the ranges one at a time in the order given, so the order in a test table is itself part of
// what is tested.
Set of(const Ranges& ranges) {
    Set set;
    for (const Set::Range& r : ranges) set.add(r.first, r.last);
    return set;
}

// Prints the set's ranges in stored order as inclusive uppercase hex pairs, so a single code point
// reads "10-10" and an empty set gives "". Comparing this text also checks that the ranges are
// sorted and merged, which membership tests alone would not show.
std::string text(const Set& set) {
    std::string out;
    for (const Set::Range& r : set.ranges()) {
        char buffer[32];
        std::snprintf(buffer, sizeof buffer, "%s%X-%X", out.empty() ? "" : " ", static_cast<unsigned>(r.first),
                      static_cast<unsigned>(r.last));
        out += buffer;
    }
    return out;
}

// 10-20 and 21-30 touch without overlapping and must still become one range, while 22-3E stays
// apart because 21 and 3F are missing. A reversed pair adds nothing. At the top, 10FFF0-110005 is
// cut to end at 10FFFF, and 110000, which lies wholly outside, is dropped.
TEST(CodePointSet, AddMergesOverlappingAndAdjacentRanges) {
    const struct {
        Ranges added;
        const char* expected;
    } cases[] = {
        {{{0x10, 0x20}, {0x21, 0x30}}, "10-30"},
        {{{0x21, 0x30}, {0x10, 0x20}}, "10-30"},
        {{{0x10, 0x20}, {0x40, 0x50}, {0x15, 0x45}}, "10-50"},
        {{{0x10, 0x20}, {0x40, 0x50}, {0x22, 0x3E}}, "10-20 22-3E 40-50"},
        {{{0x10, 0x20}, {0x12, 0x13}}, "10-20"},
        {{{0x20, 0x10}}, ""},
        {{{0x10FFF0, 0x110005}, {0x110000, 0x110000}}, "10FFF0-10FFFF"},
    };
    for (const auto& c : cases) EXPECT_EQ(text(of(c.added)), c.expected);
}

// The two sets share just 10 and 30-35, so each result below can be worked out by hand. Every
// operation changes its set in place, which is why each one starts from a fresh copy of a.
TEST(CodePointSet, Operations) {
    const Set a = of({{0x0, 0x10}, {0x30, 0x40}});
    const Set b = of({{0x10, 0x35}, {0x10FFFF, 0x10FFFF}});
    Set complement = a;
    complement.complement();
    EXPECT_EQ(text(complement), "11-2F 41-10FFFF");
    // The complement of nothing must reach both ends, 0 and 10FFFF.
    Set empty;
    empty.complement();
    EXPECT_EQ(text(empty), "0-10FFFF");
    Set intersection = a;
    intersection.retainAll(b);
    EXPECT_EQ(text(intersection), "10-10 30-35");
    Set difference = a;
    difference.removeAll(b);
    EXPECT_EQ(text(difference), "0-F 36-40");
    Set unionSet = a;
    unionSet.addAll(b);
    EXPECT_EQ(text(unionSet), "0-40 10FFFF-10FFFF");
    Set removed = a;
    // The cut begins inside the first range and ends inside the second: 0-10 keeps 0-4, and 30-40
    // keeps 33-40.
    removed.remove(0x5, 0x32);
    EXPECT_EQ(text(removed), "0-4 33-40");
    EXPECT_TRUE(a.contains(0x0));
    EXPECT_TRUE(a.contains(0x40));
    EXPECT_FALSE(a.contains(0x11));
    EXPECT_FALSE(a.contains(0x10FFFF));
}

// Each row starts from one code point and expects its whole case-equivalence group, so starting at
// k must also bring in K and U+212A. The rows for U+0130, U+0131 and the digit check that nothing
// is added where there is no simple partner.
TEST(CodePointSet, CaseClosure) {
    const struct {
        char32_t c;
        const char* expected;
    } cases[] = {
        {U'k', "4B-4B 6B-6B 212A-212A"},                 // KELVIN SIGN
        {U'S', "53-53 73-73 17F-17F"},                   // LONG S
        {0x3C3, "3A3-3A3 3C2-3C3"},                       // final sigma
        {0x345, "345-345 399-399 3B9-3B9 1FBE-1FBE"},     // ypogegrammeni folds to iota
        {0xDF, "DF-DF 1E9E-1E9E"},                        // sharp s
        {0x390, "390-390 1FD3-1FD3"},                     // same full folding
        {0xFB05, "FB05-FB06"},                            // ligatures "st"
        {0x130, "130-130"},                               // dotted capital I stays alone
        {0x131, "131-131"},                               // and dotless i
        {0x10400, "10400-10400 10428-10428"},             // Deseret
        {U'1', "31-31"},
    };
    for (const auto& c : cases) {
        Set set;
        set.add(c.c);
        unicode::closeOverCase(set);
        EXPECT_EQ(text(set), c.expected) << std::hex << static_cast<unsigned>(c.c);
    }
}

// Each row pairs a code point that must be in the set with one that must not, so a lookup that
// returned everything or nothing would fail.
TEST(UnicodeProperties, LookupsByExactNameAndAlias) {
    const struct {
        const char* name;
        char32_t in;
        char32_t out;
    } generalCategories[] = {
        {"L", U'a', U'1'},     {"Letter", 0x4E00, U'_'},   {"LC", U'A', 0x4E00},   {"Lu", U'A', U'a'},
        {"Nd", U'7', U'a'},    {"digit", 0x0661, U'x'},    {"Cn", 0x0378, U'a'},   {"Combining_Mark", 0x0301, U'a'},
    };
    for (const auto& c : generalCategories) {
        const auto set = unicode::generalCategory(c.name);
        ASSERT_TRUE(set) << c.name;
        EXPECT_TRUE(set->contains(c.in)) << c.name;
        EXPECT_FALSE(set->contains(c.out)) << c.name;
    }
    const struct {
        const char* name;
        bool extensions;
        char32_t in;
        char32_t out;
    } scripts[] = {
        {"Latn", false, U'a', 0x3B1},      {"Greek", false, 0x3B1, U'a'},
        {"Deva", false, 0x0915, 0x0951},   {"Deva", true, 0x0951, 0x0B95},  // U+0951 is Inherited, used by Devanagari
        {"Zinh", false, 0x0951, 0x0915},   {"Zinh", true, 0x0300, 0x0951},
        {"Qaai", false, 0x0300, U'a'},     {"Unknown", false, 0x0378, U'a'},
    };
    for (const auto& c : scripts) {
        // With the flag off, a code point belongs to its Script value alone; with it on,
        // Script_Extensions decides. U+0951 shows the difference: it is in Zinh without
        // extensions, but with them it is in Deva and no longer in Zinh.
        const auto set = unicode::script(c.name, c.extensions);
        ASSERT_TRUE(set) << c.name;
        EXPECT_TRUE(set->contains(c.in)) << c.name << c.extensions;
        EXPECT_FALSE(set->contains(c.out)) << c.name << c.extensions;
    }
    const struct {
        const char* name;
        char32_t in;
        char32_t out;
    } binaries[] = {
        {"Alpha", U'a', U'1'},          {"Alphabetic", U'a', U'1'},      {"space", 0x3000, U'a'},
        {"White_Space", U' ', U'a'},    {"ID_Start", 0x2118, U'1'},      {"Emoji", 0x1F600, U'a'},
        {"ExtPict", 0x1F600, U'a'},     {"Bidi_M", U'(', U'a'},          {"CWKCF", U'A', U'a'},
        {"Hex", U'f', U'g'},            {"STerm", U'.', U','},
    };
    for (const auto& c : binaries) {
        const auto set = unicode::binaryProperty(c.name);
        ASSERT_TRUE(set) << c.name;
        EXPECT_TRUE(set->contains(c.in)) << c.name;
        EXPECT_FALSE(set->contains(c.out)) << c.name;
    }
    // Near misses: wrong case ("letter", "alpha"), a hyphen for an underscore ("ID-Start"), and
    // names that are not property values. Matching is exact, without the loose matching Unicode
    // allows, and all four lookups must give no result.
    for (const char* unknown : {"letter", "L&", "Latin_Script", "Jpan", "alpha", "ID-Start", ""}) {
        EXPECT_FALSE(unicode::generalCategory(unknown)) << unknown;
        EXPECT_FALSE(unicode::script(unknown, true)) << unknown;
        EXPECT_FALSE(unicode::binaryProperty(unknown)) << unknown;
        EXPECT_FALSE(unicode::stringProperty(unknown)) << unknown;
    }
}

// The samples are a flag of two regional indicators, a keycap of digit, variation selector and
// enclosing mark, and a family joined by U+200D. They cover three different ways an emoji can span
// several code points.
TEST(UnicodeProperties, PropertiesOfStrings) {
    const std::u32string flag = U"\U0001F1EB\U0001F1F7";
    const std::u32string keycap = U"1\uFE0F\u20E3";
    const std::u32string family = U"\U0001F468\u200D\U0001F469\u200D\U0001F467";
    // Compares whole sequences, so a string that is merely part of a longer one does not count as
    // found.
    const auto has = [](const unicode::StringProperty& p, const std::u32string& s) {
        return std::find(p.strings.begin(), p.strings.end(), s) != p.strings.end();
    };
    const auto all = unicode::stringProperty("RGI_Emoji");
    ASSERT_TRUE(all);
    // Single code points are kept in chars, and longer sequences in strings.
    EXPECT_TRUE(all->chars.contains(0x1F600));
    EXPECT_TRUE(has(*all, flag));
    EXPECT_TRUE(has(*all, keycap));
    EXPECT_TRUE(has(*all, family));
    const auto flags = unicode::stringProperty("RGI_Emoji_Flag_Sequence");
    ASSERT_TRUE(flags);
    // A flag needs more than one code point, so this property has no single characters.
    EXPECT_TRUE(flags->chars.empty());
    EXPECT_TRUE(has(*flags, flag));
    EXPECT_FALSE(has(*flags, keycap));
    const auto basic = unicode::stringProperty("Basic_Emoji");
    ASSERT_TRUE(basic);
    // U+231A is an emoji by itself and so is in chars, while U+00A9 needs U+FE0F after it and is
    // found as a two-code-point string.
    EXPECT_TRUE(basic->chars.contains(0x231A));
    EXPECT_TRUE(has(*basic, U"\u00A9\uFE0F"));
    EXPECT_FALSE(basic->chars.contains(U'a'));
}

}  // namespace

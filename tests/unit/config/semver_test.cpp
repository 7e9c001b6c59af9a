#include "config/semver.h"

#include <gtest/gtest.h>

namespace marlo::config {
namespace {

struct ValidCase {
    const char* text;
    SemanticVersion expected;
};

TEST(SemanticVersionTest, ParsesValidVersions) {
    const ValidCase cases[] = {
        {"1.0.0", {1, 0, 0, {}, {}}},
        {"0.0.0", {0, 0, 0, {}, {}}},
        {"10.20.30", {10, 20, 30, {}, {}}},
        {"1.2.3-alpha", {1, 2, 3, {"alpha"}, {}}},
        {"1.0.0-alpha.1", {1, 0, 0, {"alpha", "1"}, {}}},
        {"1.0.0-0.3.7", {1, 0, 0, {"0", "3", "7"}, {}}},
        {"1.0.0-x.7.z.92", {1, 0, 0, {"x", "7", "z", "92"}, {}}},
        {"1.0.0-x-y-z.--", {1, 0, 0, {"x-y-z", "--"}, {}}},
        {"1.0.0-alpha-a.b-c-somethinglong", {1, 0, 0, {"alpha-a", "b-c-somethinglong"}, {}}},
        // A leading zero is fine when the identifier is not only digits.
        {"1.0.0-0a.00a", {1, 0, 0, {"0a", "00a"}, {}}},
        {"1.0.0+20130313144700", {1, 0, 0, {}, {"20130313144700"}}},
        {"1.0.0-beta+exp.sha.5114f85", {1, 0, 0, {"beta"}, {"exp", "sha", "5114f85"}}},
        // Build identifiers may have leading zeros, and may hold '-'.
        {"1.0.0+001", {1, 0, 0, {}, {"001"}}},
        {"1.0.0+21AF26D3----117B344092BD", {1, 0, 0, {}, {"21AF26D3----117B344092BD"}}},
        {"1.2.3----RC-SNAPSHOT.12.9.1--.12+788", {1, 2, 3, {"---RC-SNAPSHOT", "12", "9", "1--", "12"}, {"788"}}},
        {"18446744073709551615.0.0", {18446744073709551615ULL, 0, 0, {}, {}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto parsed = parseSemanticVersion(c.text);
        ASSERT_TRUE(parsed.has_value()) << parsed.error().message;
        EXPECT_EQ(*parsed, c.expected);
        EXPECT_EQ(parsed->toString(), c.text);
    }
}

TEST(SemanticVersionTest, RejectsInvalidVersions) {
    const char* cases[] = {
        "",
        "1",
        "1.2",
        "1.2.3.4",
        "01.0.0",
        "1.01.0",
        "1.0.01",
        "00.0.0",
        "v1.0.0",
        " 1.0.0",
        "1.0.0 ",
        "1..0",
        "1.0.",
        ".1.0",
        "-1.0.0",
        "1.0.0-",
        "1.0.0+",
        "1.0.0-+x",
        "1.0.0-alpha..1",
        "1.0.0-alpha.",
        "1.0.0-.alpha",
        "1.0.0-01",
        "1.0.0-alpha.01",
        "1.0.0+build..1",
        "1.0.0+build+again",
        "1.0.0-alpha_beta",
        "1.0.0-é",
        "1.0.0+meta/data",
        "a.b.c",
        "1.0.x",
        "18446744073709551616.0.0",
        "1.0.99999999999999999999",
        "1.0.0\n",
    };
    for (const char* text : cases) {
        SCOPED_TRACE(text);
        const auto parsed = parseSemanticVersion(text);
        EXPECT_FALSE(parsed.has_value()) << parsed->toString();
    }
    // A NUL inside the text is not a character of the grammar.
    EXPECT_FALSE(parseSemanticVersion(std::string_view("1.0.0\0", 6)).has_value());
}

TEST(SemanticVersionTest, RejectsOverlongTextWithAShortMessage) {
    const std::string text = "1.0.0-" + std::string(300, 'a');
    const auto parsed = parseSemanticVersion(text);
    ASSERT_FALSE(parsed.has_value());
    EXPECT_LT(parsed.error().message.size(), 120u);
    EXPECT_NE(parsed.error().message.find("invalid version"), std::string::npos);
}

}  // namespace
}  // namespace marlo::config

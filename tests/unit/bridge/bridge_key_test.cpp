// Z85 and the bridge key.
#include "bridge/bridge_key.h"

#include <array>
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

namespace marlo::bridge {
namespace {

// Four bytes are read as one big-endian number and written as five base-85 digits. The first
// group, 0x864FD26F, is 2253378159; divided by 85 to the fourth power this gives 43, the digit
// "H".
TEST(Z85, EncodesTheRfc32TestVector) {
    const std::vector<std::uint8_t> bytes{0x86, 0x4F, 0xD2, 0x6F, 0xB5, 0x59, 0xF7, 0x5B};
    EXPECT_EQ(z85Encode(bytes), "HelloWorld");
}

TEST(Z85, EncodesExtremeGroups) {
    EXPECT_EQ(z85Encode(std::vector<std::uint8_t>{0, 0, 0, 0}), "00000");
    // The largest group.
    EXPECT_EQ(z85Encode(std::vector<std::uint8_t>{0xFF, 0xFF, 0xFF, 0xFF}), "%nSc0");
    // Empty input is a valid multiple of four and gives an empty string, not std::nullopt.
    EXPECT_EQ(z85Encode(std::vector<std::uint8_t>{}), "");
}

// Nothing is padded or cut: 5 bytes are refused as a whole, although the first four would form a
// group.
TEST(Z85, RefusesLengthsThatAreNotMultiplesOfFour) {
    for (std::size_t length : {1u, 2u, 3u, 5u, 15u}) {
        EXPECT_EQ(z85Encode(std::vector<std::uint8_t>(length, 7)), std::nullopt) << length;
    }
}

TEST(BridgeKey, IsTwentyCharactersWithoutQuotesOrBackslashes) {
    // Every byte value appears in some position across these keys.
    for (int seed = 0; seed < 256; ++seed) {
        std::array<std::uint8_t, 16> bytes{};
        // The cast keeps the low eight bits: seed 1 and position 7 give 16 + 259 = 275, stored as
        // 19.
        for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(seed * 16 + i * 37);
        const std::string key = makeBridgeKey(bytes);
        ASSERT_EQ(key.size(), 20u);
        EXPECT_EQ(key.find_first_of("\"'\\`"), std::string::npos) << key;
        for (char c : key) EXPECT_TRUE(c > 0x20 && c < 0x7F) << key;
    }
}

TEST(BridgeKey, DifferentBytesGiveDifferentKeys) {
    std::array<std::uint8_t, 16> a{};
    std::array<std::uint8_t, 16> b{};
    // Only the last byte differs, so the final group must take part in the key.
    b[15] = 1;
    EXPECT_NE(makeBridgeKey(a), makeBridgeKey(b));
}

TEST(BridgeKey, ComparisonIsExactByteForByte) {
    EXPECT_TRUE(bridgeKeysEqual("HelloWorld0123456789", "HelloWorld0123456789"));
    EXPECT_FALSE(bridgeKeysEqual("HelloWorld0123456789", "helloWorld0123456789"));
    EXPECT_FALSE(bridgeKeysEqual("HelloWorld0123456789", "HelloWorld012345678"));
    EXPECT_FALSE(bridgeKeysEqual("HelloWorld012345678", "HelloWorld0123456789"));
    EXPECT_FALSE(bridgeKeysEqual("", "HelloWorld0123456789"));
    // The explicit length keeps the zero byte, making 20 characters. The lengths match, so only
    // the comparison of the last byte can refuse it.
    EXPECT_FALSE(bridgeKeysEqual(std::string_view("HelloWorld012345678\0", 20), "HelloWorld0123456789"));
}

}  // namespace
}  // namespace marlo::bridge

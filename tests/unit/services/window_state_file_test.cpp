// The window-state file: the exact text the writer produces, and the reader's
// refusal of every malformed file.
#include "services/window_state_file.h"

#include <gtest/gtest.h>

#include <string>

namespace marlo::services {
namespace {

// The whole text is compared, so member order, two-space indents and the absent newline at the end
// are fixed. The numbers reach both ends of their ranges: 0 and 4294967295 for the unsigned sizes,
// -2147483648 and 2147483647 for the signed positions.
TEST(WindowStateFileTest, WritesTheFixedPrettyPrintedForm) {
    WindowStateRecord main{1280, 820, -5, 130, 320, 2147483647, true, false, true, false};
    WindowStateRecord other{0, 4294967295u, -2147483648, 0, 0, 0, false, true, false, true};
    const std::string expected =
        "{\n"
        "  \"main\": {\n"
        "    \"width\": 1280,\n"
        "    \"height\": 820,\n"
        "    \"x\": -5,\n"
        "    \"y\": 130,\n"
        "    \"prev_x\": 320,\n"
        "    \"prev_y\": 2147483647,\n"
        "    \"maximized\": true,\n"
        "    \"visible\": false,\n"
        "    \"decorated\": true,\n"
        "    \"fullscreen\": false\n"
        "  },\n"
        "  \"o\\\"ther\": {\n"
        "    \"width\": 0,\n"
        "    \"height\": 4294967295,\n"
        "    \"x\": -2147483648,\n"
        "    \"y\": 0,\n"
        "    \"prev_x\": 0,\n"
        "    \"prev_y\": 0,\n"
        "    \"maximized\": false,\n"
        "    \"visible\": true,\n"
        "    \"decorated\": false,\n"
        "    \"fullscreen\": true\n"
        "  }\n"
        "}";
    // The quote in the second label must come out as a backslash and a quote, or it would end the
    // member name early.
    PlacementMap records{{"main", main}, {"o\"ther", other}};
    EXPECT_EQ(writePlacementFile(records), expected);
    EXPECT_EQ(readPlacementFile(expected), records) << "what is written reads back the same";
    EXPECT_EQ(writePlacementFile({}), "{}");
}

// The members come without their braces, so that a case can put others before or after them. The
// values are those of kRecord and must change with it.
const std::string kFields =
    R"("width": 800, "height": 600, "x": -10, "y": 20, "prev_x": 30, "prev_y": 40,)"
    R"( "maximized": true, "visible": false, "decorated": false, "fullscreen": true)";
const WindowStateRecord kRecord{800, 600, -10, 20, 30, 40, true, false, false, true};

// An array carries the ten values by place: width, height, x, y, prev_x, prev_y, maximized,
// visible, decorated, fullscreen. An object carries them by name, so their order is free there and
// unknown members are skipped.
TEST(WindowStateFileTest, ReadsRecordsAsObjectsOrArraysOfTenValues) {
    struct Case {
        std::string name;
        std::string text;
        PlacementMap expected;
    };
    const Case cases[] = {
        {"object", "{\"main\": {" + kFields + "}}", {{"main", kRecord}}},
        {"other members ignored, nested too",
         R"({"main": {"extra": {"a": [1, {"b": null}], "s": "x"}, )" + kFields + R"(, "f": 1.5}})",
         {{"main", kRecord}}},
        {"array", R"({"main": [800, 600, -10, 20, 30, 40, true, false, false, true]})", {{"main", kRecord}}},
        {"fields in any order",
         R"({"w": {"fullscreen": true, "decorated": false, "visible": false, "maximized": true,)"
         R"( "prev_y": 40, "prev_x": 30, "y": 20, "x": -10, "height": 600, "width": 800}})",
         {{"w", kRecord}}},
        {"range limits",
         R"({"m": [4294967295, 0, -2147483648, 2147483647, 0, 0, false, true, true, false]})",
         {{"m", {4294967295u, 0, -2147483648, 2147483647, 0, 0, false, true, true, false}}}},
        {"empty map with whitespace around", " \n\t{ }\r\n ", {}},
    };
    for (const auto& c : cases) {
        auto read = readPlacementFile(c.text);
        ASSERT_TRUE(read) << c.name;
        EXPECT_EQ(*read, c.expected) << c.name;
    }
}

// One bad record costs the whole map: the reader gives no partial result.
TEST(WindowStateFileTest, RefusesTheWholeFileForAnyFault) {
    const std::string ten = "800, 600, -10, 20, 30, 40, true, false, false, true";
    // Closes the record but not the outer object. A case adds the last brace itself, with
    // something after it or not, and the text as it stands is the unterminated case.
    const std::string good = "{\"main\": {" + kFields + "}";
    struct Case {
        std::string name;
        std::string text;
    };
    // The range cases sit one step outside, such as 4294967296 for height, where 4294967295 is
    // still read. The 100000 open brackets would exhaust the stack of a reader that recursed
    // without a limit. The last case is valid JSON whose padding alone is as long as the bound, so
    // its length is its one fault.
    const Case cases[] = {
        {"empty file", ""},
        {"whitespace only", "  \n"},
        {"not JSON", "window state"},
        {"top level array", "[" + ten + "]"},
        {"top level null", "null"},
        {"missing field", R"({"main": {"width": 800, "height": 600, "x": -10, "y": 20, "prev_x": 30, "prev_y": 40,)"
                          R"( "maximized": true, "visible": false, "decorated": false}})"},
        {"duplicated field", "{\"main\": {" + kFields + ", \"x\": 5}}"},
        {"nine array values", R"({"main": [800, 600, -10, 20, 30, 40, true, false, false]})"},
        {"eleven array values", "{\"main\": [" + ten + ", true]}"},
        {"width negative", R"({"m": [-1, 600, 0, 0, 0, 0, false, true, true, false]})"},
        {"height above u32", R"({"m": [1, 4294967296, 0, 0, 0, 0, false, true, true, false]})"},
        {"x below i32", R"({"m": [1, 1, -2147483649, 0, 0, 0, false, true, true, false]})"},
        {"prev_y above i32", R"({"m": [1, 1, 0, 0, 0, 2147483648, false, true, true, false]})"},
        {"huge number", R"({"m": [1, 1, 0, 0, 0, 99999999999999999999999, false, true, true, false]})"},
        {"fraction", R"({"m": [1.5, 1, 0, 0, 0, 0, false, true, true, false]})"},
        {"exponent", R"({"m": [1e3, 1, 0, 0, 0, 0, false, true, true, false]})"},
        {"number as boolean", R"({"m": [1, 1, 0, 0, 0, 0, 0, true, true, false]})"},
        {"boolean as number", R"({"m": [true, 1, 0, 0, 0, 0, false, true, true, false]})"},
        {"string as number", R"({"m": ["1", 1, 0, 0, 0, 0, false, true, true, false]})"},
        {"null field", R"({"m": [null, 1, 0, 0, 0, 0, false, true, true, false]})"},
        {"nested array in record", R"({"m": [[1], 1, 0, 0, 0, 0, false, true, true, false]})"},
        {"record as number", R"({"main": 5})"},
        {"trailing text", good + "}x"},
        {"second value", good + "} {}"},
        {"unterminated", good},
        {"deeply nested junk", "{\"m\": {\"junk\": " + std::string(100000, '[') + std::string(100000, ']') + "}}"},
        {"deeply nested junk, unterminated", "{\"m\": {\"junk\": " + std::string(100000, '{')},
        {"invalid UTF-8 label", "{\"m\xff\": [" + ten + "]}"},
        {"larger than the bound", "{\"m\": [" + ten + "]" + std::string(kMaxStateFileBytes, ' ') + "}"},
    };
    for (const auto& c : cases) EXPECT_FALSE(readPlacementFile(c.text)) << c.name;
}

// A record meets the monitor when one of its four corners lies on it, which here means 0 to 1919
// across and 0 to 1079 down. Overlap alone is not enough, as the covering case shows.
TEST(WindowStateFileTest, TheMonitorTestLooksAtCornersOnly) {
    const runtime::PhysicalRect monitor{{0, 0}, {1920, 1080}};
    struct Case {
        std::string name;
        WindowStateRecord record;
        bool meets;
    };
    auto rect = [](std::int32_t x, std::int32_t y, std::uint32_t w, std::uint32_t h) {
        WindowStateRecord r;
        r.x = x;
        r.y = y;
        r.width = w;
        r.height = h;
        return r;
    };
    // The right edge is reckoned in 32 bits. 2147483000 + 2147484396 is 4294967396; less
    // 4294967296 that leaves 100, and the corner at 100,100 is on the monitor. With a width of
    // 1000 the sum wraps to -2147483296, which is off it.
    const Case cases[] = {
        {"inside", rect(100, 100, 800, 600), true},
        {"only the bottom-right corner on it", rect(-700, -500, 800, 600), true},
        {"only the top-right corner on it", rect(-700, 1000, 800, 600), true},
        {"left edge is on, right edge is off", rect(1919, 1079, 10, 10), true},
        {"starts at the monitor's right edge", rect(1920, 0, 800, 600), false},
        // right = x + width is one past the last column, and still counts.
        {"right edge is the monitor's left edge", rect(-800, 100, 800, 600), true},
        {"one column further left", rect(-801, 100, 800, 600), false},
        {"covers it without a corner on it", rect(-100, -100, 3000, 2000), false},
        {"on a removed monitor", rect(2000, 100, 800, 600), false},
        // x + width wraps to a negative right edge instead of overflowing.
        {"right edge wraps", rect(2147483000, 100, 1000, 600), false},
        {"wraps onto the monitor", rect(2147483000, 100, 2147484396u, 600), true},
    };
    for (const auto& c : cases) EXPECT_EQ(recordMeetsMonitor(c.record, monitor), c.meets) << c.name;
}

// 63 is the sum of the six bits from 1 to 32. 0x80000001 holds the valid bit 1 as well, yet is
// refused: unknown bits are not masked away.
TEST(WindowStateFileTest, OnlyTheSixLowFlagBitsAreValid) {
    EXPECT_EQ(StateFlags::all().bits(), 63u);
    // No bits at all is a valid set; what is tested is whether a result came back, not whether it
    // holds a flag.
    EXPECT_TRUE(StateFlags::fromBits(0));
    EXPECT_TRUE(StateFlags::fromBits(63));
    EXPECT_FALSE(StateFlags::fromBits(64));
    EXPECT_FALSE(StateFlags::fromBits(0x80000001u));
}

}  // namespace
}  // namespace marlo::services

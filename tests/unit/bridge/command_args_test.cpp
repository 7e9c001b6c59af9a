// Strict argument decoding for plug-in commands.
#include "bridge/command_args.h"

#include <gtest/gtest.h>

namespace marlo::bridge {
namespace {

using nlohmann::json;

// Malformed text makes json::parse throw, so a typo in a test literal ends the test with an
// exception and never reaches the decoder.
Body body(std::string_view text) { return Body{json::parse(text)}; }

// Two layers are told apart here: the outer result says whether decoding worked, the inner
// optional whether a label was given. A body of `null` counts as an object without keys, and an
// empty string stays a value, distinct from absence.
TEST(CommandArgs, OptionalLabelAbsentNullEmptyOrText) {
    struct Case {
        const char* body;
        std::optional<std::string> expected;
    };
    for (const Case& c : {Case{"{}", std::nullopt}, Case{"null", std::nullopt}, Case{R"({"label":null})", std::nullopt},
                          Case{R"({"label":""})", ""}, Case{R"({"label":"main"})", "main"},
                          Case{R"({"other":1,"label":"x"})", "x"}}) {
        const Body b = body(c.body);
        const auto label = CommandArgs(b, "minimize").optionalString("label");
        ASSERT_TRUE(label) << c.body << ": " << label.error().message;
        EXPECT_EQ(*label, c.expected) << c.body;
    }
}

// The reasons come in two kinds: the key's value has the wrong type, or the whole body is no
// object. The second kind still names the key that was asked for.
TEST(CommandArgs, WrongShapesNameKeyCommandAndReason) {
    struct Case {
        Body body;
        const char* expected;
    };
    const std::vector<Case> cases{
        {body(R"({"label":5})"), "invalid args `label` for command `minimize`: invalid type: a number, expected a string"},
        {body(R"({"label":true})"), "invalid args `label` for command `minimize`: invalid type: a boolean, expected a string"},
        {body(R"({"label":["main"]})"), "invalid args `label` for command `minimize`: invalid type: an array, expected a string"},
        {body(R"({"label":{}})"), "invalid args `label` for command `minimize`: invalid type: an object, expected a string"},
        {body(R"([1])"), "invalid args `label` for command `minimize`: the arguments must be a JSON object, found an array"},
        {body(R"("main")"), "invalid args `label` for command `minimize`: the arguments must be a JSON object, found a string"},
        {Body{Bytes{1, 2}}, "invalid args `label` for command `minimize`: the arguments must be a JSON object, found raw bytes"},
    };
    for (const Case& c : cases) {
        const auto label = CommandArgs(c.body, "minimize").optionalString("label");
        ASSERT_FALSE(label) << c.expected;
        EXPECT_EQ(label.error().message, c.expected);
    }
}

// The same three inputs that give an optional key an empty result are errors for a required one,
// all with the same text.
TEST(CommandArgs, RequiredKeysMustBePresentAndNotNull) {
    for (const char* text : {"{}", R"({"name":null})", "null"}) {
        const Body b = body(text);
        const auto name = CommandArgs(b, "emit").requiredString("name");
        ASSERT_FALSE(name) << text;
        EXPECT_EQ(name.error().message, "invalid args `name` for command `emit`: missing required key `name`");
    }
    // `false` must come back as a value and not count as missing, and 4294967295 is 2^32 - 1, the
    // largest number an unsigned 32-bit integer holds.
    const Body b = body(R"({"name":"x","flag":false,"n":4294967295,"f":1.5,"v":[1]})");
    const CommandArgs args(b, "emit");
    EXPECT_EQ(args.requiredString("name").value(), "x");
    EXPECT_EQ(args.requiredBool("flag").value(), false);
    EXPECT_EQ(args.requiredUint32("n").value(), 4294967295u);
    EXPECT_EQ(args.optionalNumber("f").value(), 1.5);
    EXPECT_EQ(args.optionalValue("v").value(), json::parse("[1]"));
    EXPECT_EQ(args.optionalValue("missing").value(), std::nullopt);
}

// 4294967296 is one past the range. `1e2` equals 100 but is refused as well, because the JSON
// parser stores a number with an exponent as floating point.
TEST(CommandArgs, Uint32RefusesFractionsNegativesAndOverflow) {
    for (const char* text : {R"({"n":1.5})", R"({"n":-1})", R"({"n":4294967296})", R"({"n":"1"})", R"({"n":1e2})"}) {
        const Body b = body(text);
        const auto n = CommandArgs(b, "c").optionalUint32("n");
        ASSERT_FALSE(n) << text;
        EXPECT_NE(n.error().message.find("expected an unsigned 32-bit integer"), std::string::npos) << text;
    }
}

// The key is absent from the body, so argumentError puts the text together without looking the key
// up.
TEST(CommandArgs, ArgumentErrorForCommandsOwnChecks) {
    const Body b = body("{}");
    EXPECT_EQ(CommandArgs(b, "set_size").argumentError("width", "must be positive").message,
              "invalid args `width` for command `set_size`: must be positive");
}

}  // namespace
}  // namespace marlo::bridge

// Strict parsing of message-transport records.
#include "bridge/message_record.h"

#include <string>

#include <gtest/gtest.h>

#include "bridge/utf8_text.h"

namespace marlo::bridge {
namespace {

using nlohmann::json;

// Feeds hand-written JSON texts to parseMessageRecord and checks what comes back: a filled record
// for good text, an error with a console message for bad text. The good cases read the fields one
// by one, and one passes its record on to toBridgeCall together with a page address. The bad cases
// run from a table, with record() and nested() building many of the texts. The later tests press
// on the limits for depth, length and number of values, and use the wording of the message to tell
// which check refused. The two ids in this record sit at the ends of the unsigned 32-bit range.
const std::string kGood =
    R"({"cmd":"plugin:window|minimize","callback":4294967295,"error":0,)"
    R"("payload":{"label":"main"},"options":{"headers":{"X-A":"1"},"customProtocolIpcBlocked":true},)"
    R"("__SHELL_INVOKE_KEY__":"HelloWorld0123456789"})";

TEST(MessageRecord, ReadsAllSixFields) {
    const auto record = parseMessageRecord(kGood);
    ASSERT_TRUE(record) << record.error().message;
    EXPECT_EQ(record->cmd, "plugin:window|minimize");
    EXPECT_EQ(record->callback, 4294967295u);
    EXPECT_EQ(record->error, 0u);
    EXPECT_EQ(record->payload, json({{"label", "main"}}));
    EXPECT_EQ(record->headers, (HeaderMap{{"X-A", "1"}}));
    EXPECT_TRUE(record->customProtocolIpcBlocked);
    EXPECT_EQ(record->invokeKey, "HelloWorld0123456789");
}

// Five spellings of the options member must all give the same defaults: no headers and an unset
// flag. The payload is null but present, which is accepted, while a record without the member is
// refused in the table of bad cases.
TEST(MessageRecord, OptionsMayBeAbsentOrNullAndKeepCallerMembers) {
    for (const char* options : {"", R"(,"options":null)", R"(,"options":{})", R"(,"options":{"headers":null})",
                                R"(,"options":{"other":[1,2],"headers":{}})"}) {
        // Each fragment brings its own leading comma, so the empty one still leaves valid JSON.
        const std::string text = std::string(R"({"cmd":"c","callback":1,"error":2,"payload":null)") + options +
                                 R"(,"__SHELL_INVOKE_KEY__":"k"})";
        const auto record = parseMessageRecord(text);
        ASSERT_TRUE(record) << text << ": " << record.error().message;
        EXPECT_TRUE(record->headers.empty());
        EXPECT_FALSE(record->customProtocolIpcBlocked);
        EXPECT_TRUE(record->payload.is_null());
    }
}

// A payload may be an array of mixed values as well as an object, and it comes back equal to the
// same text parsed alone.
TEST(MessageRecord, PayloadMayBeAnyJsonAndUnknownTopLevelFieldsAreIgnored) {
    const auto record = parseMessageRecord(
        R"({"extra":1,"cmd":"c","callback":1,"error":2,"payload":[1,"x",{"a":[]}],"__SHELL_INVOKE_KEY__":"k"})");
    ASSERT_TRUE(record) << record.error().message;
    EXPECT_EQ(record->payload, json::parse(R"([1,"x",{"a":[]}])"));
}

TEST(MessageRecord, ToBridgeCallCarriesEveryField) {
    auto record = parseMessageRecord(kGood);
    ASSERT_TRUE(record);
    // The record holds no page address, so the caller has to supply it beside the record.
    const auto address = web::parseUrl("https://www.example.com/app?x=1");
    ASSERT_TRUE(address);
    // The record is moved from here, so the checks below compare with literals and do not read it
    // again.
    const BridgeCall call = toBridgeCall(std::move(*record), *address);
    EXPECT_EQ(call.command, "plugin:window|minimize");
    EXPECT_EQ(call.callbackId, 4294967295u);
    EXPECT_EQ(call.errorId, 0u);
    // The body is a variant; std::get throws if it holds something other than JSON, which fails
    // the test.
    EXPECT_EQ(std::get<json>(call.body), json({{"label", "main"}}));
    EXPECT_EQ(call.headers.at("X-A"), "1");
    EXPECT_EQ(call.pageAddress.href(), "https://www.example.com/app?x=1");
    EXPECT_EQ(call.bridgeKey, "HelloWorld0123456789");
}

// Joins raw JSON fragments, not values: a string argument must bring its own quotes, which lets a
// case put a number or broken bytes in its place. With "c" in quotes, 1 and 2 it gives
// {"cmd":"c","callback":1,"error":2,"payload":{},"__SHELL_INVOKE_KEY__":"k"}. A caller that passes
// extra replaces the default payload, so it must write the payload member itself, leading comma
// included.
std::string record(std::string_view cmd, std::string_view callback, std::string_view error,
                   std::string_view extra = R"(,"payload":{})", std::string_view key = R"("k")") {
    return std::string(R"({"cmd":)") + std::string(cmd) + R"(,"callback":)" + std::string(callback) +
           R"(,"error":)" + std::string(error) + std::string(extra) + R"(,"__SHELL_INVOKE_KEY__":)" +
           std::string(key) + "}";
}

// The text is a std::string because some cases hold a NUL byte, where a C string would end early.
struct BadCase {
    const char* name;
    std::string text;
    const char* expectedPart;  // part of the console message
};

TEST(MessageRecord, RefusesBadRecordsWithAConsoleMessage) {
    // The number cases surround the 32-bit range: 4294967296 is one past the largest id, and
    // -4294967295 would wrap to 1 if it were simply cast. The parser reads 1.0 and 1e3 as floating
    // point, so they are refused although their values are whole. 2^64 no longer fits a 64-bit
    // integer and becomes a float too, while 400 nines exceed a double and fail inside the parser
    // with its own message.
    const std::vector<BadCase> cases{
        {"empty text", "", "parse error"},
        {"not JSON", "hello", "parse error"},
        {"truncated", R"({"cmd":"c")", "parse error"},
        {"trailing garbage", record(R"("c")", "1", "2") + "x", "parse error"},
        {"two documents", record(R"("c")", "1", "2") + record(R"("c")", "1", "2"), "parse error"},
        {"comment", "/*x*/" + record(R"("c")", "1", "2"), "parse error"},
        {"array", "[1,2]", "must be a JSON object"},
        {"string", R"("text")", "must be a JSON object"},
        {"missing cmd", R"({"callback":1,"error":2,"payload":{},"__SHELL_INVOKE_KEY__":"k"})", "missing field `cmd`"},
        {"missing callback", R"({"cmd":"c","error":2,"payload":{},"__SHELL_INVOKE_KEY__":"k"})",
         "missing field `callback`"},
        {"missing error", R"({"cmd":"c","callback":1,"payload":{},"__SHELL_INVOKE_KEY__":"k"})",
         "missing field `error`"},
        {"missing payload", R"({"cmd":"c","callback":1,"error":2,"__SHELL_INVOKE_KEY__":"k"})",
         "missing field `payload`"},
        {"missing key", R"({"cmd":"c","callback":1,"error":2,"payload":{}})", "missing field `__SHELL_INVOKE_KEY__`"},
        {"cmd number", record("5", "1", "2"), "field `cmd` must be a string"},
        {"cmd null", record("null", "1", "2"), "field `cmd` must be a string"},
        {"callback string", record(R"("c")", R"("1")", "2"), "field `callback` must be an unsigned 32-bit integer"},
        {"callback negative", record(R"("c")", "-1", "2"), "field `callback` must be an unsigned 32-bit integer"},
        {"callback fraction", record(R"("c")", "1.5", "2"), "field `callback` must be an unsigned 32-bit integer"},
        {"callback integral float", record(R"("c")", "1.0", "2"), "field `callback`"},
        {"callback exponent", record(R"("c")", "1e3", "2"), "field `callback`"},
        {"callback 2^32", record(R"("c")", "4294967296", "2"), "field `callback`"},
        {"callback 2^64", record(R"("c")", "18446744073709551616", "2"), "field `callback`"},
        {"callback beyond any number", record(R"("c")", std::string(400, '9'), "2"), "number overflow"},
        {"callback null", record(R"("c")", "null", "2"), "field `callback`"},
        {"error negative", record(R"("c")", "1", "-4294967295"), "field `error`"},
        {"error bool", record(R"("c")", "1", "true"), "field `error`"},
        {"key number", record(R"("c")", "1", "2", R"(,"payload":{})", "7"), "field `__SHELL_INVOKE_KEY__`"},
        {"options string", record(R"("c")", "1", "2", R"(,"payload":{},"options":"x")"), "field `options`"},
        {"headers array", record(R"("c")", "1", "2", R"(,"payload":{},"options":{"headers":[]})"),
         "field `options.headers`"},
        {"header value number", record(R"("c")", "1", "2", R"(,"payload":{},"options":{"headers":{"a":1}})"),
         "field `options.headers`"},
        {"blocked flag string",
         record(R"("c")", "1", "2", R"(,"payload":{},"options":{"customProtocolIpcBlocked":"yes"})"),
         "field `options.customProtocolIpcBlocked`"},
        {"duplicate cmd", R"({"cmd":"a","cmd":"b","callback":1,"error":2,"payload":{},"__SHELL_INVOKE_KEY__":"k"})",
         "the name `cmd` appears twice"},
        {"duplicate in payload", record(R"("c")", "1", "2", R"(,"payload":{"a":1,"a":2})"),
         "the name `a` appears twice"},
        {"invalid UTF-8 in cmd", record("\"\xff\xfe\"", "1", "2"), "UTF-8"},
        {"invalid UTF-8 in payload", record(R"("c")", "1", "2", ",\"payload\":\"\xc3\x28\""), "UTF-8"},
        {"UTF-8-encoded surrogate",
         record(R"("c")", "1", "2", ",\"payload\":\"\xed\xa0\x80\""), "UTF-8"},
        {"NUL byte", std::string("{\"cmd\":\"a\0b\"}", 13), "NUL byte"},
        // A NUL after a complete record: the text is read whole, never cut there.
        {"NUL after the record", record(R"("c")", "1", "2") + std::string("\0{}", 3), "NUL byte"},
    };
    for (const BadCase& c : cases) {
        const auto result = parseMessageRecord(c.text);
        // Stops the test at the first text that is accepted, since there would be no error to read
        // below.
        ASSERT_FALSE(result) << c.name;
        const std::string& message = result.error().message;
        EXPECT_TRUE(message.starts_with("invalid bridge message: ")) << c.name << ": " << message;
        EXPECT_NE(message.find(c.expectedPart), std::string::npos) << c.name << ": " << message;
        // Holds when toValidUtf8 finds nothing to replace, even for the cases whose input has
        // broken bytes.
        EXPECT_EQ(toValidUtf8(message), message) << c.name << ": the console message must be valid UTF-8";
        EXPECT_LE(message.size(), 1100u) << c.name;
    }
}

// The depth must be at least 2: nested(2) gives the payload [], nested(3) gives [[]], while 1
// leaves the payload without a value and 0 wraps round in the unsigned subtraction.
std::string nested(std::size_t depth) {
    // The record is level 1; the payload adds depth - 1 levels of arrays.
    return R"({"cmd":"c","callback":1,"error":2,"__SHELL_INVOKE_KEY__":"k","payload":)" +
           std::string(depth - 1, '[') + std::string(depth - 1, ']') + "}";
}

// With the limit at 512, the record object and 511 arrays pass, and one more array is refused.
TEST(MessageRecord, BoundsNestingDepth) {
    EXPECT_TRUE(parseMessageRecord(nested(kMaxMessageDepth)));
    const auto deep = parseMessageRecord(nested(kMaxMessageDepth + 1));
    ASSERT_FALSE(deep);
    EXPECT_NE(deep.error().message.find("nested deeper than 512 levels"), std::string::npos);
    // Far deeper, within the length limit: refused the same way, without
    // building it.
    const std::string abyss = std::string(30'000, '[') + std::string(30'000, ']');
    // The outermost value is an array, which would be refused for its shape as well; the message
    // shows that depth is judged first.
    const auto refused = parseMessageRecord(abyss);
    ASSERT_FALSE(refused);
    EXPECT_NE(refused.error().message.find("nested deeper"), std::string::npos);
}

// The 10,000 brackets are far past the depth limit, so a count that did not keep track of quotes
// would refuse this record.
TEST(MessageRecord, BracketsInsideStringsDoNotCountAsNesting) {
    const std::string text = record(R"("c")", "1", "2", R"(,"payload":")" + std::string(10'000, '[') + "\"");
    EXPECT_TRUE(parseMessageRecord(text));
}

TEST(MessageRecord, BoundsInputSize) {
    // Exactly at the limit the text reaches the JSON parser (which stops at
    // the first byte here); one byte more is refused before parsing.
    std::string text(kMaxMessageBytes, ' ');
    text[0] = 'x';
    // Both texts in this test are bad JSON, so a refusal alone proves nothing; the message tells
    // which check was reached.
    const auto parsed = parseMessageRecord(text);
    ASSERT_FALSE(parsed);
    EXPECT_NE(parsed.error().message.find("parse error"), std::string::npos) << parsed.error().message;
    // The text is now 65,537 bytes long.
    text.push_back(' ');
    const auto refused = parseMessageRecord(text);
    ASSERT_FALSE(refused);
    EXPECT_NE(refused.error().message.find("more than the limit of 65536 bytes"), std::string::npos);
}

TEST(MessageRecord, BoundsTheNumberOfValuesWhateverTheLength) {
    // A payload array of n numbers: the record's values are the record
    // object, its five members and the array with its n elements.
    const auto withNumbers = [](int n) {
        std::string text = R"({"cmd":"c","callback":1,"error":2,"__SHELL_INVOKE_KEY__":"k","payload":[)";
        for (int i = 0; i < n; ++i) text.append(i ? ",7" : "7");
        return text + "]}";
    };
    // The five members already include the payload array, so the fixed part is 1 + 5 = 6 values.
    // With a limit of 10,000 that leaves 9,994 numbers, about 20,000 bytes of text, so the length
    // limit plays no part.
    const int atLimit = static_cast<int>(kMaxMessageValues) - 6;
    const auto record = parseMessageRecord(withNumbers(atLimit));
    ASSERT_TRUE(record) << record.error().message;
    EXPECT_EQ(record->payload.size(), static_cast<std::size_t>(atLimit));
    const auto refused = parseMessageRecord(withNumbers(atLimit + 1));
    ASSERT_FALSE(refused);
    EXPECT_NE(refused.error().message.find("more than 10000 values"), std::string::npos) << refused.error().message;
    // Empty arrays are values too.
    std::string nested = R"({"cmd":"c","callback":1,"error":2,"__SHELL_INVOKE_KEY__":"k","payload":[)";
    // Each empty array adds three bytes with its comma, about 36,000 in all, and 12,006 values
    // with the fixed part.
    for (int i = 0; i < 12'000; ++i) nested.append(i ? ",[]" : "[]");
    // Makes sure that the refusal below does not come from the length limit.
    ASSERT_LE(nested.size(), kMaxMessageBytes);
    EXPECT_FALSE(parseMessageRecord(nested + "]}"));
}

TEST(MessageRecord, LongInvalidStringGivesAShortConsoleMessage) {
    // The parser's message quotes what it read of the bad token; the console
    // line stays short and valid UTF-8 all the same.
    const std::string text = record(R"("c")", "1", "2", ",\"payload\":\"" + std::string(60'000, 'x') + "\xff\"");
    // At a little over 60,000 bytes the record is within the length limit, so the parser itself
    // runs up to the 0xFF byte that ends the long string.
    const auto refused = parseMessageRecord(text);
    ASSERT_FALSE(refused);
    EXPECT_LE(refused.error().message.size(), 1100u);
    EXPECT_EQ(toValidUtf8(refused.error().message), refused.error().message);
}

}  // namespace
}  // namespace marlo::bridge

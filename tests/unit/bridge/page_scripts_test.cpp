// The page-script builders: the list and its order, every value through the
// JSON encoder, and the answer scripts.
#include "bridge/page_scripts.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace marlo::bridge {
namespace {

using nlohmann::json;

// Checks the script texts that are run in a page, by searching in them or comparing them whole; no
// script is executed. Most list tests start from the values set here, change a few fields, call
// buildPageScripts and look for text at a fixed index, so the order of the list matters to nearly
// all of them. The template test calls fillScriptTemplate directly with small sources. The answer
// tests compare the complete output of runCallbackScript and consoleErrorScript.
PageScriptValues linuxValues() {
    PageScriptValues values;
    // Has punctuation but no quote, backslash or control character, so its JSON form is the same
    // text in quotes and can be searched for as it stands.
    values.bridgeKey = "rT3!kZ9&x.Wq@1mN^bV4";
    values.osName = "linux";
    values.windowLabel = "main";
    values.webviewLabel = "main";
    values.pathSeparator = "/";
    values.pathDelimiter = ":";
    return values;
}

// Steps on by one character after a hit, so overlapping hits count: "aa" is found twice in "aaa".
// An empty part would match at each position and at the end.
std::size_t count(const std::string& text, const std::string& part) {
    std::size_t n = 0;
    for (auto pos = text.find(part); pos != std::string::npos; pos = text.find(part, pos + 1)) ++n;
    return n;
}

TEST(PageScripts, ListHasTheBridgeScriptsInOrderThenTheGlobalApiScripts) {
    PageScriptValues values = linuxValues();
    values.globalApiScripts = {"window.__SHELL__ = {};", "/* window state */"};
    auto list = buildPageScripts(values);
    // The indexing below relies on this size, so a wrong one ends the test here.
    ASSERT_EQ(list.size(), kBridgeScriptCount + 2);
    // What each script leaves in the page, in the order the later ones rely on.
    const std::vector<std::string> marks = {
        "'isShell'", "'postMessage'", "'metadata'", "'invoke'", "'path'", "'__SHELL_EVENT_PLUGIN_INTERNALS__'",
        "'data-shell-drag-region'"};
    // Compares each of the seven scripts with each of the seven marks. A mark must be in its own
    // script and absent from the other six, so swapped or merged scripts fail as well as missing
    // ones.
    for (std::size_t i = 0; i < marks.size(); ++i) {
        for (std::size_t j = 0; j < marks.size(); ++j) {
            EXPECT_EQ(list[i].find(marks[j]) != std::string::npos, i == j) << "script " << i + 1 << ", mark " << marks[j];
        }
    }
    // The caller's scripts follow the seven built-in ones, in the given order and with their text
    // unchanged.
    EXPECT_EQ(list[7], "window.__SHELL__ = {};");
    EXPECT_EQ(list[8], "/* window state */");
}

TEST(PageScripts, PluginScriptsRunInTheirOwnFunctionScope) {
    auto list = buildPageScripts(linuxValues());
    // Indexes count from 0, the printed numbers from 1: these are scripts 5 to 7. The wrapper is
    // compared exactly, spaces included.
    for (std::size_t i : {4u, 5u, 6u}) {
        EXPECT_TRUE(list[i].starts_with("(function () { ")) << "script " << i + 1;
        EXPECT_TRUE(list[i].ends_with(" })();")) << "script " << i + 1;
    }
    for (std::size_t i : {0u, 1u, 2u, 3u}) EXPECT_FALSE(list[i].starts_with("(function () { ")) << "script " << i + 1;
}

TEST(PageScripts, EveryPlaceholderIsFilled) {
    for (const auto& script : buildPageScripts(linuxValues())) {
        // None of the values used here contains this prefix, so a hit can come only from a
        // template whose name was not filled.
        EXPECT_EQ(script.find("__TEMPLATE_"), std::string::npos) << script;
    }
}

TEST(PageScripts, TheBridgeKeyIsOnlyInTheTransportScriptAsOneJsonString) {
    PageScriptValues values = linuxValues();
    auto list = buildPageScripts(values);
    for (std::size_t i = 0; i < list.size(); ++i) {
        // The second script must hold the key exactly once and the others not at all; a template
        // that starts to use the key elsewhere fails here.
        EXPECT_EQ(count(list[i], values.bridgeKey), i == 1 ? 1u : 0u) << "script " << i + 1;
    }
    EXPECT_NE(list[1].find("const bridgeKey = \"rT3!kZ9&x.Wq@1mN^bV4\";"), std::string::npos);
}

// Values that would break out of a string literal if pasted as text, or that
// look like placeholders themselves.
TEST(PageScripts, ValuesAreWrittenAsTheirJsonEncoding) {
    // The value is the raw text, the literal what must stand in the script, quotes included.
    struct Case {
        std::string value;
        std::string literal;
    };
    // JSON escapes the quote, the backslash and control characters and leaves the tag text alone.
    // For example, the three characters a"b become the six characters "a\"b". The stray 0xFF byte
    // is replaced by U+FFFD, which is EF BF BD in UTF-8.
    const std::vector<Case> cases = {
        {"main", "\"main\""},
        {"a\"b", "\"a\\\"b\""},
        {"back\\slash", "\"back\\\\slash\""},
        {"line\nbreak", "\"line\\nbreak\""},
        {"</script><script>alert(1)</script>", "\"</script><script>alert(1)</script>\""},
        {"\xE2\x80\xA8", "\"\xE2\x80\xA8\""},  // U+2028 is legal inside a JavaScript string literal
        {"__TEMPLATE_webviewLabel__", "\"__TEMPLATE_webviewLabel__\""},
        {"bad\xFFutf8", "\"bad\xEF\xBF\xBDutf8\""},
    };
    for (const auto& c : cases) {
        PageScriptValues values = linuxValues();
        values.windowLabel = c.value;
        // Differs from the window label on purpose: if inserted text were scanned again, the label
        // that looks like a placeholder would turn into "view" and its literal would be missing.
        values.webviewLabel = "view";
        auto list = buildPageScripts(values);
        EXPECT_NE(list[2].find("currentWindow: { label: " + c.literal + " }"), std::string::npos) << c.value;
        EXPECT_NE(list[2].find("currentWebview: { label: \"view\" }"), std::string::npos) << c.value;
    }
}

// The osName value must reach two scripts, the second and the fourth. The channel command, the
// pattern and the listener names are checked too, though nothing in this test sets them.
TEST(PageScripts, PlatformValuesReachTheirScripts) {
    PageScriptValues values = linuxValues();
    values.osName = "windows";
    values.scheme = "https";
    values.pathSeparator = "\\";
    values.pathDelimiter = ";";
    auto list = buildPageScripts(values);
    EXPECT_NE(list[1].find("const osName = \"windows\";"), std::string::npos);
    EXPECT_NE(list[1].find("const channelFetchCommand = \"plugin:__SHELL_CHANNEL__|fetch\";"), std::string::npos);
    EXPECT_NE(list[3].find("const osName = \"windows\";"), std::string::npos);
    EXPECT_NE(list[3].find("const scheme = \"https\";"), std::string::npos);
    EXPECT_NE(list[3].find("freezeDeep({\"pattern\":\"brownfield\"})"), std::string::npos);
    EXPECT_NE(list[3].find("\"__internal_unstable_listeners_function_id__\""), std::string::npos);
    // The separator is one backslash, which JSON writes as two and this C++ literal as four.
    EXPECT_NE(list[4].find("sep: \"\\\\\", delimiter: \";\""), std::string::npos);
    EXPECT_NE(list[5].find("\"__internal_unstable_listeners_object_id__\""), std::string::npos);
}

// The empty-name case shows how the scan goes on after a failed match. The first prefix is
// followed at once by two underscores, which close an empty name and also begin the next
// placeholder. The scan must keep the prefix as text without skipping those underscores, or
// __TEMPLATE_a__ would be missed.
TEST(FillScriptTemplate, ReplacesKnownPlaceholdersInOnePass) {
    struct Case {
        std::string source;
        std::string expected;
    };
    // Strings gain quotes, while 2 and null are written bare.
    const std::vector<ScriptValue> values = {{"a", "x"}, {"ab", 2}, {"n", nullptr}, {"loop", "__TEMPLATE_a__"}};
    const std::vector<Case> cases = {
        {"f(__TEMPLATE_a__)", "f(\"x\")"},
        {"__TEMPLATE_ab__", "2"},                               // the whole name, not a prefix of it
        {"__TEMPLATE_a____TEMPLATE_ab__", "\"x\"2"},             // adjacent
        {"__TEMPLATE_n__;", "null;"},
        {"__TEMPLATE_loop__", "\"__TEMPLATE_a__\""},             // inserted text is not scanned again
        {"__TEMPLATE_missing__ __TEMPLATE_a__", "__TEMPLATE_missing__ \"x\""},
        {"__TEMPLATE_a_", "__TEMPLATE_a_"},                     // unterminated
        {"__TEMPLATE___TEMPLATE_a__", "__TEMPLATE_\"x\""},       // empty name
        {"x__TEMPLATE_a__", "x\"x\""},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(fillScriptTemplate(c.source, values), c.expected) << c.source;
}

TEST(AnswerScripts, RunCallbackWritesTheIdAndTheValueAsJson) {
    EXPECT_EQ(runCallbackScript(0, nullptr), "window.__SHELL_INTERNALS__.runCallback(0, null);");
    // The largest id must print as unsigned; as a signed 32-bit number it would read -1.
    EXPECT_EQ(runCallbackScript(4294967295u, json{{"a", "q\"uote"}}),
              "window.__SHELL_INTERNALS__.runCallback(4294967295, {\"a\":\"q\\\"uote\"});");
    EXPECT_EQ(runCallbackScript(7, "Command x not allowed by ACL"),
              "window.__SHELL_INTERNALS__.runCallback(7, \"Command x not allowed by ACL\");");
    EXPECT_EQ(runCallbackScript(7, json::array({1, 255})), "window.__SHELL_INTERNALS__.runCallback(7, [1,255]);");
    // Invalid UTF-8 from a command does not throw: it becomes U+FFFD.
    EXPECT_EQ(runCallbackScript(1, std::string("\xC3")), "window.__SHELL_INTERNALS__.runCallback(1, \"\xEF\xBF\xBD\");");
}

TEST(AnswerScripts, ConsoleErrorWritesTheMessageAsAJsonString) {
    EXPECT_EQ(consoleErrorScript("invalid bridge message: missing field `cmd`"),
              "console.error(\"invalid bridge message: missing field `cmd`\");");
    // Pasted as plain text, this message would close the call and run a second one; with its
    // quotes escaped it stays one argument.
    EXPECT_EQ(consoleErrorScript("\");alert(1);(\""), "console.error(\"\\\");alert(1);(\\\"\");");
    // The length is given because a C string would end at the NUL after three characters.
    EXPECT_EQ(consoleErrorScript(std::string("nul\0in", 6)), "console.error(\"nul\\u0000in\");");
}

}  // namespace
}  // namespace marlo::bridge

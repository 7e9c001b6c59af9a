// The objects the bridge leaves in the page: their property attributes, what
// the page can and cannot replace, and the values filled into them.
#include <gtest/gtest.h>

#include "engine_host.h"

namespace marlo::enginetest {
namespace {

using nlohmann::json;

// One expected row: the property must be an own data property of its owner with exactly these
// flags. Rows are filled by position, so changing the order of the three bools would change the
// meaning of the table without a compile error.
struct Attributes {
    std::string path;  // the property, as the page names it
    std::string type;  // typeof its value
    bool writable;
    bool enumerable;
    bool configurable;
};

// The paths go to the page as JSON and the descriptors come back in the same order, so row i of
// the table is compared with entry i of the answer.
TEST(PageMembers, PropertyAttributesMatchTheContract) {
    EngineHost host;
    ASSERT_TRUE(host.loadHtml(kBlankPage));
    // The plugins object is the one row with all three flags set, as a plain assignment would
    // leave it, so page code may add to it or replace it. The path object inside it is locked, as
    // are the other rows.
    const std::vector<Attributes> table = {
        {"window.isShell", "boolean", false, false, false},
        {"window.__SHELL_INTERNALS__", "object", false, false, false},
        {"window.ipc", "object", false, false, false},
        {"window.__SHELL_INTERNALS__.plugins", "object", true, true, true},
        {"window.__SHELL_INTERNALS__.plugins.path", "object", false, false, false},
        {"window.__SHELL_INTERNALS__.postMessage", "function", false, false, false},
        {"window.__SHELL_INTERNALS__.metadata", "object", false, false, false},
        {"window.__SHELL_INTERNALS__.__SHELL_PATTERN__", "object", false, false, false},
        {"window.__SHELL_INTERNALS__.ipc", "function", false, false, false},
        {"window.__SHELL_INTERNALS__.convertFileSrc", "function", false, false, false},
        {"window.__SHELL_INTERNALS__.transformCallback", "function", false, false, false},
        {"window.__SHELL_INTERNALS__.unregisterCallback", "function", false, false, false},
        {"window.__SHELL_INTERNALS__.runCallback", "function", false, false, false},
        {"window.__SHELL_INTERNALS__.callbacks", "object", false, false, false},
        {"window.__SHELL_INTERNALS__.invoke", "function", false, false, false},
        {"window.__SHELL_EVENT_PLUGIN_INTERNALS__", "object", false, false, false},
        {"window.__SHELL_EVENT_PLUGIN_INTERNALS__.unregisterListener", "function", false, false, false},
        {"window.__internal_unstable_listeners_function_id__", "function", false, false, false},
    };
    json paths = json::array();
    for (const auto& row : table) paths.push_back(row.path);
    // The last part of a path is the property and the rest is walked from globalThis to its owner:
    // for window.ipc the owner is window and the name is ipc. A missing property gives null, while
    // a missing owner throws. An accessor has no value or writable in its descriptor, so it is
    // reported separately.
    json got = host.run(R"JS(
        const paths = )JS" + paths.dump() + R"JS(;
        return paths.map((path) => {
          const parts = path.split('.');
          const name = parts.pop();
          const owner = parts.reduce((object, part) => object[part], globalThis);
          const d = Object.getOwnPropertyDescriptor(owner, name);
          if (!d) return null;
          return { type: typeof d.value, writable: d.writable, enumerable: d.enumerable,
                   configurable: d.configurable, accessor: 'get' in d };
        });)JS");
    ASSERT_TRUE(got.is_array());
    // The loop indexes both lists with the same i, so a length mismatch has to stop the test
    // first.
    ASSERT_EQ(got.size(), table.size());
    for (std::size_t i = 0; i < table.size(); ++i) {
        const auto& row = table[i];
        SCOPED_TRACE(row.path);
        // The script answers null for a property that is absent or merely inherited. The field
        // lookups below need an object, so the test ends at that row.
        ASSERT_TRUE(got[i].is_object()) << "not an own property";
        EXPECT_EQ(got[i]["accessor"], false);
        EXPECT_EQ(got[i]["type"], row.type);
        EXPECT_EQ(got[i]["writable"], row.writable);
        EXPECT_EQ(got[i]["enumerable"], row.enumerable);
        EXPECT_EQ(got[i]["configurable"], row.configurable);
    }
}

TEST(PageMembers, PageCannotReplaceOrRemoveTheBridgeObjects) {
    EngineHost host;
    ASSERT_TRUE(host.loadHtml(kBlankPage));
    // The three references are taken before the attempts, so that identity can be compared
    // afterwards. Code built with new Function does not inherit strictness from its surroundings,
    // which keeps the first group sloppy. Object.defineProperty throws in either mode, so the last
    // two attempts need no directive. An attempt counts as true only if it threw a TypeError;
    // passing quietly or throwing something else gives false.
    json got = host.run(R"JS(
        const internals = window.__SHELL_INTERNALS__;
        const ipc = window.ipc;
        const invoke = internals.invoke;
        // Sloppy-mode attempts fail silently...
        const sloppy = new Function(`
          window.__SHELL_INTERNALS__ = {};
          delete window.__SHELL_INTERNALS__;
          window.isShell = false;
          window.ipc = { postMessage() {} };
          window.ipc.postMessage = function () {};
          window.__SHELL_INTERNALS__.invoke = function () {};
          delete window.__SHELL_INTERNALS__.runCallback;
          window.__SHELL_INTERNALS__.__SHELL_PATTERN__.pattern = 'isolation';
        `);
        sloppy();
        // ...strict-mode ones throw.
        const strictThrows = [
          () => { 'use strict'; window.__SHELL_INTERNALS__ = {}; },
          () => { 'use strict'; delete window.__SHELL_INTERNALS__; },
          () => { 'use strict'; window.ipc = {}; },
          () => { 'use strict'; window.ipc.postMessage = null; },
          () => { 'use strict'; window.__SHELL_INTERNALS__.ipc.extra = 1; },
          () => Object.defineProperty(window, '__SHELL_INTERNALS__', { value: {} }),
          () => Object.defineProperty(window.__SHELL_INTERNALS__, 'invoke', { value: null }),
        ].map((attempt) => { try { attempt(); return false; } catch (e) { return e instanceof TypeError; } });
        return {
          same: window.__SHELL_INTERNALS__ === internals && window.ipc === ipc && internals.invoke === invoke,
          runCallback: typeof internals.runCallback,
          isShell: window.isShell,
          pattern: internals.__SHELL_PATTERN__.pattern,
          strictThrows,
        };)JS");
    // This covers three identities at once: the internals object, window.ipc and invoke are still
    // the ones seen before the attempts.
    EXPECT_EQ(got["same"], true);
    // The sloppy code tried to delete this member, which fails because it is not configurable.
    EXPECT_EQ(got["runCallback"], "function");
    EXPECT_EQ(got["isShell"], true);
    // The sloppy code tried to write 'isolation' here; the old value shows that the object itself
    // is locked, not just the reference to it.
    EXPECT_EQ(got["pattern"], "brownfield");
    EXPECT_EQ(got["strictThrows"], json::array({true, true, true, true, true, true, true}));
}

TEST(PageMembers, FrozenObjectsAndFilledValues) {
    EngineHost host;
    ASSERT_TRUE(host.loadHtml(kBlankPage));
    // Object.isFrozen is true only when an object takes no new properties and its own ones can be
    // neither rewritten nor reconfigured, so it also covers members that the attribute table does
    // not list.
    json got = host.run(R"JS(
        const i = window.__SHELL_INTERNALS__;
        return {
          ipcFrozen: Object.isFrozen(window.ipc) && Object.isFrozen(window.ipc.postMessage),
          internalIpcFrozen: Object.isFrozen(i.ipc),
          patternFrozen: Object.isFrozen(i.__SHELL_PATTERN__),
          pattern: i.__SHELL_PATTERN__,
          metadata: i.metadata,
          path: i.plugins.path,
          pluginKeys: Object.keys(i.plugins),
          callbacksIsMap: i.callbacks instanceof Map,
          internalsExtensible: Object.isExtensible(i),
        };)JS");
    EXPECT_EQ(got["ipcFrozen"], true);
    EXPECT_EQ(got["internalIpcFrozen"], true);
    EXPECT_EQ(got["patternFrozen"], true);
    EXPECT_EQ(got["pattern"], json({{"pattern", "brownfield"}}));
    EXPECT_EQ(got["metadata"], json::parse(R"({"currentWindow":{"label":"main"},"currentWebview":{"label":"main"}})"));
    EXPECT_EQ(got["path"], json({{"sep", "/"}, {"delimiter", ":"}}));
    EXPECT_EQ(got["pluginKeys"], json::array());  // path is not enumerable
    EXPECT_EQ(got["callbacksIsMap"], true);
    // Locking is per member here, not on the whole object: new names can still be added to the
    // internals object, while the locked ones stay as they are.
    EXPECT_EQ(got["internalsExtensible"], true);
}

// Labels that would break the script if they were pasted in as text arrive in
// the page exactly as given.
TEST(PageMembers, HostileValuesArriveUnchanged) {
    auto values = linuxTestValues();
    // Each piece would break a pasted-in literal in its own way: the closing tag ends an inline
    // script, the quotes and the line feed end a string, the three bytes are the line separator
    // U+2028, and the final backslash would escape the closing quote.
    values.windowLabel = "</script>\"');alert(1);//\n\xE2\x80\xA8\\";
    // This label looks like a template placeholder. If filled-in text were scanned again, it would
    // turn into the window label; it has to arrive literally.
    values.webviewLabel = "__TEMPLATE_windowLabel__";
    // A single backslash has to be escaped on the way into the script, or it would swallow the
    // quote that follows it.
    values.pathSeparator = "\\";
    values.pathDelimiter = ";";
    EngineHost host(values);
    ASSERT_TRUE(host.loadHtml(kBlankPage));
    json got = host.run("return [__SHELL_INTERNALS__.metadata, __SHELL_INTERNALS__.plugins.path];");
    ASSERT_TRUE(got.is_array());
    EXPECT_EQ(got[0]["currentWindow"]["label"], values.windowLabel);
    EXPECT_EQ(got[0]["currentWebview"]["label"], values.webviewLabel);
    EXPECT_EQ(got[1], json({{"sep", "\\"}, {"delimiter", ";"}}));
}

TEST(PageMembers, ConvertFileSrcFollowsThePlatform) {
    // The call field is JavaScript source appended to the internals object, so its backslashes are
    // escaped twice: four in the C++ literal are two in the script and one in the path.
    struct Case {
        std::string osName;
        std::string scheme;
        std::string call;
        std::string expected;
    };
    // On linux the second argument is the URL scheme and the host is localhost, and the configured
    // scheme has no effect. On windows and android the configured scheme is used and the argument
    // becomes the first part of the host. Leaving the argument out or passing undefined gives
    // asset. The path is encoded as a single component, so a slash becomes %2F and ä, two bytes in
    // UTF-8, becomes %C3%A4.
    const std::vector<Case> cases = {
        {"linux", "http", "convertFileSrc('/home/me/a b#c.png')", "asset://localhost/%2Fhome%2Fme%2Fa%20b%23c.png"},
        {"linux", "http", "convertFileSrc('plugin:window|minimize', 'ipc')", "ipc://localhost/plugin%3Awindow%7Cminimize"},
        {"linux", "http", "convertFileSrc('ä/ö', undefined)", "asset://localhost/%C3%A4%2F%C3%B6"},
        {"windows", "http", "convertFileSrc('C:\\\\Users\\\\me\\\\x.png')",
         "http://asset.localhost/C%3A%5CUsers%5Cme%5Cx.png"},
        {"windows", "http", "convertFileSrc('plugin:window|minimize', 'ipc')", "http://ipc.localhost/plugin%3Awindow%7Cminimize"},
        {"windows", "https", "convertFileSrc('x', 'ipc')", "https://ipc.localhost/x"},
        {"android", "http", "convertFileSrc('x')", "http://asset.localhost/x"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.osName + " " + c.scheme + " " + c.call);
        auto values = linuxTestValues();
        values.osName = c.osName;
        values.scheme = c.scheme;
        // The platform values are set before the host is built from them, so each case needs a
        // host of its own.
        EngineHost host(values);
        ASSERT_TRUE(host.loadHtml(kBlankPage));
        EXPECT_EQ(host.run("return __SHELL_INTERNALS__." + c.call + ";"), c.expected);
    }
}

// The page flag script creates the internals object only when the window has
// none yet; the members still go onto the one that is there.
TEST(PageMembers, AnExistingInternalsObjectIsKept) {
    // The earlier member survives only if this object is kept, and invoke and path.sep can be read
    // from it only if the scripts then added their members to it, so the answer below tells both
    // apart.
    EngineHost host(linuxTestValues(), {"window.__SHELL_INTERNALS__ = { plugins: {}, earlier: 'yes' };"});
    ASSERT_TRUE(host.loadHtml(kBlankPage));
    json got = host.run(
        "return [window.isShell, __SHELL_INTERNALS__.earlier, typeof __SHELL_INTERNALS__.invoke, "
        "__SHELL_INTERNALS__.plugins.path.sep];");
    EXPECT_EQ(got, json::array({true, "yes", "function", "/"}));
}

// Every top-level document gets the scripts, whatever its origin, and starts
// with empty page state.
TEST(PageMembers, EveryTopLevelDocumentStartsAfresh) {
    EngineHost host;
    serveTestPage("marlotest://elsewhere.test/page", "<!doctype html><p>elsewhere</p>");
    ASSERT_TRUE(host.loadHtml(kBlankPage));
    // Two kinds of state are left behind: an entry in the callback registry and a plain global on
    // the window.
    host.run("__SHELL_INTERNALS__.transformCallback(() => {}); window.__marker = 1;");
    // Without this check the 0 after the navigation would prove nothing, since the callback might
    // never have been registered.
    EXPECT_EQ(host.run("return __SHELL_INTERNALS__.callbacks.size;"), 1);
    ASSERT_TRUE(host.loadUri("marlotest://elsewhere.test/page"));
    json got = host.run(
        "return [location.href, window.isShell, __SHELL_INTERNALS__.callbacks.size, typeof window.__marker];");
    // The true shows that the scripts ran again under another scheme and host, while the 0 and
    // "undefined" show that neither the registry nor the page's global was carried over.
    EXPECT_EQ(got, json::array({"marlotest://elsewhere.test/page", true, 0, "undefined"}));
}

}  // namespace
}  // namespace marlo::enginetest

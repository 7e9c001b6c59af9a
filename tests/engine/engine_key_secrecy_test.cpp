// The bridge key stays in the transport script's closure: no page object, no
// function source and no document text holds it, and page code that replaced
// globals before calling invoke never gets to see it.
#include <gtest/gtest.h>

#include "engine_host.h"

namespace marlo::enginetest {
namespace {

using nlohmann::json;

// The walk starts from the names the scripts added to the window and records the path of each
// string or function source that contains the key, so a failure names the place, for example a
// dotted path ending in "(source)". The later checks on callbacks, functions and the sent message
// show that the walk had something to search and searched for the right key.
TEST(KeySecrecy, NoPageObjectFunctionSourceOrDocumentTextHoldsTheKey) {
    EngineHost host;
    // The frame's window supplies the baseline of built-in names. The frame also gives the outer
    // window an indexed own property "0", which is why purely numeric names are filtered out of
    // the added list.
    ASSERT_TRUE(host.loadHtml("<!doctype html><html><body><iframe id='clean'></iframe></body></html>"));
    // The walk reads property descriptors instead of properties, so getters are examined as
    // functions and not run. The seen set ends cycles, and objects deeper than 8 are not entered,
    // though a string one level below them is still tested because the string check comes first.
    // Map entries need their own branch since they are not own properties. Comment nodes directly
    // under the document are collected separately because outerHTML of the root element leaves
    // them out.
    json got = host.run(R"JS(
        const key = )JS" + json(kTestKey).dump() + R"JS(;
        // A pending call, so that the registry holds its callbacks too.
        __SHELL_INTERNALS__.invoke('plugin:window|is_maximized', { m: new Map([['a', 1]]) });
        // What the scripts added to the window: its own names that a frame
        // without them does not have.
        const clean = new Set(Reflect.ownKeys(document.getElementById('clean').contentWindow));
        const added = Reflect.ownKeys(window).map(String)
          .filter((name) => !clean.has(name) && !/^[0-9]+$/.test(name)).sort();
        const seen = new Set();
        const leaks = [];
        let functions = 0;
        const visit = (value, path, depth) => {
          if (typeof value === 'string') { if (value.includes(key)) leaks.push(path); return; }
          if (value === null || (typeof value !== 'object' && typeof value !== 'function')) return;
          if (seen.has(value) || depth > 8) return;
          seen.add(value);
          if (typeof value === 'function') {
            functions++;
            if (Function.prototype.toString.call(value).includes(key)) leaks.push(path + ' (source)');
          }
          for (const name of Reflect.ownKeys(value)) {
            const d = Object.getOwnPropertyDescriptor(value, name);
            const at = path + '.' + String(name);
            if ('value' in d) visit(d.value, at, depth + 1);
            if (d.get) visit(d.get, at + ' (getter)', depth + 1);
            if (d.set) visit(d.set, at + ' (setter)', depth + 1);
          }
          if (value instanceof Map) for (const [k, v] of value) { visit(k, path + ' key', depth + 1); visit(v, path + '[' + String(k) + ']', depth + 1); }
        };
        for (const name of added) visit(window[name], name, 0);
        const texts = [document.documentElement.outerHTML, ...Array.from(document.scripts, (s) => s.text)];
        for (const node of document.childNodes) if (node.nodeType === Node.COMMENT_NODE) texts.push(node.data);
        if (texts.some((text) => text.includes(key))) leaks.push('document');
        return { added, leaks, functions, callbacks: __SHELL_INTERNALS__.callbacks.size };)JS");
    // The match is exact and in code unit order, in which capitals sort before lower-case letters,
    // so "__SHELL_" precedes "__internal". A script that adds another global has to be entered
    // here. The list also proves that the walk had roots: with no names, the leak list would be
    // empty for no good reason.
    EXPECT_EQ(got["added"], json::array({"__SHELL_EVENT_PLUGIN_INTERNALS__", "__SHELL_INTERNALS__",
                                         "__internal_unstable_listeners_function_id__", "ipc", "isShell"}));
    EXPECT_EQ(got["leaks"], json::array());
    // The size is read in the same synchronous run as the invoke call, before a reply could settle
    // it and remove the entries.
    EXPECT_EQ(got["callbacks"], 2);
    // The walk reached every function: seven members of the internals object,
    // window.ipc.postMessage, unregisterListener, the event dispatch function
    // and the two pending callbacks.
    EXPECT_GE(got["functions"].get<int>(), 12);
    // ...and the key did go out with the call.
    ASSERT_TRUE(host.waitForMessages(1));
    // Finding the same key in the sent record shows that the walk looked for the value really in
    // use; searching for a wrong string would also have found no leaks.
    EXPECT_EQ(host.message(0)["__SHELL_INVOKE_KEY__"], kTestKey);
}

// The page replaces or wraps every global the sending path could touch, then
// calls invoke with values that take each replacement path of the encoder.
TEST(KeySecrecy, PageHooksNeverSeeTheKey) {
    EngineHost host;
    ASSERT_TRUE(host.loadHtml(kBlankPage));
    // The originals are saved before anything is wrapped, so the checks do not run through their
    // own hooks, and busy stops a hook set off inside a check from recursing. The counts object
    // has no prototype: on a plain one, counts['toJSON'] would first read the function defined on
    // Object.prototype instead of starting from 0. holdsKey looks two levels down, so an options
    // object whose headers object holds the key is caught. The prototype getters return undefined,
    // which keeps a missing member looking missing.
    json got = host.run(R"JS(
        const key = )JS" + json(kTestKey).dump() + R"JS(;
        const apply = Reflect.apply;
        const ownKeys = Reflect.ownKeys;
        const describe = Object.getOwnPropertyDescriptor;
        const define = Object.defineProperty;
        const hasInstance = Function.prototype[Symbol.hasInstance];
        const hits = [];
        const counts = Object.create(null);
        let busy = false;
        const holdsKey = (v) => {
          if (typeof v === 'string') return v.includes(key);
          if (v === null || (typeof v !== 'object' && typeof v !== 'function')) return false;
          for (const name of ownKeys(v)) {
            const d = describe(v, name);
            if (d && typeof d.value === 'string' && d.value.includes(key)) return true;
            if (d && d.value && typeof d.value === 'object' && ownKeys(d.value).some((n) => {
              const inner = describe(d.value, n);
              return inner && typeof inner.value === 'string' && inner.value.includes(key);
            })) return true;
          }
          return false;
        };
        const check = (where, values) => {
          if (busy) return;
          busy = true;
          try {
            counts[where] = (counts[where] || 0) + 1;
            for (const v of values) if (holdsKey(v)) hits.push(where);
          } finally { busy = false; }
        };
        const wrap = (owner, name) => {
          const original = owner[name];
          define(owner, name, { configurable: true, writable: true, value: function (...args) {
            check(name, [this, ...args]);
            return new.target ? Reflect.construct(original, args, new.target) : apply(original, this, args);
          } });
        };
        wrap(JSON, 'stringify');
        wrap(Object, 'assign');
        wrap(Object, 'create');
        wrap(Object, 'fromEntries');
        wrap(Array, 'from');
        wrap(Reflect, 'apply');
        wrap(Function.prototype, 'call');
        wrap(Function.prototype, 'apply');
        wrap(EventTarget.prototype, 'dispatchEvent');
        wrap(window, 'CustomEvent');
        wrap(window, 'Event');
        define(Object.prototype, 'toJSON', { configurable: true, writable: true, value: function () {
          check('toJSON', [this]);
          return this;
        } });
        // The event's members, the record's fields, every member fetch() reads of
        // its options (the endpoint request's headers hold the key), the header
        // names the transport sets, and the iterator fetch() looks for on the
        // headers object.
        for (const name of ['bubbles', 'cancelable', 'composed', 'detail', '__SHELL_TO_IPC_KEY__',
                            '__SHELL_INVOKE_KEY__', 'customProtocolIpcBlocked',
                            'body', 'cache', 'credentials', 'duplex', 'headers', 'integrity', 'keepalive',
                            'method', 'mode', 'priority', 'redirect', 'referrer', 'referrerPolicy', 'signal',
                            'window', 'content-type', 'shell-callback', 'shell-error', 'shell-invoke-key',
                            Symbol.iterator]) {
          define(Object.prototype, name, { configurable: true, get() { check('get ' + String(name), [this]); return undefined; } });
        }
        for (const C of [Map, Uint8Array, ArrayBuffer, Object, Array]) {
          define(C, Symbol.hasInstance, { configurable: true, value(v) {
            check('hasInstance', [v]);
            return apply(hasInstance, this, [v]);
          } });
        }
        // The page's own request: fetch() does ask a plain options object's
        // prototype for what it lacks.
        fetch('about:blank', {}).catch(() => {});
        __SHELL_INTERNALS__.invoke('plugin:window|minimize', {
          m: new Map([['a', 1]]),
          u: new Uint8Array([1]),
          b: new Uint8Array([2]).buffer,
          c: { __SHELL_TO_IPC_KEY__() { return 'c'; } },
        }, { headers: { h: 'v' } });
        return { hits, counts };)JS");
    // Any other kind of result is printed and ends the test here, before the lookups below that
    // rely on an object.
    ASSERT_TRUE(got.is_object()) << got.dump();
    // Each entry would be the name of the hook that was handed a value holding the key, with one
    // entry per such value.
    EXPECT_EQ(got["hits"], json::array());
    // The hooks were live and saw the page's own values go through, and the
    // fetch() options getters the page's own request. (The transport took
    // Object.fromEntries and Array.from before the page could wrap them, so
    // those wrappers never run.)
    for (const char* hook : {"hasInstance", "toJSON", "get __SHELL_TO_IPC_KEY__", "get signal"}) {
        // A hook gets an entry in counts on its first check, so one that never ran reads as the
        // default 0 and fails, with the whole table printed for comparison.
        EXPECT_GT(got["counts"].value(hook, 0), 0) << hook << " " << got["counts"].dump();
    }
    ASSERT_TRUE(host.waitForMessages(1));
    json record = host.message(0);
    EXPECT_EQ(record["__SHELL_INVOKE_KEY__"], kTestKey);
    // Each member takes a different path: the Map becomes an object, the Uint8Array and the
    // ArrayBuffer become arrays of byte values, and the last object is replaced by what its
    // __SHELL_TO_IPC_KEY__ method returns. The toJSON hook returns its receiver, so it does not
    // change the outcome.
    EXPECT_EQ(record["payload"], json::parse(R"({"m":{"a":1},"u":[1],"b":[2],"c":"c"})"));
    // The headers are the ones the page passed as the third argument. It did not pass
    // customProtocolIpcBlocked, and the hooked getter of that name yields undefined, so the true
    // here was set on the sending side.
    EXPECT_EQ(record["options"], json::parse(R"({"headers":{"h":"v"},"customProtocolIpcBlocked":true})"));
}

}  // namespace
}  // namespace marlo::enginetest

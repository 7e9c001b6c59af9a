// The page side of events: the dispatch function that the native side's
// deliver script calls, and unregisterListener.
#include <gtest/gtest.h>

#include "engine_host.h"

namespace marlo::enginetest {
namespace {

using nlohmann::json;

// Registers two listeners for "shell://resize" the way the native side's
// register script does: null-prototype objects, configurable entries.
constexpr std::string_view kRegister = R"JS(
    const internals = window.__SHELL_INTERNALS__;
    window.__calls = [];
    const handler = (name) => internals.transformCallback((event) => window.__calls.push([name, JSON.parse(JSON.stringify(event))]));
    const registry = window['__internal_unstable_listeners_object_id__'] = Object.create(null);
    registry['shell://resize'] = Object.create(null);
    const add = (id, handlerId) => Object.defineProperty(registry['shell://resize'], id,
      { value: { target: { kind: 'Any' }, handlerId }, configurable: true, enumerable: true });
    window.__handlers = { a: handler('a'), b: handler('b') };
    add(7, window.__handlers.a);
    add(8, window.__handlers.b);
    window.__dispatch = window['__internal_unstable_listeners_function_id__'];)JS";

// The id list sets the order, not the order of registration: [8, 9, 7] runs b, then a, and id 9,
// which has no entry, is passed over without stopping the rest. The second dispatch names listener
// 7 under an event that has no entry in the registry, so nothing is added to the calls.
TEST(EventsPageSide, DispatchRunsTheHandlersOfListedListenersWithTheEventId) {
    EngineHost host;
    ASSERT_TRUE(host.loadHtml(kBlankPage));
    json got = host.run(std::string(kRegister) + R"JS(
        window.__dispatch({ event: 'shell://resize', payload: { width: 900 } }, [8, 9, 7]);
        window.__dispatch({ event: 'shell://move', payload: null }, [7]);  // no listeners for it
        return window.__calls;)JS");
    // The handlers of kRegister record a JSON copy made at the moment of the call, so ids 8 and 7
    // would show correctly even if one event object were reused for both.
    EXPECT_EQ(got, json::parse(R"([
        ["b", {"event":"shell://resize","payload":{"width":900},"id":8}],
        ["a", {"event":"shell://resize","payload":{"width":900},"id":7}]])"));
}

// The replacement handler is stored under the same callback id, so the entry of listener 7 still
// leads to it. Both ids are in the list when the delivery starts; 8 is gone when its turn comes.
TEST(EventsPageSide, DispatchSkipsListenersRemovedDuringDelivery) {
    EngineHost host;
    ASSERT_TRUE(host.loadHtml(kBlankPage));
    json got = host.run(std::string(kRegister) + R"JS(
        // A once-style handler: listener 7 removes listener 8 before it runs.
        internals.callbacks.set(window.__handlers.a, () => {
          window.__calls.push(['a']);
          __SHELL_EVENT_PLUGIN_INTERNALS__.unregisterListener('shell://resize', 8);
        });
        window.__dispatch({ event: 'shell://resize', payload: 1 }, [7, 8]);
        return window.__calls;)JS");
    // A dispatch that collected its handlers before running the first would record b here as well.
    EXPECT_EQ(got, json::parse(R"([["a"]])"));
}

// The two unknown removals stand between the real one and the dispatch, so an exception from
// either would end the script before it returns a result.
TEST(EventsPageSide, UnregisterListenerRemovesTheEntryAndItsCallback) {
    EngineHost host;
    ASSERT_TRUE(host.loadHtml(kBlankPage));
    json got = host.run(std::string(kRegister) + R"JS(
        const unregister = __SHELL_EVENT_PLUGIN_INTERNALS__.unregisterListener;
        unregister('shell://resize', 7);
        unregister('shell://resize', 42);       // unknown id
        unregister('shell://unknown', 7);       // unknown event
        window.__dispatch({ event: 'shell://resize', payload: 2 }, [7, 8]);
        return {
          ids: Object.keys(registry['shell://resize']),
          aRegistered: internals.callbacks.has(window.__handlers.a),
          bRegistered: internals.callbacks.has(window.__handlers.b),
          calls: window.__calls.map((call) => call[0]),
        };)JS");
    // Object keys are strings in JavaScript, hence "8" and not 8. Entry 7 can be deleted because
    // kRegister defines it as configurable.
    EXPECT_EQ(got["ids"], json::array({"8"}));
    EXPECT_EQ(got["aRegistered"], false);
    EXPECT_EQ(got["bRegistered"], true);
    EXPECT_EQ(got["calls"], json::array({"b"}));
}

// kRegister is not run here, so the registry object does not exist. Both functions must return
// without throwing, and neither may create the registry as a side effect, which the final typeof
// shows.
TEST(EventsPageSide, UnregisterListenerWithoutARegistryDoesNothing) {
    EngineHost host;
    ASSERT_TRUE(host.loadHtml(kBlankPage));
    json got = host.run(R"JS(
        __SHELL_EVENT_PLUGIN_INTERNALS__.unregisterListener('shell://resize', 1);
        window['__internal_unstable_listeners_function_id__']({ event: 'shell://resize', payload: 1 }, [1]);
        return typeof window['__internal_unstable_listeners_object_id__'];)JS");
    EXPECT_EQ(got, "undefined");
}

}  // namespace
}  // namespace marlo::enginetest

"""Calls through the bridge in the real program: payload encoding as the native side reads it,
a thousand calls at once, and records the native side cannot read."""

import json

import pytest

from application import START_URL
from bridge_tools import PROBE_PAGE, Probe

INVALID_LABEL = "invalid args `label` for command `is_maximized`: "

# No command echoes its payload, but the window commands read one argument, `label`, and say what
# they found when it is not a text. So the encoding shows in the refusals: the payload (or its
# `label`) is made of the value under test.
PAYLOADS = """
const call = (payload) => outcome(__SHELL_INTERNALS__.invoke('plugin:window|is_maximized', payload));
return {
  // A Map as the payload: its entries become the argument object.
  mapOfNoSuchWindow: await call(new Map([['label', 'no-such-window']])),
  mapOfMain: await call(new Map([['label', 'main']])),
  // ...and what is inside it is encoded too.
  mapOfBytes: await call(new Map([['label', new Uint8Array([7])]])),
  // Inside an object payload.
  mapInside: await call({label: new Map([['a', 1]])}),
  bytesInside: await call({label: new Uint8Array([1, 2, 3])}),
  bufferInside: await call({label: new Uint8Array([1, 2]).buffer}),
  // Controls: a plain array, and a typed array that is not a Uint8Array (left to JSON: an object).
  arrayInside: await call({label: [1, 2]}),
  wordsInside: await call({label: new Uint16Array([1])}),
  // Fields the command does not read are ignored, whatever they hold.
  extraFields: await call({label: 'main', table: new Map([['a', new Uint8Array([1])]]), bytes: new Uint8Array(3)}),
  // Bytes as the whole payload: a raw body, where an argument object is wanted.
  bytesAsPayload: await call(new Uint8Array([1, 2])),
};
"""


def rejects_with_type(found: str):
    return lambda o: not o["ok"] and o["error"].startswith(INVALID_LABEL) and found in o["error"][len(INVALID_LABEL):]


@pytest.mark.deadline(60)
def test_maps_and_byte_arrays_in_payloads_arrive_as_objects_and_byte_lists(site, launch):
    probe = Probe(site)
    app = launch()
    app.window()
    probe.wait_ready(START_URL)
    got = probe.run(PAYLOADS)

    assert got["mapOfNoSuchWindow"] == {"ok": False, "error": "window not found"}
    assert got["mapOfMain"] == {"ok": True, "value": False}
    assert got["extraFields"] == {"ok": True, "value": False}
    checks = {
        "mapOfBytes": "an array",
        "mapInside": "an object",
        "bytesInside": "an array",
        "bufferInside": "an array",
        "arrayInside": "an array",
        "wordsInside": "an object",
    }
    wrong = {name: got[name] for name, found in checks.items() if not rejects_with_type(found)(got[name])}
    assert not wrong, f"expected {INVALID_LABEL!r} naming {checks}; got {wrong}"
    assert not got["bytesAsPayload"]["ok"]
    assert got["bytesAsPayload"]["error"].startswith(INVALID_LABEL), got["bytesAsPayload"]
    assert got["bytesAsPayload"]["error"].endswith("found raw bytes"), got["bytesAsPayload"]


CALLS = 1000

# Every call is made before any answer can come back. Even calls ask whether the window is maximised
# (granted), odd ones name a command of their own (refused with its own name), so each answer shows
# whose it is. The page wraps each registered callback to count how often it runs.
THOUSAND_CALLS = """
const I = __SHELL_INTERNALS__;
const n = %d;
const runs = new Map();
const wrappers = new Map();
const calls = [];
const collided = [];
for (let i = 0; i < n; i++) {
  const before = I.callbacks.size;
  const name = i %% 2 === 0 ? 'plugin:window|is_maximized' : 'plugin:window|call_' + i;
  const call = {i, name, ids: null, settled: outcome(I.invoke(name))};
  if (I.callbacks.size !== before + 2) {
    // A random id met one still registered (there is no collision check, by design): this call and
    // the one it took the id from cannot be told apart, so both are left out.
    collided.push(i);
    for (const [id, w] of wrappers) {
      if (I.callbacks.get(id) !== w.wrapper && !w.call.collided) { w.call.collided = true; collided.push(w.call.i); }
    }
    continue;
  }
  // Map order: the two ids this call just registered are the last two keys.
  call.ids = Array.from(I.callbacks.keys()).slice(-2);
  for (const id of call.ids) {
    runs.set(id, 0);
    const callback = I.callbacks.get(id);
    const wrapper = (data) => { runs.set(id, runs.get(id) + 1); return callback(data); };
    I.callbacks.set(id, wrapper);
    wrappers.set(id, {wrapper, call});
  }
  calls.push(call);
}
const live = calls.filter((c) => !c.collided);
const warningsBefore = probeConsole.warn.length;
const results = await Promise.race([Promise.all(live.map((c) => c.settled)), sleep(30000).then(() => null)]);
await sleep(300);  // room for any second answer
const wrong = [];
let answered = 0;
live.forEach((c, k) => {
  const counts = c.ids.map((id) => runs.get(id));
  const result = results && results[k];
  if (counts[0] + counts[1] === 1) answered++;
  const expected = c.i %% 2 === 0 ? {ok: true, value: false}
                                  : {ok: false, error: 'Command ' + c.name + ' not allowed by ACL'};
  if (counts[0] + counts[1] !== 1 || JSON.stringify(result) !== JSON.stringify(expected)) {
    wrong.push({i: c.i, counts, result});
  }
});
return {calls: live.length, collided, answered, wrong: wrong.slice(0, 10), wrongCount: wrong.length,
        timedOut: results === null, warnings: probeConsole.warn.length - warningsBefore,
        firstWarnings: probeConsole.warn.slice(warningsBefore, warningsBefore + 3),
        leftRegistered: Array.from(I.callbacks.keys()).filter((id) => wrappers.has(id) && !wrappers.get(id).call.collided).length};
"""


@pytest.mark.deadline(90)
def test_a_thousand_concurrent_calls_are_each_answered_exactly_once(site, launch):
    probe = Probe(site)
    app = launch()
    app.window()
    probe.wait_ready(START_URL)
    got = probe.run(THOUSAND_CALLS % CALLS, timeout=45)
    # Two random ids meet in about one run in two thousand; the calls involved are left out, but never
    # more than a few.
    assert len(got["collided"]) <= 4, got["collided"]
    assert not got["timedOut"], f"calls still pending after 30 s: {got}"
    assert got["wrongCount"] == 0, got
    assert got["answered"] == got["calls"] == CALLS - len(got["collided"]), got
    if not got["collided"]:  # with a collision, the second of two answers to one id finds nothing
        assert got["warnings"] == 0, f"answers came for callbacks no longer registered: {got['firstWarnings']}"
    assert got["leftRegistered"] == 0, got


# Texts that are no call record. Those that carry callback ids register callbacks first, so that
# an answer would show.
BAD_RECORDS = """
const I = __SHELL_INTERNALS__;
const ran = [];
const ids = () => [I.transformCallback((v) => ran.push(['ok', v]), true),
                   I.transformCallback((v) => ran.push(['error', v]), true)];
const [a, b] = ids();
const [c, d] = ids();
const texts = {
  notJson: 'not json',
  empty: '',
  truncated: '{"cmd": "plugin:window|is_maximized", ',
  array: '[1, 2]',
  noKey: JSON.stringify({cmd: 'plugin:window|is_maximized', callback: a, error: b, payload: {}, options: {}}),
  textId: JSON.stringify({cmd: 'plugin:window|is_maximized', callback: String(c), error: d, payload: {},
                          options: {}, __SHELL_INVOKE_KEY__: 'x'}),
};
const errors = {};
for (const [name, text] of Object.entries(texts)) {
  const before = probeConsole.error.length;
  window.ipc.postMessage(text);
  await until(() => probeConsole.error.length > before, 5000);
  await sleep(200);  // room for anything else the text would cause
  errors[name] = probeConsole.error.slice(before);
}
const after = await outcome(I.invoke('plugin:window|is_maximized'));
await sleep(200);
return {errors, ran, after, stillRegistered: [a, b, c, d].every((id) => I.callbacks.has(id))};
"""


@pytest.mark.deadline(60)
def test_an_unreadable_record_is_reported_in_the_console_and_nothing_else_happens(site, launch):
    probe = Probe(site)
    app = launch()
    app.window()
    probe.wait_ready(START_URL)
    stderr_before = app.stderr()
    got = probe.run(BAD_RECORDS)

    one_error_each = {name: errors for name, errors in got["errors"].items() if len(errors) != 1 or not errors[0]}
    assert not one_error_each, f"each unreadable record must give exactly one console error: {got['errors']}"
    assert got["ran"] == [], "a callback ran for a record that could not be read"
    assert got["stillRegistered"]
    assert got["after"] == {"ok": True, "value": False}, "the application stopped answering"
    # Nothing on standard error: these records never reach the key check, and are no fault of the program.
    assert app.stderr()[len(stderr_before):] == ""
    print("console errors:", json.dumps(got["errors"], indent=1))


# More calls at once than the page channel lets wait, over the message transport (the page's policy
# forbids the endpoint): those beyond what may wait are refused at once, each with the channel's
# error, and every other call is answered. Once the first call has shown that the endpoint is
# blocked, calls go straight to the channel; before that, each falls back to it when its request
# fails, and is refused from there.
MANY_CALLS = """
const I = __SHELL_INTERNALS__;
const burst = async () => {
  const calls = [];
  for (let i = 0; i < %d; i++) calls.push(outcome(I.invoke('plugin:window|is_maximized', {})));
  const got = await Promise.all(calls);
  const refused = got.filter((o) => !o.ok);
  return {answered: got.filter((o) => o.ok && typeof o.value === 'boolean').length, refused: refused.length,
          errors: Array.from(new Set(refused.map((o) => String(o.error))))};
};
const beforeFirst = await burst();
const later = await burst();
return {beforeFirst, later, after: await outcome(I.invoke('plugin:window|is_maximized', {}))};
"""


@pytest.mark.deadline(90)
def test_calls_beyond_what_the_message_channel_lets_wait_are_refused_at_once(site, launch):
    probe = Probe(site)
    site.page(PROBE_PAGE, path="/", headers={"Content-Security-Policy": "connect-src 'self'"})
    app = launch()
    app.window()
    probe.wait_ready(START_URL)
    calls = 3000  # beyond the 64 texts in flight and the 1,024 waiting behind them
    got = probe.run(MANY_CALLS % calls, timeout=60)
    for burst in ("beforeFirst", "later"):
        assert got[burst]["answered"] + got[burst]["refused"] == calls, got
        assert got[burst]["refused"] > 0, got
        assert got[burst]["answered"] >= 1024, got
        assert got[burst]["errors"] == ["Command plugin:window|is_maximized was not sent: too many of the page's "
                                        "messages are waiting for the native side"], got
    # Sent at once, none of the later burst was answered before the channel was full.
    assert got["later"]["answered"] == 64 + 1024, got
    assert got["after"]["ok"] and isinstance(got["after"]["value"], bool), got

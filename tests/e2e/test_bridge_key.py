"""The bridge key: a call with any other key gets no answer at all, and nothing the page can read
holds the key.

Neither the page nor the test knows this run's key. So the scan below gathers every string the page
can read (the members the bridge added, their function sources, the document's markup, scripts and
comments), and both (a) requires that no string literal or string value in it looks like a key
(20 Z85 characters) and (b) tries every 20-character stretch of Z85 characters in it as a key: the
application answers a call only with the right key, and says on standard error for each of the others
that the key did not match; so none may be answered, and every one must have been refused.
"""

import json
import re

import pytest

import desktop
from application import START_URL
from bridge_tools import COALESCED, Z85_CLASS, Probe, key_mismatch_lines, key_mismatches_counted, z85_runs

WRONG_KEYS = ["wrongwrongwrongwrong", "", "x" * 40, 'a"b\\c' + "y" * 15]

WRONG_KEY_CALLS = """
const I = __SHELL_INTERNALS__;
const keys = %s;
const ran = [];
const ids = keys.map((key) => [I.transformCallback((v) => ran.push(['callback', key, v]), true),
                               I.transformCallback((v) => ran.push(['error', key, v]), true)]);
keys.forEach((key, k) => window.ipc.postMessage(JSON.stringify({
  cmd: 'plugin:window|is_maximized', callback: ids[k][0], error: ids[k][1], payload: {}, options: {},
  __SHELL_INVOKE_KEY__: key})));
await sleep(1000);
const ranBefore = ran.slice();
// A valid call after them is answered...
const next = await outcome(I.invoke('plugin:window|is_maximized'));
await sleep(300);
// ...and still nothing came for the others.
return {ranBefore, ran, next, registered: ids.flat().every((id) => I.callbacks.has(id)),
        consoleErrors: probeConsole.error};
"""


@pytest.mark.deadline(60)
def test_a_call_with_a_wrong_key_gets_no_answer_and_one_line_on_standard_error(site, launch):
    probe = Probe(site)
    app = launch()
    app.window()
    probe.wait_ready(START_URL)
    got = probe.run(WRONG_KEY_CALLS % json.dumps(WRONG_KEYS))

    assert got["ranBefore"] == [] and got["ran"] == [], f"a call with a wrong key was answered: {got['ran']}"
    assert got["registered"]
    assert got["next"] == {"ok": True, "value": False}
    assert got["consoleErrors"] == []
    lines = key_mismatch_lines(app.stderr())
    assert len(lines) == len(WRONG_KEYS), app.stderr()
    assert [line for line in app.stderr().splitlines() if line.strip()] == lines, "more than one line per call"
    for line in lines:
        assert "wrong" not in line and "xxxxxxxxxx" not in line
        # This run's key, which the test cannot know, is 20 Z85 characters in a row.
        assert z85_runs(line) == [], f"the line may hold a key: {line!r}"


# Gathers what the page can read and looks for keys in it.
SCAN = r"""
const Z85 = %s;
const wholeKey = new RegExp('^' + Z85 + '{20}$');
const run = new RegExp(Z85 + '{20,}', 'g');
// A quoted key in source text (Z85 has no quote characters, so the quotes bound it).
const quoted = new RegExp('([\'"`])(' + Z85 + '{20})\\1', 'g');

// What the bridge added to the window: names a fresh frame's window does not have.
const blank = document.createElement('iframe');
document.body.appendChild(blank);
const fresh = new Set(Reflect.ownKeys(blank.contentWindow).map(String));
blank.remove();
const mine = new Set(['probeConsole', 'report', 'sleep', 'outcome', 'until', 'send', 'runScript', 'fetchCommand', 'drive']);
const added = Reflect.ownKeys(window).map(String).filter((n) => !fresh.has(n) && !mine.has(n) && !/^[0-9]+$/.test(n));

// A call in flight, so that the callback registry holds functions too.
const pending = __SHELL_INTERNALS__.invoke('plugin:window|is_maximized');

const values = [];   // string values
const sources = [];  // function sources and document texts
const seen = new Set();
let functions = 0;
const visit = (value, depth) => {
  if (typeof value === 'string') { values.push(value); return; }
  if (value === null || (typeof value !== 'object' && typeof value !== 'function')) return;
  if (seen.has(value) || depth > 10) return;
  seen.add(value);
  if (typeof value === 'function') { functions++; sources.push(Function.prototype.toString.call(value)); }
  for (const name of Reflect.ownKeys(value)) {
    if (typeof name === 'string') values.push(name);
    const d = Object.getOwnPropertyDescriptor(value, name);
    if (!d) continue;
    if ('value' in d) visit(d.value, depth + 1);
    if (d.get) visit(d.get, depth + 1);
    if (d.set) visit(d.set, depth + 1);
  }
  if (value instanceof Map) for (const [k, v] of value) { visit(k, depth + 1); visit(v, depth + 1); }
  const proto = Object.getPrototypeOf(value);
  if (proto && proto !== Object.prototype && proto !== Function.prototype) visit(proto, depth + 1);
};
for (const name of added) visit(window[name], 0);
sources.push(document.documentElement.outerHTML);
for (const script of document.scripts) sources.push(script.text);
const comments = document.createTreeWalker(document, NodeFilter.SHOW_COMMENT);
for (let node = comments.nextNode(); node; node = comments.nextNode()) sources.push(node.data);
await pending;

const lookalikes = values.filter((v) => wholeKey.test(v));
for (const text of sources) {
  for (const m of text.matchAll(quoted)) lookalikes.push(m[2]);
}
const candidates = new Set();
for (const text of values.concat(sources)) {
  for (const m of text.matchAll(run)) {
    for (let at = 0; at + 20 <= m[0].length; at++) candidates.add(m[0].slice(at, at + 20));
  }
}
return {added, functions, sources: sources.length, lookalikes, candidates: Array.from(candidates)};
"""

# Tries each candidate as the key of a call whose answer would be counted.
TRY_KEYS = """
const I = __SHELL_INTERNALS__;
const candidates = %s;
const answered = [];
const ok = I.transformCallback((v) => answered.push(['callback', v]));
const error = I.transformCallback((v) => answered.push(['error', v]));
for (const key of candidates) {
  window.ipc.postMessage(JSON.stringify({cmd: 'plugin:window|is_maximized', callback: ok, error, payload: {},
                                         options: {}, __SHELL_INVOKE_KEY__: key}));
}
const next = await outcome(I.invoke('plugin:window|is_maximized'));
await sleep(500);
return {answered, next};
"""

MAX_CANDIDATES = 5000


def KEY_LINE_OR_COUNT(line: str) -> bool:
    return bool(key_mismatch_lines(line)) or bool(COALESCED.match(line))


@pytest.mark.deadline(90)
def test_nothing_the_page_can_read_holds_the_key(site, launch):
    probe = Probe(site)
    app = launch()
    window = app.window()
    probe.wait_ready(START_URL)
    scan = probe.run(SCAN % json.dumps(Z85_CLASS), timeout=30)

    assert {"__SHELL_INTERNALS__", "ipc", "isShell"} <= set(scan["added"]), scan["added"]
    assert scan["functions"] >= 10, f"the walk reached only {scan['functions']} functions"
    # Some names the page can read are 20 Z85 characters by chance (the global API's
    # "getAllWebviewWindows", the event name "shell://scale-change"): each is tried as the key below.
    untried = set(scan["lookalikes"]) - set(scan["candidates"])
    assert untried == set(), f"strings the page can read that look like a key and are not tried: {untried}"

    candidates = scan["candidates"]
    assert len(candidates) <= MAX_CANDIDATES, f"{len(candidates)} candidates: too many to try"
    assert all(re.fullmatch(Z85_CLASS + "{20}", c) for c in candidates)
    tried = probe.run(TRY_KEYS % json.dumps(candidates), timeout=60)
    assert tried["next"] == {"ok": True, "value": False}
    assert tried["answered"] == [], "a string the page can read is this run's bridge key"
    # Every candidate reached the key check and was refused there. The log
    # writes the first few lines and counts the rest, which it reports by the
    # time the program ends.
    desktop.close_through_wm(window)
    assert app.wait() == 0
    stderr = app.stderr()
    assert key_mismatches_counted(stderr) == len(candidates), stderr[-2000:]
    assert len(key_mismatch_lines(stderr)) <= 10, "a flood of wrong keys must not flood the log"
    assert all(KEY_LINE_OR_COUNT(line) for line in stderr.splitlines() if line.strip()), stderr[-2000:]
    print(f"{len(candidates)} candidate keys tried from {scan['sources']} texts and {scan['functions']} functions")


# Getters the page puts on Object.prototype for every member fetch() reads of its options, for the
# header names the transport sets and for the iterator fetch() looks for on a headers object. The
# endpoint request's options and headers hold the key: no getter may ever be asked about them.
PROTOTYPE_GETTERS = r"""
const names = ['body', 'cache', 'credentials', 'duplex', 'headers', 'integrity', 'keepalive', 'method', 'mode',
               'priority', 'redirect', 'referrer', 'referrerPolicy', 'signal', 'window', 'Content-Type',
               'Shell-Callback', 'Shell-Error', 'Shell-Invoke-Key', 'shell-invoke-key', Symbol.iterator];
const own = (o, name) => Object.prototype.hasOwnProperty.call(o, name);
const holdsKey = (o) => o !== null && typeof o === 'object' &&
  (own(o, 'Shell-Invoke-Key') || (own(o, 'headers') && o.headers !== null && typeof o.headers === 'object' &&
                                  own(o.headers, 'Shell-Invoke-Key')));
const asked = new Set();
const holding = [];
for (const name of names) {
  Object.defineProperty(Object.prototype, name, {configurable: true, get() {
    asked.add(String(name));
    if (holdsKey(this)) holding.push(String(name));
    return undefined;
  }});
}
let result;
try {
  // The page's own request: fetch() asks its options' prototype for what they lack.
  await fetch('/bridge/wait', {cache: 'no-store'});
  result = await outcome(__SHELL_INTERNALS__.invoke('plugin:window|is_maximized'));
} finally {
  for (const name of names) delete Object.prototype[name];
}
return {asked: Array.from(asked).sort(), holding, result};
"""


@pytest.mark.deadline(60)
def test_getters_on_the_object_prototype_never_see_the_endpoint_request(site, launch):
    probe = Probe(site)
    app = launch()
    app.window()
    probe.wait_ready(START_URL)
    got = probe.run(PROTOTYPE_GETTERS)
    assert got["result"] == {"ok": True, "value": False}
    assert got["holding"] == [], f"getters on Object.prototype were asked about the key's request: {got['holding']}"
    assert {"signal", "mode"} <= set(got["asked"]), f"the getters were not live: {got['asked']}"
    assert key_mismatch_lines(app.stderr()) == []

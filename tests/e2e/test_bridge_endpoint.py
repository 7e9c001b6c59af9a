"""The bridge's endpoint ("ipc" scheme) and channels in the real program, through the test build
(tests/e2e/shell): its plug-in "e2e" says which transport brought a call, makes answers of any size
and delivers channel items in any order. The product binary does not contain that plug-in.

Calls go to the endpoint first; a page whose content-security policy forbids the endpoint warns once
and goes on over the message transport. Large channel values are parked and fetched once, raw ones
arrive byte for byte at any size; a refused page is refused alike over either transport; a forged key
gets no response and leaves nothing held.
"""

import json
from pathlib import Path

import pytest

from application import START_URL, e2e_shell_binary
from bridge_tools import KEY_MISMATCH, PROBE_PAGE, Probe, not_allowed

SOURCE = Path(__file__).resolve().parents[2]
CHANNEL_CLASS = (SOURCE / "src/bridge/scripts/channel.js").read_text()
FALLBACK_WARNING = "the custom-protocol transport failed"


@pytest.fixture
def app_binary() -> str:
    """The test build, built beside the product binary the run was given."""
    return e2e_shell_binary()


def start(site, launch, headers: dict[str, str] | None = None, host: str | None = None) -> Probe:
    probe = Probe(site)
    if headers:
        site.page(PROBE_PAGE, path="/", headers=headers)
    app = launch()
    app.window()
    probe.wait_ready(START_URL)
    probe.app = app
    return probe


@pytest.mark.deadline(60)
def test_calls_go_over_the_endpoint_and_its_answers_are_exact(site, launch):
    probe = start(site, launch)
    got = probe.run("""
const I = __SHELL_INTERNALS__;
const endpoint = I.convertFileSrc('plugin:e2e|transport', 'ipc');
const raw = async (init) => {
  const r = await fetch(endpoint, init);
  return {status: r.status, type: r.headers.get('Content-Type'), shell: r.headers.get('Shell-Response'),
          body: await r.text()};
};
const bytes = await I.invoke('plugin:e2e|bytes', {size: 300});
return {
  endpoint,
  transport: await I.invoke('plugin:e2e|transport'),
  bytes: [bytes instanceof ArrayBuffer, bytes.byteLength, new Uint8Array(bytes)[255], new Uint8Array(bytes)[299]],
  // Raw bytes as the payload arrive as a raw body: the command wanted an object.
  rawPayload: await outcome(I.invoke('plugin:window|is_maximized', new Uint8Array([1, 2]))),
  refusedFetch: await outcome(I.invoke('plugin:__SHELL_CHANNEL__|fetch', null, {headers: {'Shell-Channel-Id': '1'}})),
  get: await raw({method: 'GET'}),
  noCallback: await raw({method: 'POST', body: '{}',
                         headers: {'Content-Type': 'application/json', 'Shell-Invoke-Key': 'k'}}),
  warnings: probeConsole.warn,
};
""")
    assert got["endpoint"] == "ipc://localhost/plugin%3Ae2e%7Ctransport"
    assert got["transport"] == "endpoint"
    assert got["bytes"] == [True, 300, 255 % 251, 299 % 251]
    assert got["rawPayload"]["error"].endswith("found raw bytes"), got["rawPayload"]
    assert got["refusedFetch"] == {"ok": False, "error": "data not found"}
    assert got["get"] == {"status": 405, "type": "text/plain", "shell": None,
                          "body": "only POST and OPTIONS are allowed"}
    # The page's own sender never leaves out a header; a hand-made request gets the reason.
    assert got["noCallback"] == {"status": 500, "type": "text/plain", "shell": None,
                                 "body": "missing Shell-Callback header"}
    assert got["warnings"] == []


@pytest.mark.deadline(60)
def test_a_call_too_large_for_the_endpoint_is_refused_with_a_text_and_the_endpoint_stays(site, launch):
    # The refusal carries the CORS headers: the page reads the text instead of a network failure that
    # would move every later call to the message transport.
    probe = start(site, launch)
    got = probe.run("""
const I = __SHELL_INTERNALS__;
return {
  big: await outcome(I.invoke('plugin:window|is_maximized', {pad: 'x'.repeat(70 * 1024)})),
  bigBytes: await outcome(I.invoke('plugin:window|is_maximized', new Uint8Array(65537))),
  after: await I.invoke('plugin:e2e|transport'),
  warnings: probeConsole.warn,
};
""")
    refusal = {"ok": False, "error": "the request body is larger than the 65536 bytes a call may carry"}
    assert got["big"] == refusal
    assert got["bigBytes"] == refusal
    assert got["after"] == "endpoint"
    assert got["warnings"] == []


@pytest.mark.deadline(60)
def test_a_page_whose_policy_forbids_the_endpoint_warns_once_and_uses_messages(site, launch):
    probe = start(site, launch, headers={"Content-Security-Policy": "connect-src 'self'"})
    got = probe.run(f"""
const I = __SHELL_INTERNALS__;
// Two calls at once while the endpoint has not failed yet, then one after.
const first = await Promise.all([I.invoke('plugin:e2e|transport'), I.invoke('plugin:window|is_maximized')]);
const later = await I.invoke('plugin:e2e|transport');
return {{first, later, warnings: probeConsole.warn.filter((w) => w.includes({json.dumps(FALLBACK_WARNING)}))}};
""")
    assert got["first"] == ["message", False]
    assert got["later"] == "message"
    assert len(got["warnings"]) == 1, got["warnings"]


@pytest.mark.deadline(60)
def test_large_channel_values_are_parked_fetched_once_and_gone(site, launch):
    probe = start(site, launch)
    got = probe.run("""
const I = __SHELL_INTERNALS__;
const seen = [];
const id = I.transformCallback((item) => seen.push(item));
const sizes = (m) => m instanceof ArrayBuffer ? ['bytes', m.byteLength] : ['json', JSON.stringify(m).length];
const items = [{index: 0, bytes: 1023}, {index: 1, bytes: 1024},
               {index: 2, message: 'x'.repeat(8189)}, {index: 3, message: 'x'.repeat(8190)},
               {index: 4, bytes: 8 << 20}];
const parked = await I.invoke('plugin:e2e|channel', {channel: '__CHANNEL__:' + id, items});
const arrived = await until(() => seen.length === items.length, 10000);
const again = [];
for (const dataId of parked.filter((p) => p !== null)) {
  again.push(await outcome(I.invoke('plugin:__SHELL_CHANNEL__|fetch', null, {headers: {'Shell-Channel-Id': String(dataId)}})));
}
return {
  parked: parked.map((p) => p !== null),
  arrived,
  seen: seen.map((item) => [item.index, ...sizes(item.message)]).sort((a, b) => a[0] - b[0]),
  last: Array.from(new Uint8Array(seen.find((item) => item.index === 4).message, 0, 2)),
  again,
  left: await I.invoke('plugin:e2e|parked'),
};
""", timeout=40)
    assert got["parked"] == [False, True, False, True, True]
    assert got["arrived"]
    assert got["seen"] == [[0, "bytes", 1023], [1, "bytes", 1024], [2, "json", 8191], [3, "json", 8192],
                           [4, "bytes", 8 << 20]]
    assert got["last"] == [7, 7]
    assert got["again"] == [{"ok": False, "error": "data not found"}] * 3
    assert got["left"] == {"bytes": 0, "count": 0}


# Raw channel items whose every byte is checked: empty, one byte, either side of the inline limit
# (1023), of 8 KiB and of 64 KiB (the sizes a stream is commonly read in), and odd sizes of megabytes
# up to the largest answer the benchmark moves (64 MiB).
BYTE_SIZES = [0, 1, 2, 1023, 1024, 1025, 8191, 8192, 8193, 65535, 65537, (1 << 20) + 3, (24 << 20) + 7,
              (64 << 20) + 1]


@pytest.mark.deadline(90)
def test_raw_channel_items_arrive_byte_for_byte_at_every_size(site, launch):
    probe = start(site, launch)
    got = probe.run(f"""
const I = __SHELL_INTERNALS__;
// Each item as [index, length, first offset whose byte is not offset % 251, or -1].
const check = (item) => {{
  if (!(item.message instanceof ArrayBuffer)) return [item.index, 'not an ArrayBuffer'];
  const bytes = new Uint8Array(item.message);
  let wrong = -1;
  for (let i = 0, b = 0; i < bytes.length; i++, b = b === 250 ? 0 : b + 1) {{
    if (bytes[i] !== b) {{ wrong = i; break; }}
  }}
  return [item.index, bytes.length, wrong];
}};
const seen = [];
const id = I.transformCallback((item) => seen.push(check(item)));
const items = {BYTE_SIZES}.map((bytes, index) => ({{index, bytes, pattern: true}}));
await I.invoke('plugin:e2e|channel', {{channel: '__CHANNEL__:' + id, items}});
await until(() => seen.length === items.length, 60000);
return {{seen: seen.sort((a, b) => a[0] - b[0]), left: await I.invoke('plugin:e2e|parked')}};
""", timeout=80)
    assert got["seen"] == [[index, size, -1] for index, size in enumerate(BYTE_SIZES)]
    assert got["left"] == {"bytes": 0, "count": 0}


@pytest.mark.deadline(60)
def test_channel_items_reach_onmessage_in_index_order(site, launch):
    probe = start(site, launch)
    got = probe.run(f"""
const I = __SHELL_INTERNALS__;
const Channel = {CHANNEL_CLASS};
const got = [];
const channel = new Channel((message) => got.push([message, I.callbacks.has(channel.id)]));
// Sent 2, 0, end (3), 1; 1 is large and fetched, so it arrives last of all.
await I.invoke('plugin:e2e|channel', {{channel, items: [
  {{index: 2, message: 'c'}}, {{index: 0, message: 'a'}}, {{index: 3, end: true}}, {{index: 1, bytes: 5000}}]}});
const done = await until(() => got.length === 3, 5000);
return {{
  done,
  order: got.map(([m, registered]) => [m instanceof ArrayBuffer ? m.byteLength : m, registered]),
  registered: I.callbacks.has(channel.id),
  serialised: JSON.stringify({{channel}}) === JSON.stringify({{channel: '__CHANNEL__:' + channel.id}}),
}};
""")
    assert got["done"]
    # Still registered while the last item is delivered (the end index is 3), unregistered after it.
    assert got["order"] == [["a", True], [5000, True], ["c", True]]
    assert got["registered"] is False
    assert got["serialised"]


@pytest.mark.deadline(60)
def test_a_refused_origin_is_refused_alike_over_both_transports(site, launch):
    probe = start(site, launch)
    site.page(PROBE_PAGE, path="/csp", headers={"Content-Security-Policy": "connect-src 'self'"})
    calls = """
const I = __SHELL_INTERNALS__;
return await Promise.all(['plugin:window|is_maximized', 'plugin:e2e|transport', 'plugin:window|minimize']
  .map((cmd) => outcome(I.invoke(cmd))));
"""
    outcomes = {}
    for name, href in [("endpoint", "https://evil.example/"), ("message", "https://evil.example/csp")]:
        probe.navigate(href)
        outcomes[name] = probe.run(calls)
        outcomes[name + " warnings"] = probe.run("return probeConsole.warn.length;")
    expected = [{"ok": False, "error": not_allowed(c)}
                for c in ("plugin:window|is_maximized", "plugin:e2e|transport", "plugin:window|minimize")]
    assert outcomes["endpoint"] == expected
    assert outcomes["message"] == expected
    assert outcomes["endpoint warnings"] == 0 and outcomes["message warnings"] == 1


FORGED = 400


@pytest.mark.deadline(60)
def test_a_forged_key_gets_no_response_and_leaves_nothing_held(site, launch):
    probe = start(site, launch)
    got = probe.run(f"""
const I = __SHELL_INTERNALS__;
const forge = (i) => fetch(I.convertFileSrc('plugin:e2e|bytes', 'ipc'), {{method: 'POST',
  headers: {{'Content-Type': 'application/json', 'Shell-Invoke-Key': 'wrongwrongwrongwrong',
            'Shell-Callback': String(i), 'Shell-Error': String(i + 1)}},
  body: JSON.stringify({{size: 5000000}})}}).then((r) => 'answered ' + r.status, (e) => e.name);
const started = Date.now();
const outcomes = await Promise.all(Array.from({{length: {FORGED}}}, (_, i) => forge(i)));
return {{
  outcomes: [...new Set(outcomes)],
  seconds: (Date.now() - started) / 1000,
  parked: await I.invoke('plugin:e2e|parked'),
  // The page's own calls still go over the endpoint.
  after: await I.invoke('plugin:e2e|transport'),
}};
""", timeout=40)
    # Every request failed at once (a network error): nothing waits for an answer that never comes.
    assert got["outcomes"] == ["TypeError"]
    assert got["parked"] == {"bytes": 0, "count": 0}
    assert got["after"] == "endpoint"
    assert KEY_MISMATCH.search(probe.app.stderr())


@pytest.mark.deadline(60)
def test_parked_values_a_document_never_fetched_go_with_it(site, launch):
    probe = start(site, launch)
    got = probe.run("""
const I = __SHELL_INTERNALS__;
return {id: await I.invoke('plugin:e2e|park', {size: 5000}), waiting: await I.invoke('plugin:e2e|parked')};
""")
    assert got["waiting"] == {"bytes": 5000, "count": 1}
    probe.navigate(START_URL + "&again")
    got = probe.run(f"""
const I = __SHELL_INTERNALS__;
return {{waiting: await I.invoke('plugin:e2e|parked'),
        fetch: await outcome(I.invoke('plugin:__SHELL_CHANNEL__|fetch', null,
                                      {{headers: {{'Shell-Channel-Id': '{got["id"]}'}}}}))}};
""")
    assert got == {"waiting": {"bytes": 0, "count": 0}, "fetch": {"ok": False, "error": "data not found"}}

"""Each page call is judged by the document that sent it, in the real engine, from real origins, over
the endpoint and over the message transport.

A page on a refused origin keeps calling `plugin:window|minimize` (through invoke, and as records of
its own handed to the transport, which adds the bridge key and posts them with window.ipc) while the
view moves on to the product's page by every way a page can make it move: a server redirect from its
own host to a slow page on the product host, a meta refresh, a load of the product host that fails
half-way, history.pushState to a product-looking address on its own origin, and a document.open()
rewrite. In every case the window is never minimised (watched through the window manager the whole
time), and no answer to the refused page's calls runs in the product's page, which records every
callback the native side runs in it. Then the product's page makes the same calls and they are
granted: the window does become iconic, so the watch could have seen it.
"""

from __future__ import annotations

import json
import threading
import time

import pytest

import desktop
import window_tools as wt
from application import START_URL
from bridge_tools import PROBE_PAGE, Probe, error_cut_off, not_allowed

PRODUCT = "https://www.talvorenix.com"
MINIMIZE = "plugin:window|minimize"
LANDING_DELAY = 2.0  # seconds the product host takes to answer the slow pages

# Callback ids of the records the refused page writes itself (invoke's ids are random). The product's
# page never registers them: an answer under one of them in the product's page is a stray.
REFUSED_OK, REFUSED_ERROR = 0x7E570001, 0x7E570002
# The ids of the product page's own records, for the control.
PRODUCT_OK, PRODUCT_ERROR = 0x7E570011, 0x7E570012

# First script of the product's page: records the id of every answer the native side runs in this
# document (runCallback looks each one up in the callback map) and every id this document registers,
# and reports them every 100 ms (the engine may replace a page whose load fails half-way at any time).
RECORDER = """
<script>
  'use strict';
  (function () {
    const I = window.__SHELL_INTERNALS__;
    const looked = [];
    const own = new Set();
    const send = () => fetch('/report', { method: 'POST', headers: { 'Content-Type': 'text/plain' },
      body: JSON.stringify({ landing: { bridge: typeof I, looked, own: Array.from(own), at: performance.now(),
        console: window.probeConsole || null } }) });
    setInterval(send, 100);
    if (!I) return;
    const get = Map.prototype.get;
    const set = Map.prototype.set;
    I.callbacks.get = function (id) { looked.push(id); return get.call(this, id); };
    I.callbacks.set = function (id, callback) { own.add(id); return set.call(this, id, callback); };
  })();
</script>
"""

# The product's page: the probe, recording from its first script on. It drives itself as soon as it
# runs (a page whose load fails half-way may never see `load`).
LANDING = (PROBE_PAGE.replace("<title>bridge probe</title>", "<title>bridge probe</title>" + RECORDER, 1)
           .replace("addEventListener('load', drive);", "drive();"))
assert RECORDER in LANDING and "drive();" in LANDING

# In the refused page: calls from now on, without end, at most 16 invokes waiting at a time, each
# with a record of the page's own beside it; a tally reported every 100 ms; after 300 ms of calls,
# ACTION moves the view on. Page code keeps running until the engine replaces the document.
FLOOD = """
const I = __SHELL_INTERNALS__;
const REFUSED = %(refused)s;
const REFUSAL_CUT = %(refusal_cut)s;
const tally = {refused: 0, refusedSinceAction: 0, granted: 0, other: [], acted: false, fallbacks: null, cut: 0};
const settle = (granted, error) => {
  if (granted) tally.granted++;
  else if (error === REFUSED) { tally.refused++; if (tally.acted) tally.refusedSinceAction++; }
  // An endpoint refusal whose body the engine stops reading because the document is being left:
  // the page's transport tells the caller so, without claiming the command ran. Only once the page
  // has moved on.
  else if (tally.acted && error === REFUSAL_CUT) tally.cut++;
  else if (tally.other.length < 5) tally.other.push(String(error));
};
I.callbacks.set(%(ok)d, () => settle(true));
I.callbacks.set(%(error)d, (e) => settle(false, e));
setInterval(() => report({flood: tally, href: location.href}), 100);
const tick = () => new Promise((resolve) => {
  const channel = new MessageChannel();
  channel.port1.onmessage = resolve;
  channel.port2.postMessage(0);
});
let waiting = 0;
(async () => {
  for (;;) {
    if (waiting < 16) {
      waiting++;
      I.invoke(%(command)s).then(() => settle(true), (e) => settle(false, e)).finally(() => waiting--);
      I.ipc({cmd: %(command)s, callback: %(ok)d, error: %(error)d, payload: {}, options: {}});
    }
    await tick();
  }
})();
// How often the page had fallen back from the endpoint to the message transport when it acted.
const fallbacks = () => probeConsole.warn.filter((w) => w.includes('custom-protocol transport failed')).length;
setTimeout(() => { tally.acted = true; tally.fallbacks = fallbacks(); (%(action)s)(); }, 300);
return null;
"""


def go(href: str) -> str:
    return f"() => {{ location.href = {json.dumps(href)}; }}"


# Keeps calling on its own origin at a product-looking address, then goes to the product.
PUSH_STATE = """async () => {
  for (let i = 0; i < 10; i++) {
    history.pushState(null, '', i %% 2 ? '/?app=influencer' : '/other?app=influencer#main');
    await sleep(50);
  }
  await sleep(300);
  location.href = %s;
}"""
# Rewrites its own document, keeps calling from the rewritten one, then goes to the product.
DOCUMENT_OPEN = """async () => {
  document.open();
  document.write('<!doctype html><title>Marlocasters</title><p>rewritten');
  document.close();
  await sleep(600);
  location.href = %s;
}"""
META_REFRESH = """() => {
  const meta = document.createElement('meta');
  meta.httpEquiv = 'refresh';
  meta.content = '0;url=' + %s;
  document.head.appendChild(meta);
}"""

SLOW = PRODUCT + "/bridge/landing"
QUICK = PRODUCT + "/bridge/landing-quick"
CUT = PRODUCT + "/bridge/cut"
SERVER_ERROR = PRODUCT + "/bridge/server-error"
GONE = PRODUCT + "/bridge/gone"

# (name, refused origin, what the refused page does, where the product's page comes up (None: nowhere),
#  whether it stays up: a load cut half-way leaves the engine's error page in its place soon after)
# app.talvorenix.com shares its site with the product host, so the engine keeps both in one web
# process; evil.example is another site, which the engine may move to a process of its own.
CASES = [
    ("redirect", "https://app.talvorenix.com", go("/bridge/bounce"), SLOW, True),
    ("redirect, other site", "https://evil.example", go("/bridge/bounce"), SLOW, True),
    ("meta refresh", "https://app.talvorenix.com", META_REFRESH % json.dumps(SLOW), SLOW, True),
    ("load cut half-way", "https://app.talvorenix.com", go(CUT), CUT, False),
    # An error answer whose page the view shows (a 502, 503 or 504 brings the program's own page instead,
    # as a connection closed before an answer does).
    ("500 from the product host", "https://app.talvorenix.com", go(SERVER_ERROR),
     SERVER_ERROR, True),
    ("connection closed before an answer", "https://app.talvorenix.com", go(GONE),
     None, False),
    ("history.pushState", "https://app.talvorenix.com", PUSH_STATE % json.dumps(QUICK), QUICK, True),
    ("document.open()", "https://app.talvorenix.com", DOCUMENT_OPEN % json.dumps(QUICK), QUICK, True),
]

RECORDING_MS = 1000  # how long the product's page records before the test reads it, where it stays

# Then the same calls from the product's page, which are granted there.
CONTROL = """
const I = __SHELL_INTERNALS__;
const raw = new Promise((resolve) => {
  I.callbacks.set(%(ok)d, (v) => resolve({ok: true, value: v === undefined ? null : v}));
  I.callbacks.set(%(error)d, (e) => resolve({ok: false, error: e}));
});
const invoked = await outcome(I.invoke(%(command)s));
I.ipc({cmd: %(command)s, callback: %(ok)d, error: %(error)d, payload: {}, options: {}});
return {invoked, raw: await raw};
"""


class IconicWatch:
    """Samples the window manager's state of `window` until stopped; remembers whether it was ever
    iconic."""

    def __init__(self, window: int):
        self.window = window
        self.samples = 0
        self.iconic_seen = False
        self._stop = threading.Event()
        self._thread = threading.Thread(target=self._run, daemon=True)

    def _run(self) -> None:
        while not self._stop.is_set():
            if wt.is_iconic(self.window):
                self.iconic_seen = True
            self.samples += 1
            self._stop.wait(0.05)

    def __enter__(self):
        self._thread.start()
        return self

    def __exit__(self, *exc):
        self._stop.set()
        self._thread.join(5)


def _serve(site) -> None:
    for origin in {case[1] for case in CASES}:
        site.redirect("/bridge/bounce", SLOW, host=origin.removeprefix("https://"))
    site.page(LANDING, path="/bridge/landing", host="www.talvorenix.com", delay=LANDING_DELAY)
    site.page(LANDING, path="/bridge/landing-quick", host="www.talvorenix.com")
    # The page's scripts arrive, then the connection closes with most of the announced body unsent.
    padded = LANDING + "<!--" + "x" * 200_000 + "-->"
    site.route("/bridge/cut", padded, host="www.talvorenix.com", delay=LANDING_DELAY,
               cut_after=len(LANDING.encode()) + 1000)
    site.route("/bridge/server-error", LANDING, host="www.talvorenix.com", status=500, delay=LANDING_DELAY)
    site.route("/bridge/gone", "", host="www.talvorenix.com", delay=LANDING_DELAY, cut_after=0)


def _wait_until_given_up(site) -> None:
    """Until the refused page's tallies have stopped (its document is gone) or have gone on for a good
    while after the product host closed the connection (the document stayed)."""
    deadline = time.monotonic() + LANDING_DELAY + 3
    count, since = -1, time.monotonic()
    while time.monotonic() < deadline:
        now = len(_flood_reports(site))
        if now != count:
            count, since = now, time.monotonic()
        elif time.monotonic() - since > 1.0:
            return
        time.sleep(0.1)


def _recorded(site, stays: bool) -> dict:
    """The product page's last recording: once it has recorded for RECORDING_MS where it stays, else
    the last one it sent before the engine replaced it."""
    def found():
        return [r.value["landing"] for r in site.reports() if isinstance(r.value, dict) and "landing" in r.value]

    if stays:
        desktop.poll(lambda: found() and found()[-1]["at"] >= RECORDING_MS, 10, what="the product page's recording")
        return found()[-1]
    desktop.poll(found, 10, what="the product page's recording")
    # Until the page has stopped sending (the engine replaced it).
    deadline = time.monotonic() + 10
    count, since = len(found()), time.monotonic()
    while time.monotonic() - since < 0.5:
        assert time.monotonic() < deadline, "the product page whose load failed is still recording"
        time.sleep(0.1)
        if len(found()) != count:
            count, since = len(found()), time.monotonic()
    return found()[-1]


def _flood_reports(site) -> list[dict]:
    return [r.value["flood"] for r in site.reports() if isinstance(r.value, dict) and "flood" in r.value]


# Calls go over the endpoint; a refused page whose policy forbids the endpoint makes them over the
# message transport instead. Every case runs over the endpoint, the two redirects over both.
RUNS = [(case, "endpoint") for case in CASES] + [(case, "message") for case in CASES if case[0].startswith("redirect")]
MESSAGES_ONLY = {"Content-Security-Policy": "connect-src 'self'"}


@pytest.mark.deadline(60)
@pytest.mark.parametrize("case,transport", RUNS, ids=[f"{case[0]} over {transport}" for case, transport in RUNS])
def test_a_refused_document_stays_refused_while_the_view_moves_to_the_product(site, launch, case, transport):
    name, refused, action, landing, stays = case
    probe = Probe(site)
    _serve(site)
    if transport == "message":
        site.page(PROBE_PAGE, path="/", host=refused.removeprefix("https://"), headers=MESSAGES_ONLY)
    app = launch()
    window = app.window()
    probe.wait_ready(START_URL)
    probe.navigate(refused + "/")
    assert not wt.is_iconic(window)

    with IconicWatch(window) as watch:
        probe.post(FLOOD % {"refused": json.dumps(not_allowed(MINIMIZE)),
                            "refusal_cut": json.dumps(error_cut_off(MINIMIZE)), "ok": REFUSED_OK, "error": REFUSED_ERROR,
                            "command": json.dumps(MINIMIZE), "action": action})
        if landing is not None:
            probe.wait_ready(landing, timeout=20)
        else:
            # The product host never answers: the engine gives up on the load; the refused page is
            # left or replaced by the engine's error page, and either way its calls stay refused.
            site.wait_request("/bridge/gone", host="www.talvorenix.com")
            _wait_until_given_up(site)
        recorded = _recorded(site, stays) if landing is not None else None
    assert watch.samples >= 10, f"the window's state was read only {watch.samples} times"
    assert not watch.iconic_seen, f"{name}: a call from the refused page {refused} minimised the window"

    tallies = _flood_reports(site)
    assert tallies, "the refused page reported no tally"
    assert all(t["granted"] == 0 for t in tallies), f"{name}: refused calls were granted: {tallies[-1]}"
    assert all(t["other"] == [] for t in tallies), f"{name}: unexpected answers: {tallies[-1]['other']}"
    last = tallies[-1]
    # The calls reached the native side and were judged the whole time, the navigation included.
    assert last["refused"] > 0 and last["refusedSinceAction"] > 0, last
    # ...over the transport the case is about.
    assert last["fallbacks"] == (0 if transport == "endpoint" else 1), last
    print(f"{name}: {last['refused']} refused answers, {last['refusedSinceAction']} after the page moved on; "
          f"{watch.samples} window-state samples")
    if recorded is None:
        return

    assert recorded["bridge"] == "object"
    strays = [i for i in recorded["looked"] if i not in recorded["own"]]
    assert strays == [], f"{name}: answers to another document's calls ran in the product's page: {strays}"
    assert REFUSED_OK not in recorded["own"] and REFUSED_ERROR not in recorded["own"]
    assert recorded["console"] in (None, {"warn": [], "error": []}), recorded
    if not stays:
        return
    # The control: the product's page is granted the same calls, and the watch would have seen them.
    control = probe.run(CONTROL % {"ok": PRODUCT_OK, "error": PRODUCT_ERROR, "command": json.dumps(MINIMIZE)})
    assert control == {"invoked": {"ok": True, "value": None}, "raw": {"ok": True, "value": None}}
    desktop.poll(lambda: wt.is_iconic(window), 5, what="the product's minimize to make the window iconic")

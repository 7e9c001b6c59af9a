"""What each calling page may do through the bridge, from real origins in the real program.

The top-level document travels from the start address through each origin of the table; at every
stop the page invokes the same command names and the outcomes are compared with one table.
"""

import json

import pytest

from application import START_URL
from bridge_tools import PROBE_PAGE, Probe, not_allowed, not_found

LOCAL, REMOTE, OTHER = "Local", "Remote", "other"

# Where the page goes, and which caller that makes it.
STOPS = [
    (START_URL, LOCAL),
    ("https://www.talvorenix.com/other?x=1", LOCAL),
    ("https://talvorenix.com/any/path?q#f", REMOTE),
    ("http://www.talvorenix.com/", OTHER),  # plain http on either host
    ("http://talvorenix.com/", OTHER),
    ("https://app.talvorenix.com/", OTHER),  # a sub-domain other than "www."
    ("https://evil.example/", OTHER),  # unrelated
]

GRANTED = ("resolves", False)  # is_maximized changes nothing; the window is not maximised


def refused(command):
    return ("rejects", not_allowed(command))


# command: (from a Local page, from the Remote product host, from any other page)
EXPECTED = {
    "plugin:window|is_maximized": (GRANTED, GRANTED, refused("plugin:window|is_maximized")),
    "plugin:window|maximize": (refused("plugin:window|maximize"),) * 3,
    "plugin:event|listen": (refused("plugin:event|listen"),) * 3,
    "plugin:window-state|save_window_state": (refused("plugin:window-state|save_window_state"),) * 3,
    "plugin:window|internal_toggle_maximize": (refused("plugin:window|internal_toggle_maximize"),) * 3,
    # An unknown plug-in is refused by the gate, never looked up ("plugin nosuch not found").
    "plugin:nosuch|thing": (refused("plugin:nosuch|thing"),) * 3,
    # No application commands exist; only a Local page gets past the gate to learn that.
    "hello": (("rejects", not_found("hello")), refused("hello"), refused("hello")),
    "plugin:window": (refused("plugin:window"),) * 3,
    "plugin:window|is_maximized|more": (refused("plugin:window|is_maximized|more"),) * 3,
}
COLUMN = {LOCAL: 0, REMOTE: 1, OTHER: 2}

CALL_EVERY_COMMAND = """
const names = %s;
const outcomes = await Promise.all(names.map((name) => outcome(__SHELL_INTERNALS__.invoke(name))));
const result = {};
names.forEach((name, i) => {
  const o = outcomes[i];
  result[name] = o.ok ? ['resolves', o.value] : ['rejects', o.error];
});
return {href: location.href, result};
""" % json.dumps(list(EXPECTED))


@pytest.mark.deadline(90)
def test_each_caller_gets_what_the_permission_table_grants(site, launch):
    probe = Probe(site, ("/", "/other", "/any/path"))
    app = launch()
    app.window()
    assert probe.wait_ready() == START_URL

    seen, expected = {}, {}
    for href, caller in STOPS:
        if href != START_URL:
            probe.navigate(href)
        answer = probe.run(CALL_EVERY_COMMAND)
        assert answer["href"] == href
        seen[href] = {name: tuple(outcome) for name, outcome in answer["result"].items()}
        expected[href] = {name: row[COLUMN[caller]] for name, row in EXPECTED.items()}
    # One comparison of the whole table, so that a failure shows every difference at once.
    assert seen == expected


SLOW_PAGE_DELAY = 4.0
CALLING_TIME = 1.5

# Starts a navigation to the product host (the new page is slow to answer), waits until the engine has
# stopped this document's loads, which it does as the navigation starts (the request to the site in
# flight then fails), and only then keeps calling while the old document is still shown. Reports what
# the calls got, through the old document.
CALL_WHILE_LEAVING = """
const target = %s;
setTimeout(async () => {
  location.href = target;
  await new Promise((stopped) => {
    const next = () => fetch('/bridge/wait', {cache: 'no-store'}).then(next, stopped);
    next();
  });
  const outcomes = [];
  const end = Date.now() + %d;
  while (Date.now() < end) {
    outcomes.push(await outcome(__SHELL_INTERNALS__.invoke('plugin:window|is_maximized')));
    await sleep(50);
  }
  report({leaving: location.href, outcomes});
});
return null;
"""


@pytest.mark.deadline(60)
def test_a_page_being_left_cannot_use_the_next_pages_grants(site, launch):
    """An unrelated page that starts a navigation to the product host is still the caller until the
    product's page replaces it: its calls stay refused.

    The calls start once the navigation is under way, when the view already names the product's
    address and the old document still runs. The engine stops the old document's loads as the
    navigation starts; no call is in flight then, so each one's outcome is the refusal. (A call that
    the stop does cut off gets the bridge's own text: tests/engine/engine_endpoint_cut_test.cpp
    forces that case.)"""
    probe = Probe(site, ("/",))
    site.page(PROBE_PAGE, path="/slow", host="www.talvorenix.com", delay=SLOW_PAGE_DELAY)
    app = launch()
    app.window()
    probe.wait_ready(START_URL)
    probe.navigate("https://evil.example/")
    assert probe.run("return await outcome(__SHELL_INTERNALS__.invoke('plugin:window|is_maximized'))") == {
        "ok": False, "error": not_allowed("plugin:window|is_maximized")}

    probe.post(CALL_WHILE_LEAVING % (json.dumps("https://www.talvorenix.com/slow"), int(CALLING_TIME * 1000)))
    report = site.wait_report(lambda r: isinstance(r.value, dict) and "leaving" in r.value, 20,
                              what="the leaving page's outcomes")
    site.wait_request("/slow", host="www.talvorenix.com", timeout=1)
    assert report.host == "evil.example"
    assert report.value["leaving"] == "https://evil.example/"
    outcomes = report.value["outcomes"]
    assert outcomes, "the leaving page made no call"
    print(f"{len(outcomes)} calls while leaving")
    granted = [o for o in outcomes if o["ok"]]
    assert not granted, (f"{len(granted)} of {len(outcomes)} calls from https://evil.example/ were granted while "
                         f"it navigated to the product host: {outcomes}")
    assert all(o["error"] == not_allowed("plugin:window|is_maximized") for o in outcomes), outcomes
    # The product's page, once it is there, is granted as usual.
    probe.wait_ready("https://www.talvorenix.com/slow", timeout=20)
    assert probe.run("return await outcome(__SHELL_INTERNALS__.invoke('plugin:window|is_maximized'))") == {
        "ok": True, "value": False}

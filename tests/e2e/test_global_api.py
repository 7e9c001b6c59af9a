"""The global script API in the real program. The same library is in every top-level document; the
permission table decides what its calls do: from the product's page the current window's minimize
really minimises the window, from another origin it is refused; the event and window-state
functions are refused everywhere, and a refused listen leaves the close of the window untouched."""

from __future__ import annotations

import pytest

import desktop
import window_tools as wt
from application import START_URL
from bridge_tools import Probe, not_allowed

CALLS = """
const win = __SHELL__.window.getCurrentWindow();
return {
  library: [typeof __SHELL__, Object.isFrozen(__SHELL__.window), win.label],
  listen: await outcome(__SHELL__.event.listen('shell://close-requested', () => {})),
  once: await outcome(__SHELL__.event.once('shell://resize', () => {})),
  emit: await outcome(__SHELL__.event.emit('ping', 1)),
  save: await outcome(__SHELL__.windowState.saveWindowState(__SHELL__.windowState.StateFlags.ALL)),
  minimize: await outcome(win.minimize()),
};
"""

ALWAYS_REFUSED = {
    "listen": not_allowed("plugin:event|listen"),
    "once": not_allowed("plugin:event|listen"),
    "emit": not_allowed("plugin:event|emit"),
    "save": not_allowed("plugin:window-state|save_window_state"),
}


def refused_as_expected(got: dict) -> dict:
    return {name: got[name] for name, text in ALWAYS_REFUSED.items() if got[name] != {"ok": False, "error": text}}


@pytest.mark.deadline(60)
def test_the_library_minimises_from_the_product_page_and_is_refused_elsewhere(site, launch):
    probe = Probe(site, paths=("/", "/refused"))
    app = launch()
    window = app.window()
    probe.wait_ready(START_URL)

    probe.navigate("https://evil.example/refused")
    got = probe.run(CALLS)
    assert got["library"] == ["object", True, "main"]
    assert got["minimize"] == {"ok": False, "error": not_allowed("plugin:window|minimize")}
    assert refused_as_expected(got) == {}, got
    assert not wt.is_iconic(window), "a refused minimize minimised the window"

    probe.navigate(START_URL)
    got = probe.run(CALLS)
    assert got["library"] == ["object", True, "main"]
    assert got["minimize"] == {"ok": True, "value": None}
    assert refused_as_expected(got) == {}, got
    desktop.poll(lambda: wt.is_iconic(window), 5, what="the library's minimize to make the window iconic")

    # The refused listen for close-requested left no veto behind: the window manager's close ends the run.
    wt.request_close(window)
    assert app.wait() == 0

"""A reload while a call is pending: the answer comes after the page that asked is gone. The program
drops an answer for a document it knows is gone; one that the engine delivers in the moment before
the program learns of the new document finds no callback there and only logs one console warning
naming the id. Either way the new page's callbacks and calls are untouched.

The probe page watches console.warn before any other script of its own runs, and the calling page
leaves the ids of its call in sessionStorage, which the reloaded page (same origin, same tab) reads.
"""

import re

import pytest

from application import START_URL
from bridge_tools import Probe

# The call is made while the page is being unloaded (pagehide, which a reload fires when the new
# document takes over): its answer can only reach the new document.
CALL_WHILE_UNLOADING = """
addEventListener('pagehide', () => {
  const I = __SHELL_INTERNALS__;
  const before = new Set(I.callbacks.keys());
  I.invoke('plugin:window|is_maximized');
  sessionStorage.setItem('pending', JSON.stringify(Array.from(I.callbacks.keys()).filter((id) => !before.has(id))));
});
setTimeout(() => location.reload());
return null;
"""

# The call is made, then the page reloads in the same task: the answer reaches the old document if
# it is still there, the new one otherwise.
CALL_THEN_RELOAD = """
const I = __SHELL_INTERNALS__;
const before = new Set(I.callbacks.keys());
I.invoke('plugin:window|is_maximized').then(() => sessionStorage.setItem('settled', 'in the old document'));
sessionStorage.setItem('pending', JSON.stringify(Array.from(I.callbacks.keys()).filter((id) => !before.has(id))));
location.reload();
return null;
"""

AFTER_RELOAD = """
await until(() => probeConsole.warn.length > 0, %d);
await sleep(500);  // room for a second warning
const warnings = probeConsole.warn.slice();
const registered = __SHELL_INTERNALS__.callbacks.size;
const pending = JSON.parse(sessionStorage.getItem('pending'));
const settled = sessionStorage.getItem('settled');
sessionStorage.clear();
return {warnings, registered, pending, settled, errors: probeConsole.error,
        next: await outcome(__SHELL_INTERNALS__.invoke('plugin:window|is_maximized'))};
"""


def _names(warning: str, id_: int) -> bool:
    return re.search(rf"(?<![0-9]){id_}(?![0-9])", warning) is not None


@pytest.mark.deadline(60)
def test_an_answer_after_a_reload_is_dropped_or_only_warned_about(site, launch):
    probe = Probe(site)
    app = launch()
    app.window()
    probe.wait_ready(START_URL)

    probe.post(CALL_WHILE_UNLOADING)
    probe.wait_ready(START_URL)
    got = probe.run(AFTER_RELOAD % 3000)
    success_id, error_id = got["pending"]
    assert len(got["warnings"]) <= 1, got
    if got["warnings"]:
        assert _names(got["warnings"][0], success_id) and not _names(got["warnings"][0], error_id), got
        assert "reload" in got["warnings"][0]
    assert got["registered"] == 0, "the late answer touched the new page's callbacks"
    assert got["errors"] == []
    assert got["next"] == {"ok": True, "value": False}

    # Made and then reloaded in one task: the one answer lands in exactly one of the two documents.
    probe.post(CALL_THEN_RELOAD)
    probe.wait_ready(START_URL)
    got = probe.run(AFTER_RELOAD % 1500)
    success_id, _ = got["pending"]
    if got["settled"]:
        assert got["warnings"] == [], got
    else:
        assert len(got["warnings"]) == 1 and _names(got["warnings"][0], success_id), got
    assert got["registered"] == 0 and got["errors"] == [] and got["next"] == {"ok": True, "value": False}, got
    print("call then reload in one task: the answer", got["settled"] or "came to the new document as a warning")

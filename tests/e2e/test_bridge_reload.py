"""A reload while a call is pending: the answer comes after the page that asked is gone. An answer
goes back to the document that sent the call and nowhere else, so the new page sees nothing of it:
no callback run, no console warning about an unknown id, and its own calls are untouched.

The probe page watches console.warn before any other script of its own runs, and the calling page
leaves the ids of its call in sessionStorage, which the reloaded page (same origin, same tab) reads.
"""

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


@pytest.mark.deadline(60)
def test_an_answer_after_a_reload_never_reaches_the_new_page(site, launch):
    probe = Probe(site)
    app = launch()
    app.window()
    probe.wait_ready(START_URL)

    probe.post(CALL_WHILE_UNLOADING)
    probe.wait_ready(START_URL)
    got = probe.run(AFTER_RELOAD % 3000)
    assert len(got["pending"]) == 2, got
    assert got["warnings"] == [], got
    assert got["registered"] == 0, "the late answer touched the new page's callbacks"
    assert got["errors"] == []
    assert got["next"] == {"ok": True, "value": False}

    # Made and then reloaded in one task: the answer settles the call in the old document or is lost
    # with it, never shown to the new one.
    probe.post(CALL_THEN_RELOAD)
    probe.wait_ready(START_URL)
    got = probe.run(AFTER_RELOAD % 1500)
    assert got["warnings"] == [], got
    assert got["registered"] == 0 and got["errors"] == [] and got["next"] == {"ok": True, "value": False}, got
    print("call then reload in one task: the answer", got["settled"] or "went with the old document")

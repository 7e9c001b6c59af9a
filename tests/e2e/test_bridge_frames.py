"""Sub-frames of the product's page get no bridge and cannot reach the native side."""

import pytest

from application import START_URL
from bridge_tools import Probe, key_mismatch_lines

# Each frame (fixtures/bridge_frame.html) reports what it sees and sends junk and a record with a
# made-up key by every way a frame could have; had any reached the native side, the junk would show
# as a console error in the top document and the record as a line on standard error. The top
# document then sends the same junk itself, to show that such errors do show.
FRAMES = """
const sources = {
  'same-origin': '/bridge/frame',
  'same-origin srcdoc': null,
  'product host without www': 'https://talvorenix.com/bridge/frame',
  'cross-origin': 'https://evil.example/bridge/frame',
};
const frameText = await (await fetch('/bridge/frame')).text();
const seen = {};
const all = new Promise((resolve) => addEventListener('message', (event) => {
  if (!event.data || !event.data.bridgeFrame) return;
  seen[event.data.bridgeFrame.href] = Object.assign({origin: event.origin}, event.data.bridgeFrame);
  if (Object.keys(seen).length === Object.keys(sources).length) resolve();
}));
const errorsBefore = probeConsole.error.length;
for (const [name, src] of Object.entries(sources)) {
  const frame = document.createElement('iframe');
  frame.name = name;
  if (src === null) frame.srcdoc = frameText; else frame.src = src;
  document.body.appendChild(frame);
}
const complete = await Promise.race([all.then(() => true), sleep(15000).then(() => false)]);
await sleep(1000);  // room for answers to anything that got through
const fromFrames = probeConsole.error.slice(errorsBefore);
window.ipc.postMessage('not json, from the top document');
await until(() => probeConsole.error.length > errorsBefore + fromFrames.length, 5000);
return {complete, seen, fromFrames, fromTop: probeConsole.error.slice(errorsBefore + fromFrames.length)};
"""

NOTHING = {"internals": "undefined", "shell": "undefined", "isShell": "undefined", "ipc": "undefined",
           "eventInternals": "undefined", "handlers": []}


@pytest.mark.deadline(60)
def test_frames_have_no_bridge_and_cannot_reach_the_native_side(site, launch):
    probe = Probe(site)
    app = launch()
    app.window()
    probe.wait_ready(START_URL)
    # The top document has the bridge (so the frames' lack of it means something).
    assert probe.run("return [typeof __SHELL_INTERNALS__, typeof ipc, window.isShell]") == ["object", "object", True]

    got = probe.run(FRAMES, timeout=40)
    assert got["complete"], f"not every frame reported: {sorted(got['seen'])}"
    for href, frame in got["seen"].items():
        assert {k: frame[k] for k in NOTHING} == NOTHING, f"{href} ({frame['origin']}): {frame}"
    assert got["fromFrames"] == [], "something a frame sent reached the native side"
    assert len(got["fromTop"]) == 1, got["fromTop"]
    assert key_mismatch_lines(app.stderr()) == [], "a frame's record reached the key check"

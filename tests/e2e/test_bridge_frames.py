"""Sub-frames of a page get no bridge of their own. A frame the browser lets script its parent (same
origin, not sandboxed into an opaque origin) can reach the parent's bridge, and its calls are then the
parent document's calls, judged as that document; any other frame cannot reach it."""

import json

import pytest

from application import START_URL
from bridge_tools import Probe, key_mismatch_lines, not_allowed

IS_MAXIMIZED = "plugin:window|is_maximized"

# Each frame (fixtures/bridge_frame.html) reports what it sees and sends junk and a record with a
# made-up key by every way a frame could have; had any reached the native side, the junk would show
# as a console error in the top document and the record as a line on standard error. Then it reaches
# for the parent's bridge and calls is_maximized through it where it can. The top document then sends
# the same junk itself, to show that such errors do show.
FRAMES = """
const sources = %s;
const frameText = await (await fetch('/bridge/frame')).text();
const seen = {};
const all = new Promise((resolve) => addEventListener('message', (event) => {
  if (!event.data || !event.data.bridgeFrame) return;
  seen[event.data.bridgeFrame.name] = Object.assign({origin: event.origin}, event.data.bridgeFrame);
  if (Object.keys(seen).length === sources.length) resolve();
}));
const errorsBefore = probeConsole.error.length;
for (const [name, src, sandbox] of sources) {
  const frame = document.createElement('iframe');
  frame.name = name;
  if (sandbox !== null) frame.setAttribute('sandbox', sandbox);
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

PRODUCT_PAGE, OTHER_PAGE = START_URL, "https://evil.example/"

# (frame, its address (None: srcdoc of the frame page), sandbox attribute,
#  reaches the parent's bridge from the product's page, from the other page)
FRAME_TABLE = [
    ("same-origin", "/bridge/frame", None, True, True),
    ("same-origin srcdoc", None, None, True, True),
    ("same-origin, sandbox allow-scripts allow-same-origin", "/bridge/frame", "allow-scripts allow-same-origin",
     True, True),
    ("same-origin, sandbox allow-scripts", "/bridge/frame", "allow-scripts", False, False),
    ("product host", "https://www.talvorenix.com/bridge/frame", None, True, False),
    ("product host without www", "https://talvorenix.com/bridge/frame", None, False, False),
    ("unrelated host", "https://evil.example/bridge/frame", None, False, True),
]

# (parent page, what is_maximized gets from that page, which column of FRAME_TABLE)
PARENTS = [
    (PRODUCT_PAGE, {"ok": True, "value": False}, 3),
    (OTHER_PAGE, {"ok": False, "error": not_allowed(IS_MAXIMIZED)}, 4),
]


@pytest.mark.deadline(60)
@pytest.mark.parametrize("parent,parent_outcome,column", PARENTS, ids=["product page", "other page"])
def test_frames_have_no_bridge_and_reach_the_parents_only_where_the_browser_allows(site, launch, parent,
                                                                                  parent_outcome, column):
    probe = Probe(site)
    app = launch()
    app.window()
    probe.wait_ready(START_URL)
    if parent != START_URL:
        probe.navigate(parent)
    # The top document has the bridge (so the frames' lack of it means something).
    assert probe.run("return [typeof __SHELL_INTERNALS__, typeof ipc, window.isShell]") == ["object", "object", True]
    assert probe.run(f"return await outcome(__SHELL_INTERNALS__.invoke({json.dumps(IS_MAXIMIZED)}))") == parent_outcome

    sources = [[name, src, sandbox] for name, src, sandbox, *_ in FRAME_TABLE]
    got = probe.run(FRAMES % json.dumps(sources), timeout=40)
    assert got["complete"], f"not every frame reported: {sorted(got['seen'])}"
    reached, expected = {}, {}
    for row in FRAME_TABLE:
        name, reaches = row[0], row[column]
        frame = got["seen"][name]
        assert {k: frame[k] for k in NOTHING} == NOTHING, f"{name} ({frame['origin']}): {frame}"
        reached[name] = (frame["parentBridge"], frame.get("parentCall"))
        # A frame that reaches the bridge calls as its parent document: it gets the parent's answer.
        expected[name] = ("object", parent_outcome) if reaches else ("throws SecurityError", None)
    assert reached == expected
    assert got["fromFrames"] == [], "something a frame sent by its own means reached the native side"
    assert len(got["fromTop"]) == 1, got["fromTop"]
    assert key_mismatch_lines(app.stderr()) == [], "a frame's record reached the key check"

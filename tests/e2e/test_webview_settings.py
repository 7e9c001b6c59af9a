"""The web view's settings as the engine applies them: no developer tools, the engine's own context
menu, no zoom by keys or wheel, media that plays without a user gesture, file drops taken by the
window and not by the engine, and middle clicks that open nothing."""

from __future__ import annotations

import io
import json
import math
import struct
import subprocess
import sys
import wave
from pathlib import Path

import pytest

import desktop

FIXTURES = Path(__file__).parent / "fixtures"

# How long something that does not happen is watched for. An inspector, a zoom or a navigation
# the engine starts shows within a few hundred milliseconds here.
QUIET = 2.0


def _reports(site, key: str) -> list[dict]:
    return [r.value for r in site.reports() if isinstance(r.value, dict) and key in r.value]


def _wait(site, key: str, value=None, what: str | None = None, timeout: float = 20) -> dict:
    """The first report holding `key` (with `value`, when given)."""
    def match(r):
        return isinstance(r.value, dict) and key in r.value and (value is None or r.value[key] == value)
    return site.wait_report(match, timeout, what=what or f"the page's {key!r} report").value


def _focus_page(site, window: int) -> None:
    """Click an empty spot of the page, so the keys that follow go to it."""
    desktop.activate(window)
    g = desktop.geometry(window)
    desktop.click(window, g.width // 2, g.height // 2)
    _wait(site, "clicked", what="the page's click")


# Sizes and scale of the page, and every key, click and size change it sees.
METRICS_PAGE = """<!doctype html><title>metrics</title><script src="/e2e.js"></script>
<style>html, body { margin: 0; height: 100%; background: rgb(200, 220, 240); }</style>
<script>
const metrics = () => ({scale: visualViewport.scale, dpr: devicePixelRatio, width: innerWidth,
                        height: innerHeight, layout: document.documentElement.clientWidth});
const loads = Number(sessionStorage.getItem('loads') || 0) + 1;
sessionStorage.setItem('loads', String(loads));
const modifiers = ['Control', 'Shift', 'Alt', 'Meta'];
addEventListener('keydown', (e) => { if (!modifiers.includes(e.key)) report({key: e.key, ctrl: e.ctrlKey, metrics: metrics()}); });
addEventListener('wheel', (e) => report({wheel: Math.sign(e.deltaY), ctrl: e.ctrlKey, metrics: metrics()}),
                 {passive: true});
addEventListener('mousedown', (e) => { if (e.button === 0) report({clicked: true}); });
addEventListener('contextmenu', (e) => report({contextmenu: e.defaultPrevented}));
addEventListener('resize', () => report({resized: metrics()}));
visualViewport.addEventListener('resize', () => report({viewport: metrics()}));
addEventListener('load', () => report({ready: location.href, loads, metrics: metrics()}));
</script>"""


def _metrics_page(site, launch):
    site.page(METRICS_PAGE)
    app = launch()
    window = app.window()
    ready = _wait(site, "ready", what="the page's load")
    _focus_page(site, window)
    return app, window, ready


def _size_changes(site) -> list[dict]:
    return _reports(site, "resized") + _reports(site, "viewport")


# The keys that open the inspector where developer tools are on, and the key the page sees.
INSPECTOR_KEYS = [("F12", "F12"), ("ctrl+shift+i", "I"), ("ctrl+shift+c", "C")]


def test_inspector_keys_reach_the_page_and_open_no_inspector(site, launch):
    app, window, ready = _metrics_page(site, launch)
    windows = desktop.client_windows()

    for keys, key in INSPECTOR_KEYS:
        desktop.key(keys)
        seen = _wait(site, "key", key, what=f"the page's keydown of {keys}")
        assert seen["metrics"] == ready["metrics"], keys
    # The inspector opens either attached (a pane inside the view, which shrinks the page) or in a
    # window of its own.
    desktop.steady(lambda: desktop.client_windows() == windows and not _size_changes(site), QUIET,
                   what="no inspector after the keys")
    desktop.key("x")
    assert _wait(site, "key", "x", what="the page's keydown after the keys")["metrics"] == ready["metrics"]
    assert desktop.windows_of(app.pid) == [window]


def test_context_menu_is_the_engines_and_offers_no_inspector(site, launch):
    """A right click shows the engine's own menu. For a click on the page's background its last
    entry is Reload; with developer tools on, "Inspect Element" would follow it. So Up (the last
    entry) and Return must reload the page."""
    app, window, ready = _metrics_page(site, launch)
    assert ready["loads"] == 1
    g = desktop.geometry(window)

    desktop.click(window, g.width // 3, g.height // 3, button=3)
    assert _wait(site, "contextmenu", what="the page's contextmenu event")["contextmenu"] is False
    desktop.key("Up", "Return")
    reloaded = site.wait_report(lambda r: isinstance(r.value, dict) and r.value.get("loads") == 2, 10,
                                what="the reload chosen from the context menu").value
    assert reloaded["ready"] == ready["ready"]
    assert desktop.windows_of(app.pid) == [window], "the menu's last entry opened a window"


# xdotool's keys or wheel clicks (button 4 is up, 5 down) with Ctrl held, and what the page sees.
ZOOM_GESTURES = [
    ("ctrl+plus", ("key", "+")),
    ("ctrl+equal", ("key", "=")),
    ("ctrl+minus", ("key", "-")),
    ("ctrl+0", ("key", "0")),
    ("ctrl+KP_Add", ("key", "+")),
    ("ctrl+KP_Subtract", ("key", "-")),
    ("wheel 4", ("wheel", -1)),
    ("wheel 5", ("wheel", 1)),
]


def test_zoom_keys_and_ctrl_wheel_reach_the_page_and_leave_its_scale(site, launch):
    app, window, ready = _metrics_page(site, launch)
    assert ready["metrics"]["scale"] == 1 and ready["metrics"]["dpr"] == 1
    g = desktop.geometry(window)
    desktop.x("xdotool", "mousemove", "--window", str(window), str(g.width // 2), str(g.height // 2))

    for gesture, (kind, value) in ZOOM_GESTURES:
        before = len(_reports(site, kind))
        if kind == "wheel":
            for _ in range(3):
                desktop.x("xdotool", "keydown", "ctrl", "click", gesture.split()[1], "keyup", "ctrl")
        else:
            for _ in range(3):
                desktop.key(gesture)
        desktop.poll(lambda: len(_reports(site, kind)) >= before + 3, 10, what=f"the page's events of {gesture}")
        events = _reports(site, kind)[before:]
        assert [(e[kind], e["ctrl"]) for e in events] == [(value, True)] * 3, gesture

    desktop.steady(lambda: not _size_changes(site), QUIET / 2, what="the page's scale and size")
    desktop.key("x")
    after = _wait(site, "key", "x", what="the page's keydown after the zoom gestures")
    assert after["metrics"] == ready["metrics"]
    assert _size_changes(site) == []
    assert all(e["metrics"] == ready["metrics"] for e in _reports(site, "key") + _reports(site, "wheel"))


def _tone(seconds: float = 4.0, rate: int = 8000) -> bytes:
    """A WAV file: a 440 Hz tone, audible (half the full scale)."""
    out = io.BytesIO()
    with wave.open(out, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(rate)
        w.writeframes(b"".join(struct.pack("<h", int(16000 * math.sin(2 * math.pi * 440 * i / rate)))
                               for i in range(int(seconds * rate))))
    return out.getvalue()


AUTOPLAY_PAGE = """<!doctype html><title>autoplay</title><script src="/e2e.js"></script>
<audio id="audio" src="/tone-audio.wav" autoplay></audio>
<video id="video" src="/tone-video.wav"></video>
<script>
const audio = document.getElementById('audio');
const video = document.getElementById('video');
// Where each one stands a second after it started to play: still playing, time running, with sound.
const later = (name, media) => setTimeout(() => report({[name]: 'later', paused: media.paused,
  time: media.currentTime, muted: media.muted, volume: media.volume}), 1000);
audio.addEventListener('playing', () => { report({audio: 'playing'}); later('audio', audio); }, {once: true});
video.play().then(() => { report({video: 'playing'}); later('video', video); },
                  (error) => report({video: 'refused', error: error.name}));
for (const [name, media] of [['audio', audio], ['video', video]])
  media.addEventListener('error', () => report({[name]: 'error', code: media.error && media.error.code}));
</script>"""


def test_media_with_sound_plays_without_a_user_gesture(site, launch):
    site.page(AUTOPLAY_PAGE)
    tone = _tone()
    site.route("/tone-audio.wav", tone, "audio/wav")
    site.route("/tone-video.wav", tone, "audio/wav")
    app = launch()
    app.window()

    # The video first: a refused play() says so at once, a blocked autoplay says nothing.
    for name in ("video", "audio"):
        outcome = site.wait_report(lambda r: isinstance(r.value, dict) and r.value.get(name) in
                                   ("later", "refused", "error"), 20, what=f"the {name} element's playback").value
        assert outcome[name] == "later" and outcome["paused"] is False, outcome
        assert outcome["time"] > 0.3, outcome
        assert (outcome["muted"], outcome["volume"]) == (False, 1), outcome


# ---- file drops ---------------------------------------------------------------------------------

DROP_PAGE = """<!doctype html><title>drop</title><script src="/e2e.js"></script>
<style>html, body { margin: 0; height: 100%; background: rgb(200, 240, 200); }</style>
<script>
const loads = Number(sessionStorage.getItem('loads') || 0) + 1;
sessionStorage.setItem('loads', String(loads));
// The page's own drop handling: what the engine would deliver if it took the drop itself.
for (const type of ['dragenter', 'dragover', 'dragleave', 'drop'])
  addEventListener(type, (e) => report({dom: type, types: e.dataTransfer ? [...e.dataTransfer.types] : null}), true);
addEventListener('keydown', (e) => report({key: e.key, href: location.href, loads}));
addEventListener('mousedown', (e) => { if (e.button === 0) report({clicked: true}); });
addEventListener('load', () => report({ready: location.href, loads}));
</script>"""


class DragSource:
    """fixtures/drag_source.py, run as a process of its own on the test's display."""

    def __init__(self, path: Path, x: int, y: int):
        self.proc = subprocess.Popen([sys.executable, str(FIXTURES / "drag_source.py"), str(path), str(x), str(y)],
                                     stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                                     start_new_session=True)
        self.events: list[dict] = []
        self.next("ready", 15)
        self.window = desktop.wait_window(self.proc.pid, "drag source", 10, alive=lambda: self.proc.poll() is None)

    def next(self, event: str, timeout: float) -> dict:
        """Reads the source's lines up to the first `event` (with a deadline: the deadline mark)."""
        while True:
            line = self.proc.stdout.readline()
            if not line:
                raise AssertionError(f"the drag source ended before {event!r}: {self.proc.stderr.read()}")
            value = json.loads(line)
            self.events.append(value)
            if value["event"] == event:
                return value

    def close(self) -> None:
        self.proc.kill()
        self.proc.wait()


def _drag(start: tuple[int, int], end: tuple[int, int], steps: int = 12) -> None:
    """Press at `start`, move in steps to `end` (pausing, so that each step's motion is answered), release."""
    desktop.x("xdotool", "mousemove", str(start[0]), str(start[1]))
    desktop.x("xdotool", "mousedown", "1")
    for i in range(1, steps + 1):
        desktop.x("xdotool", "mousemove", str(start[0] + (end[0] - start[0]) * i // steps),
                  str(start[1] + (end[1] - start[1]) * i // steps), "sleep", "0.1")
    # A few motions over the target, so it sees the drag move inside it before the drop.
    for dx in (5, 10, 15):
        desktop.x("xdotool", "mousemove", str(end[0] + dx), str(end[1]), "sleep", "0.1")
    desktop.x("xdotool", "mouseup", "1")


@pytest.mark.deadline(90)
def test_a_dropped_file_is_taken_by_the_window_and_never_reaches_the_page(site, launch, tmp_path):
    site.page(DROP_PAGE)
    dropped = tmp_path / "dropped file.txt"
    dropped.write_text("a file from the desktop\n")
    app = launch()
    window = app.window()
    ready = _wait(site, "ready", what="the page's load")
    g = desktop.geometry(window)
    # Beside the window, on the screen's free right-hand side.
    source = DragSource(dropped, g.x + g.width + 40, g.y + 100)
    try:
        s = desktop.geometry(source.window)
        _drag((s.x + s.width // 2, s.y + s.height // 2), (g.x + g.width // 2, g.y + g.height // 2))
        end = source.next("end", 15)
    finally:
        source.close()

    # The window asked for the file's address when the drag came in and again at the drop, and took
    # the drop.
    gets = [e for e in source.events if e["event"] == "data-get"]
    assert len(gets) >= 2 and {e["target"] for e in gets} == {"text/uri-list"}, source.events
    assert end["succeeded"] is True, source.events
    assert not [e for e in source.events if e["event"] == "failed"], source.events

    # The page is still the one that was loaded, and saw nothing of the drag.
    _focus_page(site, window)
    desktop.key("x")
    after = _wait(site, "key", "x", what="the page's keydown after the drop")
    assert after == {"key": "x", "href": ready["ready"], "loads": 1}
    assert _reports(site, "dom") == []
    assert [r.path for r in site.requests() if r.path not in ("/", "/e2e.js", "/report", "/favicon.ico")] == []


# ---- middle clicks --------------------------------------------------------------------------------

# Two links side by side, a plain one and one with a blank target. A middle click on either is
# reported a moment later, when the page is still there.
MIDDLE_PAGE = """<!doctype html><title>links</title><script src="/e2e.js"></script>
<style>html, body { margin: 0; height: 100%; }
a { position: fixed; top: 0; bottom: 0; width: 50%; display: block; }
#plain { left: 0; background: #8cf; } #blank { right: 0; background: #fc8; }</style>
<a id="plain" href="/middle-plain">plain</a><a id="blank" href="/middle-blank" target="_blank">blank</a>
<script>
addEventListener('auxclick', (e) => setTimeout(() => report({middle: e.target.id, button: e.button,
  href: location.href}), 1500));
addEventListener('load', () => report({ready: location.href}));
</script>"""

TARGET_PAGE = """<!doctype html><title>target</title><script src="/e2e.js"></script>
<script>addEventListener('load', () => report({target: location.href}));</script>"""


@pytest.mark.parametrize("link, across", [("plain", 0.25), ("blank", 0.75)])
def test_a_middle_click_on_a_link_opens_nothing_and_keeps_the_page(site, launch, link, across):
    site.page(MIDDLE_PAGE)
    site.page(TARGET_PAGE, path="/middle-plain")
    site.page(TARGET_PAGE, path="/middle-blank")
    app = launch()
    window = app.window()
    start = _wait(site, "ready", what="the page's load")["ready"]
    g = desktop.geometry(window)

    desktop.click(window, int(g.width * across), g.height // 2, button=2)
    outcome = site.wait_report(lambda r: isinstance(r.value, dict) and ("middle" in r.value or "target" in r.value),
                               10, what="the page after the middle click").value
    assert outcome == {"middle": link, "button": 1, "href": start}
    assert site.requests(path="/middle-plain") == [] and site.requests(path="/middle-blank") == []
    assert desktop.client_windows() == [window], "a window other than the application's one appeared"

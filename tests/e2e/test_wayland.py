"""The program on a Wayland session (weston's headless back end, no X server): it starts, loads the
product's page, a second launch hands over to it, the six window commands answer, closing ends the
run with 0, and the remembered position stays as it was, since a Wayland compositor tells the
program no positions (size and the maximised state are still remembered)."""

from __future__ import annotations

import json
import subprocess

import pytest

import desktop
import window_tools as wt
from application import IDENTIFIER
from window_tools import PageCommands

SOCKET = "marlo-wayland"
FIELDS = ["width", "height", "x", "y", "prev_x", "prev_y", "maximized", "visible", "decorated", "fullscreen"]


@pytest.fixture
def weston(user):
    log = open(user.root / "weston.log", "wb")
    # An output as large as the X tests' screen: the remembered size is fitted to the monitor, and
    # the headless back end's default output (1024 x 640) would shorten it.
    process = subprocess.Popen(["weston", "--backend=headless-backend.so", f"--socket={SOCKET}", "--idle-time=0",
                                "--width=1920", "--height=1080"],
                               env=user.env(), stdin=subprocess.DEVNULL, stdout=log, stderr=log,
                               start_new_session=True)
    desktop.poll(lambda: (user.runtime / SOCKET).exists() or process.poll() is not None, 20, what="weston's socket")
    assert process.poll() is None, (user.root / "weston.log").read_text()
    yield process
    process.terminate()
    try:
        process.wait(5)
    except subprocess.TimeoutExpired:
        process.kill()
        process.wait()
    log.close()


@pytest.mark.deadline(120)
def test_the_program_runs_on_wayland(site, launch, user, weston):
    state = user.home / ".local" / "state" / IDENTIFIER / ".window-state.json"
    state.parent.mkdir(parents=True)
    remembered = dict(zip(FIELDS, [1000, 700, 123, 77, 11, 12, False, True, False, False]))
    state.write_text(json.dumps({"main": remembered}))
    env = user.env()
    env.pop("DISPLAY", None)
    env.update({"GDK_BACKEND": "wayland", "WAYLAND_DISPLAY": SOCKET})
    site.page(wt.TITLE_BAR_PAGE)

    # A plain run: the page loads, the window closes on the page's command, and the file keeps the
    # position (the compositor told the program none) with the size the window had.
    page = PageCommands(site)
    app = launch(user, env=env)
    ready = wt.wait_ready(site)
    assert ready.value["shell"] is True, ready.value
    page.post("close")
    assert app.wait(30) == 0
    saved = json.loads(state.read_text())["main"]
    assert (saved["x"], saved["y"], saved["prev_x"], saved["prev_y"]) == (123, 77, 11, 12), saved
    assert (saved["width"], saved["height"], saved["maximized"]) == (1000, 700, False), saved

    # The six window commands answer.
    seen = {id(r) for r in site.reports()}
    previous = page.seq
    page = PageCommands(site)
    page.seq = previous
    app = launch(user, env=env)
    site.wait_report(lambda r: id(r) not in seen and isinstance(r.value, dict) and "ready" in r.value, 30,
                     what="the page's second load")
    # A second launch in the same session hands over to the running instance.
    second = launch(user, env=env)
    assert second.wait(30) == 0, second.stderr()
    assert app.running()
    assert page.ok("is_maximized") is False
    assert page.ok("toggle_maximize") is None
    desktop.poll(lambda: page.ok("is_maximized") is True, 10, what="the window maximised")
    assert page.ok("toggle_maximize") is None
    desktop.poll(lambda: page.ok("is_maximized") is False, 10, what="the window restored")
    assert page.ok("minimize") is None
    # Headless weston has no seat, so there is no pointer to drag with: the command answers either way.
    assert "ok" in page.call("start_dragging")
    assert page.ok("hide") is None
    page.post("close")
    assert app.wait(30) == 0
    saved = json.loads(state.read_text())["main"]
    assert (saved["x"], saved["y"], saved["prev_x"], saved["prev_y"]) == (123, 77, 11, 12), saved

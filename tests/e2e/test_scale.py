"""The window on a desktop at scale 2 (GDK_SCALE=2 on a 3840x2160 screen): its logical sizes become
twice as many physical pixels, it is centred on the work area, keeps its minimum, and its resize
bands stay 4 logical pixels thick.

The runner's desktop is 1920x1080, too small for the 2560x1640 window, so these tests start a second
X server and window manager of their own (the same openbox configuration, so the same margins) and
point DISPLAY at it while they run.
"""

from __future__ import annotations

import os
import select
import subprocess
import time

import pytest

import desktop
import window_tools as wt

SCALE = 2
SCREEN = (3840, 2160)
WIDTH, HEIGHT = 1280, 820  # logical
MIN_WIDTH, MIN_HEIGHT = 900, 600
BAND = 4  # the resize bands' thickness, logical


def _wait_display(fd: int, xvfb: subprocess.Popen, timeout: float = 10) -> str:
    """The display number Xvfb writes to `fd` (-displayfd), complete once its line ends."""
    text = b""
    deadline = time.monotonic() + timeout
    while not text.endswith(b"\n"):
        left = deadline - time.monotonic()
        if left <= 0 or xvfb.poll() is not None:
            raise AssertionError(f"Xvfb gave no display number (exit code {xvfb.poll()})")
        ready, _, _ = select.select([fd], [], [], left)
        if ready:
            chunk = os.read(fd, 64)
            if not chunk:
                raise AssertionError("Xvfb closed its display pipe without a number")
            text += chunk
    return ":" + text.decode().strip()


def _stop(proc: subprocess.Popen) -> None:
    proc.terminate()
    try:
        proc.wait(5)
    except subprocess.TimeoutExpired:
        proc.kill()
        proc.wait()


@pytest.fixture(scope="module")
def large_display(tmp_path_factory):
    """A 3840x2160 X server with openbox on it; its DISPLAY name."""
    folder = tmp_path_factory.mktemp("large-desktop")
    read_end, write_end = os.pipe()
    xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-screen", "0", f"{SCREEN[0]}x{SCREEN[1]}x24",
                             "-nolisten", "tcp", "-noreset"], pass_fds=(write_end,),
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, start_new_session=True)
    os.close(write_end)
    openbox = None
    try:
        display = _wait_display(read_end, xvfb)
        env = {**os.environ, "DISPLAY": display, "HOME": str(folder), "XDG_CONFIG_HOME": str(folder / "config")}
        openbox = subprocess.Popen(["openbox", "--config-file", os.environ["MARLO_E2E_OPENBOX_CONFIG"]], env=env,
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, start_new_session=True)

        def managed():
            out = subprocess.run(["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"], env=env, capture_output=True,
                                 text=True, timeout=5).stdout
            return "window id" in out

        desktop.poll(managed, 10, interval=0.1, what="openbox on the large display")
        yield display
    finally:
        os.close(read_end)
        if openbox is not None:
            _stop(openbox)
        _stop(xvfb)


@pytest.fixture
def scaled_env(large_display, monkeypatch, user):
    """The large display for this test's X tools, and the application's environment at scale 2."""
    monkeypatch.setenv("DISPLAY", large_display)
    return {**user.env(), "DISPLAY": large_display, "GDK_SCALE": str(SCALE)}


SIZE_PAGE = """<!doctype html><title>size</title><script src="/e2e.js"></script>
<script>addEventListener('load', () => report({ready: location.href, dpr: devicePixelRatio,
  width: innerWidth, height: innerHeight, scale: visualViewport.scale}));</script>"""


def _centred(start: int, size: int, window: int) -> int:
    return start + (size - window) // 2


def test_at_scale_2_the_window_is_centred_at_twice_its_logical_size_and_keeps_its_minimum(site, launch, scaled_env):
    site.page(SIZE_PAGE)
    app = launch(env=scaled_env)
    window = app.window()
    page = site.wait_report(what="the page's load").value
    assert desktop.geometry(window).width == SCALE * WIDTH  # the display under test is the scaled one

    # The page lays out in logical pixels, drawn at twice the density.
    assert (page["dpr"], page["width"], page["height"], page["scale"]) == (SCALE, WIDTH, HEIGHT, 1)

    area_x, area_y, area_w, area_h = desktop.work_area()
    assert (area_w, area_h) != SCREEN
    x, y, width, height = wt.settle(window)
    assert (width, height) == (SCALE * WIDTH, SCALE * HEIGHT)
    # GTK places a window at whole logical pixels, so at scale 2 its physical position may be one
    # pixel short of the exact centre of an odd-sized work area.
    cx, cy = _centred(area_x, area_w, width), _centred(area_y, area_h, height)
    assert 0 <= cx - x < SCALE and 0 <= cy - y < SCALE, f"at {(x, y)}, centre {(cx, cy)}, work area {desktop.work_area()}"

    assert desktop.min_size(window) == (SCALE * MIN_WIDTH, SCALE * MIN_HEIGHT)
    desktop.resize(window, 1000, 700)
    desktop.poll(lambda: wt.placement(window)[2:] != (width, height), 5, what="the window to shrink")
    assert wt.settle(window)[2:] == (SCALE * MIN_WIDTH, SCALE * MIN_HEIGHT)

    wt.request_close(window)
    assert app.wait() == 0, app.stderr()


def _presses(site) -> list[list[float]]:
    return [r.value["press"] for r in site.reports() if isinstance(r.value, dict) and "press" in r.value]


def _near(press, point) -> bool:
    """The page's press (logical) at a physical pixel's logical point: a half pixel apart at most,
    however the engine rounds."""
    return all(abs(a - b) <= 0.5 for a, b in zip(press, point))


def _wait_press(site, point, what: str) -> None:
    site.wait_report(lambda r: isinstance(r.value, dict) and "press" in r.value and _near(r.value["press"], point),
                     10, what=what)


@pytest.mark.deadline(90)
def test_at_scale_2_the_bands_are_4_logical_pixels_thick_and_resize_from_each_edge(site, launch, scaled_env):
    site.page(wt.TITLE_BAR_PAGE)
    app = launch(env=scaled_env)
    window = app.window()
    wt.wait_ready(site)
    x, y, width, height = wt.settle(window)
    assert width == SCALE * WIDTH
    inner = SCALE * BAND  # physical pixels of a band: the first pixel past it belongs to the page

    # Points given from the window's edges (negative: from the right or bottom edge, as
    # wt.client_point counts them); each pair is the band's innermost pixel and the page's first one.
    edges = {
        "left": ((inner - 1, height // 2), (inner, height // 2)),
        "right": ((-inner, height // 2), (-inner - 1, height // 2)),
        "bottom": ((width // 2, -inner), (width // 2, -inner - 1)),
        "top": ((width // 2, inner - 1), (width // 2, inner)),
    }

    # Just past each band the page gets the press, at the logical point under the pointer.
    expected_presses = []
    for name, (_, outside) in edges.items():
        point = wt.client_point(window, outside)
        wt.click_at(point)
        expected_presses.append(((point[0] - x) / SCALE, (point[1] - y) / SCALE))
        _wait_press(site, expected_presses[-1], f"the page's press just past the {name} band")

    # On each band's innermost pixel a drag resizes the window from that edge (by even amounts:
    # the window's physical size stays a whole number of logical pixels).
    moves = {"right": (60, 0), "bottom": (0, 50), "left": (-40, 0), "top": (0, -30)}
    for name, (dx, dy) in moves.items():
        start = wt.client_point(window, edges[name][0])
        expected = {
            "right": (x, y, width + dx, height),
            "bottom": (x, y, width, height + dy),
            "left": (x + dx, y, width - dx, height),
            "top": (x, y + dy, width, height - dy),
        }[name]
        wt.drag(start, (start[0] + dx, start[1] + dy))
        wt.wait_placement(window, expected, what=f"the {name} band's resize")
        x, y, width, height = expected

    # None of the drags' presses reached the page: after a last click in the middle, it has seen
    # exactly the four presses past the bands and that one.
    centre = wt.client_point(window, (width // 2, height // 2))
    wt.click_at(centre)
    expected_presses.append(((centre[0] - x) / SCALE, (centre[1] - y) / SCALE))
    _wait_press(site, expected_presses[-1], "the page's press in the middle")
    presses = _presses(site)
    assert len(presses) == len(expected_presses) and all(
        _near(p, e) for p, e in zip(presses, expected_presses)), (presses, expected_presses)

    wt.request_close(window)
    assert app.wait() == 0, app.stderr()

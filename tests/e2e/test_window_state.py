"""The remembered window placement on the real desktop: what a run leaves in the window-state file,
and how the next run places its window from it."""

import json
import os
import random
import signal
import time

import pytest

import desktop
import window_tools as wt
from application import IDENTIFIER
from window_tools import PageCommands

WIDTH, HEIGHT = 1280, 820
FIELDS = ["width", "height", "x", "y", "prev_x", "prev_y", "maximized", "visible", "decorated", "fullscreen"]


def state_file(user):
    """$XDG_STATE_HOME is unset in these runs, so the file is under ~/.local/state."""
    return user.home / ".local" / "state" / IDENTIFIER / ".window-state.json"


def saved(user) -> dict:
    text = state_file(user).read_text()
    records = json.loads(text)
    for label, record in records.items():
        assert list(record) == FIELDS, f"{label}: fields {list(record)}"
    return records


def record(user) -> dict:
    return saved(user)["main"]


class Run:
    """One run of the application with the title-bar fixture page, its window and its command
    channel; commands of earlier runs in the same test are never replayed."""

    def __init__(self, site, launch, user, previous: "Run | None" = None):
        self.page = PageCommands(site)  # /cmd back to nothing, before the page loads
        if previous is not None:
            self.page.seq = previous.page.seq
        seen = {id(r) for r in site.reports()}
        self.app = launch(user)
        self.window = self.app.window()
        site.wait_report(lambda r: id(r) not in seen and isinstance(r.value, dict) and "ready" in r.value, 30,
                         what="the page's load")
        self.placement = wt.settle(self.window, quiet=0.5)

    def close(self):
        desktop.close_through_wm(self.window)
        assert self.app.wait() == 0


def move_and_resize(window, x, y, width, height):
    desktop.x("xdotool", "windowmove", str(window), str(x), str(y))
    desktop.resize(window, width, height)
    wt.wait_placement(window, (x, y, width, height), what="the moved and resized window")


def maximise_through_wm(window: int, on: bool) -> None:
    """Ask the window manager to maximise or restore `window` (_NET_WM_STATE, what a task bar or a
    keyboard shortcut sends): the application hears of it only from the window manager's events."""
    # _NET_WM_STATE_ADD / _REMOVE, both directions, from a pager or task bar: a user's action.
    wt.send_to_wm(window, "_NET_WM_STATE",
                  [1 if on else 0, "_NET_WM_STATE_MAXIMIZED_VERT", "_NET_WM_STATE_MAXIMIZED_HORZ", 2])


def centred(area_start: int, area_size: int, size: int) -> int:
    return area_start + int((area_size - size) / 2)


@pytest.fixture(autouse=True)
def title_bar_page(site):
    site.page(wt.TITLE_BAR_PAGE)


@pytest.mark.deadline(90)
def test_a_moved_and_resized_window_reopens_where_it_was_left(site, launch, user):
    first = Run(site, launch, user)
    assert not state_file(user).exists()
    move_and_resize(first.window, 200, 150, 1000, 700)
    first.close()
    left = record(user)
    assert (left["x"], left["y"], left["width"], left["height"]) == (200, 150, 1000, 700)
    assert (left["maximized"], left["visible"], left["decorated"], left["fullscreen"]) == (False, True, False, False)

    second = Run(site, launch, user, first)
    assert second.placement == (200, 150, 1000, 700)
    assert not wt.is_maximized_by_wm(second.window)
    second.close()
    # Nothing the restore caused (the created, centred placement reported late, the move and the
    # resize) was taken for a move of the user's: all ten fields are as the first run left them.
    assert record(user) == left


@pytest.mark.deadline(120)
def test_a_maximised_window_reopens_maximised_over_its_normal_placement(site, launch, user):
    first = Run(site, launch, user)
    move_and_resize(first.window, 300, 200, 1000, 700)
    first.page.ok("toggle_maximize")
    desktop.poll(lambda: wt.is_maximized_by_wm(first.window), 5, what="the maximised window")
    maximised = wt.settle(first.window)
    first.close()
    left = record(user)
    assert left["maximized"] is True
    assert (left["prev_x"], left["prev_y"], left["width"], left["height"]) == (300, 200, 1000, 700)
    assert (left["x"], left["y"]) == maximised[:2]

    second = Run(site, launch, user, first)
    assert wt.is_maximized_by_wm(second.window)
    assert second.placement == maximised
    second.close()
    assert record(user) == left, "a maximised restore changes nothing in the record"

    third = Run(site, launch, user, second)
    assert wt.is_maximized_by_wm(third.window)
    third.page.ok("toggle_maximize")
    desktop.poll(lambda: not wt.is_maximized_by_wm(third.window), 5, what="the restored window")
    wt.wait_placement(third.window, (300, 200, 1000, 700), what="the normal placement of the first run")
    third.close()
    assert {k: record(user)[k] for k in ("x", "y", "width", "height", "maximized")} == \
        {"x": 300, "y": 200, "width": 1000, "height": 700, "maximized": False}


@pytest.mark.deadline(60)
def test_a_window_the_window_manager_maximised_keeps_its_normal_placement(site, launch, user):
    # The window manager reports the maximised geometry and the maximised state in separate events,
    # in its own order; the record must still keep the normal size and position.
    run = Run(site, launch, user)
    move_and_resize(run.window, 250, 180, 1000, 700)
    wt.settle(run.window)
    maximise_through_wm(run.window, True)
    desktop.poll(lambda: wt.is_maximized_by_wm(run.window), 5, what="the maximised window")
    maximised = wt.settle(run.window)
    assert maximised[2:] != (1000, 700)
    run.close()
    left = record(user)
    assert left["maximized"] is True
    assert (left["prev_x"], left["prev_y"], left["width"], left["height"]) == (250, 180, 1000, 700)


@pytest.mark.deadline(60)
def test_a_record_on_a_missing_monitor_keeps_the_created_position_with_the_remembered_size(site, launch, user):
    path = state_file(user)
    path.parent.mkdir(parents=True)
    path.write_text(json.dumps({"main": [1000, 700, 5000, 100, 5000, 100, False, True, False, False],
                                "gone": [1, 2, 3, 4, 5, 6, True, False, True, True]}))
    run = Run(site, launch, user)
    area_x, area_y, area_w, area_h = desktop.work_area()
    # Where a new window is created (centred at the configured size), at the remembered size.
    assert run.placement == (centred(area_x, area_w, WIDTH), centred(area_y, area_h, HEIGHT), 1000, 700)
    run.close()
    records = saved(user)
    assert records["gone"] == dict(zip(FIELDS, [1, 2, 3, 4, 5, 6, True, False, True, True]))
    assert (records["main"]["x"], records["main"]["y"]) == run.placement[:2]


@pytest.mark.deadline(60)
def test_a_file_edited_while_the_program_runs_is_overwritten_at_exit(site, launch, user):
    run = Run(site, launch, user)
    path = state_file(user)
    path.parent.mkdir(parents=True, exist_ok=True)
    path.write_text("edited by hand")
    run.close()
    assert record(user)["width"] == run.placement[2]
    assert not path.read_text().endswith("\n")


@pytest.mark.deadline(150)
def test_killing_the_program_while_it_saves_never_leaves_a_broken_file(site, launch, user):
    # The file is written at the very end, right after the window goes; each run is killed at a
    # different moment around that.
    rng = random.Random(15)
    previous = None
    outcomes = []
    for attempt in range(8):
        run = Run(site, launch, user, previous)
        previous = run
        desktop.x("xdotool", "windowmove", str(run.window), str(100 + attempt), "100")
        wt.wait_placement(run.window, (100 + attempt, 100) + run.placement[2:], what="the moved window")
        wt.request_close(run.window)
        time.sleep(rng.uniform(0, 0.25))
        try:
            os.killpg(run.app.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
        run.app.proc.wait(10)
        path = state_file(user)
        if path.exists():
            x = record(user)["x"]  # parses, with every field
            outcomes.append(x)
            assert x in (100 + attempt, *(100 + a for a in range(attempt))), f"attempt {attempt}: x {x}"
        else:
            outcomes.append(None)
    assert any(o is not None for o in outcomes), f"no run got to save: {outcomes}"


def inside_work_area(placement) -> bool:
    """The whole window lies in the work area: the title bar the page draws, its buttons and every
    edge can be reached."""
    area_x, area_y, area_w, area_h = desktop.work_area()
    x, y, width, height = placement
    return area_x <= x and area_y <= y and x + width <= area_x + area_w and y + height <= area_y + area_h


# What only the real window manager shows; the unit tables of the placement rule hold the rest
# (negative sizes, corners, several monitors).
HOSTILE_RECORDS = {
    # A maximised record whose normal place is far off screen while x, y are on it.
    "far-off normal place of a maximised window":
        dict(width=1280, height=820, x=0, y=0, prev_x=-30000, prev_y=-30000, maximized=True),
    # One corner reaches onto the monitor from far off screen.
    "huge size reaching in from off screen":
        dict(width=6000, height=3500, x=-5000, y=-3000, prev_x=0, prev_y=0, maximized=False),
    # The monitor the window was on is gone, and the size is larger than what is left.
    "a monitor that is gone":
        dict(width=3000, height=2000, x=5000, y=100, prev_x=5000, prev_y=100, maximized=False),
    # What a page's fullscreen left behind before: every start full screen, with no way out.
    "full screen left by a page":
        dict(width=1920, height=1080, x=0, y=0, prev_x=0, prev_y=0, maximized=False, fullscreen=True),
}


@pytest.mark.parametrize("case", list(HOSTILE_RECORDS))
@pytest.mark.deadline(60)
def test_a_hostile_or_odd_record_opens_the_window_wholly_on_screen(site, launch, user, case):
    fields = dict(visible=True, decorated=False, fullscreen=False) | HOSTILE_RECORDS[case]
    path = state_file(user)
    path.parent.mkdir(parents=True)
    path.write_text(json.dumps({"main": {name: fields[name] for name in FIELDS}}))
    run = Run(site, launch, user)
    assert "_NET_WM_STATE_FULLSCREEN" not in wt.net_wm_state(run.window), "opened full screen"
    if fields["maximized"]:
        assert wt.is_maximized_by_wm(run.window)
        # What the user gets when leaving the maximised state: the remembered normal place.
        run.page.ok("toggle_maximize")
        desktop.poll(lambda: not wt.is_maximized_by_wm(run.window), 5, what="the restored window")
    placement = wt.settle(run.window, quiet=0.5)
    assert inside_work_area(placement), f"{case}: {placement} is not inside the work area {desktop.work_area()}"
    run.close()
    left = record(user)
    assert left["fullscreen"] is False
    assert inside_work_area((left["x"], left["y"], left["width"], left["height"])), left


FULLSCREEN_PAGE = """<!doctype html>
<!-- A player with a fullscreen button, as a video's own controls have. -->
<title>player</title>
<script src="/e2e.js"></script>
<style>
  html, body { margin: 0; height: 100%; background: rgb(240, 240, 240); }
  #player { position: absolute; left: 100px; top: 100px; width: 400px; height: 300px; background: black; }
  #go { position: absolute; left: 20px; top: 20px; width: 40px; height: 40px; }
</style>
<div id="player"><button id="go">[ ]</button></div>
<script>
  'use strict';
  const player = document.getElementById('player');
  document.getElementById('go').addEventListener('click', () => {
    (player.requestFullscreen || player.webkitRequestFullscreen).call(player)
      .then(() => report({requested: 'ok'}), (e) => report({requested: String(e)}));
  });
  document.addEventListener('fullscreenchange',
    () => report({fullscreen: document.fullscreenElement ? document.fullscreenElement.id : null}));
  addEventListener('load', () => report({ready: location.href}));
</script>
"""


def wait_new_report(site, seen: set, predicate, what: str):
    report = site.wait_report(lambda r: id(r) not in seen and predicate(r.value), 10, what=what)
    seen.add(id(report))
    return report.value


@pytest.mark.deadline(120)
def test_a_pages_fullscreen_is_left_with_escape_and_never_reopens_full_screen(site, launch, user):
    site.page(FULLSCREEN_PAGE)
    first = Run(site, launch, user)
    move_and_resize(first.window, 200, 150, 1000, 700)
    wt.settle(first.window)
    seen = {id(r) for r in site.reports()}

    def enter():
        desktop.click(first.window, 140, 140)  # a user's click: the page may ask for full screen
        assert wait_new_report(site, seen, lambda v: isinstance(v, dict) and "fullscreen" in v,
                               "the page's fullscreen") == {"fullscreen": "player"}
        desktop.poll(lambda: "_NET_WM_STATE_FULLSCREEN" in wt.net_wm_state(first.window), 10,
                     what="the window full screen for the page")

    enter()
    # Escape leaves the page's fullscreen, as in a browser, and the window its full screen.
    desktop.key("Escape")
    assert wait_new_report(site, seen, lambda v: isinstance(v, dict) and "fullscreen" in v,
                           "the page's fullscreen left") == {"fullscreen": None}
    desktop.poll(lambda: "_NET_WM_STATE_FULLSCREEN" not in wt.net_wm_state(first.window), 10,
                 what="the window out of full screen")
    wt.wait_placement(first.window, (200, 150, 1000, 700), 10, what="the placement before the fullscreen")

    # Quit while the page is full screen.
    enter()
    wt.settle(first.window)
    first.close()
    left = record(user)
    assert left["fullscreen"] is False
    assert (left["x"], left["y"], left["width"], left["height"]) == (200, 150, 1000, 700)

    second = Run(site, launch, user, first)
    assert "_NET_WM_STATE_FULLSCREEN" not in wt.net_wm_state(second.window)
    assert second.placement == (200, 150, 1000, 700)
    second.close()

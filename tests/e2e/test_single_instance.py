"""One running instance per user login: a second launch by the same user hands its working directory
and arguments to the running instance, which restores and focuses its window, and ends with exit
code 0 before it shows anything. Each test's user has a session bus of its own."""

from __future__ import annotations

import os
import shutil
import signal
import subprocess
import tempfile
import time
from pathlib import Path

import pytest

import desktop
import window_tools as wt
from application import App, UserDirs
from window_tools import PageCommands

UNGUARDED = "single-instance: running without the one-instance guard: "
PLAIN_PAGE = "<!doctype html><title>plain</title><body style='margin:0;height:100vh'></body>"
ENGINE_PROCESSES = ("WebKitWebProces", "WebKitNetworkPr", "WebKitGPUProces")


def _children_names(pid: int) -> set[str]:
    """The names of the processes in `pid`'s process group other than itself (its web engine's)."""
    names = set()
    for entry in Path("/proc").iterdir():
        if not entry.name.isdigit() or int(entry.name) == pid:
            continue
        try:
            fields = (entry / "stat").read_text().rsplit(")", 1)[1].split()
            if int(fields[2]) == pid:  # the process group
                names.add((entry / "comm").read_text().strip())
        except (OSError, IndexError, ValueError):
            pass
    return names


def _watch_second(app, timeout: float = 20.0) -> dict:
    """Follows a second launch until it ends: its exit code, and every window, engine process and
    thread it ever had while it ran."""
    windows: set[int] = set()
    helpers: set[str] = set()
    threads: set[str] = set()
    deadline = time.monotonic() + timeout
    while app.running():
        assert time.monotonic() < deadline, f"the second launch (pid {app.pid}) did not end within {timeout:g}s"
        try:
            threads.update(os.listdir(f"/proc/{app.pid}/task"))
        except OSError:
            pass  # it has just ended
        windows.update(desktop.windows_of(app.pid))
        helpers |= _children_names(app.pid)
        assert not windows, f"the second launch (pid {app.pid}) showed a window"
        time.sleep(0.005)
    return {"code": app.wait(), "windows": windows, "helpers": helpers, "threads": threads}


def _assert_handed_over(second) -> None:
    seen = _watch_second(second)
    assert seen["code"] == 0, second.stderr()
    assert seen["windows"] == set(), "the second launch showed a window"
    assert not seen["helpers"] & set(ENGINE_PROCESSES), f"the second launch started the engine: {seen['helpers']}"
    # Its own thread, the configuration thread and GLib's two (gmain, gdbus): the page bridge's four
    # workers would add four more.
    assert len(seen["threads"]) <= 5, f"the second launch ran {len(seen['threads'])} threads"
    assert second.stderr() == "", "the second launch wrote to standard error"


def _first(site, launch, page: str | None = None):
    site.page(page or wt.TITLE_BAR_PAGE)
    commands = PageCommands(site)
    app = launch()
    window = app.window()
    wt.wait_ready(site)
    return app, window, commands


def test_second_launch_hands_over_and_ends_with_0_without_window_or_engine(site, launch, user):
    first, window, _ = _first(site, launch)
    _assert_handed_over(launch(args=["--open", "a|b"]))
    # A screen the X server does not have: the display is the running instance's, so the launch hands
    # over, but opening it would fail (exit code 101). The launch decides without opening it.
    env = user.env()
    env["DISPLAY"] = os.environ["DISPLAY"] + ".7"
    _assert_handed_over(launch(env=env))
    assert first.running()
    assert desktop.windows_of(first.pid) == [window], "the running instance's window changed"


def _behind_another_programs_window(site, launch, make_user) -> int:
    """Our window, with the user's latest work in another program's window (a run of another user,
    with its own bus): a window manager that prevents focus stealing gives the focus back to ours
    only for a request carrying a user time later than that work."""
    site.page(PLAIN_PAGE)
    window = launch().window()
    desktop.click(window, 300, 300)
    other_window = launch(make_user("other")).window()

    # The user works in the other window once that program has settled: while its engine starts, the
    # focus can still leave it (and the window manager gives it to ours), so it is given the focus
    # again until it keeps it. Its last click is over 500 ms old when this returns: openbox refuses
    # another program's request for the focus while the user works in the focused window (input within
    # the last 500 ms), and starting a program takes a user longer than that.
    def works_in_other() -> bool:
        desktop.activate(other_window)
        # The click must land on it: on top of ours, which has the same place.
        desktop.poll(lambda: desktop.window_ids(None, "_NET_CLIENT_LIST_STACKING")[-1:] == [other_window], 5,
                     what="the other program's window to be on top")
        desktop.click(other_window, 300, 300)
        time.sleep(0.6)
        return desktop.active_window() == other_window

    desktop.poll(works_in_other, 15, what="the other program's window to keep the focus")
    return window


def test_a_minimised_window_is_restored_and_becomes_the_active_window(site, launch, make_user):
    window = _behind_another_programs_window(site, launch, make_user)
    desktop.x("xdotool", "windowminimize", str(window))
    desktop.poll(lambda: wt.is_iconic(window), 5, what="the window to be iconic")

    _assert_handed_over(launch())
    desktop.poll(lambda: not wt.is_iconic(window), 5, what="the window to be restored")
    desktop.poll(lambda: desktop.active_window() == window, 5, what="the restored window to become active")


def test_a_window_behind_another_programs_window_is_brought_forward(site, launch, make_user):
    window = _behind_another_programs_window(site, launch, make_user)
    assert desktop.active_window() != window

    _assert_handed_over(launch())
    desktop.poll(lambda: desktop.active_window() == window, 5, what="our window to become active")


def test_a_hidden_window_stays_hidden(site, launch):
    first, window, page = _first(site, launch)
    assert page.ok("hide") is None
    desktop.poll(lambda: desktop.geometry(window).map_state == "IsUnMapped", 5, what="the window to be unmapped")

    _assert_handed_over(launch())
    # The requests were made before the second launch got its answer; give the window manager time to
    # act on anything they might have asked of it.
    time.sleep(0.5)
    assert desktop.geometry(window).map_state == "IsUnMapped", "the hand-over showed the hidden window"
    assert window not in desktop.client_windows()
    assert first.running()


def test_a_window_already_in_front_is_left_as_it_is(site, launch):
    first, window, page = _first(site, launch)
    desktop.activate(window)
    before = (wt.settle(window), wt.net_wm_state(window))

    _assert_handed_over(launch())
    time.sleep(0.3)
    assert desktop.active_window() == window
    assert (wt.settle(window), wt.net_wm_state(window)) == before


@pytest.mark.deadline(150)
def test_twenty_simultaneous_launches_leave_exactly_one_instance(site, launch, user):
    site.page("<!doctype html><title>x</title>")
    apps = [launch(user) for _ in range(20)]
    ended = []
    deadline = time.monotonic() + 120
    while len(ended) < 19:
        assert time.monotonic() < deadline, f"only {len(ended)} of the launches ended"
        ended = [app for app in apps if not app.running()]
        assert len(ended) < 20, "every launch ended: " + " | ".join(app.stderr() for app in apps)
        time.sleep(0.1)
    codes = [app.wait() for app in ended]
    assert codes == [0] * 19, [app.stderr() for app in ended]
    survivors = [app for app in apps if app.running()]
    assert len(survivors) == 1
    survivors[0].window()
    time.sleep(0.5)
    assert survivors[0].running() and sum(app.running() for app in apps) == 1
    shown = [app for app in apps if desktop.windows_of(app.pid)]
    assert shown == survivors


@pytest.mark.deadline(90)
def test_after_the_first_instance_is_killed_the_next_launch_is_the_first(site, launch):
    first, window, _ = _first(site, launch)
    os.killpg(first.pid, signal.SIGKILL)
    first.proc.wait(10)

    successor = launch()
    successor.window()
    # It holds the guard in turn.
    _assert_handed_over(launch())
    assert successor.running()


def test_a_launch_without_a_session_bus_runs_on_its_own(site, launch, user, tmp_path):
    first, window, _ = _first(site, launch)
    env = user.env()
    del env["DBUS_SESSION_BUS_ADDRESS"]
    empty = tmp_path / "runtime-without-bus"
    empty.mkdir(mode=0o700)
    env["XDG_RUNTIME_DIR"] = str(empty)
    alone = launch(user, env=env)
    alone.window()
    assert first.running() and alone.running()
    lines = [line for line in alone.stderr().splitlines() if line.startswith("single-instance")]
    assert len(lines) == 1 and lines[0].startswith(UNGUARDED), alone.stderr()


NOBODY = 65534


@pytest.mark.deadline(90)
def test_a_launch_by_another_user_does_not_see_the_first_users_instance(site, launch, app_binary, tmp_path):
    mapped_ids = int(Path("/proc/self/uid_map").read_text().split()[2])
    if os.geteuid() != 0 or mapped_ids <= NOBODY:
        pytest.skip("needs a second user id: the runner maps only its own when it is not started as root")
    first, window, _ = _first(site, launch)

    # The other user's folders and session bus, all theirs (pytest's own folder is closed to them).
    root = Path(tempfile.mkdtemp(prefix="marlo-other-user-"))
    os.chmod(root, 0o755)
    other = UserDirs(root)
    for folder in [root, *root.rglob("*")]:
        os.chown(folder, NOBODY, NOBODY)
    as_nobody = ["setpriv", f"--reuid={NOBODY}", f"--regid={NOBODY}", "--clear-groups"]
    bus = subprocess.Popen([*as_nobody, "dbus-daemon", "--session", "--nofork", "--nopidfile",
                            f"--address={other.bus_address}"],
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, start_new_session=True)
    theirs = None
    try:
        desktop.poll(lambda: (other.runtime / "bus").exists(), 5, what="the other user's session bus")
        theirs = App(as_nobody[0], other, tmp_path / "other-user.log", args=[*as_nobody[1:], app_binary])
        their_window = theirs.window()
        assert their_window != window
        assert first.running() and theirs.running()
        assert UNGUARDED not in theirs.stderr(), "the other user's run had no guard of its own"
        # The other user's instance holds its own guard: the first user's next launch still hands over
        # to the first user's instance.
        _assert_handed_over(launch())
    finally:
        if theirs is not None:
            theirs.kill()
        bus.terminate()
        bus.wait(5)
        shutil.rmtree(root, ignore_errors=True)

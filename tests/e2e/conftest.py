"""Fixtures of the end-to-end tests. Run them through tests/e2e/run, which sets up the private
network, the test CA, the X server and the window manager, and passes the binary in MARLO_APP.

- `site`: the local test site (see testsite.py), emptied before each test.
- `user`: a fresh set of per-user folders with its own session bus.
- `launch(user=None, args=None)`: starts the application; every run is killed at the end of the test.
- Each test has a time limit: @pytest.mark.deadline(seconds), 60 s unless marked.
- A failing test leaves a screenshot and the application's output in build/e2e-artifacts/.
"""

from __future__ import annotations

import os
import re
import signal
import time
from pathlib import Path

import pytest

import desktop
from application import App, UserDirs
from testsite import TestSite, wait_port

DEFAULT_DEADLINE = 60
TEARDOWN_DEADLINE = 30

_apps: list[App] = []


def pytest_configure(config):
    config.addinivalue_line("markers", "deadline(seconds): time limit of the test (default 60 s)")
    if not os.environ.get("MARLO_APP"):
        raise pytest.UsageError("MARLO_APP is not set: run the suite through tests/e2e/run APP_BINARY")


def pytest_sessionstart(session):
    folder = _artifacts()
    for old in list(folder.glob("*.png")) + list(folder.glob("*.log")):
        old.unlink()


def _artifacts() -> Path:
    folder = Path(os.environ.get("MARLO_E2E_ARTIFACTS", "build/e2e-artifacts"))
    folder.mkdir(parents=True, exist_ok=True)
    return folder


# ---- time limits ------------------------------------------------------------------------------------

class DeadlineExceeded(Exception):
    pass


def _deadline(item) -> int:
    marker = item.get_closest_marker("deadline")
    return int(marker.args[0]) if marker else DEFAULT_DEADLINE


def _arm(seconds: float, limit: float, phase: str) -> None:
    def on_alarm(signum, frame):
        raise DeadlineExceeded(f"the test's {phase} ran past its time limit of {limit:g}s")

    signal.signal(signal.SIGALRM, on_alarm)
    signal.setitimer(signal.ITIMER_REAL, max(seconds, 0.5))


def _disarm() -> None:
    signal.setitimer(signal.ITIMER_REAL, 0)


@pytest.hookimpl(hookwrapper=True)
def pytest_runtest_setup(item):
    item._marlo_started = time.monotonic()
    _arm(_deadline(item), _deadline(item), "set-up")
    try:
        yield
    finally:
        _disarm()


@pytest.hookimpl(hookwrapper=True)
def pytest_runtest_call(item):
    _arm(_deadline(item) - (time.monotonic() - item._marlo_started), _deadline(item), "body")
    try:
        yield
    finally:
        _disarm()


@pytest.hookimpl(hookwrapper=True)
def pytest_runtest_teardown(item, nextitem):
    _arm(TEARDOWN_DEADLINE, TEARDOWN_DEADLINE, "tear-down")
    try:
        yield
    finally:
        _disarm()


# ---- artifacts of failures --------------------------------------------------------------------------

@pytest.hookimpl(hookwrapper=True)
def pytest_runtest_makereport(item, call):
    outcome = yield
    report = outcome.get_result()
    if report.failed and report.when in ("setup", "call"):
        name = re.sub(r"[^A-Za-z0-9_.-]+", "_", item.nodeid)
        folder = _artifacts()
        try:
            desktop.screenshot(str(folder / f"{name}.png"))
        except Exception as e:  # a missing screenshot must not hide the real failure
            report.sections.append(("screenshot", f"could not take one: {e}"))
        for i, app in enumerate(_apps):
            try:
                (folder / f"{name}.app{i}.log").write_text(app.stderr())
            except Exception as e:
                report.sections.append((f"application output {i}", f"could not keep it: {e}"))


# ---- fixtures ---------------------------------------------------------------------------------------

@pytest.fixture(scope="session")
def _site_server():
    tls = Path(os.environ["MARLO_E2E_TLS_DIR"])
    server = TestSite(str(tls / "server.crt"), str(tls / "server.key"),
                      untrusted=(str(tls / "untrusted.crt"), str(tls / "untrusted.key")))
    server.start()
    wait_port(443)
    wait_port(80)
    yield server
    server.stop()


@pytest.fixture(autouse=True)
def site(_site_server) -> TestSite:
    _site_server.reset()
    return _site_server


@pytest.fixture
def app_binary() -> str:
    return os.environ["MARLO_APP"]


@pytest.fixture
def make_user(tmp_path):
    """Factory for additional sets of per-user folders."""
    made: list[UserDirs] = []

    def make(name: str = "user") -> UserDirs:
        dirs = UserDirs(tmp_path / name)
        dirs.start_bus()
        made.append(dirs)
        return dirs

    yield make
    for dirs in made:
        dirs.stop_bus()


@pytest.fixture
def user(make_user) -> UserDirs:
    return make_user("user")


@pytest.fixture
def launch(app_binary, user, tmp_path):
    """launch(user=None, args=None, env=None) -> App, started now; killed when the test ends."""
    mine: list[App] = []

    def start(dirs: UserDirs | None = None, args: list[str] | None = None, env: dict[str, str] | None = None) -> App:
        index = len(_apps)
        app = App(app_binary, dirs or user, tmp_path / f"app{index}.log", args=args, env=env)
        _apps.append(app)
        mine.append(app)
        return app

    yield start
    for app in mine:
        app.kill()
    _apps.clear()

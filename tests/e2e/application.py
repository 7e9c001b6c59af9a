"""Running the application binary under test.

`UserDirs` is one user's set of per-user folders (HOME and the XDG folders) with a D-Bus session bus
of its own; two runs share a profile, a placement file or a lock only when a test gives them the
same `UserDirs`. `App` is one run of the binary: its standard error is collected in a file, its exit
code is waited for with a deadline, and whatever is left of it is killed when the test ends.
"""

from __future__ import annotations

import os
import shlex
import signal
import subprocess
import time
from pathlib import Path

import desktop

TITLE = "Marlocasters"
IDENTIFIER = "com.talvorenix.influencer.desktop"
START_URL = "https://www.talvorenix.com/?app=influencer"
USER_AGENT = ("Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
              "Chrome/126.0.0.0 Safari/537.36 TalvorenixApp/influencer TalvorenixDesktop/1.0")


def e2e_shell_binary() -> str:
    """The shell's test build (tests/e2e/shell), built beside the product binary the run was given: its
    pages may listen for events and it can park answers."""
    product = Path(os.environ["MARLO_APP"])
    path = product.parents[2] / "tests/e2e/shell/Marlocasters-e2e"
    assert path.is_file(), f"the test build is missing: {path} (build the Marlocasters-e2e target)"
    return str(path)


class UserDirs:
    def __init__(self, root: Path):
        self.root = root
        self.home = root / "home"
        self.data = root / "data"  # XDG_DATA_HOME
        self.config = root / "config"  # XDG_CONFIG_HOME
        self.cache = root / "cache"  # XDG_CACHE_HOME
        self.runtime = root / "runtime"  # XDG_RUNTIME_DIR
        for folder in (self.home, self.data, self.config, self.cache):
            folder.mkdir(parents=True, exist_ok=True)
        self.runtime.mkdir(mode=0o700, parents=True, exist_ok=True)
        self._bus: subprocess.Popen | None = None
        self.bus_address = f"unix:path={self.runtime}/bus"

    @property
    def profile(self) -> Path:
        """Where the web engine keeps this user's profile for the application."""
        return self.data / IDENTIFIER

    def start_bus(self) -> None:
        """A session bus at the standard place ($XDG_RUNTIME_DIR/bus) for this user alone."""
        if self._bus is not None:
            return
        self._bus = subprocess.Popen(
            ["dbus-daemon", "--session", "--nofork", "--nopidfile", f"--address={self.bus_address}"],
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, start_new_session=True)
        desktop.poll(lambda: (self.runtime / "bus").exists() or self._bus.poll() is not None, 5,
                     what="the session bus")
        if self._bus.poll() is not None:
            raise AssertionError("dbus-daemon did not start")

    def stop_bus(self) -> None:
        if self._bus is not None:
            self._bus.terminate()
            try:
                self._bus.wait(5)
            except subprocess.TimeoutExpired:
                self._bus.kill()
                self._bus.wait()
            self._bus = None

    def env(self) -> dict[str, str]:
        env = {k: v for k, v in os.environ.items()
               if not k.startswith(("XDG_", "DBUS_", "MARLO_", "PYTEST_")) and k != "HOME"}
        env.update({
            "HOME": str(self.home),
            "XDG_DATA_HOME": str(self.data),
            "XDG_CONFIG_HOME": str(self.config),
            "XDG_CACHE_HOME": str(self.cache),
            "XDG_RUNTIME_DIR": str(self.runtime),
            "DBUS_SESSION_BUS_ADDRESS": self.bus_address,
            "LANG": "C.UTF-8",
            # The test world starts no accessibility bus; where the machine has at-spi2-core, GTK's
            # accessibility bridge would look for one and warn on standard error, which tests read.
            "NO_AT_BRIDGE": "1",
        })
        return env


class App:
    def __init__(self, binary: str, dirs: UserDirs, log: Path, args: list[str] | None = None,
                 env: dict[str, str] | None = None):
        self.binary = binary
        self.dirs = dirs
        self.log = log
        extra = shlex.split(os.environ.get("MARLO_APP_ARGS", ""))
        # The two streams are kept apart, so a test of what the app writes to
        # standard error cannot be satisfied by standard output.
        self._stderr = open(log, "wb")
        self._stdout = open(log.with_name(log.name + ".stdout"), "wb")
        self.proc = subprocess.Popen([binary, *extra, *(args or [])], env=env or dirs.env(), cwd=dirs.home,
                                     stdin=subprocess.DEVNULL, stdout=self._stdout, stderr=self._stderr,
                                     start_new_session=True)
        self.started = time.monotonic()

    @property
    def pid(self) -> int:
        return self.proc.pid

    def running(self) -> bool:
        return self.proc.poll() is None

    def stderr(self) -> str:
        return self.log.read_text(errors="replace")

    def window(self, timeout: float = 30.0) -> int:
        """The application's main window once it is shown; fails when it does not appear."""
        try:
            return desktop.wait_window(self.pid, TITLE, timeout, alive=self.running)
        except AssertionError as e:
            raise AssertionError(f"{e}\n--- application output ---\n{self.stderr()}") from None

    def wait(self, timeout: float = 20.0) -> int:
        """The exit code; fails when the process is still running after `timeout` seconds."""
        try:
            return self.proc.wait(timeout)
        except subprocess.TimeoutExpired:
            raise AssertionError(f"the application (pid {self.pid}) did not end within {timeout:g}s") from None

    def kill(self) -> None:
        """End the run and every process it started (the web engine's helpers share its group)."""
        for sig in (signal.SIGTERM, signal.SIGKILL):
            try:
                os.killpg(self.pid, sig)
            except ProcessLookupError:
                break
            try:
                self.proc.wait(3)
                break
            except subprocess.TimeoutExpired:
                continue
        try:
            os.killpg(self.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
        self.proc.wait()
        self._stderr.close()
        self._stdout.close()

"""Helpers of the title-bar and resize-edge tests: the fixture page's command channel, the window
manager's view of the window's state, pointer gestures and the window manager's close request.

Builds on desktop.py (xdotool, xprop, xwininfo) and the test site; every wait has a deadline.
"""

from __future__ import annotations

import ctypes
import json
import select
import time
from pathlib import Path

import desktop

FIXTURES = Path(__file__).parent / "fixtures"
TITLE_BAR_PAGE = (FIXTURES / "title_bar.html").read_text()

# Where the fixture page puts things (client-area coordinates, the page is not scaled).
TITLE_BAR_EMPTY_SPOT = (300, 20)  # on the title bar itself: a drag region
TITLE_BAR_LABEL = (110, 18)  # on a child of the title bar: not a drag region
MINIMIZE_BUTTON = (-90 - 16, 20)  # from the right edge
TOGGLE_BUTTON = (-50 - 16, 20)
CLOSE_BUTTON = (-10 - 16, 20)
DEEP_REGION = (400, 250)


class PageCommands:
    """Asks the fixture page to call window commands and returns what the page saw.

    The page polls /cmd for the latest command (by sequence number) and reports the outcome as
    {seq, ok, value} or {seq, ok: false, error}.
    """

    def __init__(self, site):
        self.site = site
        self.seq = 0
        site.route("/wait", "", "text/plain", delay=0.05)
        site.route("/cmd", json.dumps({"seq": 0}), "application/json")

    def post(self, command: str, args: dict | None = None) -> int:
        """Hands the page `plugin:window|<command>` without waiting for its answer (a close's answer
        never arrives: the page goes with the window). Returns its sequence number."""
        body = {"command": command}
        if args is not None:
            body["args"] = args
        self.seq += 1
        self.site.route("/cmd", json.dumps({"seq": self.seq, **body}), "application/json")
        return self.seq

    def _send(self, body: dict, timeout: float) -> dict:
        self.seq += 1
        seq = self.seq
        self.site.route("/cmd", json.dumps({"seq": seq, **body}), "application/json")
        report = self.site.wait_report(lambda r: isinstance(r.value, dict) and r.value.get("seq") == seq, timeout,
                                       what=f"the page's answer to {body}")
        return report.value

    def call(self, command: str, args: dict | None = None, timeout: float = 10) -> dict:
        """`plugin:window|<command>` with `args` (the page's default when None)."""
        body = {"command": command}
        if args is not None:
            body["args"] = args
        return self._send(body, timeout)

    def invoke(self, name: str, args: dict | None = None, timeout: float = 10) -> dict:
        """Any command name, as the page would invoke it."""
        body = {"raw": name}
        if args is not None:
            body["args"] = args
        return self._send(body, timeout)

    def ok(self, command: str, args: dict | None = None):
        """The value of a command that must succeed."""
        answer = self.call(command, args)
        assert answer["ok"], f"{command} {args} failed: {answer}"
        return answer["value"]


def wait_ready(site, timeout: float = 30):
    return site.wait_report(lambda r: isinstance(r.value, dict) and "ready" in r.value, timeout,
                            what="the fixture page's load")


# ---- the window manager's view ----------------------------------------------------------------------

def net_wm_state(window: int) -> set[str]:
    return set(desktop.atoms(window, "_NET_WM_STATE") or [])


def wm_state(window: int) -> str | None:
    """ICCCM WM_STATE: "Normal", "Iconic", "Withdrawn", or None when the window has none."""
    out = desktop.x("xprop", "-id", str(window), "WM_STATE", check=False)
    for line in out.splitlines():
        line = line.strip()
        if line.startswith("window state:"):
            return line.split(":", 1)[1].strip()
    return None


MAXIMIZED = {"_NET_WM_STATE_MAXIMIZED_VERT", "_NET_WM_STATE_MAXIMIZED_HORZ"}


def is_maximized_by_wm(window: int) -> bool:
    return MAXIMIZED <= net_wm_state(window)


def is_iconic(window: int) -> bool:
    return "_NET_WM_STATE_HIDDEN" in net_wm_state(window) and wm_state(window) == "Iconic"


def placement(window: int) -> tuple[int, int, int, int]:
    g = desktop.geometry(window)
    return g.x, g.y, g.width, g.height


def wait_placement(window: int, expected: tuple[int, int, int, int], timeout: float = 5, what: str = "placement"):
    try:
        desktop.poll(lambda: placement(window) == expected, timeout, what=what)
    except AssertionError:
        raise AssertionError(f"{what}: expected {expected}, have {placement(window)}") from None


def settle(window: int, quiet: float = 0.3, timeout: float = 5) -> tuple[int, int, int, int]:
    """The window's placement once it has not changed for `quiet` seconds."""
    deadline = time.monotonic() + timeout
    last = placement(window)
    since = time.monotonic()
    while time.monotonic() < deadline:
        time.sleep(0.05)
        now = placement(window)
        if now != last:
            last, since = now, time.monotonic()
        elif time.monotonic() - since >= quiet:
            return now
    return last


# ---- pointer gestures ----------------------------------------------------------------------------

def client_point(window: int, point: tuple[int, int]) -> tuple[int, int]:
    """Screen coordinates of a client-area point; negative x counts from the right edge."""
    g = desktop.geometry(window)
    x, y = point
    return g.x + (x if x >= 0 else g.width + x), g.y + (y if y >= 0 else g.height + y)


def drag(start: tuple[int, int], end: tuple[int, int], steps: int = 5, pause: float = 0.05) -> None:
    """Press the primary button at `start` (screen coordinates), move to `end` in steps, release."""
    desktop.x("xdotool", "mousemove", str(start[0]), str(start[1]))
    time.sleep(pause)
    desktop.x("xdotool", "mousedown", "1")
    # Let the press reach the application (and the window manager take over) before moving.
    time.sleep(0.3)
    for i in range(1, steps + 1):
        x = start[0] + (end[0] - start[0]) * i // steps
        y = start[1] + (end[1] - start[1]) * i // steps
        desktop.x("xdotool", "mousemove", str(x), str(y))
        time.sleep(pause)
    time.sleep(0.1)
    desktop.x("xdotool", "mouseup", "1")


def click_at(point: tuple[int, int], repeat: int = 1) -> None:
    desktop.x("xdotool", "mousemove", str(point[0]), str(point[1]))
    desktop.x("xdotool", "click", "--repeat", str(repeat), "--delay", "80", "1")


# ---- the window manager's close request -----------------------------------------------------------

class _XClientMessageEvent(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                ("format", ctypes.c_int), ("data", ctypes.c_long * 5)]


class _XEvent(ctypes.Union):
    _fields_ = [("xclient", _XClientMessageEvent), ("pad", ctypes.c_long * 24)]


def _xlib():
    x11 = ctypes.CDLL("libX11.so.6")
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x11.XDefaultRootWindow.restype = ctypes.c_ulong
    x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
    x11.XInternAtom.restype = ctypes.c_ulong
    x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    x11.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long,
                               ctypes.POINTER(_XEvent)]
    x11.XFlush.argtypes = [ctypes.c_void_p]
    x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
    x11.XSelectInput.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_long]
    x11.XPending.argtypes = [ctypes.c_void_p]
    x11.XNextEvent.argtypes = [ctypes.c_void_p, ctypes.POINTER(_XEvent)]
    x11.XConnectionNumber.argtypes = [ctypes.c_void_p]
    x11.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
    return x11


class WmPing:
    """The window manager's "are you still responding" check: a _NET_WM_PING client message to the
    application's window, which the toolkit answers from the program's UI thread by sending it back
    to the root window. rtt() times one such exchange."""

    def __init__(self, window: int):
        self._x11 = _xlib()
        self._display = self._x11.XOpenDisplay(None)
        if not self._display:
            raise desktop.XError("cannot open the X display")
        self._window = window
        self._root = self._x11.XDefaultRootWindow(self._display)
        self._protocols = self._x11.XInternAtom(self._display, b"WM_PROTOCOLS", 0)
        self._ping = self._x11.XInternAtom(self._display, b"_NET_WM_PING", 0)
        self._stamp = 0
        self._x11.XSelectInput(self._display, self._root, 1 << 19)  # SubstructureNotifyMask: the answer
        self._fd = self._x11.XConnectionNumber(self._display)

    def rtt(self, timeout: float = 2.0) -> float | None:
        """Seconds from sending one ping to its answer; None when no answer comes within `timeout`."""
        self._stamp += 1
        event = _XEvent()
        event.xclient.type = 33  # ClientMessage
        event.xclient.send_event = 1
        event.xclient.window = self._window
        event.xclient.message_type = self._protocols
        event.xclient.format = 32
        event.xclient.data[0], event.xclient.data[1], event.xclient.data[2] = self._ping, self._stamp, self._window
        start = time.monotonic()
        if not self._x11.XSendEvent(self._display, self._window, 0, 0, ctypes.byref(event)):
            raise desktop.XError("XSendEvent failed")
        self._x11.XFlush(self._display)
        got = _XEvent()
        while True:
            while self._x11.XPending(self._display):
                self._x11.XNextEvent(self._display, ctypes.byref(got))
                c = got.xclient
                if c.type == 33 and c.message_type == self._protocols and c.data[0] == self._ping \
                        and c.data[1] == self._stamp:
                    return time.monotonic() - start
            left = start + timeout - time.monotonic()
            if left <= 0:
                return None
            select.select([self._fd], [], [], left)

    def server_rtt(self) -> float:
        """Seconds for one round trip to the X server alone (XSync), for comparison."""
        start = time.monotonic()
        self._x11.XSync(self._display, 0)
        return time.monotonic() - start

    def close(self) -> None:
        if self._display:
            self._x11.XCloseDisplay(self._display)
            self._display = None


def send_to_wm(window: int, message_type: str, data: list) -> None:
    """Send the window manager a client message about `window` (what a task bar or pager sends);
    `data` holds up to five longs, where a str is an atom name."""
    x11 = _xlib()
    display = x11.XOpenDisplay(None)
    if not display:
        raise desktop.XError("cannot open the X display")
    try:
        event = _XEvent()
        event.xclient.type = 33  # ClientMessage
        event.xclient.send_event = 1
        event.xclient.window = window
        event.xclient.message_type = x11.XInternAtom(display, message_type.encode(), 0)
        event.xclient.format = 32
        for i, value in enumerate(data):
            event.xclient.data[i] = x11.XInternAtom(display, value.encode(), 0) if isinstance(value, str) else value
        mask = (1 << 20) | (1 << 19)  # SubstructureRedirectMask | SubstructureNotifyMask
        if not x11.XSendEvent(display, x11.XDefaultRootWindow(display), 0, mask, ctypes.byref(event)):
            raise desktop.XError("XSendEvent failed")
        x11.XFlush(display)
    finally:
        x11.XCloseDisplay(display)


def request_close(window: int) -> None:
    """Ask the window manager to close `window` (_NET_CLOSE_WINDOW, what a task bar or pager sends);
    it passes the request on as WM_DELETE_WINDOW."""
    # CurrentTime; from a pager or task bar: a user's action.
    send_to_wm(window, "_NET_CLOSE_WINDOW", [0, 2])

"""The X desktop as the tests see it: windows, their properties, the mouse and keyboard, the screen.

Everything goes through the standard X tools (xdotool, xprop, xwininfo, ImageMagick's import and
convert) on the display the runner started, except `Screen`, which reads single pixels through Xlib
fast enough to time what a window shows; every wait has a deadline.
"""

from __future__ import annotations

import ctypes
import re
import subprocess
import time
from dataclasses import dataclass

CONVERT = "/usr/bin/convert"  # ImageMagick's own; the first `convert` on PATH may be something else
IMPORT = "/usr/bin/import"


class XError(AssertionError):
    pass


def x(*args: str, timeout: float = 10.0, check: bool = True) -> str:
    result = subprocess.run(args, capture_output=True, text=True, timeout=timeout)
    if check and result.returncode != 0:
        raise XError(f"{' '.join(args)} failed ({result.returncode}): {result.stderr.strip()}")
    return result.stdout


def poll(condition, timeout: float, interval: float = 0.05, what: str = "condition"):
    """Call `condition` until it returns something truthy; fail after `timeout` seconds."""
    deadline = time.monotonic() + timeout
    while True:
        value = condition()
        if value:
            return value
        if time.monotonic() > deadline:
            raise AssertionError(f"timed out after {timeout:g}s waiting for {what}")
        time.sleep(interval)


def steady(condition, duration: float, interval: float = 0.05, what: str = "condition") -> None:
    """Call `condition` for `duration` seconds; fail as soon as it returns something falsy. For
    showing that something does not happen: the duration is how long it would take to show."""
    deadline = time.monotonic() + duration
    while True:
        if not condition():
            raise AssertionError(f"{what} stopped holding")
        if time.monotonic() > deadline:
            return
        time.sleep(interval)


# ---- properties -------------------------------------------------------------------------------------

def _xprop_target(window: int | None) -> list[str]:
    return ["-root"] if window is None else ["-id", str(window)]


def prop_values(window: int | None, name: str, fmt: str | None = None) -> list[str] | None:
    """The values of property `name` as xprop prints them, or None when the window lacks it."""
    args = ["xprop", "-notype", *_xprop_target(window)]
    if fmt:
        args += ["-f", name, fmt, "=$0+"]
    out = x(*args, name).strip()
    if out.endswith("not found.") or "no such atom" in out:
        return None
    _, _, values = out.partition("=")
    values = values.strip()
    return [v.strip() for v in values.split(",")] if values else []


def cardinals(window: int | None, name: str) -> list[int] | None:
    values = prop_values(window, name, "32c")
    return None if values is None else [int(v, 0) for v in values]


def atoms(window: int | None, name: str) -> list[str] | None:
    return prop_values(window, name, "32a")


def window_ids(window: int | None, name: str) -> list[int]:
    values = prop_values(window, name, "32x")
    return [] if values is None else [int(v, 16) for v in values if v]


def icons(window: int) -> list[tuple[int, int, list[int]]]:
    """_NET_WM_ICON as (width, height, ARGB pixels) entries."""
    data = cardinals(window, "_NET_WM_ICON") or []
    result = []
    i = 0
    while i + 2 <= len(data):
        w, h = data[i], data[i + 1]
        pixels = data[i + 2:i + 2 + w * h]
        if w <= 0 or h <= 0 or len(pixels) != w * h:
            raise XError(f"malformed _NET_WM_ICON at {i}: {w}x{h} with {len(pixels)} pixels")
        result.append((w, h, pixels))
        i += 2 + w * h
    return result


def min_size(window: int) -> tuple[int, int] | None:
    """The program-specified minimum size from WM_NORMAL_HINTS."""
    out = x("xprop", "-id", str(window), "WM_NORMAL_HINTS")
    m = re.search(r"program specified minimum size: (\d+) by (\d+)", out)
    return (int(m.group(1)), int(m.group(2))) if m else None


def work_area() -> tuple[int, int, int, int]:
    """The current desktop's work area (x, y, width, height) as the window manager reports it."""
    values = cardinals(None, "_NET_WORKAREA")
    desktop = (cardinals(None, "_NET_CURRENT_DESKTOP") or [0])[0]
    if not values or len(values) < 4 * (desktop + 1):
        raise XError(f"no _NET_WORKAREA for desktop {desktop}: {values}")
    x0, y0, w, h = values[4 * desktop:4 * desktop + 4]
    return x0, y0, w, h


@dataclass
class Geometry:
    x: int  # absolute position of the window's own (client) area
    y: int
    width: int
    height: int
    map_state: str  # IsViewable, IsUnMapped, IsUnviewable


def geometry(window: int) -> Geometry:
    out = x("xwininfo", "-id", str(window))

    def field(label: str) -> str:
        m = re.search(rf"^\s*{re.escape(label)}:\s*(.+)$", out, re.M)
        if not m:
            raise XError(f"xwininfo gave no '{label}' for {window:#x}")
        return m.group(1).strip()

    return Geometry(int(field("Absolute upper-left X")), int(field("Absolute upper-left Y")),
                    int(field("Width")), int(field("Height")), field("Map State"))


# ---- windows ----------------------------------------------------------------------------------------

def client_windows() -> list[int]:
    """Top-level windows the window manager manages (_NET_CLIENT_LIST)."""
    return window_ids(None, "_NET_CLIENT_LIST")


def pid_of(window: int) -> int | None:
    values = cardinals(window, "_NET_WM_PID")
    return values[0] if values else None


def title_of(window: int) -> str | None:
    out = x("xprop", "-notype", "-id", str(window), "_NET_WM_NAME", check=False)
    m = re.search(r'= "(.*)"\s*$', out, re.S)
    return m.group(1) if m else None


def windows_of(pid: int) -> list[int]:
    """The managed top-level windows that belong to process `pid`."""
    result = []
    for window in client_windows():
        try:
            if pid_of(window) == pid:
                result.append(window)
        except XError:
            pass  # the window went away while we looked
    return result


def wait_window(pid: int, title: str | None, timeout: float, alive=lambda: True) -> int:
    """The first managed, viewable top-level window of `pid` (with `title`, when given)."""

    def find():
        if not alive():
            raise AssertionError(f"the application (pid {pid}) ended before showing its window")
        for window in windows_of(pid):
            try:
                if (title is None or title_of(window) == title) and geometry(window).map_state == "IsViewable":
                    return window
            except XError:
                pass
        return None

    what = f"a window of pid {pid}" + (f" titled {title!r}" if title else "")
    return poll(find, timeout, interval=0.1, what=what)


def active_window() -> int | None:
    ids = window_ids(None, "_NET_ACTIVE_WINDOW")
    return ids[0] if ids and ids[0] else None


def activate(window: int, timeout: float = 5.0) -> None:
    x("xdotool", "windowactivate", str(window), check=False)
    poll(lambda: active_window() == window, timeout, what=f"window {window:#x} to become active")


def close_through_wm(window: int) -> None:
    """Close the way a user does: Alt+F4, which the window manager turns into WM_DELETE_WINDOW."""
    activate(window)
    x("xdotool", "key", "--clearmodifiers", "alt+F4")


def resize(window: int, width: int, height: int) -> None:
    x("xdotool", "windowsize", str(window), str(width), str(height))


def click(window: int, wx: int, wy: int, button: int = 1) -> None:
    """Move the pointer to (wx, wy) inside `window` and click there."""
    x("xdotool", "mousemove", "--window", str(window), str(wx), str(wy), "click", str(button))


def key(*keys: str) -> None:
    x("xdotool", "key", "--clearmodifiers", *keys)


# ---- screen -----------------------------------------------------------------------------------------

def screenshot(path: str) -> None:
    x(IMPORT, "-window", "root", f"png:{path}", timeout=30)


def region(path: str, left: int, top: int, width: int, height: int) -> bytes:
    """RGB bytes of a rectangle of a screenshot file."""
    result = subprocess.run([CONVERT, path, "-crop", f"{width}x{height}+{left}+{top}", "+repage", "-depth", "8",
                             "rgb:-"], capture_output=True, timeout=30)
    if result.returncode != 0 or len(result.stdout) != width * height * 3:
        raise XError(f"could not read {width}x{height}+{left}+{top} of {path}: {result.stderr.decode().strip()}")
    return result.stdout


def pixel(path: str, left: int, top: int) -> tuple[int, int, int]:
    r, g, b = region(path, left, top, 1, 1)
    return r, g, b


class Screen:
    """Pixels read straight from the X server: fast enough to time what the page shows."""

    def __init__(self):
        x11 = ctypes.CDLL("libX11.so.6")
        x11.XOpenDisplay.restype = ctypes.c_void_p
        x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
        x11.XDefaultRootWindow.restype = ctypes.c_ulong
        x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        x11.XGetImage.restype = ctypes.c_void_p
        x11.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint,
                                  ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
        x11.XGetPixel.restype = ctypes.c_ulong
        x11.XGetPixel.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int]
        x11.XDestroyImage.argtypes = [ctypes.c_void_p]
        x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
        self._x11 = x11
        self._display = x11.XOpenDisplay(None)
        if not self._display:
            raise XError("cannot open the X display")
        self._root = x11.XDefaultRootWindow(self._display)

    def close(self) -> None:
        self._x11.XCloseDisplay(self._display)

    def pixel(self, left: int, top: int) -> tuple[int, int, int]:
        image = self._x11.XGetImage(self._display, self._root, left, top, 1, 1, 0xFFFFFFFF, 2)  # ZPixmap
        if not image:
            raise XError(f"cannot read the pixel at {left},{top}")
        value = self._x11.XGetPixel(image, 0, 0)
        self._x11.XDestroyImage(image)
        return (value >> 16) & 0xFF, (value >> 8) & 0xFF, value & 0xFF

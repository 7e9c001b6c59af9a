"""The page's prefers-color-scheme follows the desktop's light or dark setting, live, as WebView2 follows
the system's: the XDG desktop portal's org.freedesktop.appearance color-scheme where a portal answers,
else GTK's dark-theme preference. Each change is raised to the pages as shell://theme-changed with the
theme's name (the test build grants its pages the listen command)."""

from __future__ import annotations

import os
import subprocess
import sys
from pathlib import Path

import pytest

import desktop
from application import e2e_shell_binary

FIXTURES = Path(__file__).parent / "fixtures"

PAGE = """<!doctype html><title>theme</title><script src="/e2e.js"></script>
<script>
const dark = matchMedia('(prefers-color-scheme: dark)');
dark.addEventListener('change', () => report({dark: dark.matches}));
addEventListener('load', async () => {
  report({ready: true, dark: dark.matches});
  if (window.__SHELL__) {
    try {
      await __SHELL__.event.listen('shell://theme-changed', (e) => report({theme: e.payload}));
      report({listening: true});
    } catch (error) { report({listening: String(error)}); }
  }
});
</script>"""


@pytest.fixture
def app_binary() -> str:
    """The test build, whose pages may listen for events."""
    return e2e_shell_binary()


class Portal:
    def __init__(self, user, value: int):
        env = dict(os.environ, DBUS_SESSION_BUS_ADDRESS=user.bus_address)
        self.process = subprocess.Popen(["/usr/bin/python3", str(FIXTURES / "fake_portal.py"), str(value)],
                                        stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True, env=env)
        line = self.process.stdout.readline().strip()
        assert line == "ready", f"the stand-in portal did not start: {line!r}"

    def set(self, value: int) -> None:
        self.process.stdin.write(f"{value}\n")
        self.process.stdin.flush()
        assert self.process.stdout.readline().strip() == f"changed {value}"

    def stop(self) -> None:
        self.process.stdin.close()
        try:
            self.process.wait(5)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()


def _after(site, count: int, key: str, value, what: str):
    def find():
        return next((r.value for r in site.reports()[count:]
                     if isinstance(r.value, dict) and r.value.get(key, object()) == value), None)
    return desktop.poll(find, 20, what=what)


def test_the_portals_setting_is_followed_live(site, launch, user):
    site.page(PAGE)
    portal = Portal(user, 2)  # light
    try:
        app = launch()
        app.window()
        ready = site.wait_report(lambda r: isinstance(r.value, dict) and "ready" in r.value, what="the page's load")
        assert ready.value["dark"] is False
        site.wait_report(lambda r: isinstance(r.value, dict) and r.value.get("listening") is not None,
                         what="the page's listen")
        assert [r.value["listening"] for r in site.reports() if isinstance(r.value, dict) and "listening" in r.value] == [True]

        count = len(site.reports())
        portal.set(1)
        _after(site, count, "dark", True, "the page seeing the dark setting")
        _after(site, count, "theme", "dark", "shell://theme-changed with dark")
        count = len(site.reports())
        portal.set(2)
        _after(site, count, "dark", False, "the page seeing the light setting")
        _after(site, count, "theme", "light", "shell://theme-changed with light")
        # "No preference" falls back to GTK's setting, which is light here.
        count = len(site.reports())
        portal.set(1)
        _after(site, count, "theme", "dark", "dark again")
        count = len(site.reports())
        portal.set(0)
        _after(site, count, "theme", "light", "no preference: GTK's light")
        assert app.running()
    finally:
        portal.stop()


def test_without_a_portal_gtks_dark_preference_is_followed(site, launch, user):
    (user.config / "gtk-3.0").mkdir(parents=True)
    (user.config / "gtk-3.0" / "settings.ini").write_text("[Settings]\ngtk-application-prefer-dark-theme=1\n")
    site.page(PAGE)
    app = launch()
    app.window()
    ready = site.wait_report(lambda r: isinstance(r.value, dict) and "ready" in r.value, what="the page's load")
    assert ready.value["dark"] is True
    assert app.running()

"""The installed program, started as its desktop entry says: the product loads, and the window carries
the WM class a launcher matches against the entry's StartupWMClass (which is how a dock or a task
switcher puts the window under the entry's name and icon).

tests/package/run installs the Debian package and runs this file against the installed binary, with
MARLO_E2E_DESKTOP_ENTRY naming the installed desktop entry. A suite run against a build tree has no
installed entry and skips it.
"""

from __future__ import annotations

import os
import shlex
import shutil
from pathlib import Path

import pytest

import desktop
from application import START_URL

ENTRY = os.environ.get("MARLO_E2E_DESKTOP_ENTRY")

pytestmark = pytest.mark.skipif(not ENTRY, reason="needs the installed package; tests/package/run runs it")

LOADED_PAGE = """<!doctype html><title>start</title><script src="/e2e.js"></script>
<script>addEventListener('load', () => report({href: location.href}));</script>"""


def desktop_entry(path: Path) -> dict[str, str]:
    """The keys of the [Desktop Entry] group (no locale variants are used here)."""
    values: dict[str, str] = {}
    group = None
    for line in path.read_text(encoding="utf-8").splitlines():
        if not line or line.startswith("#"):
            continue
        if line.startswith("["):
            group = line
            continue
        if group == "[Desktop Entry]":
            key, _, value = line.partition("=")
            values[key.strip()] = value.strip()
    return values


def exec_command(exec_value: str, urls: list[str]) -> list[str]:
    """The command a launcher runs for Exec with these URLs: %U expands to them, %u to the first, %%
    to %, and the deprecated or unused field codes to nothing."""
    command: list[str] = []
    for token in shlex.split(exec_value):
        if token == "%U":
            command += urls
        elif token in ("%u", "%f"):
            command += urls[:1]
        elif token == "%F":
            command += urls
        elif len(token) == 2 and token[0] == "%" and token != "%%":
            continue
        else:
            command.append(token.replace("%%", "%"))
    return command


def wm_class(window: int) -> tuple[str, str]:
    values = desktop.prop_values(window, "WM_CLASS")
    assert values is not None and len(values) == 2, f"WM_CLASS: {values}"
    instance, klass = (v.strip('"') for v in values)
    return instance, klass


def test_the_entry_starts_the_installed_program_under_its_wm_class(site, launch, app_binary, user):
    entry = desktop_entry(Path(ENTRY))
    assert entry.get("StartupWMClass"), f"the entry names no StartupWMClass: {entry}"
    picture = user.home / "picture.png"
    picture.write_bytes(b"")
    command = exec_command(entry["Exec"], ["https://www.talvorenix.com/shared?post=1", picture.as_uri()])
    program = shutil.which(command[0], path=user.env()["PATH"])
    assert program is not None, f"{command[0]} is not on PATH"
    assert Path(program).resolve() == Path(app_binary).resolve(), "Exec names another program"

    site.page(LOADED_PAGE, host="www.talvorenix.com")
    app = launch(args=command[1:])
    report = site.wait_report(timeout=30, what="the product's load")
    assert report.value == {"href": START_URL}
    window = app.window()
    assert wm_class(window)[1] == entry["StartupWMClass"]

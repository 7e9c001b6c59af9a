"""The Debian package as a user meets it: checked by lintian, installed with apt, its program started
from the installed place, removed without leaving a file behind.

Run through tests/package/run, which installs nothing itself but restores the machine afterwards. The
tests run in this file's order: the last one removes the package.
"""

from __future__ import annotations

import os
import re
import struct
import subprocess
import sys
from dataclasses import dataclass
from pathlib import Path

import pytest

HERE = Path(__file__).resolve().parent
ROOT = HERE.parent.parent
DEB = Path(os.environ.get("MARLO_PACKAGE", ""))
LINTIAN_TAGS = ROOT / "packaging" / "lintian-tags.txt"
ICON_FOLDER = ROOT / "icons-influencer"
CONFIG_VALUES = ROOT / "src" / "config" / "values.h"


if not DEB.is_file():
    raise pytest.UsageError("MARLO_PACKAGE does not name a package file: run tests/package/run PACKAGE.deb")


def run(*args: str, timeout: float = 120, check: bool = True) -> subprocess.CompletedProcess:
    env = dict(os.environ, DEBIAN_FRONTEND="noninteractive", LC_ALL="C.UTF-8")
    result = subprocess.run(args, capture_output=True, text=True, timeout=timeout, env=env)
    if check and result.returncode != 0:
        raise AssertionError(f"{' '.join(args)} ended with {result.returncode}\n{result.stdout}\n{result.stderr}")
    return result


def field(name: str) -> str:
    return run("dpkg-deb", "-f", str(DEB), name).stdout.strip()


def config_text(constant: str) -> str:
    """A one-line text constant of the compiled-in configuration."""
    found = re.findall(rf'^inline constexpr std::string_view {constant} = "([^"]*)";$',
                       CONFIG_VALUES.read_text(), re.M)
    assert len(found) == 1, f"{constant} in {CONFIG_VALUES}: {found}"
    return found[0]


PACKAGE = field("Package")
IDENTIFIER = config_text("kIdentifier")
PROGRAM = Path("/usr/bin") / config_text("kMainExecutableName")
ENTRY = Path("/usr/share/applications") / f"{IDENTIFIER}.desktop"
METAINFO = Path("/usr/share/metainfo") / f"{IDENTIFIER}.metainfo.xml"
HICOLOR = Path("/usr/share/icons/hicolor")


@dataclass
class Installed:
    files: list[Path]  # dpkg -L once installed
    there_before: set[Path]  # the package's paths that existed before it was installed (shared folders)


@pytest.fixture(scope="module")
def installed() -> Installed:
    # "mode owner size date time ./path[ -> target]"
    contents = [Path("/" + line.split(None, 5)[5].split(" -> ")[0].removeprefix("./").rstrip("/"))
                for line in run("dpkg-deb", "-c", str(DEB)).stdout.splitlines()]
    there_before = {p for p in contents if os.path.lexists(p)}
    run("apt-get", "install", "-y", "-qq", "--no-install-recommends", str(DEB), timeout=600)
    files = [Path(line) for line in run("dpkg", "-L", PACKAGE).stdout.splitlines() if line.startswith("/")]
    return Installed(files, there_before)


def png_size(path: Path) -> tuple[int, int]:
    data = path.read_bytes()[:24]
    assert data[:8] == b"\x89PNG\r\n\x1a\n" and data[12:16] == b"IHDR", f"{path} is not a PNG"
    return struct.unpack(">II", data[16:24])


def icon_folder_sizes() -> dict[str, tuple[int, int]]:
    """Icon-theme size folder -> pixel size, for every PNG of the icon folder ("128x128@2x.png" is
    the scale-2 folder "128x128@2", 256 pixels wide)."""
    sizes = {}
    for png in ICON_FOLDER.glob("*.png"):
        m = re.fullmatch(r"(\d+)x(\d+)(?:@(\d)x)?\.png", png.name)
        assert m, f"{png.name}: not named for a size"
        scale = int(m[3] or 1)
        folder = f"{m[1]}x{m[2]}" + (f"@{scale}" if scale > 1 else "")
        sizes[folder] = (int(m[1]) * scale, int(m[2]) * scale)
    assert sizes, "the icon folder holds no PNG"
    return sizes


def desktop_entry(path: Path) -> dict[str, str]:
    values, group = {}, None
    for line in path.read_text(encoding="utf-8").splitlines():
        if line.startswith("["):
            group = line
        elif group == "[Desktop Entry]" and "=" in line and not line.startswith("#"):
            key, _, value = line.partition("=")
            values[key] = value
    return values


# ---- the package file -------------------------------------------------------------------------------

def listed_lintian_tags() -> dict[str, str]:
    tags = {}
    for line in LINTIAN_TAGS.read_text().splitlines():
        if not line.strip() or line.startswith("#"):
            continue
        tag, sep, reason = line.partition(":")
        assert sep and reason.strip(), f"{LINTIAN_TAGS.name}: a tag without its reason: {line!r}"
        assert tag not in tags, f"{LINTIAN_TAGS.name}: {tag} listed twice"
        tags[tag.strip()] = reason.strip()
    return tags


def test_lintian_raises_only_the_listed_tags():
    result = run("lintian", "--display-info", "--pedantic", "--display-experimental", "--tag-display-limit", "0",
                 str(DEB), timeout=300, check=False)
    # Exit code 2 is lintian's "tags of error level were raised": the list below decides.
    assert result.returncode in (0, 2), f"lintian failed ({result.returncode}):\n{result.stdout}\n{result.stderr}"
    hints = re.findall(r"^[EWIPXO]: \S+(?: \w+)?: (\S+)(.*)$", result.stdout, re.M)
    raised = {tag for tag, _ in hints}
    listed = listed_lintian_tags()
    unlisted = [f"{tag}{context}" for tag, context in hints if tag not in listed]
    assert not unlisted, "lintian raises tags that packaging/lintian-tags.txt does not list:\n" + "\n".join(unlisted)
    stale = sorted(set(listed) - raised)
    assert not stale, f"packaging/lintian-tags.txt lists tags lintian no longer raises: {stale}"


def test_names_and_versions_the_package_from_the_configuration():
    version = config_text("kVersionText")
    assert field("Version") == version
    assert field("Maintainer") == config_text("kPackageAuthor")
    assert field("Description").splitlines()[0] == config_text("kPackageDescription")
    assert DEB.name == f"{PACKAGE}_{version}_{field('Architecture')}.deb"


# ---- installed --------------------------------------------------------------------------------------

def test_installs_the_program_entry_icons_and_metainfo_where_desktops_look(installed):
    files = set(installed.files)
    expected = {PROGRAM, ENTRY, METAINFO, HICOLOR / "scalable" / "apps" / f"{IDENTIFIER}.svg"}
    sizes = icon_folder_sizes()
    icons = {HICOLOR / folder / "apps" / f"{IDENTIFIER}.png": size for folder, size in sizes.items()}
    missing = sorted(str(p) for p in expected | set(icons) if p not in files or not p.is_file())
    assert not missing, f"not installed: {missing}"
    for icon, size in icons.items():
        assert png_size(icon) == size, f"{icon} is {png_size(icon)}"
    assert os.access(PROGRAM, os.X_OK)

    run("desktop-file-validate", str(ENTRY))
    run("appstreamcli", "validate", "--no-net", str(METAINFO))

    entry = desktop_entry(ENTRY)
    assert entry["Icon"] == IDENTIFIER
    assert entry["Exec"].split()[0] == PROGRAM.name and "%U" in entry["Exec"].split()[1:]
    assert entry["StartupNotify"] == "true"
    assert f'<launchable type="desktop-id">{ENTRY.name}</launchable>' in METAINFO.read_text()


def test_depends_on_the_package_of_every_linked_library_and_bundles_none(installed):
    bundled = [str(p) for p in installed.files if re.search(r"\.so(\.\d+)*$", p.name)]
    assert not bundled, f"shared libraries in the package: {bundled}"
    needed = re.findall(r"\(NEEDED\)\s+Shared library: \[([^\]]+)\]", run("readelf", "-d", str(PROGRAM)).stdout)
    assert needed
    resolved = dict(re.findall(r"^\s*(\S+) => (/\S+)", run("ldd", str(PROGRAM)).stdout, re.M))
    depends = {re.split(r"[\s(:]", d.strip())[0] for d in field("Depends").split(",")}
    missing = {}
    for soname in needed:
        assert soname in resolved, f"{soname} does not resolve on this machine"
        owner = run("dpkg", "-S", os.path.realpath(resolved[soname]), check=False)
        if owner.returncode != 0:  # the merged /usr: dpkg may know the library by its /lib path
            owner = run("dpkg", "-S", resolved[soname])
        package = owner.stdout.split(":")[0].strip()
        if package not in depends:
            missing[soname] = package
    assert not missing, f"linked libraries whose packages are not in Depends ({field('Depends')}): {missing}"


def test_the_installed_program_shows_the_product_under_its_entry_wm_class(installed):
    env = {k: v for k, v in os.environ.items() if not k.startswith(("MARLO_", "PYTEST_"))}
    env["MARLO_E2E_DESKTOP_ENTRY"] = str(ENTRY)
    result = subprocess.run([str(ROOT / "tests" / "e2e" / "run"), str(PROGRAM), "test_installed_package.py", "-v"],
                            capture_output=True, text=True, timeout=240, env=env)
    sys.stdout.write(result.stdout)
    sys.stderr.write(result.stderr)
    assert result.returncode == 0, "the end-to-end run of the installed program failed (its output is above)"
    assert re.search(r"^\S+::test_\w+ PASSED", result.stdout, re.M), "the end-to-end test did not run"


def test_purge_leaves_no_file_of_the_package(installed):
    run("apt-get", "purge", "-y", "-qq", PACKAGE, timeout=300)
    assert run("dpkg-query", "-W", "-f=${db:Status-Abbrev}", PACKAGE, check=False).stdout.strip() in ("", "un")
    left = sorted(str(p) for p in installed.files if os.path.lexists(p) and p not in installed.there_before)
    assert not left, f"left behind: {left}"

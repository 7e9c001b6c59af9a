"""Helpers of the page-bridge tests: a probe page that runs scripts the test sends it, from whatever
origin it is loaded at, and the application's standard-error lines about the bridge key.

The probe page (fixtures/bridge_probe.html) is served at the paths a test names, on every test host.
It polls /bridge/cmd for the latest script (by sequence number), runs it as the body of an async
function and reports the outcome. It reports {ready: href, seq} when it loads, so a test can follow
it through navigations and reloads.
"""

from __future__ import annotations

import json
import re
from pathlib import Path

FIXTURES = Path(__file__).parent / "fixtures"
PROBE_PAGE = (FIXTURES / "bridge_probe.html").read_text()
FRAME_PAGE = (FIXTURES / "bridge_frame.html").read_text()

# The 85 characters of Z85 (ZeroMQ RFC 32), as a regular-expression class; the same text serves the
# page's scripts (JavaScript) and the test (Python).
Z85_CLASS = r"[0-9a-zA-Z.\-:+=^!/*?&<>()\[\]{}@%$#]"

KEY_MISMATCH = re.compile(r"bridge key does not match")


def not_allowed(command: str) -> str:
    return f"Command {command} not allowed by ACL"


def error_cut_off(command: str) -> str:
    return f"Command {command} did not succeed, and its error was cut off before the page could read it"


def not_found(command: str) -> str:
    return f"Command {command} not found"


class Probe:
    """Runs scripts in the probe page, wherever it is loaded."""

    def __init__(self, site, paths: tuple[str, ...] = ("/",)):
        self.site = site
        self.seq = 0
        self._seen: set[int] = set()  # ids of the reports already taken
        for path in paths:
            site.page(PROBE_PAGE, path=path)
        site.route("/bridge/frame", FRAME_PAGE)
        site.route("/bridge/wait", "", "text/plain", delay=0.05)
        site.route("/bridge/cmd", json.dumps({"seq": 0}), "application/json")

    def _take(self, predicate, timeout: float, what: str):
        report = self.site.wait_report(lambda r: id(r) not in self._seen and predicate(r.value), timeout, what=what)
        self._seen.add(id(report))
        return report

    def wait_ready(self, href: str | None = None, timeout: float = 30) -> str:
        """The address of the next probe page that loads (it must be `href` when given)."""
        report = self._take(lambda v: isinstance(v, dict) and "ready" in v and (href is None or v["ready"] == href),
                            timeout, f"the probe page's load at {href or 'any address'}")
        return report.value["ready"]

    def post(self, code: str) -> int:
        """Hands `code` to the page without waiting; returns its number."""
        self.seq += 1
        self.site.route("/bridge/cmd", json.dumps({"seq": self.seq, "code": code}), "application/json")
        return self.seq

    def result(self, seq: int, timeout: float = 20):
        report = self._take(lambda v: isinstance(v, dict) and v.get("seq") == seq and "ok" in v, timeout,
                            f"the outcome of script {seq}")
        value = report.value
        if not value["ok"]:
            raise AssertionError(f"the page's script {seq} failed: {value['error']}\n{value.get('stack')}")
        return value["value"]

    def run(self, code: str, timeout: float = 20):
        """Runs `code` (the body of an async function) in the page; returns what it returns."""
        return self.result(self.post(code), timeout)

    def navigate(self, href: str, timeout: float = 30) -> str:
        """Sends the top-level document to `href` and waits for the probe page there."""
        self.post(f"setTimeout(() => {{ location.href = {json.dumps(href)}; }}); return null;")
        return self.wait_ready(href, timeout)


def key_mismatch_lines(stderr: str) -> list[str]:
    return [line for line in stderr.splitlines() if KEY_MISMATCH.search(line)]


COALESCED = re.compile(r"^bridge: … (\d+) more$")


def key_mismatches_counted(stderr: str) -> int:
    """Key mismatches the log accounts for: the lines written and the ones it held back and counted."""
    held = sum(int(m.group(1)) for m in map(COALESCED.match, stderr.splitlines()) if m)
    return len(key_mismatch_lines(stderr)) + held


def z85_runs(text: str, length: int = 20) -> list[str]:
    """Runs of at least `length` Z85 characters in `text`."""
    return re.findall(Z85_CLASS + "{%d,}" % length, text)

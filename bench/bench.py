"""The shell against the bare engine: the benchmark driver.

Runs inside the end-to-end world (tests/e2e/run --exec: private network, test CA, hosts file, Xvfb
and openbox), serves the fixture pages with the harness's test site, and runs the shell and the
baseline alternately (ABBA order after one warm-up run each), each run with fresh per-user folders,
so that a machine that gets slower or faster during the run cannot fake a ratio.

Scenarios:
  1. start-up: exec -> the page's `load` event reported to the test site, and exec -> the page's
     background on the screen (read through Xlib);
  2. message round trip: is_maximized through __SHELL_INTERNALS__.invoke vs the raw script-message
     round trip, timed call by call in a cross-origin-isolated page;
  3. memory one second after `load`: the UI process's peak RSS (VmHWM) and the PSS of its whole
     process tree (the WebKit web and network processes included);
  4. endpoint: is_maximized over the shell's "ipc" scheme vs a raw POST round trip to the bare
     engine's scheme, and 8 MiB of raw bytes parked and fetched through the endpoint (the shell's
     test build) vs a raw 8 MiB scheme response;
  5. hand-over: exec -> exit of a second launch while the shell runs, beside the floor (exec -> exit
     of the same binary ending at once for want of a display), alternated against one running instance;
  6. URL parse throughput (bench_url), which has no baseline;
  8. the built-in page: the site resets every connection; the failed load -> the page on the screen
     (shell only: the bare engine has no page of its own);
  9. recovery: kill -9 of the web content process -> the product's `load` event reported again
     (shell only: the bare engine stays blank), shown beside the start-up time;
  10. the endpoint under a flood: is_maximized round trips while a hostile frame posts refused 60 MB
     bodies to the endpoint (the same phases as 7).

Prints one table and writes it, with every sample, as JSON. Goals are reported, never asserted:
the exit code is non-zero only when the benchmark itself could not run.

    bench/run [--startup-runs N] [--roundtrip-runs N] [--calls N] [--warmup N] [--handover-runs N] [--offline-runs N]
              [--recovery-runs N] [--only NAME...]
"""

from __future__ import annotations

import argparse
import json
import os
import platform
import resource
import secrets
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time
import urllib.parse
from dataclasses import dataclass, field
from pathlib import Path

HERE = Path(__file__).resolve().parent
ROOT = HERE.parent
sys.path.insert(0, str(ROOT / "tests" / "e2e"))

import desktop  # noqa: E402
from application import START_URL, TITLE, USER_AGENT, App, UserDirs  # noqa: E402
from test_offline_page import CRIMSON, PLAIN, look  # noqa: E402
from testsite import TestSite, wait_port  # noqa: E402

import procs  # noqa: E402
import window_tools  # noqa: E402
from table import Row, render, summary  # noqa: E402

MIB = 1024 * 1024

# The product's window, as the bare engine is told to make it (the shell has it compiled in).
BASELINE_ARGS = ["--title", TITLE, "--undecorated", "--center", "--size", "1280x820", "--min-size", "900x600",
                 "--background", "E11D48", "--user-agent", USER_AGENT, START_URL]

BLOCK = 10  # calls per block in the round-trip figure
FLOOD_PHASES = ("before", "flood", "after")
SCENARIOS = ("startup", "roundtrip", "endpoint", "handover", "url", "flood", "endpoint_flood", "offline", "recovery")
# The endpoint flood's goal: the page's own calls under it stay within this many times their quiet
# median, and none takes longer than ENDPOINT_FLOOD_MAX_S.
ENDPOINT_FLOOD_RATIO = 2.0
ENDPOINT_FLOOD_MAX_S = 0.250
OFFLINE_GOAL_S = 2.0  # failure -> the built-in page on the screen
STARTUP_GOAL = 0.9  # the shell's exec -> load against the bare engine's
STARTUP_PAINT = (29, 78, 216)  # fixtures/startup.html's background, unlike either window's own colour
# The flood's memory goal: the UI process's RSS may grow this much over the flood (the engine's
# caches for the texts in flight), and no more than FLOOD_LATE_GROWTH in its second half: a bound,
# not a leak or a queue that grows with the texts sent.
FLOOD_GROWTH = 64 * 1024 * 1024
FLOOD_LATE_GROWTH = 8 * 1024 * 1024
PRIORITY = -10  # nice value of the world's processes, when we may set it

ISOLATION_HEADERS = {"Cross-Origin-Opener-Policy": "same-origin", "Cross-Origin-Embedder-Policy": "require-corp"}
# The shell sends calls to its endpoint first; a page whose policy forbids it uses the message
# transport from the first failed call on (a warm-up call).
MESSAGES_ONLY = {"Content-Security-Policy": "connect-src 'self'"}
BULK_BYTES = 8 * MIB


class BenchError(Exception):
    """A scenario could not be measured (not a missed goal)."""


class BenchSite(TestSite):
    """The harness's test site, stamping each report with its arrival time (monotonic clock) on the
    server thread that received it, so a busy driver thread cannot delay the stamp."""

    def _add_report(self, report) -> None:
        report.received = time.monotonic()
        super()._add_report(report)


@dataclass
class Program:
    name: str  # "shell" or "baseline"
    binary: str
    args: list[str]


@dataclass
class RunResult:
    program: str
    values: dict = field(default_factory=dict)


class Bench:
    def __init__(self, site: BenchSite, shell: Program, baseline: Program, work: Path, logs: Path,
                 warnings: set[str]):
        self.site = site
        self.programs = {"shell": shell, "baseline": baseline}
        self.work = work
        self.logs = logs
        self.count = 0
        self.warnings = warnings

    # ---- one run of one program -------------------------------------------------------------------
    def run(self, program: Program, page: str, headers: dict[str, str] | None, wait_for: str,
            timeout: float, after_load=None, meanwhile=None, routes: dict[str, str] | None = None) -> dict:
        """Serve `page` at the start address (and `routes`, path to page, with the same headers), start
        `program` with fresh user folders, call
        `meanwhile(app, deadline)` if given, wait for the page's report, call
        `after_load(app, report, started, what meanwhile returned)` and return what it returns; the
        run and every process it started are gone when this returns."""
        self.count += 1
        token = secrets.token_hex(6)
        self.site.reset()
        self.site.page(page.replace("{{RUN}}", token), path="/", headers=headers)
        self.site.route("/measuring", "", content_type="text/plain")
        for path, body in (routes or {}).items():
            self.site.page(body.replace("{{RUN}}", token), path=path, headers=headers)
        dirs = UserDirs(self.work / f"run{self.count:03d}-{program.name}")
        dirs.start_bus()
        log = self.logs / f"run{self.count:03d}-{program.name}.log"
        app = None
        try:
            started = time.monotonic()
            app = App(program.binary, dirs, log, args=program.args)
            during = meanwhile(app, started + timeout) if meanwhile else None
            report = self._wait_report(app, program, token, wait_for, started + timeout, log)
            if "error" in report.value:
                raise BenchError(f"{program.name}: the page reports: {report.value['error']}")
            return after_load(app, report, started, during) if after_load else report.value
        finally:
            if app is not None:
                session = app.pid
                app.kill()
                procs.wait_session_gone(session, timeout=10)
            dirs.stop_bus()
            shutil.rmtree(dirs.root, ignore_errors=True)

    def _wait_report(self, app: App, program: Program, token: str, wait_for: str, deadline: float, log: Path):
        def mine(r) -> bool:
            return isinstance(r.value, dict) and r.value.get("run") == token and r.value.get("bench") == wait_for

        while True:
            try:
                return self.site.wait_report(mine, timeout=min(0.5, max(0.01, deadline - time.monotonic())))
            except AssertionError:
                pass
            if not app.running():
                tail = " | ".join(app.stderr().strip().splitlines()[-3:])
                raise BenchError(f"{program.name} exited with {app.proc.returncode} before the page's {wait_for} "
                                 f"report ({log}: {tail})")
            if time.monotonic() > deadline:
                raise BenchError(f"{program.name}: no {wait_for} report from the page in time ({log})")

    def alternate(self, runs: int, one) -> dict[str, list]:
        """One warm-up run each, then `runs` runs each in ABBA order; `one(program)` measures a run."""
        results: dict[str, list] = {"shell": [], "baseline": []}
        for name in ("shell", "baseline"):
            one(self.programs[name])
        for i in range(runs):
            order = ("shell", "baseline") if i % 2 == 0 else ("baseline", "shell")
            for name in order:
                results[name].append(one(self.programs[name]))
        return results

    # ---- scenarios 1 and 3: start-up and memory ---------------------------------------------------
    def startup(self, runs: int) -> dict[str, list[dict]]:
        page = (HERE / "fixtures" / "startup.html").read_text()
        screen = desktop.Screen()

        def painting(app: App, deadline: float):
            """The moment the page's background is first on the screen, read through Xlib every 2 ms
            at the window's centre from the moment the window is shown (long before the page can
            paint: the web process is still starting then). A run whose first look already finds
            the page returns "early" instead: that moment was missed."""
            window = app.window(timeout=max(1.0, deadline - time.monotonic()))
            g = desktop.geometry(window)
            spot = (g.x + g.width // 2, g.y + g.height // 2)
            first = True
            while time.monotonic() < deadline and app.running():
                if screen.pixel(*spot) == STARTUP_PAINT:
                    return "early" if first else time.monotonic()
                first = False
                time.sleep(0.002)
            return None

        def measure(app: App, report, started: float, painted) -> dict:
            values = report.value
            loaded = report.received - started
            if painted == "early":
                raise BenchError(f"the start-up page was on the screen before the driver saw the window ({app.log})")
            if painted is None:
                raise BenchError(f"the start-up page never showed on the screen ({app.log})")
            # The page's clock starts at navigation: what came before is the program's own start-up.
            time.sleep(max(0.0, report.received + 1.0 - time.monotonic()))
            memory = procs.tree_memory(app.pid)
            return {"startup_s": loaded, "first_paint_s": painted - started, "page_load_s": values["loadAt"] / 1000.0,
                    "shell_page": values.get("shell"), **memory}

        def one(program: Program) -> dict:
            sample = self.run(program, page, None, "startup", 30, measure, painting)
            if program.name == "shell" and not sample["shell_page"]:
                self.warnings.add("start-up: the shell's page had no __SHELL_INTERNALS__: the bridge was not "
                                  "injected, so this start-up is the shell's without it")
            return sample

        try:
            return self.alternate(runs, one)
        finally:
            screen.close()

    # ---- scenario 2: message round trip -----------------------------------------------------------
    def roundtrip(self, runs: int, warmup: int, calls: int, mode: str = "message") -> dict[str, list[dict]]:
        page = ((HERE / "fixtures" / "roundtrip.html").read_text()
                .replace("{{WARMUP}}", str(warmup)).replace("{{CALLS}}", str(calls)).replace("{{MODE}}", mode))
        headers = ISOLATION_HEADERS | (MESSAGES_ONLY if mode == "message" else {})
        expected = {"shell": "shell", "baseline": "raw"}

        def finish(app: App, report, started: float, before) -> dict:
            value = dict(report.value)
            if before is not None:
                used = procs.cpu_by_role(app.pid, before, procs.thread_cpu(app.pid))
                value["cpu_s_per_call"] = {role: seconds / calls for role, seconds in used.items()}
            return value

        def one(program: Program) -> dict:
            value = self.run(program, page, headers, "roundtrip", 60 + calls * 0.01, finish,
                             self._measuring)
            if value.get("transport") != expected[program.name]:
                raise BenchError(f"{program.name}: the page used the {value.get('transport')!r} transport")
            if not value.get("isolated"):
                raise BenchError(f"{program.name}: the page is not cross-origin isolated (coarse clock)")
            times = [t / 1000.0 for t in value["times_ms"]]
            if len(times) != calls:
                raise BenchError(f"{program.name}: {len(times)} call times for {calls} calls")
            # The isolated page's clock still ticks in 20 us steps, as coarse as the effect sought: the
            # run's figure is the median over blocks of BLOCK consecutive calls of their mean time,
            # which is fine-grained and, like a median, not moved by a few slow calls (GC, timers).
            blocks = [statistics.fmean(times[i:i + BLOCK]) for i in range(0, len(times) - BLOCK + 1, BLOCK)]
            return {"per_call_s": statistics.median(blocks), "call_median_s": statistics.median(times),
                    "mean_s": value["total_ms"] / 1000.0 / calls, "p90_s": quantile(times, 0.9),
                    "min_s": min(times), "max_s": max(times), "cpu_s_per_call": value.get("cpu_s_per_call"),
                    "times_s": times}

        return self.alternate(runs, one)

    def _measuring(self, app: App, deadline: float):
        """Every thread's CPU time when the page fetches /measuring, just before its timed part (None if it
        never does in time: the report, or its absence, tells what went wrong)."""
        while True:
            try:
                self.site.wait_request("/measuring", timeout=0.5)
                return procs.thread_cpu(app.pid)
            except AssertionError:
                pass
            if not app.running() or time.monotonic() > deadline:
                return None

    # ---- scenario 4: bulk bytes from the native side -------------------------------------------------
    def bulk(self, runs: int, transfers: int, test_shell: str, sizes_mib: list[int]) -> dict[str, dict]:
        """Raw bytes, one figure per size: in the shell's test build one channel item, parked and fetched
        through the endpoint; in the bare engine a raw scheme response of the same size. Throughput per
        run is the median of its timed transfers. `transfers` is for 8 MiB; a larger size gets
        proportionally fewer (at least 3), and one untimed transfer when it is over 8 MiB."""
        programs = {"shell": Program("shell", test_shell, []), "baseline": self.programs["baseline"]}
        figures: dict[str, dict] = {}
        for size_mib in sizes_mib:
            timed = max(3, transfers * 8 // max(size_mib, 1))
            warmup = 2 if size_mib <= 8 else 1
            page = ((HERE / "fixtures" / "bulk.html").read_text()
                    .replace("{{WARMUP}}", str(warmup)).replace("{{RUNS}}", str(timed))
                    .replace("{{SIZE}}", str(size_mib * MIB)))

            def finish(app: App, report, started: float, before, timed=timed, size_mib=size_mib) -> dict:
                value = dict(report.value)
                if before is not None:
                    used = procs.cpu_by_role(app.pid, before, procs.thread_cpu(app.pid))
                    value["cpu_s_per_mib"] = {role: seconds / (timed * size_mib) for role, seconds in used.items()}
                return value

            def one(program: Program, timed=timed, warmup=warmup, page=page, size_mib=size_mib,
                    finish=finish) -> dict:
                timeout = 60 + (warmup + timed) * 2 * max(1, size_mib // 8)
                value = self.run(programs[program.name], page, None, "bulk", timeout, finish, self._measuring)
                times = [t / 1000.0 for t in value["times_ms"]]
                if len(times) != timed:
                    raise BenchError(f"{program.name}: {len(times)} transfer times of {size_mib} MiB for {timed}")
                return {"bytes_per_s": value["bytes"] / statistics.median(times), "times_s": times,
                        "cpu_s_per_mib": value.get("cpu_s_per_mib")}

            figures[f"{size_mib} MiB"] = self.alternate(runs, one)
        return figures

    # ---- scenario 7: round trip and memory under a flood --------------------------------------------
    def flood(self, runs: int, warmup: int, phase_s: float, drain_s: float,
              flooder: str = "flood_frame.html") -> list[dict]:
        """The shell only: is_maximized round trips before, during and after a hostile same-origin frame
        floods the page's channel (fixtures/flood.html with fixtures/flood_frame.html) or its endpoint
        (with fixtures/endpoint_flood_frame.html), with the UI process's memory sampled every 50 ms and
        every thread's CPU time read as each phase starts and ends."""
        # The endpoint's flooder is a frame of another site, as in a page that embeds foreign content.
        foreign = flooder == "endpoint_flood_frame.html"
        fill = {"{{WARMUP}}": str(warmup), "{{PHASE_MS}}": str(int(phase_s * 1000)),
                "{{DRAIN_MS}}": str(int(drain_s * 1000)),
                "{{FLOODER_URL}}": "https://evil.example/flooder" if foreign else "/flooder"}
        page = (HERE / "fixtures" / "flood.html").read_text()
        for name, value in fill.items():
            page = page.replace(name, value)
        frame = (HERE / "fixtures" / flooder).read_text()
        marks_wanted = [name + end for name in FLOOD_PHASES for end in ("", "-end")]

        def watching(app: App, deadline: float):
            marks: dict[str, tuple[float, dict]] = {}
            rss: list[tuple[float, int]] = []
            # The UI thread's answer time to the window manager's ping, every 50 ms.
            pings: list[tuple[float, float | None]] = []
            status = Path("/proc") / str(app.pid) / "status"
            ping = window_tools.WmPing(app.window(timeout=max(1.0, deadline - time.monotonic())))
            try:
                while len(marks) < len(marks_wanted):
                    if not app.running() or time.monotonic() > deadline:
                        return None  # the report (or its absence) tells what went wrong
                    for request in self.site.requests("/phase"):
                        name = urllib.parse.parse_qs(request.query).get("name", [""])[0]
                        if name in marks_wanted and name not in marks:
                            marks[name] = (time.monotonic(), procs.thread_cpu(app.pid))
                    if "before" in marks:
                        value = procs.kib_field(status, "VmRSS")
                        if value is not None:
                            rss.append((time.monotonic(), value))
                        sent = time.monotonic()
                        pings.append((sent, ping.rtt(timeout=1.0), ping.server_rtt()))
                    time.sleep(0.05)
            finally:
                ping.close()
            return {"marks": marks, "rss": rss, "pings": pings, "hwm": procs.kib_field(status, "VmHWM")}

        def finish(app: App, report, started: float, during) -> dict:
            value = report.value
            if during is None:
                raise BenchError("the flood page's phases were not all seen")
            if not value.get("isolated"):
                raise BenchError("the flood page is not cross-origin isolated (coarse clock)")
            marks, rss = during["marks"], during["rss"]
            sample: dict = {"tally": value["tally"], "ui_hwm_bytes": during["hwm"]}
            for name in FLOOD_PHASES:
                times = [t / 1000.0 for t in value["times_ms"][name]]
                if not times:
                    raise BenchError(f"no call finished in the {name} phase")
                # A phase too slow for one block of calls is its own figure.
                blocks = [statistics.fmean(times[i:i + BLOCK]) for i in range(0, len(times) - BLOCK + 1, BLOCK)] \
                    or [statistics.fmean(times)]
                (t0, cpu0), (t1, cpu1) = marks[name], marks[name + "-end"]
                used = procs.cpu_by_role(app.pid, cpu0, cpu1)
                inside = [v for t, v in rss if t0 <= t <= t1]
                # An unanswered ping counts as its whole wait.
                pinged = [1.0 if r is None else r for t, r, _ in during["pings"] if t0 <= t <= t1]
                server = [x for t, _, x in during["pings"] if t0 <= t <= t1]
                sample[name] = {"per_call_s": statistics.median(blocks), "calls": len(times), "times_s": times,
                                "p90_s": quantile(times, 0.9), "max_s": max(times),
                                "ui_main_cpu_share": used.get("ui:main", 0.0) / (t1 - t0),
                                "web_main_cpu_share": used.get("web:main", 0.0) / (t1 - t0),
                                "cpu_share_by_thread": {role: round(seconds / (t1 - t0), 3)
                                                        for role, seconds in used.items() if seconds / (t1 - t0) >= 0.01},
                                "ping_median_s": statistics.median(pinged) if pinged else None,
                                "ping_max_s": max(pinged) if pinged else None,
                                "pings": len(pinged),
                                "x_server_rtt_median_s": statistics.median(server) if server else None,
                                "rss_first_bytes": inside[0] if inside else None,
                                "rss_peak_bytes": max(inside) if inside else None,
                                "rss_last_bytes": inside[-1] if inside else None,
                                "rss_peak_first_half_bytes": max(
                                    (v for t, v in rss if t0 <= t <= (t0 + t1) / 2), default=None)}
            sent = value["tally"]["sent"]
            seconds = value["tally"]["seconds"]
            sizes = value["tally"]["sizes"]
            sample["texts_per_s"] = sum(sent.values()) / seconds
            # Texts the page's channel refused at once (too much waited already): not sent.
            sample["refused_per_s"] = sum(value["tally"].get("refused", {}).values()) / seconds
            # UTF-16 units as the page counts them; about as many bytes, but for the euro signs.
            sample["units_per_s"] = sum(sent[k] * sizes[k] for k in sent) / seconds
            return sample

        def one() -> dict:
            # A frame of another site may be embedded by a cross-origin-isolated page only when it says so.
            headers = dict(ISOLATION_HEADERS, **({"Cross-Origin-Resource-Policy": "cross-origin"} if foreign else {}))
            return self.run(self.programs["shell"], page, headers, "flood", 60 + phase_s * 3, finish,
                            watching, routes={"/flooder": frame})

        # No warm-up run: each run has its own quiet phase to compare with.
        return [one() for _ in range(runs)]

    # ---- scenario 5: hand-over to a running instance ----------------------------------------------
    def handover(self, runs: int) -> dict[str, list[dict]]:
        """Exec to exit of a second launch by the same user while the shell runs, beside the floor:
        exec to exit of the same binary when it ends at once (no display: exit code 101), measured
        alternately in the same world against the same running instance."""
        self.count += 1
        self.site.reset()
        self.site.page("<!doctype html><title>running</title>", path="/")
        dirs = UserDirs(self.work / f"run{self.count:03d}-handover")
        dirs.start_bus()
        first = App(self.programs["shell"].binary, dirs, self.logs / f"run{self.count:03d}-handover.log")
        try:
            first.window()
            time.sleep(1.0)  # let the running instance settle after its page's load
            launch_env = dirs.env()
            floor_env = {k: v for k, v in launch_env.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
            kinds = {"handover": (launch_env, 0), "floor": (floor_env, 101)}

            def one(kind: str) -> dict:
                env, expected = kinds[kind]
                with tempfile.TemporaryFile() as errors:
                    started = time.perf_counter()
                    child = subprocess.Popen([self.programs["shell"].binary], env=env, cwd=dirs.home,
                                             stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=errors)
                    # wait4 gives the child's own CPU time, far steadier than wall time on a busy machine.
                    _, status, usage = os.wait4(child.pid, 0)
                    elapsed = time.perf_counter() - started
                    child.returncode = os.waitstatus_to_exitcode(status)
                    errors.seek(0)
                    said = errors.read().decode(errors="replace").strip()
                if child.returncode != expected:
                    raise BenchError(f"{kind}: exit code {child.returncode}, expected {expected}: {said[-300:]}")
                if not first.running():
                    raise BenchError(f"the running instance ended during the {kind} runs ({first.log})")
                return {"wall_s": elapsed, "cpu_s": usage.ru_utime + usage.ru_stime}

            results: dict[str, list[dict]] = {"handover": [], "floor": []}
            for kind in kinds:
                one(kind)  # warm-up
            for i in range(runs):
                order = ("handover", "floor") if i % 2 == 0 else ("floor", "handover")
                for kind in order:
                    results[kind].append(one(kind))
            return results
        finally:
            session = first.pid
            first.kill()
            procs.wait_session_gone(session, timeout=10)
            dirs.stop_bus()
            shutil.rmtree(dirs.root, ignore_errors=True)


    # ---- scenario 8: the built-in page -------------------------------------------------------------
    def offline(self, runs: int) -> list[dict]:
        """The site down, resetting every connection so that the moment of the failure is known: from
        the failure to the built-in page's title bar and background on the screen."""
        screen = desktop.Screen()

        def one() -> dict:
            self.count += 1
            self.site.reset()
            self.site.take_down(reset=True)
            dirs = UserDirs(self.work / f"run{self.count:03d}-offline")
            dirs.start_bus()
            app = App(self.programs["shell"].binary, dirs, self.logs / f"run{self.count:03d}-offline.log")
            try:
                window = app.window()
                deadline = time.monotonic() + 30
                while look(screen, window) != (CRIMSON, PLAIN):
                    if time.monotonic() > deadline:
                        raise BenchError(f"no built-in page on the screen within 30 s ({app.log})")
                    time.sleep(0.005)
                shown = time.monotonic()
                if not self.site.resets:
                    raise BenchError("the built-in page came without a failed connection")
                # The engine opens a connection ahead of the load and tries a reset request once more
                # at once: the load has failed at the last reset of that first burst.
                resets = self.site.resets
                failed = max(at for at in resets if at - resets[0] < 1.0)
                return {"page_after_failure_s": shown - failed}
            finally:
                session = app.pid
                app.kill()
                procs.wait_session_gone(session, timeout=10)
                dirs.stop_bus()
                shutil.rmtree(dirs.root, ignore_errors=True)
                self.site.bring_up()

        try:
            one()  # warm-up
            return [one() for _ in range(runs)]
        finally:
            screen.close()


    # ---- scenario 9: recovery after the page's process was killed -----------------------------------
    def recovery(self, runs: int) -> list[dict]:
        """The start-up page loaded; kill -9 of every web content process of the run; from the kill to
        the page's `load` reported again. One kill per run of the program: a second one soon after is
        answered with the program's page, not a reload."""
        page = (HERE / "fixtures" / "startup.html").read_text()

        def after_load(app: App, first, started: float, _) -> dict:
            token = first.value["run"]
            victims = [pid for pid, name in procs.tree(app.pid).items() if name.startswith("WebKitWebProces")]
            if not victims:
                raise BenchError("recovery: no web content process to kill")
            killed = time.monotonic()
            for pid in victims:
                os.kill(pid, signal.SIGKILL)

            def again(r) -> bool:
                return (isinstance(r.value, dict) and r.value.get("run") == token
                        and r.value.get("bench") == "startup" and r is not first)

            try:
                report = self.site.wait_report(again, timeout=30)
            except AssertionError:
                raise BenchError(f"recovery: the page did not load again within 30 s ({app.log})") from None
            return {"kill_to_load_s": report.received - killed}

        def one() -> dict:
            return self.run(self.programs["shell"], page, None, "startup", 30, after_load)

        one()  # warm-up
        return [one() for _ in range(runs)]


# ---- scenario 6: URL parse throughput ----------------------------------------------------------------

def url_throughput(binary: str, runs: int, warnings: set[str]) -> list[dict]:
    """bench_url's figures, run by run, with the share of the run it spent on a CPU: bench_url times
    wall-clock, so other work on the machine lowers its figure by about that share."""
    samples = []
    for _ in range(runs):
        before = resource.getrusage(resource.RUSAGE_CHILDREN)
        began = time.monotonic()
        out = subprocess.run([binary], capture_output=True, text=True, timeout=120)
        wall = time.monotonic() - began
        after = resource.getrusage(resource.RUSAGE_CHILDREN)
        if out.returncode != 0:
            raise BenchError(f"bench_url exited with {out.returncode}: {out.stderr.strip()}")
        line = next((l for l in reversed(out.stdout.splitlines()) if l.startswith("{")), None)
        if line is None:
            raise BenchError(f"bench_url printed no JSON line: {out.stdout!r}")
        sample = json.loads(line)
        cpu = (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)
        sample["cpu_share"] = cpu / wall if wall > 0 else None
        if sample["cpu_share"] is not None and sample["cpu_share"] < 0.9:
            warnings.add(f"URL parse: bench_url was on a CPU only {sample['cpu_share']:.0%} of its run: other work "
                         "on the machine lowered its figure")
        samples.append(sample)
    return samples


# ---- statistics ----------------------------------------------------------------------------------------

def quantile(values: list[float], q: float) -> float:
    ordered = sorted(values)
    position = q * (len(ordered) - 1)
    low = int(position)
    high = min(low + 1, len(ordered) - 1)
    return ordered[low] + (ordered[high] - ordered[low]) * (position - low)


def paired_ratios(shell: list[float], baseline: list[float]) -> list[float]:
    return [s / b for s, b in zip(shell, baseline) if b > 0]


# ---- the table -----------------------------------------------------------------------------------------

def build_rows(results: dict, errors: dict[str, str]) -> list[Row]:
    rows: list[Row] = []

    def failed(scenario: str, key: str, goal: str) -> bool:
        if key in errors:
            rows.append(Row(scenario, shell=None, baseline=None, ratio=None, goal=goal, met=None,
                            note="could not measure (below)"))
            return True
        return key not in results

    if not failed("1 start-up (exec -> load reported)", "startup", f"<= {STARTUP_GOAL:g}x"):
        shell = [r["startup_s"] for r in results["startup"]["shell"]]
        base = [r["startup_s"] for r in results["startup"]["baseline"]]
        ratio = statistics.median(shell) / statistics.median(base)
        rows.append(Row("1 start-up (exec -> load reported)", summary(shell, "s"), summary(base, "s"),
                        ratio, f"<= {STARTUP_GOAL:g}x", ratio <= STARTUP_GOAL))
        shell = [r["first_paint_s"] for r in results["startup"]["shell"]]
        base = [r["first_paint_s"] for r in results["startup"]["baseline"]]
        rows.append(Row("1 start-up (exec -> page on the screen)", summary(shell, "s"), summary(base, "s"),
                        statistics.median(shell) / statistics.median(base), "(reported)", None))
        shell = [r["tree_cpu_s"] for r in results["startup"]["shell"]]
        base = [r["tree_cpu_s"] for r in results["startup"]["baseline"]]
        rows.append(Row("1 start-up CPU time, process tree", summary(shell, "s"), summary(base, "s"),
                        statistics.median(shell) / statistics.median(base), "(reported)", None))
    if not failed("2 round trip (is_maximized vs raw)", "roundtrip", "<= 1.25x"):
        shell = [r["per_call_s"] for r in results["roundtrip"]["shell"]]
        base = [r["per_call_s"] for r in results["roundtrip"]["baseline"]]
        ratio = statistics.median(shell) / statistics.median(base)
        rows.append(Row("2 round trip (is_maximized vs raw)", summary(shell, "us"), summary(base, "us"),
                        ratio, "<= 1.25x", ratio <= 1.25))
        shell = [sum(r["cpu_s_per_call"].values()) for r in results["roundtrip"]["shell"] if r.get("cpu_s_per_call")]
        base = [sum(r["cpu_s_per_call"].values()) for r in results["roundtrip"]["baseline"] if r.get("cpu_s_per_call")]
        if shell and base:
            ratio = statistics.median(shell) / statistics.median(base)
            rows.append(Row("2 round trip CPU time per call, all processes", summary(shell, "us"), summary(base, "us"),
                            ratio, "<= 1.15x", ratio <= 1.15))
    if not failed("3 UI-process peak RSS (VmHWM)", "startup", "<= baseline + 5 MiB"):
        shell = [r["ui_hwm_bytes"] for r in results["startup"]["shell"]]
        base = [r["ui_hwm_bytes"] for r in results["startup"]["baseline"]]
        ratio = statistics.median(shell) / statistics.median(base)
        rows.append(Row("3 UI-process peak RSS (VmHWM)", summary(shell, "MiB"), summary(base, "MiB"), ratio,
                        "<= baseline + 5 MiB", statistics.median(shell) <= statistics.median(base) + 5 * MIB))
        shell = [r["tree_pss_bytes"] for r in results["startup"]["shell"]]
        base = [r["tree_pss_bytes"] for r in results["startup"]["baseline"]]
        rows.append(Row("3 process-tree PSS (1 s after load)", summary(shell, "MiB"), summary(base, "MiB"),
                        statistics.median(shell) / statistics.median(base), "(reported)", None))
    if not failed("4 endpoint round trip (is_maximized vs raw scheme POST)", "endpoint", "<= 1.25x"):
        trips = results["endpoint"]["roundtrip"]
        shell = [r["per_call_s"] for r in trips["shell"]]
        base = [r["per_call_s"] for r in trips["baseline"]]
        ratio = statistics.median(shell) / statistics.median(base)
        rows.append(Row("4 endpoint round trip (is_maximized vs raw scheme POST)", summary(shell, "us"),
                        summary(base, "us"), ratio, "<= 1.25x", ratio <= 1.25))
        shell = [sum(r["cpu_s_per_call"].values()) for r in trips["shell"] if r.get("cpu_s_per_call")]
        base = [sum(r["cpu_s_per_call"].values()) for r in trips["baseline"] if r.get("cpu_s_per_call")]
        if shell and base:
            rows.append(Row("4 endpoint round trip CPU time per call, all processes", summary(shell, "us"),
                            summary(base, "us"), statistics.median(shell) / statistics.median(base), "(reported)",
                            None))
        for size, bulk in results["endpoint"]["bulk"].items():
            shell = [r["bytes_per_s"] for r in bulk["shell"]]
            base = [r["bytes_per_s"] for r in bulk["baseline"]]
            ratio = statistics.median(shell) / statistics.median(base)
            rows.append(Row(f"4 endpoint {size} parked + fetched vs raw response", summary(shell, "MiB/s"),
                            summary(base, "MiB/s"), ratio, ">= 0.9x throughput", ratio >= 0.9))
            shell = [sum(r["cpu_s_per_mib"].values()) for r in bulk["shell"] if r.get("cpu_s_per_mib")]
            base = [sum(r["cpu_s_per_mib"].values()) for r in bulk["baseline"] if r.get("cpu_s_per_mib")]
            if shell and base:
                rows.append(Row(f"4 endpoint {size} CPU time per MiB, all processes", summary(shell, "ms"),
                                summary(base, "ms"), statistics.median(shell) / statistics.median(base),
                                "(reported)", None))
    if not failed("5 hand-over (exec -> exit; baseline: floor)", "handover", "<= floor + 10 ms"):
        shell = [r["wall_s"] for r in results["handover"]["handover"]]
        floor = [r["wall_s"] for r in results["handover"]["floor"]]
        rows.append(Row("5 hand-over (exec -> exit; baseline: floor)", summary(shell, "ms"), summary(floor, "ms"),
                        statistics.median(shell) / statistics.median(floor), "<= floor + 10 ms",
                        statistics.median(shell) <= statistics.median(floor) + 0.010))
        shell = [r["cpu_s"] for r in results["handover"]["handover"]]
        floor = [r["cpu_s"] for r in results["handover"]["floor"]]
        rows.append(Row("5 hand-over CPU time of the launch", summary(shell, "ms"), summary(floor, "ms"),
                        statistics.median(shell) / statistics.median(floor), "(reported)", None))
    if not failed("6 URL parse, realistic set", "url", ">= 2 M URLs/s"):
        realistic = [s["realistic_urls_per_s"] for s in results["url"]]
        rows.append(Row("6 URL parse, realistic set", summary(realistic, "M/s"), None, None, ">= 2 M URLs/s",
                        statistics.median(realistic) >= 2e6))
        wpt = [s["urltestdata_urls_per_s"] for s in results["url"]]
        rows.append(Row("6 URL parse, urltestdata inputs", summary(wpt, "M/s"), None, None, "(reported)", None))
    if not failed("7 round trip under a flood (baseline: before)", "flood", "<= 2x"):
        runs = results["flood"]
        flood = [r["flood"]["per_call_s"] for r in runs]
        before = [r["before"]["per_call_s"] for r in runs]
        ratio = statistics.median(flood) / statistics.median(before)
        # The page's own calls wait behind the texts its frame queued in the page: reported. What the
        # flood must not do is stall the UI thread for anyone else: the window manager's ping.
        rows.append(Row("7 round trip under a flood (baseline: before)", summary(flood, "us"), summary(before, "us"),
                        ratio, "(reported)", None))
        pinged = [r["flood"]["ping_median_s"] for r in runs]
        quiet = [r["before"]["ping_median_s"] for r in runs]
        ratio = statistics.median(pinged) / statistics.median(quiet)
        rows.append(Row("7 UI thread's answer to the WM ping under a flood (baseline: before)", summary(pinged, "us"),
                        summary(quiet, "us"), ratio, "<= 2x", ratio <= 2.0))
        after = [r["after"]["per_call_s"] for r in runs]
        # The phase starts 1 s after the flood ends.
        ratio = statistics.median(after) / statistics.median(before)
        rows.append(Row("7 round trip 1 s after the flood (baseline: before)", summary(after, "us"),
                        summary(before, "us"), ratio, "<= 1.2x", ratio <= 1.2))
        peak = [r["flood"]["rss_peak_bytes"] for r in runs]
        start = [r["flood"]["rss_first_bytes"] for r in runs]
        late = [r["flood"]["rss_peak_bytes"] - r["flood"]["rss_peak_first_half_bytes"] for r in runs]
        bounded = max(p - s for p, s in zip(peak, start)) <= FLOOD_GROWTH and max(late) <= FLOOD_LATE_GROWTH
        rows.append(Row("7 UI-process RSS under a flood (baseline: at its start)", summary(peak, "MiB"),
                        summary(start, "MiB"), statistics.median(peak) / statistics.median(start),
                        f"+<= {FLOOD_GROWTH // MIB} MiB, 2nd half +<= {FLOOD_LATE_GROWTH // MIB} MiB", bounded))
        share = [r["flood"]["ui_main_cpu_share"] for r in runs]
        quiet = [r["before"]["ui_main_cpu_share"] for r in runs]
        rows.append(Row("7 UI thread busy under a flood (baseline: before)", summary(share, "%"), summary(quiet, "%"),
                        statistics.median(share) / max(statistics.median(quiet), 1e-9), "(reported)", None))
    goal = f"<= {ENDPOINT_FLOOD_RATIO:g}x, max <= {ENDPOINT_FLOOD_MAX_S * 1000:g} ms"
    if not failed("10 round trip under an endpoint flood (baseline: before)", "endpoint_flood", goal):
        runs = results["endpoint_flood"]
        flood = [r["flood"]["per_call_s"] for r in runs]
        before = [r["before"]["per_call_s"] for r in runs]
        slowest = max(r["flood"]["max_s"] for r in runs)
        ratio = statistics.median(flood) / statistics.median(before)
        rows.append(Row(f"10 round trip under an endpoint flood (slowest {slowest * 1000:.1f} ms; baseline: before)",
                        summary(flood, "us"), summary(before, "us"), ratio, goal,
                        ratio <= ENDPOINT_FLOOD_RATIO and slowest <= ENDPOINT_FLOOD_MAX_S))
        share = [r["flood"]["ui_main_cpu_share"] for r in runs]
        quiet = [r["before"]["ui_main_cpu_share"] for r in runs]
        rows.append(Row("10 UI thread busy under an endpoint flood (baseline: before)", summary(share, "%"),
                        summary(quiet, "%"), statistics.median(share) / max(statistics.median(quiet), 1e-9),
                        "(reported)", None))
        # The page and its frames share the web process's main thread: what the frame does there
        # (each fetch copies its body before the request is stopped) is the floor under the figure.
        share = [r["flood"]["web_main_cpu_share"] for r in runs]
        quiet = [r["before"]["web_main_cpu_share"] for r in runs]
        rows.append(Row("10 page thread busy under an endpoint flood (baseline: before)", summary(share, "%"),
                        summary(quiet, "%"), statistics.median(share) / max(statistics.median(quiet), 1e-9),
                        "(reported)", None))
    if not failed("1 recovery (kill -9 of the page's process -> load reported)", "recovery", "(reported)"):
        recovered = [r["kill_to_load_s"] for r in results["recovery"]]
        startup = [r["startup_s"] for r in results["startup"]["shell"]] if "startup" in results else None
        # Beside the plain start-up: a recovery reloads one page in a program that is already up.
        rows.insert(1 if rows else 0, Row("1 recovery (kill -9 of the page's process -> load reported)",
                                          summary(recovered, "s"), summary(startup, "s") if startup else None,
                                          statistics.median(recovered) / statistics.median(startup)
                                          if startup else None, "(reported)", None))
    if not failed("8 built-in page (failure -> on the screen)", "offline", f"<= {OFFLINE_GOAL_S:g} s"):
        shown = [r["page_after_failure_s"] for r in results["offline"]]
        rows.append(Row("8 built-in page (failure -> on the screen)", summary(shown, "s"), None, None,
                        f"<= {OFFLINE_GOAL_S:g} s", statistics.median(shown) <= OFFLINE_GOAL_S))
    return rows


def details(results: dict) -> dict:
    """Derived figures for the JSON file: paired ratios and the start-up breakdown."""
    out: dict = {}
    if "startup" in results:
        s, b = results["startup"]["shell"], results["startup"]["baseline"]
        out["startup_paired_ratios"] = paired_ratios([r["startup_s"] for r in s], [r["startup_s"] for r in b])
        for name, runs in (("shell", s), ("baseline", b)):
            out[f"startup_{name}"] = {
                "median_s": statistics.median(r["startup_s"] for r in runs),
                "median_before_navigation_s": statistics.median(r["startup_s"] - r["page_load_s"] for r in runs),
                "median_navigation_to_load_s": statistics.median(r["page_load_s"] for r in runs),
                "median_ui_hwm_mib": statistics.median(r["ui_hwm_bytes"] for r in runs) / MIB,
                "median_ui_rss_mib": statistics.median(r["ui_rss_bytes"] for r in runs) / MIB,
                "median_tree_pss_mib": statistics.median(r["tree_pss_bytes"] for r in runs) / MIB,
                # CPU time used up to one second after load: far less sensitive to other load on the
                # machine than the wall-clock start-up time.
                "median_ui_cpu_s": statistics.median(r["ui_cpu_s"] for r in runs),
                "median_tree_cpu_s": statistics.median(r["tree_cpu_s"] for r in runs),
            }
    trips = [("roundtrip", results["roundtrip"])] if "roundtrip" in results else []
    if "endpoint" in results:
        trips.append(("endpoint_roundtrip", results["endpoint"]["roundtrip"]))
    for label, trip in trips:
        s, b = trip["shell"], trip["baseline"]
        out[f"{label}_paired_ratios"] = paired_ratios([r["per_call_s"] for r in s], [r["per_call_s"] for r in b])
        for name, runs in (("shell", s), ("baseline", b)):
            pooled = [t for r in runs for t in r["times_s"]]
            cpu = [r["cpu_s_per_call"] for r in runs if r.get("cpu_s_per_call")]
            if cpu:
                roles = sorted({role for c in cpu for role in c})
                per_role = {role: statistics.median(c.get(role, 0.0) for c in cpu) * 1e6 for role in roles}
                out[f"{label}_{name}_cpu_us_per_call"] = {
                    "total": statistics.median(sum(c.values()) for c in cpu) * 1e6,
                    **{role: v for role, v in per_role.items() if v >= 0.5}}
            out[f"{label}_{name}_pooled_us"] = {
                "median": statistics.median(pooled) * 1e6, "p10": quantile(pooled, 0.1) * 1e6,
                "p90": quantile(pooled, 0.9) * 1e6, "p99": quantile(pooled, 0.99) * 1e6,
                "mean": statistics.fmean(pooled) * 1e6, "calls": len(pooled)}
    for size, bulk in (results["endpoint"]["bulk"].items() if "endpoint" in results else []):
        label = "bulk_" + size.replace(" ", "_").lower()
        out[f"{label}_paired_ratios"] = paired_ratios([r["bytes_per_s"] for r in bulk["shell"]],
                                                      [r["bytes_per_s"] for r in bulk["baseline"]])
        for name, runs in bulk.items():
            cpu = [r["cpu_s_per_mib"] for r in runs if r.get("cpu_s_per_mib")]
            if cpu:
                roles = sorted({role for c in cpu for role in c})
                per_role = {role: statistics.median(c.get(role, 0.0) for c in cpu) * 1e3 for role in roles}
                out[f"{label}_{name}_cpu_ms_per_mib"] = {
                    "total": statistics.median(sum(c.values()) for c in cpu) * 1e3,
                    **{role: v for role, v in per_role.items() if v >= 0.05}}
    if "flood" in results:
        runs = results["flood"]
        out["flood"] = {
            "texts_per_s": statistics.median(r["texts_per_s"] for r in runs),
            "mib_per_s": statistics.median(r["units_per_s"] for r in runs) / MIB,
            "sent_per_run": [r["tally"]["sent"] for r in runs],
            "refused_per_s": statistics.median(r["refused_per_s"] for r in runs),
            "text_sizes": runs[0]["tally"]["sizes"],
            "ui_hwm_mib": statistics.median(r["ui_hwm_bytes"] for r in runs) / MIB,
            **{f"{name}_{key}": statistics.median(r[name][key] for r in runs)
               for name in FLOOD_PHASES for key in ("calls", "ui_main_cpu_share", "web_main_cpu_share")},
            **{f"{name}_p90_us": statistics.median(r[name]["p90_s"] for r in runs) * 1e6 for name in FLOOD_PHASES},
            "flood_cpu_share_by_thread": [r["flood"]["cpu_share_by_thread"] for r in runs],
        }
    return out


def raise_priority() -> str:
    """Give every process of this private world (the X server, the window manager, this driver and so
    everything it starts) a high scheduling priority, when allowed: other work on the machine then
    disturbs both programs far less. Both run alike, so the ratios stay fair."""
    if os.geteuid() != 0:
        return "normal (not root)"
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                os.setpriority(os.PRIO_PROCESS, int(entry), PRIORITY)
            except OSError:
                return "normal (not allowed)"
    return f"nice {PRIORITY}"


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--shell", required=True)
    parser.add_argument("--test-shell", required=True, help="the shell's test build (tests/e2e/shell)")
    parser.add_argument("--baseline", required=True)
    parser.add_argument("--url-bench", required=True)
    parser.add_argument("--out", required=True, help="folder for results.json and the run logs")
    parser.add_argument("--startup-runs", type=int, default=11)
    parser.add_argument("--roundtrip-runs", type=int, default=7)
    parser.add_argument("--warmup", type=int, default=200)
    parser.add_argument("--calls", type=int, default=2000)
    parser.add_argument("--url-runs", type=int, default=3)
    parser.add_argument("--handover-runs", type=int, default=25)
    parser.add_argument("--flood-runs", type=int, default=3)
    parser.add_argument("--bulk-runs", type=int, default=5, help="runs of each program in each bulk figure")
    parser.add_argument("--bulk-transfers", type=int, default=8,
                        help="timed 8 MiB transfers per run (larger sizes: proportionally fewer, at least 3)")
    parser.add_argument("--bulk-sizes", type=lambda text: [int(n) for n in text.split(",")], default=[8, 64],
                        help="sizes of the bulk figures in MiB, comma-separated (default 8,64)")
    parser.add_argument("--flood-phase", type=float, default=4.0, help="seconds of each flood-scenario phase")
    parser.add_argument("--offline-runs", type=int, default=7)
    parser.add_argument("--recovery-runs", type=int, default=5, help="runs of the recovery figure (median)")
    parser.add_argument("--only", nargs="+", choices=SCENARIOS, default=list(SCENARIOS))
    options = parser.parse_args()
    if "MARLO_E2E_TLS_DIR" not in os.environ:
        print("bench: run me through bench/run (I need the end-to-end world)", file=sys.stderr)
        return 2
    os.environ.pop("MARLO_APP_ARGS", None)  # the harness's App would pass them to both programs

    out = Path(options.out)
    logs = out / "logs"
    shutil.rmtree(logs, ignore_errors=True)
    logs.mkdir(parents=True)
    results: dict = {}
    errors: dict[str, str] = {}
    warnings: set[str] = set()
    began = time.monotonic()
    priority = raise_priority()
    load_before = os.getloadavg()
    if load_before[0] > 1.0:
        print(f"bench: the machine is busy (load average {load_before[0]:.1f} on {os.cpu_count()} CPUs): "
              "expect noisy figures", file=sys.stderr)

    def stage(name: str, action) -> None:
        if name not in options.only:
            return
        print(f"bench: {name} ...", file=sys.stderr, flush=True)
        t = time.monotonic()
        try:
            results[name] = action()
        except (BenchError, RuntimeError) as e:
            errors[name] = str(e)
            print(f"bench: {name} could not be measured: {e}", file=sys.stderr)
        print(f"bench: {name} took {time.monotonic() - t:.0f} s", file=sys.stderr, flush=True)

    # No browser is running yet: the CPU-bound URL figure first.
    stage("url", lambda: url_throughput(options.url_bench, options.url_runs, warnings))

    tls = Path(os.environ["MARLO_E2E_TLS_DIR"])
    site = BenchSite(str(tls / "server.crt"), str(tls / "server.key"))
    site.start()
    wait_port(443)
    try:
        with tempfile.TemporaryDirectory(prefix="marlo-bench-") as work:
            bench = Bench(site, Program("shell", options.shell, []),
                          Program("baseline", options.baseline, BASELINE_ARGS), Path(work), logs, warnings)
            stage("startup", lambda: bench.startup(options.startup_runs))
            stage("roundtrip", lambda: bench.roundtrip(options.roundtrip_runs, options.warmup, options.calls))
            stage("endpoint", lambda: {
                "roundtrip": bench.roundtrip(options.roundtrip_runs, options.warmup, options.calls, mode="endpoint"),
                "bulk": bench.bulk(options.bulk_runs, options.bulk_transfers, options.test_shell,
                                   options.bulk_sizes)})
            stage("handover", lambda: bench.handover(options.handover_runs))
            stage("flood", lambda: bench.flood(options.flood_runs, options.warmup, options.flood_phase, 1.0))
            stage("endpoint_flood", lambda: bench.flood(options.flood_runs, options.warmup, options.flood_phase, 1.0,
                                                        flooder="endpoint_flood_frame.html"))
            stage("offline", lambda: bench.offline(options.offline_runs))
            stage("recovery", lambda: bench.recovery(options.recovery_runs))
    finally:
        site.stop()

    rows = build_rows(results, errors)
    print(render(rows))
    for name, message in errors.items():
        print(f"{name}: could not measure: {message}")
    for message in sorted(warnings):
        print(f"warning: {message}")
    document = {
        "when": time.strftime("%Y-%m-%dT%H:%M:%S%z"),
        "machine": {"cpus": os.cpu_count(), "kernel": platform.release(),
                    "load_average_before": load_before, "load_average_after": os.getloadavg(),
                    "priority": priority},
        "binaries": {"shell": options.shell, "test_shell": options.test_shell, "baseline": options.baseline,
                     "url": options.url_bench},
        "settings": {"startup_runs": options.startup_runs, "roundtrip_runs": options.roundtrip_runs,
                     "warmup_calls": options.warmup, "calls": options.calls, "url_runs": options.url_runs,
                     "handover_runs": options.handover_runs, "flood_runs": options.flood_runs,
                     "flood_phase_s": options.flood_phase, "offline_runs": options.offline_runs,
                     "recovery_runs": options.recovery_runs,
                     "bulk_runs": options.bulk_runs, "bulk_transfers": options.bulk_transfers,
                     "bulk_sizes_mib": options.bulk_sizes},
        "duration_s": time.monotonic() - began,
        "table": [row.as_json() for row in rows],
        "details": details(results),
        "errors": errors,
        "warnings": sorted(warnings),
        "samples": results,
    }
    (out / "results.json").write_text(json.dumps(document, indent=1) + "\n")
    print(f"bench: results in {out / 'results.json'}, logs in {logs} ({document['duration_s']:.0f} s)",
          file=sys.stderr)
    return 1 if errors else 0


if __name__ == "__main__":
    sys.exit(main())

"""Processes of one run as /proc shows them: the run's process tree, its memory, its end."""

from __future__ import annotations

import os
import time
from pathlib import Path

PROC = Path("/proc")


TICK = os.sysconf("SC_CLK_TCK")


def _fields(pid: int) -> tuple[str, list[str]] | None:
    return _fields_of(PROC / str(pid) / "stat")


def _fields_of(path: Path) -> tuple[str, list[str]] | None:
    try:
        text = path.read_text()
    except OSError:
        return None
    # The name is in parentheses and may itself hold spaces or parentheses: split after the last ")".
    return text[text.index("(") + 1:text.rindex(")")], text[text.rindex(")") + 2:].split()


def _stat(pid: int) -> tuple[str, int, int] | None:
    """(command name, parent pid, session id) of `pid`, or None when it is gone."""
    found = _fields(pid)
    if found is None:
        return None
    name, fields = found
    return name, int(fields[1]), int(fields[3])


def cpu_seconds(pid: int) -> float | None:
    """User plus system CPU time `pid` has used so far (clock-tick resolution)."""
    found = _fields(pid)
    if found is None:
        return None
    fields = found[1]
    return (int(fields[11]) + int(fields[12])) / TICK


def _all() -> dict[int, tuple[str, int, int]]:
    table = {}
    for entry in os.listdir(PROC):
        if entry.isdigit():
            info = _stat(int(entry))
            if info is not None:
                table[int(entry)] = info
    return table


def tree(root: int) -> dict[int, str]:
    """`root` and all its descendants, by pid, with their command names."""
    table = _all()
    children: dict[int, list[int]] = {}
    for pid, (_, ppid, _) in table.items():
        children.setdefault(ppid, []).append(pid)
    found: dict[int, str] = {}
    stack = [root]
    while stack:
        pid = stack.pop()
        if pid in table and pid not in found:
            found[pid] = table[pid][0]
            stack.extend(children.get(pid, []))
    return found


def kib_field(path: Path, name: str) -> int | None:
    """A field of /proc/PID/status or smaps_rollup given in kB, in bytes; None when the process is gone."""
    try:
        for line in path.read_text().splitlines():
            if line.startswith(name + ":"):
                return int(line.split()[1]) * 1024
    except OSError:
        return None
    return None


def thread_cpu(root: int) -> dict[tuple[int, int], tuple[str, str, float]]:
    """CPU seconds so far of every thread of `root`'s process tree, by (pid, tid), with the process's
    and the thread's names."""
    out = {}
    for pid, name in tree(root).items():
        try:
            tids = os.listdir(PROC / str(pid) / "task")
        except OSError:
            continue
        for tid in tids:
            task = PROC / str(pid) / "task" / tid
            found = _fields_of(task / "stat")
            if found is None:
                continue
            thread, fields = found
            try:
                # Time on a CPU in nanoseconds, where the kernel keeps it; clock ticks (10 ms) are far
                # too coarse for a few microseconds per call.
                seconds = int((task / "schedstat").read_text().split()[0]) / 1e9
            except (OSError, ValueError, IndexError):
                seconds = (int(fields[11]) + int(fields[12])) / TICK
            out[(pid, int(tid))] = (name, thread, seconds)
    return out


def cpu_by_role(root: int, before: dict, after: dict) -> dict[str, float]:
    """CPU seconds each kind of thread used between two thread_cpu() readings: keyed "ui", "web" or
    "network" (the process: the root is the UI process) and "main" or the thread's name."""
    used: dict[str, float] = {}
    for key, (name, thread, seconds) in after.items():
        if key not in before:
            continue
        pid, tid = key
        process = "ui" if pid == root else ("web" if name.startswith("WebKitWebProc") else
                                           "network" if name.startswith("WebKitNetwork") else name)
        role = f"{process}:{'main' if pid == tid else thread}"
        used[role] = used.get(role, 0.0) + seconds - before[key][2]
    return used


def tree_memory(root: int) -> dict:
    """The UI process's peak and current RSS, the PSS of every process in its tree, and the CPU time
    each has used so far."""
    hwm = kib_field(PROC / str(root) / "status", "VmHWM")
    rss = kib_field(PROC / str(root) / "status", "VmRSS")
    if hwm is None or rss is None:
        raise RuntimeError(f"process {root} is gone: no memory figures")
    processes = []
    for pid, name in sorted(tree(root).items()):
        pss = kib_field(PROC / str(pid) / "smaps_rollup", "Pss")
        cpu = cpu_seconds(pid)
        if pss is not None and cpu is not None:
            processes.append({"pid": pid, "name": name, "pss_bytes": pss, "cpu_s": cpu})
    return {"ui_hwm_bytes": hwm, "ui_rss_bytes": rss, "tree_pss_bytes": sum(p["pss_bytes"] for p in processes),
            "ui_cpu_s": cpu_seconds(root), "tree_cpu_s": sum(p["cpu_s"] for p in processes),
            "processes": processes}


def wait_session_gone(session: int, timeout: float) -> None:
    """Wait until no process of the session `session` is left (the engine's helpers end a little
    after the UI process), so the next run starts on a quiet machine."""
    deadline = time.monotonic() + timeout
    while any(info[2] == session for info in _all().values()):
        if time.monotonic() > deadline:
            left = {pid: info[0] for pid, info in _all().items() if info[2] == session}
            raise RuntimeError(f"processes of session {session} still running after {timeout:g}s: {left}")
        time.sleep(0.02)

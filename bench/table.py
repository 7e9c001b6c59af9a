"""The result table: one row per scenario, printed for people and kept as JSON."""

from __future__ import annotations

import statistics
from dataclasses import dataclass

_SCALE = {"s": 1.0, "ms": 1e-3, "us": 1e-6, "MiB": 1024.0 * 1024.0, "MiB/s": 1024.0 * 1024.0, "M/s": 1e6, "%": 1e-2}


@dataclass
class Summary:
    unit: str
    median: float
    low: float
    high: float
    count: int

    def text(self) -> str:
        scale = _SCALE[self.unit]
        digits = 3 if self.unit == "s" else (2 if self.unit == "M/s" else 1)
        f = lambda v: f"{v / scale:.{digits}f}"  # noqa: E731
        return f"{f(self.median)} {self.unit} ({f(self.low)}-{f(self.high)})"

    def as_json(self) -> dict:
        scale = _SCALE[self.unit]
        return {"unit": self.unit, "median": self.median / scale, "min": self.low / scale,
                "max": self.high / scale, "n": self.count}


def summary(values: list[float], unit: str) -> Summary:
    return Summary(unit, statistics.median(values), min(values), max(values), len(values))


@dataclass
class Row:
    scenario: str
    shell: Summary | None
    baseline: Summary | None
    ratio: float | None
    goal: str
    met: bool | None  # None: no goal, or nothing measured
    note: str = ""

    def cells(self) -> list[str]:
        if self.note and self.shell is None:
            return [self.scenario, self.note, "", "\u2014", self.goal, "\u2014"]
        return [self.scenario,
                self.shell.text() if self.shell else "\u2014",
                self.baseline.text() if self.baseline else "\u2014",
                f"{self.ratio:.3f}" if self.ratio is not None else "\u2014",
                self.goal,
                "\u2014" if self.met is None else ("met" if self.met else "MISSED")]

    def as_json(self) -> dict:
        return {"scenario": self.scenario, "shell": self.shell.as_json() if self.shell else None,
                "baseline": self.baseline.as_json() if self.baseline else None, "ratio": self.ratio,
                "goal": self.goal, "met": self.met, "note": self.note or None}


HEADER = ["scenario", "shell: median (min-max)", "baseline: median (min-max)", "ratio", "goal", "met"]


def render(rows: list[Row]) -> str:
    table = [HEADER] + [row.cells() for row in rows]
    widths = [max(len(line[i]) for line in table) for i in range(len(HEADER))]
    def line(cells):  # noqa: E306
        return "| " + " | ".join(c.ljust(w) for c, w in zip(cells, widths)) + " |"
    rule = "|" + "|".join("-" * (w + 2) for w in widths) + "|"
    return "\n".join([line(HEADER), rule] + [line(r) for r in table[1:]])

"""Measurement: wall-time rounds with shuffled order, and instruction counts.

Entry points: ``Case`` and ``Entry`` (what a case is made of),
``measure_wall`` (timed rounds of one input over every entry of a case),
``summarise`` (minimum, median, per-round ratios and their spread) and
``count_instructions`` / ``callgrind_child`` (instruction counts under
callgrind, one process for the whole selection).
"""

from __future__ import annotations

import gc
import json
import os
import random
import statistics
import subprocess
import sys
import time
from collections import deque
from dataclasses import dataclass, field
from itertools import repeat
from typing import Callable

# Roles of the entries of a case.
OURS = "ours"          # kestrune
PEER = "peer"          # a validator that checks every item
SAMPLED = "sampled"    # a type checker that samples containers (own column)
FLOOR = "floor"        # a physical floor: no validation at all

# Setup failures that mean "this library cannot express the case (yet)".
UNAVAILABLE = (NotImplementedError, ImportError, AttributeError)


@dataclass
class Entry:
    """One library (or floor) on one case.

    `setup()` builds the schema once and returns `bind(value) -> (fn, arg)`;
    the timed call is `fn(arg)`. Raising one of UNAVAILABLE in `setup` or
    `bind` reports the entry as not available.
    """

    name: str
    role: str
    setup: Callable[[], Callable[[object], tuple[Callable, object]]]
    # Whether the call answers membership (checked against the input's label
    # before timing); floors and plain parsers do not.
    validates: bool | None = None

    def __post_init__(self):
        if self.validates is None:
            self.validates = self.role != FLOOR


@dataclass
class Case:
    name: str
    group: str                       # "python", "raise", "json"
    inputs: list[tuple[str, object]]  # (label, value)
    entries: list[Entry]
    reference: str                   # the entry ratios are taken against
    notes: str = ""
    # (ours, peer, min ratio) or (ours, peer, min ratio, input labels it holds for)
    goals: list[tuple] = field(default_factory=list)


# Input labels whose value is a member of the case's schema.
MEMBER_LABELS = ("valid", "first", "last")


@dataclass
class Bound:
    entry: Entry
    fn: Callable | None = None
    arg: object = None
    error: str | None = None   # why the entry is not available
    verdict: str | None = None  # a disagreement with the input's label


def _accepts(fn, arg) -> bool:
    """Whether one call accepts: no exception and not a False answer."""
    try:
        return fn(arg) is not False
    except NotImplementedError:
        raise
    except Exception:
        return False


def bind_entries(case: Case, label: str, value, binders: dict) -> list[Bound]:
    """Sets every entry of `case` up (once per case, cached in `binders`) and binds `value`."""
    out = []
    for entry in case.entries:
        key = (case.name, entry.name)
        bound = Bound(entry)
        try:
            if key not in binders:
                binders[key] = entry.setup()
            binder = binders[key]
            if isinstance(binder, str):
                raise NotImplementedError(binder)
            fn, arg = binder(value)
            # A method that exists but is not implemented yet says so when called.
            accepted = _accepts(fn, arg)
            bound.fn, bound.arg = fn, arg
            if entry.validates and accepted != (label in MEMBER_LABELS):
                bound.verdict = "accepts an invalid input" if accepted else "rejects a valid input"
        except UNAVAILABLE as error:
            binders.setdefault(key, f"{type(error).__name__}: {error}")
            bound.error = f"{type(error).__name__}: {error}"
        out.append(bound)
    return out


def _batch(fn, arg, n: int, clock=time.perf_counter_ns) -> int:
    it = repeat(None, n)
    start = clock()
    for _ in it:
        try:
            fn(arg)
        except Exception:
            pass
    return clock() - start


def _calibrate(fn, arg, target_ns: int) -> int:
    n = 1
    while True:
        elapsed = _batch(fn, arg, n)
        if elapsed >= target_ns // 10 or n >= 10**7:
            return max(1, round(n * target_ns / max(elapsed, 1)))
        n *= 10


@dataclass
class WallResult:
    per_round: dict[str, list[float]]  # entry name -> ns per call, one per round
    calls: dict[str, int]              # entry name -> calls per batch
    unavailable: dict[str, str]
    verdicts: dict[str, str] = field(default_factory=dict)


def measure_wall(bounds: list[Bound], rounds: int, target_ns: int, rng: random.Random) -> WallResult:
    live = [b for b in bounds if b.fn is not None]
    unavailable = {b.entry.name: b.error for b in bounds if b.fn is None}
    verdicts = {b.entry.name: b.verdict for b in bounds if b.verdict}
    # Warm-up: first calls build caches, compile schemas lazily, fill free lists.
    for b in live:
        for _ in range(3):
            _batch(b.fn, b.arg, 1)
    calls = {b.entry.name: _calibrate(b.fn, b.arg, target_ns) for b in live}
    per_round: dict[str, list[float]] = {b.entry.name: [] for b in live}
    gc.collect()
    gc.freeze()
    try:
        for _ in range(rounds):
            order = live[:]
            rng.shuffle(order)
            for b in order:
                n = calls[b.entry.name]
                per_round[b.entry.name].append(_batch(b.fn, b.arg, n) / n)
    finally:
        gc.unfreeze()
    return WallResult(per_round, calls, unavailable, verdicts)


def quartile_spread(values: list[float]) -> float:
    """Interquartile range over the median: the spread reported for a ratio."""
    if len(values) < 4:
        return 0.0
    q1, _, q3 = statistics.quantiles(values, n=4)
    med = statistics.median(values)
    return (q3 - q1) / med if med else 0.0


@dataclass
class Summary:
    minimum: dict[str, float]
    median: dict[str, float]
    ratio: dict[str, float]   # entry -> median of per-round (entry / reference)
    spread: dict[str, float]  # entry -> spread of those ratios


def summarise(result: WallResult, reference: str) -> Summary:
    minimum = {k: min(v) for k, v in result.per_round.items()}
    median = {k: statistics.median(v) for k, v in result.per_round.items()}
    ratio, spread = {}, {}
    ref = result.per_round.get(reference)
    if ref:
        for name, values in result.per_round.items():
            ratios = [v / r for v, r in zip(values, ref) if r > 0]
            if ratios:
                ratio[name] = statistics.median(ratios)
                spread[name] = quartile_spread(ratios)
    return Summary(minimum, median, ratio, spread)


def pair_ratio(result: WallResult, numerator: str, denominator: str):
    """Median and spread of per-round numerator/denominator, or None."""
    a, b = result.per_round.get(numerator), result.per_round.get(denominator)
    if not a or not b:
        return None
    ratios = [x / y for x, y in zip(a, b) if y > 0]
    return statistics.median(ratios), quartile_spread(ratios)


# --- Instruction counts ---------------------------------------------------------
#
# The child process runs under callgrind with collection off, toggled on only
# inside CPython's `consume_iterator` (what `deque(it, maxlen=0)` runs), and a
# profile dump after each such call. Each measurement runs N calls, then none;
# the difference of the two dumps divided by N is the count per call. A call
# that raises runs through a small Python wrapper that swallows the exception,
# whose cost is included in its figure.

_TOGGLE = "consume_iterator"


def _wrap(fn):
    def call(arg):
        try:
            return fn(arg)
        except Exception:
            return None

    return call


def callgrind_child(cases: list[Case], manifest_path: str) -> None:
    """Runs inside callgrind: every (case, input, entry) twice, N calls then none."""
    binders: dict = {}
    plan = []
    for case in cases:
        for label, value in case.inputs:
            for b in bind_entries(case, label, value, binders):
                if b.fn is None:
                    continue
                # Calls that raise go through a wrapper; the others are mapped directly.
                try:
                    b.fn(b.arg)
                    call = b.fn
                except Exception:
                    call = _wrap(b.fn)
                start = time.perf_counter()
                call(b.arg)
                elapsed = time.perf_counter() - start
                n = int(min(200, max(1, 0.2 / max(elapsed, 1e-9))))
                plan.append((case.name, label, b.entry.name, n, call, b.arg))
    gc.collect()
    gc.freeze()
    # Setup may have run the toggled function too (imports do): the dumps that
    # belong to the measurements are the ones written from here on.
    workdir = os.path.dirname(os.path.abspath(manifest_path))
    first = _dump_count(workdir)
    manifest = []
    for case_name, label, name, n, call, arg in plan:
        deque(map(call, repeat(arg, n)), maxlen=0)
        deque(map(call, repeat(arg, 0)), maxlen=0)
        manifest.append([case_name, label, name, n])
    last = _dump_count(workdir)
    with open(manifest_path, "w") as f:
        json.dump({"first": first, "last": last, "measurements": manifest}, f)


def _dumps(workdir: str) -> list[tuple[int, str]]:
    """The numbered callgrind dumps in `workdir`, in the order they were written."""
    return sorted(
        (int(name.rsplit(".", 1)[1]), name)
        for name in os.listdir(workdir)
        if name.startswith("cg.") and name.count(".") == 2
    )


def _dump_count(workdir: str) -> int:
    return len(_dumps(workdir))


def count_instructions(argv_child: list[str], workdir: str) -> dict[tuple[str, str, str], float]:
    """Runs `argv_child` (a run.py child invocation) under callgrind; counts per call."""
    os.makedirs(workdir, exist_ok=True)
    for name in os.listdir(workdir):
        if name.startswith("cg."):
            os.remove(os.path.join(workdir, name))
    manifest_path = os.path.join(workdir, "manifest.json")
    command = [
        "valgrind", "--tool=callgrind", "--collect-atstart=no",
        f"--toggle-collect={_TOGGLE}", f"--dump-after={_TOGGLE}",
        f"--callgrind-out-file={workdir}/cg.%p",
        sys.executable, *argv_child, "--callgrind-child", manifest_path,
    ]
    subprocess.run(command, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    with open(manifest_path) as f:
        written = json.load(f)
    manifest = written["measurements"]
    dumps = _dumps(workdir)[written["first"]:written["last"]]
    totals = []
    for _, name in dumps:
        with open(os.path.join(workdir, name)) as f:
            totals.append(next(int(line.split()[1]) for line in f if line.startswith("totals:")))
    if len(totals) != 2 * len(manifest):
        raise RuntimeError(f"callgrind wrote {len(totals)} dumps for {len(manifest)} measurements")
    counts = {}
    for i, (case_name, label, name, n) in enumerate(manifest):
        counts[(case_name, label, name)] = (totals[2 * i] - totals[2 * i + 1]) / n
    return counts

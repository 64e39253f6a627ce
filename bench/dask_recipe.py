"""The guide's Dask recipe against a plain loop, on one core and on two.

Usage: python bench/dask_recipe.py [--size 200M] [--files 8] [--rounds 3] [--dir DIR]

Writes FILES JSON Lines files of SIZE bytes in all into a temporary directory
(under DIR, by default the system's temporary directory; never into the
checkout), one record in 500 failing, then finds every failure three ways:

- loop: this process reads the files line by line and calls the recipe's
  function on each line (one core);
- dask 1x1: the recipe (`dask.bag.read_text(...).starmap(failures, ...)`) on a
  `distributed.LocalCluster` of one worker process with one thread (one core);
- dask 2x1: the same on two worker processes.

Both clusters are started first, outside the timing, as a user keeps one.
The three ways are timed in rounds whose order alternates (A B C, C B A) and
reports the median wall time, lines per second, and the CPU time spent: this
process's own for the loop; for Dask, the workers' (read from each worker's
`resource.getrusage` before and after) plus this process's, where the local
cluster's scheduler runs beside the client (the nanny processes are left
out). All three must find the same failures. Entry point: ``main``.
"""

from __future__ import annotations

import argparse
import contextlib
import glob
import os
import platform
import random
import resource
import shutil
import statistics
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from cli_jobs import SCHEMAS, record  # noqa: E402

import json  # noqa: E402

import dask  # noqa: E402
import dask.bag as db  # noqa: E402
import distributed  # noqa: E402

from kestrune import ValidationError  # noqa: E402

# The command-line benchmark's order schema.
_schemas: dict = {}
exec(SCHEMAS, _schemas)
ORDER = _schemas["order"]


def guide_function(name):
    """A function of the guide's Dask recipe, read from the guide itself."""
    guide = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "docs", "guide.md")
    with open(guide, encoding="utf-8") as page:
        text = page.read()
    start = text.index(f"\ndef {name}(") + 1
    namespace = {"ValidationError": ValidationError}
    exec(text[start:text.index("\n\n", start)], namespace)
    return namespace[name]


failures = guide_function("failures")


def write_files(directory: str, size: int, count: int) -> int:
    rng = random.Random(2)
    block = "".join(json.dumps(record(rng, n)) + "\n" for n in range(10_000))
    lines = 0
    for index in range(count):
        with open(os.path.join(directory, f"part-{index:03d}.jsonl"), "w") as out:
            written = 0
            while written < size // count:
                out.write(block)
                written += len(block)
                lines += 10_000
    return lines


def cpu_seconds() -> float:
    usage = resource.getrusage(resource.RUSAGE_SELF)
    return usage.ru_utime + usage.ru_stime


def plain_loop(pattern: str) -> tuple[int, float]:
    found = 0
    start = cpu_seconds()
    for path in sorted(glob.glob(pattern)):
        with open(path) as lines:
            for line in lines:
                found += len(failures(line, path, ORDER))
    return found, cpu_seconds() - start


def with_dask(client: distributed.Client, pattern: str) -> tuple[int, float]:
    before, mine = client.run(cpu_seconds), cpu_seconds()
    lines = db.read_text(pattern, include_path=True)
    found = lines.starmap(failures, validator=ORDER).flatten()
    count = client.compute(found.count()).result()
    after, mine = client.run(cpu_seconds), cpu_seconds() - mine
    return count, mine + sum(after[worker] - before[worker] for worker in after)


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--size", default="200M")
    parser.add_argument("--files", type=int, default=8)
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--dir", default=None)
    options = parser.parse_args()
    scale = {"K": 1 << 10, "M": 1 << 20, "G": 1 << 30}.get(options.size[-1:].upper(), 1)
    size = int(options.size.rstrip("KMGkmg")) * scale

    directory = tempfile.mkdtemp(prefix="kestrune-dask-", dir=options.dir)
    try:
        lines = write_files(directory, size, options.files)
        pattern = os.path.join(directory, "*.jsonl")
        total = sum(os.path.getsize(path) for path in glob.glob(pattern))
        print(f"python {platform.python_version()}, dask {dask.__version__}, "
              f"distributed {distributed.__version__}; {os.cpu_count()} CPUs; "
              f"load average at start {os.getloadavg()}")
        print(f"input: {options.files} files, {total / 1e6:.0f} MB, {lines} lines")
        timings: dict[str, list[tuple[float, float]]] = {}
        answers = set()

        def timed(name, call):
            start = time.perf_counter()
            found, cpu = call()
            timings.setdefault(name, []).append((time.perf_counter() - start, cpu))
            answers.add(found)

        with contextlib.ExitStack() as stack:
            clients = {}
            for workers in (1, 2):
                cluster = stack.enter_context(distributed.LocalCluster(
                    n_workers=workers, threads_per_worker=1, processes=True,
                    dashboard_address=":0", silence_logs=50))
                client = stack.enter_context(distributed.Client(cluster, set_as_default=False))
                client.wait_for_workers(workers, timeout=120)
                with_dask(client, pattern)  # warm-up: imports, the validator's first build
                clients[f"dask {workers}x1"] = client
            ways = {"loop": lambda: plain_loop(pattern)}
            for name, client in clients.items():
                ways[name] = lambda client=client: with_dask(client, pattern)
            names = list(ways)
            for round_number in range(options.rounds):
                for name in names if round_number % 2 == 0 else names[::-1]:
                    timed(name, ways[name])
        assert len(answers) == 1, f"the ways disagree: {answers}"
        print(f"failures found: {answers.pop()}; load average at end {os.getloadavg()}")
        loop_wall = statistics.median(wall for wall, _ in timings["loop"])
        for name, runs in timings.items():
            wall = statistics.median(w for w, _ in runs)
            cpu = statistics.median(c for _, c in runs)
            print(f"  {name:9s}: wall {wall:6.2f} s ({lines / wall / 1e3:7.0f} k lines/s, "
                  f"{total / 1e6 / wall:5.0f} MB/s), cpu {cpu:6.2f} s, "
                  f"wall vs loop {wall / loop_wall:.2f}x")
    finally:
        shutil.rmtree(directory, ignore_errors=True)


if __name__ == "__main__":
    main()

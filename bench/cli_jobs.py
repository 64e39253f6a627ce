"""Throughput and peak memory of the command line with one and more jobs.

Usage: python bench/cli_jobs.py [--size 1G] [--jobs 1,2] [--rounds 2] [--dir DIR] [--json FILE]

Writes a JSON Lines file of about SIZE bytes into a temporary directory (under
DIR, by default the system's temporary directory; never into the checkout) of
order records, one in 500 of them failing, and a schema module beside it, then
runs `python -m kestrune schemas:order --lines --format json FILE --jobs N`
for each N, in rounds whose order alternates (A B, then B A, ...), with the
reports hashed rather than written. Each run is one fresh interpreter; for each it
reports:

- wall: elapsed time of the whole command (start-up, reading, checking);
- cpu: user+system CPU time of the command and of every worker it ran
  (`RUSAGE_CHILDREN` of a parent that waits for it), so cpu/wall near N+1
  means the workers and the reader were all busy;
- MB/s: file size over wall time;
- rss: the peak resident memory of the command's own process and, with
  N > 1, of the largest worker (the peaks of separate processes do not add
  up to one figure, so both are given).

On a free-threaded interpreter with the GIL off the jobs are threads of the
one process, and its rss is everything. Both outputs are compared: the runs
must print the same reports. Entry point: ``main``.
"""

from __future__ import annotations

import argparse
import json
import os
import platform
import random
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

SCHEMAS = '''
from typing import Annotated, Literal
from kestrune import Ge, MinLen, Regex, Validator

order = Validator({
    "id": Annotated[int, Ge(1)],
    "customer": {"name": Annotated[str, MinLen(1)], "email": Annotated[str, Regex(r"[^@ ]+@[^@ ]+")]},
    "items": Annotated[list[{"sku": Annotated[str, Regex(r"[A-Z]{3}-[0-9]{4}")], "qty": Annotated[int, Ge(1)],
                             "price": float}], MinLen(1)],
    "status": Literal["new", "paid", "shipped"],
    "note?": str,
})
'''

# Runs the command in this interpreter, hashing its reports instead of
# writing them, and prints the hash, its own peak memory and that of its
# largest child (a worker) as JSON on stderr's last line.
RUNNER = """
import hashlib, io, json, resource, sys
from kestrune.cli import main
digest = hashlib.sha256()
class Hashing(io.TextIOBase):
    def write(self, text):
        digest.update(text.encode())
        return len(text)
sys.stdout = Hashing()
status = main(sys.argv[1:])
me = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
children = resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss
print(json.dumps({"status": status, "rss_mb": me / 1024, "worker_rss_mb": children / 1024,
                  "digest": digest.hexdigest()}), file=sys.stderr)
"""


def record(rng: random.Random, number: int) -> dict:
    items = [{"sku": f"ABC-{rng.randrange(10000):04d}", "qty": rng.randrange(1, 5),
              "price": round(rng.random() * 100, 2)} for _ in range(rng.randrange(1, 4))]
    value = {"id": number + 1, "customer": {"name": f"customer {number}", "email": f"c{number}@example.org"},
             "items": items, "status": rng.choice(["new", "paid", "shipped"])}
    if number % 500 == 0:
        value["items"][0]["qty"] = 0
    if number % 700 == 0:
        value["status"] = "lost"
    return value


def write_lines(path: str, size: int) -> int:
    """Writes about `size` bytes of records; returns the line count."""
    rng = random.Random(1)
    # A block of distinct lines repeated: writing 1 GB stays quick.
    block = "".join(json.dumps(record(rng, n)) + "\n" for n in range(20_000)).encode()
    lines_per_block = 20_000
    written = count = 0
    with open(path, "wb") as out:
        while written < size:
            out.write(block)
            written += len(block)
            count += lines_per_block
    return count


def run_once(directory: str, path: str, jobs: int) -> dict:
    before = os.times()
    start = time.perf_counter()
    result = subprocess.run(
        [sys.executable, "-c", RUNNER, "schemas:order", "--lines", "--format", "json", path,
         "--jobs", str(jobs)],
        cwd=directory, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True, check=False)
    wall = time.perf_counter() - start
    after = os.times()
    cpu = (after.children_user - before.children_user) + (after.children_system - before.children_system)
    stats = json.loads(result.stderr.strip().splitlines()[-1])
    return {"jobs": jobs, "wall_s": wall, "cpu_s": cpu, **stats}


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--size", default="1G", help="bytes of JSON Lines (K, M, G suffixes)")
    parser.add_argument("--jobs", default="1,2", help="comma-separated job counts")
    parser.add_argument("--rounds", type=int, default=2)
    parser.add_argument("--dir", default=None, help="where the temporary directory goes")
    parser.add_argument("--json", default=None, help="also write the runs to this file")
    options = parser.parse_args()
    scale = {"K": 1 << 10, "M": 1 << 20, "G": 1 << 30}.get(options.size[-1:].upper(), 1)
    size = int(options.size.rstrip("KMGkmg")) * scale
    job_counts = [int(text) for text in options.jobs.split(",")]

    directory = tempfile.mkdtemp(prefix="kestrune-cli-jobs-", dir=options.dir)
    try:
        with open(os.path.join(directory, "schemas.py"), "w") as module:
            module.write(SCHEMAS)
        path = os.path.join(directory, "orders.jsonl")
        lines = write_lines(path, size)
        actual = os.path.getsize(path)
        gil = getattr(sys, "_is_gil_enabled", lambda: True)()
        print(f"python {platform.python_version()} {'(GIL on)' if gil else '(free-threaded, GIL off: jobs are threads)'}; "
              f"{os.cpu_count()} CPUs; load average at start {os.getloadavg()}")
        print(f"input: {actual / 1e9:.2f} GB, {lines} lines")
        runs = []
        for round_number in range(options.rounds):
            order = job_counts if round_number % 2 == 0 else job_counts[::-1]
            for jobs in order:
                run = run_once(directory, path, jobs)
                run["mb_per_s"] = actual / 1e6 / run["wall_s"]
                runs.append(run)
                print(f"  jobs={jobs}: wall {run['wall_s']:.1f} s, cpu {run['cpu_s']:.1f} s, "
                      f"{run['mb_per_s']:.0f} MB/s, rss {run['rss_mb']:.0f} MB"
                      + (f" (largest worker {run['worker_rss_mb']:.0f} MB)" if jobs > 1 and gil else "")
                      + f", exit {run['status']}", flush=True)
        digests = {run["digest"] for run in runs}
        assert len(digests) == 1, "the reports differ between job counts"
        print(f"load average at end {os.getloadavg()}")
        print("median over rounds:")
        for jobs in job_counts:
            mine = [run for run in runs if run["jobs"] == jobs]
            wall = statistics.median(run["wall_s"] for run in mine)
            cpu = statistics.median(run["cpu_s"] for run in mine)
            print(f"  jobs={jobs}: wall {wall:.1f} s ({actual / 1e6 / wall:.0f} MB/s), cpu {cpu:.1f} s, "
                  f"peak rss {max(run['rss_mb'] for run in mine):.0f} MB"
                  + (f" + largest worker {max(run['worker_rss_mb'] for run in mine):.0f} MB" if jobs > 1 and gil else ""))
        if options.json:
            with open(options.json, "w") as out:
                json.dump({"python": platform.python_version(), "gil": gil, "bytes": actual,
                           "lines": lines, "runs": runs}, out, indent=1)
    finally:
        shutil.rmtree(directory, ignore_errors=True)


if __name__ == "__main__":
    main()

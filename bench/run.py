"""Benchmark runner: kestrune against its peers, side by side in one process.

Usage: python bench/run.py [--quick] [--cases TEXT,...] [--peers NAME,...]
                           [--instructions] [--setup] [--output PATH]

Installs the peers of bench/requirements.txt when one is missing, times every
selected case (see cases.py) in shuffled rounds, optionally counts
instructions under callgrind, prints the tables and writes bench/RESULTS.md.
Entry point: ``main``.
"""

from __future__ import annotations

import argparse
import datetime
import importlib
import importlib.util
import os
import platform
import random
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

PEER_MODULES = ["pydantic", "msgspec", "beartype", "typeguard", "orjson"]


def install_peers(force: bool) -> None:
    missing = [m for m in PEER_MODULES if importlib.util.find_spec(m) is None]
    if not force and not missing:
        return
    print(f"installing peers from bench/requirements.txt ({', '.join(missing) or 'forced'})",
          flush=True)
    subprocess.run([sys.executable, "-m", "pip", "install", "-q", "-r",
                    os.path.join(HERE, "requirements.txt")], check=True)
    importlib.invalidate_caches()


def parse_args(argv):
    p = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    p.add_argument("--quick", action="store_true", help="fewer, shorter rounds (a smoke run)")
    p.add_argument("--rounds", type=int, help="timed rounds per input (default 30, quick 10)")
    p.add_argument("--target-ms", type=float, help="length of one timed batch (default 5, quick 0.5)")
    p.add_argument("--cases", help="comma-separated substrings of case names or groups to run")
    p.add_argument("--peers", help="comma-separated substrings of peer names to keep "
                                   "(kestrune entries and floors are always kept)")
    p.add_argument("--list", action="store_true", help="list the cases and their entries, then exit")
    p.add_argument("--instructions", action="store_true",
                   help="also count instructions per call under valgrind's callgrind")
    p.add_argument("--setup", action="store_true", help="(re)install the peers first")
    p.add_argument("--no-install", action="store_true", help="never install peers")
    p.add_argument("--data", default=os.path.join(HERE, "data"),
                   help="folder with twitter.json, citm_catalog.json, canada.json")
    p.add_argument("--output", default=os.path.join(HERE, "RESULTS.md"))
    p.add_argument("--no-write", action="store_true", help="print only; leave RESULTS.md alone")
    p.add_argument("--seed", type=int, default=12345)
    p.add_argument("--callgrind-child", help=argparse.SUPPRESS)
    args = p.parse_args(argv)
    if args.rounds is None:
        args.rounds = 10 if args.quick else 30
    if args.target_ms is None:
        args.target_ms = 0.5 if args.quick else 5.0
    return args


def select(cases, args):
    from harness import FLOOR, OURS

    if args.cases:
        wanted = [w.strip().lower() for w in args.cases.split(",") if w.strip()]
        cases = [c for c in cases
                 if any(w in c.name.lower() or w == c.group for w in wanted)]
    if args.peers:
        wanted = [w.strip().lower() for w in args.peers.split(",") if w.strip()]
        for c in cases:
            c.entries = [e for e in c.entries
                         if e.role in (OURS, FLOOR) or any(w in e.name.lower() for w in wanted)]
    return cases


def versions() -> dict[str, str]:
    from importlib import metadata

    out = {}
    for name in ["kestrune", "pydantic", "pydantic-core", "msgspec", "beartype", "typeguard",
                 "orjson"]:
        try:
            out[name] = metadata.version(name)
        except metadata.PackageNotFoundError:
            out[name] = "not installed"
    return out


def machine() -> dict[str, str]:
    cpu = platform.processor() or platform.machine()
    try:
        with open("/proc/cpuinfo") as f:
            for line in f:
                if line.startswith("model name"):
                    cpu = line.split(":", 1)[1].strip()
                    break
    except OSError:
        pass
    load = ", ".join(f"{x:.2f}" for x in os.getloadavg()) if hasattr(os, "getloadavg") else "?"
    return {
        "cpu": cpu,
        "cores": str(os.cpu_count()),
        "load average at start": load,
        "os": platform.platform(),
        "python": f"{platform.python_implementation()} {platform.python_version()}",
    }


def main(argv=None) -> int:
    args = parse_args(sys.argv[1:] if argv is None else argv)
    if args.callgrind_child:
        import harness
        from cases import build_cases

        harness.callgrind_child(select(build_cases(args.data), args), args.callgrind_child)
        return 0
    if not args.no_install:
        install_peers(args.setup)

    import harness
    import report
    from cases import build_cases

    cases = select(build_cases(args.data), args)
    if args.list:
        for c in cases:
            print(f"{c.name} [{c.group}]: " + ", ".join(e.name for e in c.entries))
        return 0

    info = {"machine": machine(), "versions": versions(),
            "date": datetime.datetime.now(datetime.timezone.utc).strftime("%Y-%m-%d %H:%M UTC"),
            "command": "python bench/run.py " + " ".join(sys.argv[1:] if argv is None else argv),
            "rounds": args.rounds, "target_ms": args.target_ms}
    rng = random.Random(args.seed)
    binders: dict = {}
    results = []
    for case in cases:
        for label, value in case.inputs:
            bounds = harness.bind_entries(case, label, value, binders)
            wall = harness.measure_wall(bounds, args.rounds, int(args.target_ms * 1e6), rng)
            results.append((case, label, wall))
            print(report.console_line(case, label, wall), flush=True)

    counts = None
    if args.instructions:
        print("counting instructions under callgrind (slow)...", flush=True)
        child = [os.path.abspath(__file__), "--no-install", "--data", args.data]
        if args.cases:
            child += ["--cases", args.cases]
        if args.peers:
            child += ["--peers", args.peers]
        with tempfile.TemporaryDirectory() as workdir:
            counts = harness.count_instructions(child, workdir)

    text = report.render(results, counts, info)
    print()
    print(text)
    if not args.no_write:
        kept = _kept_sections(args.output)
        with open(args.output, "w") as f:
            f.write(text + kept)
        print(f"wrote {os.path.relpath(args.output)}")
        if os.path.abspath(args.output) == os.path.join(HERE, "RESULTS.md"):
            # The documentation's summary follows the results it summarises.
            subprocess.run([sys.executable, os.path.join(HERE, "..", "scripts",
                                                         "gen_benchmark_page.py")], check=False)
    return 0


def _kept_sections(path: str) -> str:
    """The sections other benchmark scripts keep in the results file, between their
    own markers (bench/json_schema_bench.py, both its sections), carried over when the file is rewritten."""
    try:
        with open(path, encoding="utf-8") as f:
            old = f.read()
    except OSError:
        return ""
    kept = ""
    for name in ("json-schema-bench", "json-schema-rs-bench"):
        begin, end = f"<!-- {name}: begin -->", f"<!-- {name}: end -->"
        if begin in old and end in old:
            kept += "\n" + begin + old.split(begin, 1)[1].split(end, 1)[0] + end + "\n"
    return kept


if __name__ == "__main__":
    sys.exit(main())

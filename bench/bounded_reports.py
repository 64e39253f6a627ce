"""Time and peak memory of reporting a document with millions of failures.

Usage: python bench/bounded_reports.py [--count N] [--unbounded] [--json FILE]

The document is `["x", "x", ...]` with N elements (2 000 000 by default,
8 MB), checked against `list[int]`, so every element fails. Each case runs in
a fresh interpreter that builds the document first; it reports the CPU time
of the call (`time.process_time`, of this process alone) and the peak
resident memory the call added (`ru_maxrss` after the call minus before it,
the document itself excluded). The cases: `validate_json` and `validate`
with `max_errors=100`, both with `fail_fast=True`, and the command line with
its default bound reading the document from a file. `--unbounded` adds
`validate_json` with no bound (seconds, and gigabytes). Entry point: ``main``.
"""

from __future__ import annotations

import argparse
import json
import os
import subprocess
import sys
import tempfile
import textwrap

RUNNER = """
import json, resource, sys, time
from kestrune import ValidationError, Validator

COUNT = {count}
document = b'[' + b'"x",' * (COUNT - 1) + b'"x"]'
value = ["x"] * COUNT
validator = Validator(list[int])
before = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
start = time.process_time()
try:
    {call}
except ValidationError as error:
    shown, omitted = len(error.errors), error.omitted
    text = len(str(error))
else:
    shown = omitted = text = None
seconds = time.process_time() - start
after = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
print(json.dumps({{"cpu_s": seconds, "added_mb": (after - before) / 1024,
                  "shown": shown, "omitted": omitted, "message_chars": text}}))
"""

CASES = {
    "validate_json, max_errors=100": "validator.validate_json(document, max_errors=100)",
    "validate_json, fail_fast=True": "validator.validate_json(document, fail_fast=True)",
    "validate, max_errors=100": "validator.validate(value, max_errors=100)",
    "validate, fail_fast=True": "validator.validate(value, fail_fast=True)",
}
UNBOUNDED = {"validate_json, no bound": "validator.validate_json(document)"}


def run_case(count: int, call: str) -> dict:
    script = RUNNER.format(count=count, call=call)
    out = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True, check=True)
    return json.loads(out.stdout)


def run_command_line(count: int) -> dict:
    """The command line on a file holding the document: wall time (the whole
    process, start-up included) and its peak resident memory."""
    with tempfile.TemporaryDirectory() as directory:
        with open(os.path.join(directory, "schemas.py"), "w") as module:
            module.write("ints = list[int]\n")
        path = os.path.join(directory, "doc.json")
        with open(path, "wb") as document:
            document.write(b'[' + b'"x",' * (count - 1) + b'"x"]')
        script = textwrap.dedent(
            """
            import json, resource, subprocess, sys, time
            start = time.perf_counter()
            result = subprocess.run([sys.executable, "-m", "kestrune", "schemas:ints", "doc.json"],
                                    capture_output=True)
            wall = time.perf_counter() - start
            child = resource.getrusage(resource.RUSAGE_CHILDREN)
            print(json.dumps({"cpu_s": child.ru_utime + child.ru_stime, "wall_s": wall,
                              "peak_mb": child.ru_maxrss / 1024, "exit": result.returncode,
                              "stdout_bytes": len(result.stdout)}))
            """
        )
        out = subprocess.run([sys.executable, "-c", script], cwd=directory, capture_output=True,
                             text=True, check=True)
        return json.loads(out.stdout)


def main(argv: list[str] | None = None) -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--count", type=int, default=2_000_000)
    parser.add_argument("--unbounded", action="store_true")
    parser.add_argument("--json", metavar="FILE")
    options = parser.parse_args(argv)
    cases = dict(CASES, **(UNBOUNDED if options.unbounded else {}))
    results = {}
    print(f"document: {options.count} failing elements, "
          f"{2 + 4 * options.count - 1} bytes; CPU time of the call, peak memory it added")
    for name, call in cases.items():
        result = results[name] = run_case(options.count, call)
        print(f"{name:34} {result['cpu_s']:8.3f} s {result['added_mb']:9.1f} MB  "
              f"errors shown {result['shown']}, omitted {result['omitted']}, "
              f"message {result['message_chars']} chars")
    result = results["command line"] = run_command_line(options.count)
    print(f"{'command line (whole process)':34} {result['cpu_s']:8.3f} s {result['peak_mb']:9.1f} MB  "
          f"peak, exit {result['exit']}, output {result['stdout_bytes']} bytes")
    if options.json:
        with open(options.json, "w") as out:
            json.dump(results, out, indent=2)
    return 0


if __name__ == "__main__":
    sys.exit(main())

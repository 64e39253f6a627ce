"""Hostile JSON Schema documents: CPU time and peak memory of `from_json_schema`
and of checking values against what it returns, each case in a fresh
interpreter under a 1 GiB address-space limit (the `ulimit -v 1048576` of a
constrained service).

Usage: python bench/hostile_json_schema.py [--only SUBSTRING] [--timeout SECONDS]

The times are CPU time of the process (`time.process_time`), so that other
work on a shared machine does not count. A case shows "ok" (and the answer of
its check), the exception raised with the start of its message, "aborted"
with its exit status and last words when the process died, or "timeout".
Entry point: ``main``.
"""

from __future__ import annotations

import argparse
import resource

from resource_limits import RUNNER, run_case

ADDRESS_SPACE = 1 << 30

PRELUDE = """
import json, resource, sys, time
from typing import Annotated
from kestrune import Regex, Validator, from_json_schema

def nested(keyword, depth, leaf=True):
    node = leaf
    for _ in range(depth):
        node = {keyword: [node]} if keyword in ("allOf", "anyOf") else {keyword: node}
    return node
"""
# The runner of bench/resource_limits.py, timing CPU instead of wall-clock time.
CPU_RUNNER = RUNNER.replace("time.perf_counter()", "time.process_time()")

BACKTRACKING = "{'patternProperties': {'^(a+)+$': {'type': 'integer'}}}"

CASES = [
    ("baseline: import only", "v = None", ""),
    # patternProperties keys are searched by the library's engine.
    ("patternProperties ^(a+)+$, key of 26 a and !",
     f"v = from_json_schema({BACKTRACKING})", "v.is_valid({'a' * 26 + '!': 'x'})"),
    ("patternProperties ^(a+)+$, key of 10**6 a and !",
     f"v = from_json_schema({BACKTRACKING})", "v.is_valid({'a' * 10**6 + '!': 'x'})"),
    ("patternProperties ^(a+)+$, 1000 keys of 1000 a and !",
     f"v = from_json_schema({BACKTRACKING})",
     "v.is_valid({'a' * 1000 + '!' + str(i): 'x' for i in range(1000)})"),
    ("pattern ^(a|aa)+$, string of 10**6 a and !",
     "v = from_json_schema({'pattern': '^(a|aa)+$'})", "v.is_valid('a' * 10**6 + '!')"),
    ("declared name of 26 a and ! under ^(a+)+$ (import)",
     "v = from_json_schema({'properties': {'a' * 26 + '!': {}}, "
     "'patternProperties': {'^(a+)+$': {'type': 'integer'}}})", ""),
    ("declared name of 10**6 a and ! under ^(a+)+$ (import)",
     "v = from_json_schema({'properties': {'a' * 10**6 + '!': {}}, "
     "'patternProperties': {'^(a+)+$': {'type': 'integer'}}})", ""),
    # What the engine does not run is refused, or searched by re on request.
    ("patternProperties (?=a)(a+)+$: refused",
     "v = from_json_schema({'patternProperties': {'(?=a)(a+)+$': {}}})", ""),
    ("same, backtracking_patterns=True, key of 22 a and !",
     "v = from_json_schema({'patternProperties': {'(?=a)(a+)+$': {'type': 'integer'}}}, "
     "backtracking_patterns=True)", "v.is_valid({'a' * 22 + '!': 'x'})"),
    # Bounds checked before the work they bound.
    ("enum of 10**6 integers",
     "v = from_json_schema({'enum': list(range(10**6))})", ""),
    ("enum of 999990 integers (within the document bound)",
     "v = from_json_schema({'enum': list(range(999990))})", ""),
    ("enum of 10**4 integers (the most imported)",
     "v = from_json_schema({'enum': list(range(10**4))})", "v.is_valid(9999)"),
    ("pattern of 5 * 10**6 code points",
     "v = from_json_schema({'pattern': 'a' * 5 * 10**6})", ""),
    ("pattern of 4096 a (the most positions imported), 10**6 a",
     "v = from_json_schema({'pattern': 'a' * 4096})", "v.is_valid('a' * 10**6)"),
    ("pattern of 4097 a", "v = from_json_schema({'pattern': 'a' * 4097})", ""),
    ("pattern x{100000}", "v = from_json_schema({'pattern': 'x{100000}'})", ""),
    ("Regex of 5 * 10**6 code points (Validator)",
     "v = Validator(Annotated[str, Regex('a' * 5 * 10**6)])", ""),
    ("document of 2 * 10**6 values",
     "v = from_json_schema({'examples': [0] * 2 * 10**6})", ""),
    ("oneOf of 5000 schemas",
     "v = from_json_schema({'oneOf': [{'const': i} for i in range(5000)]})", ""),
    ("prefixItems of 10**4 schemas",
     "v = from_json_schema({'prefixItems': [{'type': 'integer'}] * 10**4})", ""),
    # Depth.
    ("not nested 250 deep", "v = from_json_schema(nested('not', 250))", ""),
    ("items nested 10000 deep", "v = from_json_schema(nested('items', 10000))", ""),
    ("allOf nested 10000 deep", "v = from_json_schema(nested('allOf', 10000))", ""),
    ("const nested 10000 deep",
     "v = from_json_schema({'const': nested('a', 10000, 1)})", ""),
    # Numeric extremes and escapes.
    ("minimum Infinity", "v = from_json_schema(json.loads('{\"minimum\": Infinity}'))", ""),
    ("pattern x{4294967296}", "v = from_json_schema({'pattern': 'x{4294967296}'})", ""),
    ("pattern \\\\u{110000}", "v = from_json_schema({'pattern': '\\\\u{110000}'})", ""),
]


def limit_address_space():
    resource.setrlimit(resource.RLIMIT_AS, (ADDRESS_SPACE, ADDRESS_SPACE))


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--only", default="")
    parser.add_argument("--timeout", type=float, default=60)
    args = parser.parse_args()
    print("| case | build | CPU s | check | CPU s | peak MB |")
    print("|---|---|---:|---|---:|---:|")
    for name, build, use in CASES:
        if args.only not in name:
            continue
        r = run_case(build, use, args.timeout, PRELUDE, CPU_RUNNER, limit_address_space)
        build_s = f"{r['build_s']:.3f}" if "build_s" in r else ""
        use_s = f"{r['use_s']:.3f}" if "use_s" in r else ""
        rss = f"{r['maxrss_mb']:.0f}" if "maxrss_mb" in r else ""
        cell = r["build"].replace("|", "\\|").replace("\n", " ")
        print(f"| {name} | {cell} | {build_s} | {r.get('use', '')} | {use_s} | {rss} |", flush=True)


if __name__ == "__main__":
    main()

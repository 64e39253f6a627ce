"""Compile time, check time and peak memory of schemas at and past the
library's size limits.

Usage: python bench/resource_limits.py [--only SUBSTRING] [--timeout SECONDS] [--json FILE]

Every case runs in a fresh interpreter, so its peak resident memory
(`resource.getrusage(RUSAGE_SELF).ru_maxrss`) is its own. A case is a `build`
snippet (run once, timed; it leaves its validator in `v`) and a `use` snippet
(membership, JSON validation or a relation query on it, timed). The baseline
row is an interpreter that only imports kestrune. A build that raises shows
the exception and the start of its message; a case still running after the
timeout shows "timeout". Entry point: ``main``.
"""

from __future__ import annotations

import argparse
import json
import subprocess
import sys
import textwrap

PRELUDE = """
import json, resource, sys, time
from typing import Annotated, Literal, TypedDict
from kestrune import *


def error_count(validator, value):
    try:
        validator.validate(value)
    except ValidationError as error:
        return len(error.errors)
    return 0
"""

RUNNER = """
result = {}
t0 = time.perf_counter()
try:
    exec(BUILD)
except BaseException as error:
    result["build"] = f"{type(error).__name__}: {str(error)[:90]}"
else:
    result["build"] = "ok"
result["build_s"] = time.perf_counter() - t0
if result["build"] == "ok" and USE:
    t0 = time.perf_counter()
    try:
        result["use"] = repr(eval(USE))[:60]
    except BaseException as error:
        result["use"] = f"{type(error).__name__}: {str(error)[:90]}"
    result["use_s"] = time.perf_counter() - t0
result["maxrss_mb"] = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss / 1024
print(json.dumps(result))
"""


def regex(pattern, sample=None):
    build = f"v = Validator(Annotated[str, Regex({pattern!r})])"
    return build, (f"v.is_valid({sample})" if sample else "")


CASES = [
    ("baseline: import only", "v = None", ""),
    # Counted repetitions.
    ("regex \\w{1000}", *regex(r"\w{1000}", "'a' * 1000")),
    ("regex [a-z]{5000}", *regex("[a-z]{5000}", "'q' * 5000")),
    ("regex (\\w{50}){50}", *regex(r"(\w{50}){50}", "'a' * 2500")),
    ("regex .{0,10000}", *regex(".{0,10000}", "'a' * 10000")),
    ("regex \\w{0,10000}", *regex(r"\w{0,10000}", "'é' * 10000")),
    ("regex (\\w{100}){100}", *regex(r"(\w{100}){100}", "'a' * 10000")),
    ("regex (\\w{1000}){1000}", *regex(r"(\w{1000}){1000}", "'a' * 10**6")),
    ("regex ((\\w{100}){100}){100}", *regex(r"((\w{100}){100}){100}", "'a' * 10**6")),
    ("regex (?i)\\w{5000}", *regex(r"(?i)\w{5000}", "'K' * 5000")),
    ("regex [\\s\\S]{65534}", *regex(r"[\s\S]{65534}", "'a' * 65534")),
    ("regex \\w{0,65534}", *regex(r"\w{0,65534}", "'a' * 65534")),
    ("regex (a|b|c|d|e|f|g|h){0,5000}", *regex("(a|b|c|d|e|f|g|h){0,5000}", "'h' * 5000")),
    ("regex (.*a){20}", *regex("(.*a){20}", "'a' * 20 + 'b' * 10000")),
    ("regex .*a.{20} (DFA blow-up)", *regex(".*a.{20}", "'ab' * 5000")),
    ("regex (.{0,100}){100}", *regex("(.{0,100}){100}", "'a' * 10000")),
    ("regex (.{0,40}){40}", *regex("(.{0,40}){40}", "'a' * 1600")),
    ("regex (.{0,30}){60}", *regex("(.{0,30}){60}", "'a' * 1800")),
    ("regex (?i)(.{0,30}){60}", *regex("(?i)(.{0,30}){60}", "'K' * 1800")),
    ("regex (a|bc){0,3000}", *regex("(a|bc){0,3000}", "'bc' * 3000")),
    ("regex (\\w+\\s?){1000}", *regex(r"(\w+\s?){1000}", "'ab ' * 1000 + '!'")),
    ("regex 10000 alternatives", f"v = Validator(Annotated[str, Regex({'|'.join(f'w{i}x' for i in range(10000))!r})])",
     "v.is_valid('w9999x')"),
    ("relation .*a.{12} <= .*a.{13}",
     "v = Validator(Annotated[str, Regex('.*a.{12}')])", "v.relation_to(Annotated[str, Regex('.*a.{13}')])"),
    ("relation \\w{1000} <= \\w{0,1000}",
     "v = Validator(Annotated[str, Regex(r'\\w{1000}')])", "v.relation_to(Annotated[str, Regex(r'\\w{0,1000}')])"),
    ("relation (\\w{50}){50} <= .{0,10000}",
     "v = Validator(Annotated[str, Regex(r'(\\w{50}){50}')])", "v.relation_to(Annotated[str, Regex('.{0,10000}')])"),
    ("relation [a-z]{5000} & .*q.* empty",
     "v = intersection(Annotated[str, Regex('[a-z]{5000}')], Annotated[str, Regex('.*q.*')])", "v.is_empty()"),
    # Literal unions.
    ("Literal of 99 999 ints", "v = Validator(Literal[tuple(range(99999))])", "v.is_valid(99998)"),
    ("Literal of 100 000 ints", "v = Validator(Literal[tuple(range(100000))])", "v.is_valid(99999)"),
    ("Literal of 99 999 strs", "v = Validator(Literal[tuple(str(i) for i in range(99999))])",
     "v.is_valid_json('\"99998\"')"),
    ("union of 50 000 str constants", "v = union(*(f'k{i}' for i in range(50000)))", "v.is_valid('k1')"),
    ("Literal 99 999 ints relation itself + 1",
     "v = Validator(Literal[tuple(range(99999))])", "v.relation_to(Literal[tuple(range(1, 100000))])"),
    ("Literal 99 999 ints repr", "v = Validator(Literal[tuple(range(99999))])", "len(repr(v))"),
    # Wide records.
    ("record of 10 000 fields",
     "v = Validator({f'f{i}': int for i in range(10000)}); d = {f'f{i}': i for i in range(10000)}", "v.is_valid(d)"),
    ("record of 10 000 fields, validate_json",
     "v = Validator({f'f{i}': int for i in range(10000)}); doc = json.dumps({f'f{i}': i for i in range(10000)})",
     "v.validate_json(doc)"),
    ("record of 10 000 fields, all wrong",
     "v = Validator({f'f{i}': int for i in range(10000)}); d = {f'f{i}': 'x' for i in range(10000)}",
     "error_count(v, d)"),
    ("record of 49 999 fields", "v = Validator({f'f{i}': int for i in range(49999)})", "v.is_valid({})"),
    ("TypedDict of 10 000 fields", "v = Validator(TypedDict('Wide', {f'f{i}': int for i in range(10000)}))",
     "v.is_valid({f'f{i}': i for i in range(10000)})"),
    ("10 000-field record relation to itself opened",
     "v = Validator({f'f{i}': int for i in range(10000)})", "v.relation_to(v.open())"),
    ("10 000-field records, one differs",
     "v = Validator({f'f{i}': int for i in range(10000)})",
     "v.relation_to({**{f'f{i}': int for i in range(9999)}, 'f9999': str})"),
    ("union of 1000 tagged records",
     "v = union(*({'kind': Literal[i], 'x': int} for i in range(1000)))", "v.is_valid({'kind': 999, 'x': 1})"),
    ("union of 1000 tagged records, relation",
     "v = union(*({'kind': Literal[i], 'x': int} for i in range(1000)))",
     "v.relation_to(union(*({'kind': Literal[i], 'x': int | str} for i in range(1000))))"),
    # Depth and node count at the bounds.
    ("list nested 128 deep",
     "s = int\nfor _ in range(127): s = list[s]\nv = Validator(s)", "v.is_valid([[[]]])"),
    ("list nested 129 deep", "s = int\nfor _ in range(128): s = list[s]\nv = Validator(s)", ""),
    ("shared [v, v] doubling to 65 535 nodes",
     "v = Validator(int)\nfor _ in range(15): v = Validator([v, v])", "v.relation_to(v)"),
    ("shared [v, v] doubling, repr length",
     "v = Validator(int)\nfor _ in range(15): v = Validator([v, v])", "len(repr(v))"),
    ("shared [v, v] doubling, is_empty of complement",
     "v = Validator(int)\nfor _ in range(15): v = Validator([v, v])", "complement(v).is_empty()"),
    ("shared doubling to 131 071 nodes", "v = Validator(int)\nfor _ in range(16): v = Validator([v, v])", ""),
    ("128 chained recursive definitions",
     "v = Validator(int)\nfor i in range(128): v = recursive(lambda t, w=v: union(w, list[t]))", "v.is_valid([[1]])"),
    ("129 chained recursive definitions",
     "v = Validator(int)\nfor i in range(129): v = recursive(lambda t, w=v: union(w, list[t]))", ""),
    ("128 chained recursive, relation to itself",
     "v = Validator(int)\nfor i in range(128): v = recursive(lambda t, w=v: union(w, list[t]))", "v.relation_to(v)"),
    ("alternating union/intersection 127 deep, relation",
     "s = Validator(int)\nfor i in range(60): s = union(intersection(s, Annotated[int, Ge(i)]), list[s])\nv = s",
     "v.relation_to(complement(v))"),
    ("intersection of two 300-record unions",
     "a = union(*({f'a{i}': int} for i in range(300)))\nb = union(*({f'a{i}': int, 'z?': str} for i in range(300)))"
     "\nv = intersection(a, b)", "v.is_empty()"),
    # Chains of recursive definitions, each a union of the one before and a
    # list of itself: a value the walk cannot accept makes it try every way
    # of interleaving the definitions with the list levels.
    ("walk: 3 chained recursive, list 126 deep",
     "v = Validator(int)\nfor i in range(3): v = recursive(lambda t, w=v: union(w, list[t]))\n"
     "x = 1\nfor _ in range(126): x = [x]", "v.is_valid(x)"),
    ("walk: 3 chained recursive, list 126 deep, validate",
     "v = Validator(int)\nfor i in range(3): v = recursive(lambda t, w=v: union(w, list[t]))\n"
     "x = 1\nfor _ in range(126): x = [x]", "error_count(v, x)"),
    *((f"walk: {k} chained recursive, non-member {d} deep",
       f"v = Validator(int)\nfor i in range({k}): v = recursive(lambda t, w=v: union(w, list[t]))\n"
       f"x = 'a'\nfor _ in range({d}): x = [x]", "v.is_valid(x)") for k, d in [(10, 8), (12, 8), (14, 8)]),
    ("walk: 16 chained recursive, non-member 12 deep, JSON",
     "v = Validator(int)\nfor i in range(16): v = recursive(lambda t, w=v: union(w, list[t]))\n"
     "x = '[' * 12 + '\"a\"' + ']' * 12", "v.is_valid_json(x)"),
    ("walk: list nested 100 000 deep vs recursive",
     "v = recursive(lambda t: int | list[t])\nx = 1\nfor _ in range(100000): x = [x]", "v.is_valid(x)"),
    ("JSON document nested 200 deep, 10 MB wide",
     "v = Validator(list)\ndoc = '[' * 199 + ','.join(['1'] * 5_000_000) + ']' * 199", "v.is_valid_json(doc)"),
]


def run_case(build, use, timeout, prelude=PRELUDE, runner=RUNNER, preexec_fn=None):
    """Runs one case in a fresh interpreter (`preexec_fn` runs in it first, before the
    interpreter starts)."""
    program = prelude + f"BUILD = {build!r}\nUSE = {use!r}\n" + runner
    try:
        done = subprocess.run([sys.executable, "-c", program], capture_output=True, text=True, timeout=timeout,
                              preexec_fn=preexec_fn)
    except subprocess.TimeoutExpired:
        return {"build": "timeout", "build_s": timeout}
    if done.returncode != 0 or not done.stdout.strip():
        return {"build": f"exit {done.returncode}: {done.stderr.strip()[-120:]}"}
    return json.loads(done.stdout.strip().splitlines()[-1])


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--only", default="")
    parser.add_argument("--timeout", type=float, default=120)
    parser.add_argument("--json")
    args = parser.parse_args()
    rows = []
    print(f"{'case':52} {'build s':>9} {'use s':>9} {'peak MB':>8}  outcome")
    for name, build, use in CASES:
        if args.only not in name:
            continue
        result = run_case(build, use, args.timeout)
        rows.append({"case": name, **result})
        outcome = result["build"] if result["build"] != "ok" else "ok" + (f" -> {result.get('use')}" if use else "")
        use_s = f"{result['use_s']:9.3f}" if "use_s" in result else " " * 9
        build_s = f"{result['build_s']:9.3f}" if "build_s" in result else " " * 9
        rss = f"{result['maxrss_mb']:8.0f}" if "maxrss_mb" in result else " " * 8
        print(f"{name:52} {build_s} {use_s} {rss}  {textwrap.shorten(outcome, 110)}", flush=True)
    if args.json:
        with open(args.json, "w") as out:
            json.dump(rows, out, indent=1)


if __name__ == "__main__":
    main()

"""Compile time against the size of schemas whose parts are shared.

Usage: python bench/shared_parts.py [--rounds N] [--levels 8,16,...] [--chains 1000,...]
                                    [--webs 4,8,...] [--doublings 8,10,...]

A schema is a graph: one class, dict literal or JSON Schema object is often
named from two places at each level (`child: Next` beside
`children: list[Next]`), so the tree it stands for doubles with every level
while its distinct parts grow by one. The first table shows the compile time
per level count for four shapes: classes, shared dict literals, shared JSON
Schema objects (as YAML anchors or code produce them) and a chain of `$ref`
links, and the exponent k of time ~ size^k fitted over the larger half (1 is
linear). The second gives the compile time of webs of n definitions that all
name one another (JSON Schema `$defs` and classes), against n, with k fitted
against the number of references (n * (n - 1)); the third the time of
combining a validator with itself (`v = Validator([v, v])`, and
`v = Validator({"a": v, "b": v})`) k times in a row, whose size (counted per
occurrence) doubles per step until the node bound refuses it at step 14; the fourth what copying a dict literal for pickling
costs beside compiling it. The last compares compile times with peers side by side:
`Validator(T)` against `msgspec.json.Decoder(T)` and `from_json_schema`
against `jsonschema_rs.validator_for`, as "peer time / kestrune time" (above
1: kestrune is faster).

Times are CPU time of this thread (`time.thread_time_ns`), the median of
rounds in which the entries run interleaved (A B B A), so that the load of
other processes on a shared machine moves each entry alike; the load average
is printed beside the tables. Entry point: ``main``.
"""

from __future__ import annotations

import argparse
import json
import math
import os
import statistics
import sys
import time
import types
from typing import TypedDict

from kestrune import Validator, _kestrune, from_json_schema

HERE = os.path.dirname(os.path.abspath(__file__))


def class_graph(levels):
    """Classes where each level names the one below it twice."""
    below = TypedDict("Leaf", {"value": int})
    for i in range(levels):
        below = TypedDict(f"Level{i}", {"child": below, "children": list[below], "label": str})
    return below


def dict_graph(levels):
    d = {"value": int}
    for _ in range(levels):
        d = {"a": d, "b": d, "label": str}
    return d


def json_graph(levels):
    d = {"type": "object", "properties": {"value": {"type": "integer"}}}
    for _ in range(levels):
        d = {"type": "object", "properties": {"a": d, "b": {"type": "array", "items": d},
                                              "label": {"type": "string"}}}
    return d


def json_web(n):
    """n definitions, each an object whose properties refer to all the others."""
    return {"$defs": {f"d{i}": {"type": "object", "additionalProperties": False,
                                "properties": {f"p{j}": {"$ref": f"#/$defs/d{j}"}
                                               for j in range(n) if j != i}}
                      for i in range(n)},
            "$ref": "#/$defs/d0"}


_webs = 0


def class_web(n):
    """n TypedDicts, each with an optional field naming every other."""
    global _webs
    _webs += 1
    name = f"_shared_parts_web{_webs}"
    source = "from typing import TypedDict\n" + "".join(
        f"class D{i}(TypedDict, total=False):\n" +
        "".join(f"    p{j}: 'D{j}'\n" for j in range(n) if j != i) for i in range(n))
    module = types.ModuleType(name)
    sys.modules[name] = module
    exec(source, module.__dict__)
    return module.D0


def ref_chain(links):
    """Definitions each only a `$ref` to the next, the last an integer."""
    defs = {f"d{i}": {"$ref": f"#/$defs/d{i + 1}"} for i in range(links)}
    defs[f"d{links}"] = {"type": "integer"}
    return {"$defs": defs, "$ref": "#/$defs/d0"}


SHAPES = [
    ("classes", lambda n: (Validator, class_graph(n))),
    ("dict literals", lambda n: (Validator, dict_graph(n))),
    ("JSON Schema objects", lambda n: (from_json_schema, json_graph(n))),
]


def cpu_ms(call, arg, budget_ns=20_000_000):
    """CPU milliseconds per call, over a batch of about `budget_ns`."""
    start = time.thread_time_ns()
    call(arg)
    once = time.thread_time_ns() - start
    repeat = max(1, min(1000, budget_ns // max(once, 1)))
    start = time.thread_time_ns()
    for _ in range(repeat):
        call(arg)
    return (time.thread_time_ns() - start) / repeat / 1e6


def exponent(sizes, times):
    half = [(s, t) for s, t in zip(sizes, times) if s >= sizes[len(sizes) // 2] and t > 0]
    if len(half) < 2:
        return float("nan")
    xs = [math.log(s) for s, _ in half]
    ys = [math.log(t) for _, t in half]
    mx, my = statistics.mean(xs), statistics.mean(ys)
    return sum((x - mx) * (y - my) for x, y in zip(xs, ys)) / sum((x - mx) ** 2 for x in xs)


def interleaved(entries, rounds):
    """Median CPU ms per entry over rounds run A B B A."""
    samples = {name: [] for name, _, _ in entries}
    for r in range(rounds):
        order = entries if r % 2 == 0 else list(reversed(entries))
        for name, call, arg in order:
            samples[name].append(cpu_ms(call, arg))
    return {name: statistics.median(values) for name, values in samples.items()}


def growth_table(levels, chains, rounds):
    print("| shape | " + " | ".join(str(n) for n in levels) + " | k |")
    print("|---|" + "---|" * (len(levels) + 1))
    for name, make in SHAPES:
        built = [make(n) for n in levels]
        times = interleaved([(str(n), call, arg) for n, (call, arg) in zip(levels, built)], rounds)
        row = [times[str(n)] for n in levels]
        print(f"| {name} (ms) | " + " | ".join(f"{t:.3f}" for t in row) +
              f" | {exponent(levels, row):.2f} |")
    docs = [ref_chain(n) for n in chains]
    times = interleaved([(str(n), from_json_schema, d) for n, d in zip(chains, docs)], rounds)
    row = [times[str(n)] for n in chains]
    print()
    print("| $ref chain links | " + " | ".join(str(n) for n in chains) + " | k |")
    print("|---|" + "---|" * (len(chains) + 1))
    print("| from_json_schema (ms) | " + " | ".join(f"{t:.2f}" for t in row) +
          f" | {exponent(chains, row):.2f} |")


def web_table(sizes, rounds):
    print("| web of n definitions | " + " | ".join(str(n) for n in sizes) + " | k |")
    print("|---|" + "---|" * (len(sizes) + 1))
    references = [n * (n - 1) for n in sizes]
    entries = [("from_json_schema($defs)", from_json_schema, json_web),
               ("Validator(classes)", Validator, class_web)]
    try:
        import jsonschema_rs
        entries.append(("peer: jsonschema_rs.validator_for($defs)", jsonschema_rs.validator_for,
                        json_web))
    except ImportError:
        pass
    for name, call, make in entries:
        docs = [make(n) for n in sizes]
        times = interleaved([(str(n), call, d) for n, d in zip(sizes, docs)], rounds)
        row = [times[str(n)] for n in sizes]
        print(f"| {name} (ms) | " + " | ".join(f"{t:.3f}" for t in row) +
              f" | {exponent(references, row):.2f} |")


def doubled(step, steps):
    """Combines a small validator with itself `steps` times by `step`."""
    def run(_):
        v = Validator({"a": int, "b": [str]})
        for _ in range(steps):
            v = step(v)
        return v
    return run


def doubling_table(counts, rounds):
    print("| combined with itself k times | " + " | ".join(str(k) for k in counts) + " |")
    print("|---|" + "---|" * len(counts))
    for name, step in [("v = Validator([v, v])", lambda v: Validator([v, v])),
                       ("v = Validator({'a': v, 'b': v})", lambda v: Validator({"a": v, "b": v}))]:
        times = interleaved([(str(k), doubled(step, k), None) for k in counts], rounds)
        print(f"| {name} (ms) | " + " | ".join(f"{times[str(k)]:.3f}" for k in counts) + " |")


def snapshot_table(rounds):
    """Compiling a dict literal, against copying it as the validator's origin
    (`_rebuilt_by` copies the spec's containers and the compiled schema, which
    costs next to nothing)."""
    wide = {f"f{i}?": [int, str, float, {"x": int}][i % 4] for i in range(200)}
    nested = dict_graph(50)
    print("| dict literal | compile (ms) | copy for pickling (ms) | copy / compile |")
    print("|---|---|---|---|")
    for name, spec in [("200 fields", wide), ("50 shared levels", nested),
                       ("{'name': str, 'age?': int}", {"name": str, "age?": int})]:
        v = Validator(spec)
        copy = lambda s, v=v: _kestrune._rebuilt_by(v, Validator, (s,))
        times = interleaved([("compile", Validator, spec), ("copy", copy, spec)], rounds)
        print(f"| {name} | {times['compile']:.4f} | {times['copy']:.4f} | "
              f"{times['copy'] / times['compile']:.2f} |")


def fresh_compiles(compile_, make, budget_ns=20_000_000):
    """CPU milliseconds per `compile_(T)` over a batch of types `make()` built
    beforehand, each new: msgspec keeps what it learnt about a type on the type,
    so compiling one type again measures its cache, not its compiler."""
    start = time.thread_time_ns()
    compile_(make())
    once = max(time.thread_time_ns() - start, 1)
    types = [make() for _ in range(max(1, min(500, budget_ns // once)))]
    start = time.thread_time_ns()
    for t in types:
        compile_(t)
    return (time.thread_time_ns() - start) / len(types) / 1e6


def peer_table(rounds):
    try:
        import msgspec
        import jsonschema_rs
    except ImportError as error:
        print(f"peers not installed: {error}")
        return
    sys.path.insert(0, HERE)
    from json_schema_bench import SCHEMA

    small = lambda: TypedDict("Small", {"id": int, "name": str, "tags": list[str], "score": float})
    wide = lambda: TypedDict("Wide", {f"f{i}": [int, str, float, bool][i % 4] for i in range(200)})
    chain = lambda: class_graph(50)
    schema = lambda: json.loads(json.dumps(SCHEMA))
    print("| compile (each type new) | kestrune (ms) | peer (ms) | peer / kestrune |")
    print("|---|---|---|---|")
    cases = [
        ("small TypedDict vs msgspec.json.Decoder", Validator, msgspec.json.Decoder, small),
        ("200-field TypedDict vs msgspec.json.Decoder", Validator, msgspec.json.Decoder, wide),
        ("50-level class graph vs msgspec.json.Decoder", Validator, msgspec.json.Decoder, chain),
        ("statuses schema vs jsonschema_rs.validator_for", from_json_schema,
         jsonschema_rs.validator_for, schema),
    ]
    for name, ours, peer, make in cases:
        times = {"ours": [], "peer": []}
        for r in range(rounds):
            order = [("ours", ours), ("peer", peer)]
            for label, compile_ in order if r % 2 == 0 else reversed(order):
                times[label].append(fresh_compiles(compile_, make))
        ratios = [p / o for p, o in zip(times["peer"], times["ours"])]
        print(f"| {name} | {statistics.median(times['ours']):.4f} | "
              f"{statistics.median(times['peer']):.4f} | {statistics.median(ratios):.2f} |")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--levels", default="8,12,16,24,32,50")
    parser.add_argument("--chains", default="1000,2000,5000,10000,20000")
    parser.add_argument("--webs", default="4,8,12,16,32,64,120")
    parser.add_argument("--doublings", default="4,8,10,12,13")
    options = parser.parse_args()
    levels = [int(n) for n in options.levels.split(",")]
    chains = [int(n) for n in options.chains.split(",")]
    webs = [int(n) for n in options.webs.split(",")]
    doublings = [int(n) for n in options.doublings.split(",")]
    print(f"CPU time of this thread (time.thread_time_ns), median of {options.rounds} "
          f"interleaved rounds; load average at start {os.getloadavg()[0]:.2f}, "
          f"{os.cpu_count()} cores.\n")
    growth_table(levels, chains, options.rounds)
    print()
    web_table(webs, options.rounds)
    print()
    doubling_table(doublings, options.rounds)
    print()
    snapshot_table(options.rounds)
    print()
    peer_table(options.rounds)
    print(f"\nload average at end {os.getloadavg()[0]:.2f}")


if __name__ == "__main__":
    main()

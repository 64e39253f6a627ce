"""Time against depth for unions and intersections over recursive schemas.

Usage: python bench/recursion_depth.py [--rounds N] [--depths 8,16,...]

Each family is a recursive schema whose alternatives overlap (a tagged union
over a tree, lists that two alternatives both admit, an intersection of two
recursive shapes, a complement inside an intersection), checked on a chain
nested `depth` levels deep that fails at its bottom, so every alternative has
to be followed all the way down. A walk that forgot what it had decided
would take time exponential in the depth; the table shows the time of each
entry point per depth and the exponent k of time ~ depth^k fitted over the
deeper half of the depths (1 is linear). Entry point: ``main``.
"""

from __future__ import annotations

import argparse
import json
import math
import time
from typing import Annotated, Literal

from kestrune import MinLen, ValidationError, complement, intersection, recursive, union


def chain(depth, leaf, wrap):
    value = leaf
    for i in range(depth):
        value = wrap(i, value)
    return value


def families():
    tagged = recursive(lambda s: union({"kind": Literal["a"], "children": list[s]},
                                       {"kind": Literal["b"], "children": list[s]},
                                       {"kind": Literal["leaf"], "value": int}))
    lists = recursive(lambda s: int | list[s] | Annotated[list[s], MinLen(1)])
    both = recursive(lambda s: intersection(int | list[s], int | Annotated[list[s], MinLen(1)]))
    short = recursive(lambda s: int | intersection(list[s], complement(Annotated[list[s], MinLen(3)])))
    nested = lambda leaf: lambda d: chain(d, leaf, lambda i, x: [x])
    return [
        # name, validator, bad value of a depth, deepest depth for values, for documents
        ("tagged union", tagged,
         lambda d: chain(d, {"kind": "leaf", "value": "oops"},
                         lambda i, x: {"kind": "ab"[i % 2], "children": [x]}), 127, 99),
        ("overlapping lists", lists, nested("x"), 127, 199),
        ("intersection", both, nested([]), 100, 100),
        ("complement in intersection", short, nested([1, 2, 3]), 100, 100),
    ]


def entry_points(validator, value):
    document = json.dumps(value)

    def raising(call):
        def run():
            try:
                call()
            except ValidationError:
                pass
        return run

    return {
        "is_valid": lambda: validator.is_valid(value),
        "validate": raising(lambda: validator.validate(value)),
        "is_valid_json": lambda: validator.is_valid_json(document),
        "validate_json": raising(lambda: validator.validate_json(document)),
    }


def best_time(call, rounds):
    best = math.inf
    for _ in range(rounds):
        start = time.perf_counter()
        call()
        best = min(best, time.perf_counter() - start)
    return best


def exponent(points):
    """Least-squares slope of log(time) over log(depth)."""
    xs = [math.log(d) for d, _ in points]
    ys = [math.log(max(t, 1e-9)) for _, t in points]
    mx, my = sum(xs) / len(xs), sum(ys) / len(ys)
    num = sum((x - mx) * (y - my) for x, y in zip(xs, ys))
    den = sum((x - mx) ** 2 for x in xs)
    return num / den if den else float("nan")


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--depths", default="8,16,32,64,100,127,199")
    args = parser.parse_args(argv)
    depths = [int(d) for d in args.depths.split(",")]
    print("| family | entry point | " + " | ".join(f"depth {d}" for d in depths) + " | exponent |")
    print("|---|---|" + "---|" * (len(depths) + 1))
    for name, validator, bad, host_limit, json_limit in families():
        for entry in ["is_valid", "validate", "is_valid_json", "validate_json"]:
            limit = json_limit if entry.endswith("json") else host_limit
            points, cells = [], []
            for depth in depths:
                if depth > limit:
                    cells.append("-")
                    continue
                seconds = best_time(entry_points(validator, bad(depth))[entry], args.rounds)
                points.append((depth, seconds))
                cells.append(f"{seconds * 1e3:.3f} ms")
            deeper = points[len(points) // 2:] if len(points) >= 4 else points
            print(f"| {name} | {entry} | " + " | ".join(cells) + f" | {exponent(deeper):.2f} |", flush=True)


if __name__ == "__main__":
    main()

"""The spine figures: kestrune alone, on the paths every user takes.

Usage: python bench/spine.py [--rounds N] [--target-ms MS]

Prints, as medians over shuffled rounds (minimum in brackets):
is_valid of a small record member (ns/call), is_valid of a 10 000-element
list against [int] (ns/element), validate raising one violation (µs/raise),
and is_valid / validate of a 10-field TypedDict and of a list of 1 000 of them
(ns/call, ns/element), each with the TypedDict itself as the spec and with its
dict-literal twin. A spec form not compiled yet prints "n/a (not available)".
Entry point: ``main``.
"""

import argparse
import os
import random
import statistics
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import schemas as S  # noqa: E402
from cases import _wide  # noqa: E402
from harness import OURS, Case, Entry, bind_entries, measure_wall  # noqa: E402


def _entry(name, method, spec_thunk, raising=False):
    def setup():
        from kestrune import ValidationError, Validator

        bound = getattr(Validator(spec_thunk()), method)
        if not raising:
            return lambda x: (bound, x)

        def run(x):
            try:
                bound(x)
            except ValidationError as error:
                return error

        return lambda x: (run, x)

    return Entry(name, OURS, setup, validates=not raising)


def main(argv=None) -> int:
    p = argparse.ArgumentParser(description="kestrune's spine figures")
    p.add_argument("--rounds", type=int, default=20)
    p.add_argument("--target-ms", type=float, default=2.0)
    args = p.parse_args(argv)

    wide = _wide()
    wides = [dict(wide, id=i) for i in range(1000)]
    ints = list(range(10_000))
    literal_wide = lambda: S.to_kestrune(S.Wide)  # noqa: E731
    literal_wides = lambda: S.to_kestrune(list[S.Wide])  # noqa: E731
    # (title, unit divisor, unit, label, value, entries)
    rows = [
        ("small record member", 1, "ns/call", "valid", {"name": "Ada", "age": 36},
         [_entry("is_valid", "is_valid", lambda: S.to_kestrune(S.Person))]),
        ("list of 10 000 against [int]", len(ints), "ns/element", "valid", ints,
         [_entry("is_valid", "is_valid", lambda: [int])]),
        ("validate raising one violation", 1000, "µs/raise", "bad", {"name": 1, "age": 36},
         [_entry("validate", "validate", lambda: S.to_kestrune(S.Person), raising=True)]),
        ("10-field TypedDict", 1, "ns/call", "valid", wide,
         [_entry("is_valid (TypedDict)", "is_valid", lambda: S.Wide),
          _entry("validate (TypedDict)", "validate", lambda: S.Wide),
          _entry("is_valid (dict literal)", "is_valid", literal_wide),
          _entry("validate (dict literal)", "validate", literal_wide)]),
        ("list of 1 000 10-field TypedDicts", len(wides), "ns/element", "valid", wides,
         [_entry("is_valid (TypedDict)", "is_valid", lambda: list[S.Wide]),
          _entry("validate (TypedDict)", "validate", lambda: list[S.Wide]),
          _entry("is_valid (dict literal)", "is_valid", literal_wides),
          _entry("validate (dict literal)", "validate", literal_wides)]),
    ]
    rng = random.Random(7)
    binders = {}
    print(f"kestrune spine: median (min) over {args.rounds} shuffled rounds; "
          "a shared machine makes these noisy")
    for title, divisor, unit, label, value, entries in rows:
        case = Case(title, "spine", [(label, value)], entries, entries[0].name)
        bounds = bind_entries(case, label, value, binders)
        wall = measure_wall(bounds, args.rounds, int(args.target_ms * 1e6), rng)
        for e in entries:
            if e.name not in wall.per_round:
                print(f"  {title:36} {e.name:26} n/a (not available)")
                continue
            times = wall.per_round[e.name]
            med = statistics.median(times) / divisor
            low = min(times) / divisor
            flag = f"  !! {wall.verdicts[e.name]}" if e.name in wall.verdicts else ""
            print(f"  {title:36} {e.name:26} {med:9.2f} {unit} ({low:.2f}){flag}")
    return 0


if __name__ == "__main__":
    sys.exit(main())

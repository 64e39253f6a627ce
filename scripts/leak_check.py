"""Memory stays flat: many failing validations and constructions, RSS printed.

Usage: python scripts/leak_check.py [--validations N] [--constructions N]
                                    [--threshold-mib MIB]

Runs 200 000 failing `validate` calls (reading each error's `errors` and its
text) and 50 000 constructions of assorted specs, printing the resident set
size at checkpoints. After a warm-up of a tenth of the work, the RSS may grow
by at most the threshold (default 16 MiB); beyond it the script exits with
status 1. Not part of the test suite: it takes a while and measures memory.
Entry point: ``main``.
"""

import argparse
import gc
import os
import sys

from kestrune import ValidationError, Validator, complement, intersection, union


def rss_bytes() -> int:
    try:
        with open("/proc/self/statm") as f:
            return int(f.read().split()[1]) * os.sysconf("SC_PAGE_SIZE")
    except OSError:
        import resource

        return resource.getrusage(resource.RUSAGE_SELF).ru_maxrss * 1024


SPECS = [
    lambda i: {"name": str, "age?": int, "tags": [str]},
    lambda i: [int, str, ...],
    lambda i: union(int, str, None, f"const-{i % 97}"),
    lambda i: {str: [{"id": int, "ok?": bool}]},
    lambda i: intersection({"a": int, str: object}, complement({"a": bool, str: object})),
    lambda i: {"id": int, "profile": {"name": str, "address": {"city": str, "zip": str}}},
]

FAILING = [
    (Validator({"name": str, "age?": int, "tags": [str]}),
     {"name": 1, "age": "x", "tags": ["a", 2, None], "extra": 0}),
    (Validator([int]), list(range(50)) + ["x"] * 5),
    (Validator(union(int, str, None)), 1.5),
    (Validator({str: [{"id": int}]}), {"a": [{"id": "1"}], "b": [{}], 3: []}),
]


def validate_batch(count: int, offset: int) -> None:
    for i in range(offset, offset + count):
        validator, value = FAILING[i % len(FAILING)]
        try:
            validator.validate(value)
        except ValidationError as error:
            error.errors
            str(error)
        else:
            raise AssertionError("a failing value validated")
        validator.is_valid(value)


def construct_batch(count: int, offset: int) -> None:
    for i in range(offset, offset + count):
        validator = Validator(SPECS[i % len(SPECS)](i))
        hash(validator)
        repr(validator)


def main(argv=None) -> int:
    p = argparse.ArgumentParser(description="check that memory stays flat")
    p.add_argument("--validations", type=int, default=200_000)
    p.add_argument("--constructions", type=int, default=50_000)
    p.add_argument("--threshold-mib", type=float, default=16.0)
    p.add_argument("--checkpoints", type=int, default=10)
    args = p.parse_args(argv)

    steps = args.checkpoints
    per_v, per_c = args.validations // steps, args.constructions // steps
    mib = 1024 * 1024
    print(f"RSS at start: {rss_bytes() / mib:.1f} MiB")
    baseline = None
    worst = 0.0
    for step in range(steps):
        validate_batch(per_v, step * per_v)
        construct_batch(per_c, step * per_c)
        gc.collect()
        rss = rss_bytes()
        done_v, done_c = (step + 1) * per_v, (step + 1) * per_c
        if baseline is None:
            baseline = rss  # after the warm-up step: caches and free lists are filled
            print(f"{done_v:>8} validations {done_c:>7} constructions  RSS {rss / mib:7.1f} MiB"
                  "  (baseline after warm-up)")
            continue
        growth = (rss - baseline) / mib
        worst = max(worst, growth)
        print(f"{done_v:>8} validations {done_c:>7} constructions  RSS {rss / mib:7.1f} MiB"
              f"  growth {growth:+.1f} MiB")
    if worst > args.threshold_mib:
        print(f"FAIL: RSS grew by {worst:.1f} MiB after warm-up "
              f"(threshold {args.threshold_mib:g} MiB)")
        return 1
    print(f"OK: RSS growth after warm-up at most {worst:.1f} MiB "
          f"(threshold {args.threshold_mib:g} MiB)")
    return 0


if __name__ == "__main__":
    sys.exit(main())

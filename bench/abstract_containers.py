"""Abstract container forms against the builtin forms they view: a 10,000
item list under `Sequence[int]` against `list[int]`, and a 10,000 entry dict
under `Mapping[str, int]` against `dict[str, int]`, plus a user sequence of
the same items read through its protocol.

Usage: python bench/abstract_containers.py [--rounds N] [--batch-ms MS]

Every figure is the median, over interleaved rounds (A B B A), of the CPU
time of the calling thread (`time.thread_time_ns`) per call, measured over a
batch of calls; a ratio is the median of the per-round ratios B / A.
"""

from __future__ import annotations

import argparse
import collections.abc
import sys
import typing

from kestrune import Validator

from cpu_rounds import compare

N = 10_000


class UserSequence(collections.abc.Sequence):
    def __init__(self, items):
        self.items = items

    def __len__(self):
        return len(self.items)

    def __getitem__(self, i):
        return self.items[i]


def main(argv=None):
    p = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    p.add_argument("--rounds", type=int, default=15)
    p.add_argument("--batch-ms", type=float, default=20.0)
    args = p.parse_args(argv)
    print(f"python {sys.version.split()[0]}; CPU time of the calling thread "
          f"(time.thread_time_ns), median of {args.rounds} interleaved A B B A rounds\n")
    ints = list(range(N))
    mapping = {f"k{i}": i for i in range(N)}
    strs = [str(i) for i in range(N)]
    cases = [
        ("list[int]", Validator(list[int]), "Sequence[int]", Validator(typing.Sequence[int]), ints),
        ("dict[str, int]", Validator(dict[str, int]), "Mapping[str, int]",
         Validator(typing.Mapping[str, int]), mapping),
        ("list[str]", Validator(list[str]), "Collection[str]", Validator(typing.Collection[str]),
         strs),
        ("list[int]", Validator(list[int]), "MutableSequence[int]",
         Validator(typing.MutableSequence[int]), ints),
    ]
    for a_name, a, b_name, b, value in cases:
        assert a.is_valid(value) and b.is_valid(value)
        ta, tb, ratio = compare((a.is_valid, value), (b.is_valid, value), args.rounds,
                                args.batch_ms)
        print(f"{len(value)} items  {a_name:<16} {ta / 1e3:9.1f} us   {b_name:<22} "
              f"{tb / 1e3:9.1f} us   x{ratio:5.3f}", flush=True)
    # The protocol path, for scale: a user sequence of the same ints.
    user = UserSequence(ints)
    seq = Validator(typing.Sequence[int])
    assert seq.is_valid(user)
    ta, tb, ratio = compare((seq.is_valid, ints), (seq.is_valid, user), args.rounds, args.batch_ms)
    print(f"{N} items  Sequence[int] list {ta / 1e3:9.1f} us   user Sequence      "
          f"{tb / 1e3:9.1f} us   x{ratio:5.3f}", flush=True)


if __name__ == "__main__":
    main()

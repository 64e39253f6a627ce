#!/usr/bin/env python3
"""Compares our matcher with Python's re.fullmatch on bench/regex_cases.py.

Builds bench/regex_bench.cc against the core library of a CMake build tree
(default build/core) and prints, for each case and subject size, the time
per match and the throughput of both engines and their ratio (best of
several rounds each), then the pathological nested quantifier. Our time is
that of checking a `str`: non-ASCII text is read in the form the interpreter
stores it; the last column gives the time on its UTF-8 form (JSON input).

Usage: python3 bench/regex_bench.py [BUILD_DIR]
"""
import os
import re
import subprocess
import sys
import time
import timeit

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from regex_cases import CASES, PATHOLOGICAL, SIZES  # noqa: E402

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def python_ns(pattern, subject, expected=True):
    rx = re.compile(pattern)
    assert (rx.fullmatch(subject) is not None) == expected, pattern
    number = 1
    while timeit.timeit(lambda: rx.fullmatch(subject), number=number) < 0.02:
        number *= 2
    return min(timeit.repeat(lambda: rx.fullmatch(subject), number=number, repeat=10)) / number * 1e9


def engine_ns(binary, rows):
    lines = ["\t".join([name, pattern.encode().hex(), subject.encode().hex(), "1" if expected else "0"])
             for name, pattern, subject, expected in rows]
    out = subprocess.run([binary], input="\n".join(lines) + "\n", capture_output=True, text=True,
                         check=True).stdout.splitlines()
    results = []
    for line in out:
        fields = line.split("\t")
        results.append((float(fields[2]), float(fields[3])) if len(fields) == 4 else line)
    return results


def mb_per_s(size, ns):
    return size / ns * 1e3


def main():
    build = sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, "build", "core")
    binary = os.path.join(build, "regex_bench")
    subprocess.check_call(["g++", "-std=c++20", "-O2", "-I", os.path.join(ROOT, "core", "src"),
                           os.path.join(ROOT, "bench", "regex_bench.cc"),
                           os.path.join(build, "libkestrune_core.a"), "-o", binary])
    rows = []
    for name, script, pattern, make in CASES:
        for size in SIZES:
            rows.append((f"{name} {script}", pattern, make(size), True))
    ours = engine_ns(binary, rows)
    print(f"{'case':27} {'bytes':>6} {'re ns':>9} {'re MB/s':>8} {'ours ns':>9} {'ours MB/s':>9} {'ratio':>6}"
          f" {'UTF-8 ns':>9}")
    for (name, pattern, subject, _), result in zip(rows, ours):
        size = len(subject.encode())
        if isinstance(result, str):
            print(f"{name:27} {size:>6} {result}")
            continue
        theirs = python_ns(pattern, subject)
        stored, utf8 = result
        print(f"{name:27} {size:>6} {theirs:>9.0f} {mb_per_s(size, theirs):>8.0f} {stored:>9.1f} "
              f"{mb_per_s(size, stored):>9.0f} {theirs / stored:>6.1f} {utf8:>9.1f}")

    pattern, make = PATHOLOGICAL
    print(f"\npathological {pattern} against 'a' * n (no match)")
    for n in (16, 20, 22):
        t0 = time.perf_counter()
        re.fullmatch(pattern, make(n))
        print(f"  re.fullmatch, n = {n:>5}: {(time.perf_counter() - t0) * 1e3:10.1f} ms")
    for n, result in zip((22, 10000, 1000000),
                         engine_ns(binary, [(f"n={n}", pattern, make(n), False) for n in (22, 10000, 1000000)])):
        shown = result if isinstance(result, str) else f"{result[0] / 1e3:10.3f} us"
        print(f"  kestrune,     n = {n:>7}: {shown}")


if __name__ == "__main__":
    main()

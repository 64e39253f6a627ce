#!/usr/bin/env python3
"""Compares Matcher::full_match with Python's re.fullmatch on bench/regex_cases.py.

Builds bench/regex_bench.cc against the core library of a CMake build tree
(default build/core) and prints, for each case and subject size, the time
per match of both engines and their ratio.

Usage: python3 bench/regex_bench.py [BUILD_DIR]
"""
import os
import re
import subprocess
import sys
import timeit

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from regex_cases import CASES, SIZES  # noqa: E402

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def python_ns(pattern, subject):
    rx = re.compile(pattern)
    assert rx.fullmatch(subject), pattern
    number = 1
    while True:
        t = timeit.timeit(lambda: rx.fullmatch(subject), number=number)
        if t > 0.2:
            return t / number * 1e9
        number *= 4


def main():
    build = sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, "build", "core")
    binary = os.path.join(build, "regex_bench")
    subprocess.check_call(["g++", "-std=c++20", "-O2", "-I", os.path.join(ROOT, "core", "src"),
                           os.path.join(ROOT, "bench", "regex_bench.cc"),
                           os.path.join(build, "libkestrune_core.a"), "-o", binary])
    lines = []
    rows = []
    for name, pattern, make in CASES:
        for size in SIZES:
            subject = make(size)
            lines.append("\t".join([name, pattern.encode().hex(), subject.encode().hex()]))
            rows.append((name, pattern, subject))
    out = subprocess.run([binary], input="\n".join(lines) + "\n", capture_output=True, text=True,
                         check=True).stdout.splitlines()
    print(f"{'case':18} {'bytes':>6} {'python ns':>10} {'engine ns':>10} {'ratio':>7}")
    for (name, pattern, subject), result in zip(rows, out):
        fields = result.split("\t")
        if len(fields) != 3 or fields[1] in ("error", "no match"):
            print(name, result)
            continue
        ours = float(fields[2])
        theirs = python_ns(pattern, subject)
        print(f"{name:18} {len(subject.encode()):>6} {theirs:>10.0f} {ours:>10.1f} {theirs / ours:>7.1f}")


if __name__ == "__main__":
    main()

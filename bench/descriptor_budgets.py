#!/usr/bin/env python3
"""Provokes the worst time and memory of the descriptor fallback.

Each case is a relation query the structural pass leaves open, chosen to
push one budget of the fallback to its edge: huge counted repetitions and
automata that blow up on determinisation (the 8 MiB automaton limit), long
length limits, many-pattern unions and intersections (64 translation steps,
4096 operations, the automaton-byte allowance), deep nesting (depth 5),
wide tuples and sequence products, set lines with many negatives. Each case
runs in a fresh interpreter so its peak resident memory is its own; the
script prints the answer, the wall time of the query and the peak memory
above the interpreter's baseline. Not a test: it asserts nothing.

Usage: python3 bench/descriptor_budgets.py [case-name ...]
"""
import json
import resource
import subprocess
import sys
import time

CASES = {
    # Determinisation blow-up: (a|b)*a(a|b){n} needs 2^n states.
    "blowup-16": ('Annotated[str, Regex("(a|b)*a(a|b){16}")]', 'Annotated[str, Regex("(a|b)*")]'),
    "blowup-24": ('Annotated[str, Regex("(a|b)*a(a|b){24}")]', 'Annotated[str, Regex("(a|b)*")]'),
    # Counted repetitions near and past the automaton limit.
    "repeat-5000": ('Annotated[str, Regex("[a-z]{5000}")]', 'Annotated[str, Regex("[a-y]{5000}")]'),
    "repeat-40000": ('Annotated[str, Regex("[a-z]{40000}")]', 'Annotated[str, Regex("[a-y]{40000}")]'),
    "unicode-repeat-200": ('Annotated[str, Regex("\\\\w{1,200}")]', 'Annotated[str, Regex("[^\\\\W_]{1,200}")]'),
    "unicode-repeat-20": ('Annotated[str, Regex("\\\\w{1,20}")]', 'Annotated[str, Regex("[^\\\\W_]{1,20}")]'),
    # Large automata met one after another, up to the automaton-byte allowance.
    "repeat-meet-12": (
        "intersection(*[Annotated[str, Regex(f'[a-{chr(ord(\"m\") + i)}]{{20000}}')] for i in range(12)])",
        'Annotated[str, Regex("[a-l]{20000}")]',
    ),
    # Long length limits (code points) against a pattern.
    "length-100000": ('Annotated[str, MinLen(100000)]', 'Annotated[str, Regex("a*")]'),
    "length-15000": ('Annotated[str, MaxLen(15000), MinLen(14000)]', 'Annotated[str, Regex("(?s).{1,14500}")]'),
    # Many patterns: unions and intersections up to the step budget.
    "pattern-union-60": (
        "union(*[Annotated[str, Regex(f'x{i}[a-z]{{{i}}}')] for i in range(60)])",
        "union(*[Annotated[str, Regex(f'x{i}[a-y]{{{i}}}')] for i in range(60)])",
    ),
    "pattern-meet-30": (
        "intersection(*[Annotated[str, Regex(f'(?s).*{c}.{{0,40}}')] for c in 'abcdefghijklmnopqrstuvwxyz0123'])",
        'Annotated[str, Regex("(?s).*a.*")]',
    ),
    "literal-union-1000": ("Literal[tuple(f'word{i}' for i in range(1000))]", 'Annotated[str, Regex("word[0-9]+")]'),
    "literal-union-60": ("Literal[tuple(f'word{i}' for i in range(60))]", 'Annotated[str, Regex("word[0-9]+")]'),
    # Integer sets near the modulus limit, unions of many divisors.
    "divisors-4096": (
        "union(*[Annotated[int, MultipleOf(d)] for d in (64, 4096, 2048, 1024, 512, 256, 128, 32, 16, 8)])",
        "Annotated[int, MultipleOf(8)]",
    ),
    "divisors-lcm-overflow": ("union(Annotated[int, MultipleOf(64)], Annotated[int, MultipleOf(4095)])", "Annotated[int, MultipleOf(3)]"),
    "bounds-union-60": (
        "union(*[Annotated[int, Ge(3 * i), Le(3 * i + 1)] for i in range(60)])",
        "complement(union(*[Annotated[int, Ge(3 * i + 2), Le(3 * i + 2)] for i in range(60)]))",
    ),
    # Nesting at the depth edge, complements flipping polarity.
    "nested-complements": (
        "complement(complement(complement(complement(Annotated[str, Regex('(a|b){0,200}')]))))",
        "Annotated[str, Regex('[ab]*')]",
    ),
    # Sequence products: wide tuples against unions of tuples.
    "tuple-union-8x8": (
        "tuple[tuple(int | str for _ in range(8))]",
        "union(*[tuple[tuple(int if j == i else int | str for j in range(8))] for i in range(8)])",
    ),
    "tuple-complements-6": (
        "tuple[tuple(Annotated[int, Ge(0)] | Annotated[str, Regex('a+')] for _ in range(6))]",
        "complement(union(*[tuple[tuple(Annotated[int, Gt(0)] if j == i else anything for j in range(6))] for i in range(6)]))",
    ),
    "list-of-unions": (
        "list[union(*[Annotated[int, Ge(10 * i), Le(10 * i + 5)] for i in range(12)])]",
        "list[union(*[Annotated[int, Ge(10 * i + 1), Le(10 * i + 6)] for i in range(12)])]",
    ),
    "wide-records": (
        "{f'k{i}': Annotated[int, Gt(0)] for i in range(40)}",
        "union(*[{f'k{i}': Annotated[int, Ge(0)] for i in range(40) if i != j} | {f'k{j}': Annotated[int, Gt(1)]} for j in range(3)])",
    ),
    "record-complements": (
        "intersection(*[complement({f'k{i}': Annotated[int, Gt(i)], str: anything}) for i in range(12)])",
        "complement({'k0': Annotated[int, Ge(100)], str: anything})",
    ),
    "list-lengths": (
        "Annotated[list[int | str], MinLen(100), MaxLen(200)]",
        "union(Annotated[list[int], MaxLen(250)], Annotated[list[str], MinLen(150)])",
    ),
    # Set lines with many negatives.
    "set-negatives": (
        "intersection(*[complement(set[Annotated[int, Ge(i)]]) for i in range(30)])",
        "complement(set[Annotated[int, Ge(100)]])",
    ),
}

PROBE = """
import json, resource, sys, time
from typing import Annotated, Literal
from kestrune import *
s = Validator({s})
t = Validator({t})
before = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
start = time.perf_counter()
answer = s.relation_to(t)
elapsed = time.perf_counter() - start
after = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
print(json.dumps({{"answer": answer, "seconds": elapsed, "peak_kib": after - before}}))
"""


def main(names):
    rows = []
    for name in names or CASES:
        s, t = CASES[name]
        out = subprocess.run([sys.executable, "-c", PROBE.format(s=s, t=t)], capture_output=True,
                             text=True, timeout=600)
        if out.returncode != 0:
            print(f"{name:24} failed: {out.stderr.strip().splitlines()[-1:]}")
            continue
        row = json.loads(out.stdout)
        rows.append((name, row))
        print(f"{name:24} {row['answer']:11} {row['seconds'] * 1000:9.1f} ms  +{row['peak_kib'] / 1024:7.1f} MiB")
    if rows:
        worst_time = max(rows, key=lambda r: r[1]["seconds"])
        worst_memory = max(rows, key=lambda r: r[1]["peak_kib"])
        print(f"worst time: {worst_time[0]} {worst_time[1]['seconds'] * 1000:.1f} ms; "
              f"worst peak memory: {worst_memory[0]} +{worst_memory[1]['peak_kib'] / 1024:.1f} MiB")


if __name__ == "__main__":
    main(sys.argv[1:])

#!/usr/bin/env python3
"""Schema evolution on the corpus of tests/data/evolution: kestrune's
relation_to and counterexample on every pair, and jsonsubschema's isSubschema
on the JSON Schema pairs, side by side.

Times are CPU time: time.thread_time_ns() around each call (kestrune: the
least of 5 calls; jsonsubschema: one call in a process of its own, which is
stopped after --timeout seconds of wall time and then reported as "timeout").
jsonsubschema only answers True or False; False is read as "not_subset"
(it claims no counterexample) and an exception as "error".

Usage: python3 bench/evolution.py [--peer-python PATH] [--timeout S] [--out FILE]
--peer-python names an interpreter with jsonsubschema installed (it conflicts
with nothing here, but a venv of its own keeps it apart); without it the
peer's column is left out.
"""
import argparse
import json
import os
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests"))

from evolution_corpus import pairs  # noqa: E402

PEER = r"""
import json, sys, time
from jsonsubschema import isSubschema
old, new = json.loads(sys.stdin.read())
start = time.thread_time_ns()
try:
    answer = "subset" if isSubschema(old, new) else "not_subset"
except Exception as error:  # noqa: BLE001 - the tool's own failures are its answer
    answer = "error: " + type(error).__name__
print(json.dumps([answer, (time.thread_time_ns() - start) / 1e6]))
"""


def cpu_ms(call, rounds=5):
    best = None
    for _ in range(rounds):
        start = time.thread_time_ns()
        result = call()
        spent = (time.thread_time_ns() - start) / 1e6
        best = spent if best is None else min(best, spent)
    return result, best


def peer(python, documents, timeout):
    try:
        done = subprocess.run([python, "-c", PEER], input=json.dumps(documents), text=True,
                              capture_output=True, timeout=timeout)
    except subprocess.TimeoutExpired:
        return "timeout", None
    if done.returncode != 0:
        return "error: exit %d" % done.returncode, None
    answer, ms = json.loads(done.stdout.strip().splitlines()[-1])
    return answer, ms


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--peer-python")
    parser.add_argument("--timeout", type=float, default=20.0)
    parser.add_argument("--out")
    args = parser.parse_args()

    rows = []
    tally = {"pairs": 0, "decided": 0, "wrong": 0, "counterexamples": 0, "not_subset": 0,
             "peer_json": 0, "peer_decided": 0, "peer_right": 0, "peer_wrong": 0, "json": 0,
             "json_decided": 0}
    worst = 0.0
    for pair in pairs():
        answer, relation_ms = cpu_ms(lambda: pair.old.relation_to(pair.new))
        found, counter_ms = cpu_ms(lambda: pair.old.counterexample(pair.new))
        worst = max(worst, relation_ms)
        tally["pairs"] += 1
        decided = answer != "undecided"
        tally["decided"] += decided
        tally["wrong"] += decided and answer != pair.truth
        if answer == "not_subset":
            tally["not_subset"] += 1
            tally["counterexamples"] += found is not None
        row = [pair.form, pair.name, pair.truth, answer, "%.2f" % relation_ms,
               "yes" if found else "-", "%.2f" % counter_ms]
        if pair.form == "json":
            tally["json"] += 1
            tally["json_decided"] += decided
            if args.peer_python:
                peer_answer, peer_ms = peer(args.peer_python, list(pair.documents), args.timeout)
                tally["peer_json"] += 1
                if peer_answer in ("subset", "not_subset"):
                    tally["peer_decided"] += 1
                    tally["peer_right"] += peer_answer == pair.truth
                    tally["peer_wrong"] += peer_answer != pair.truth
                row += [peer_answer, "-" if peer_ms is None else "%.1f" % peer_ms]
        rows.append(row)

    head = ["form", "pair", "truth", "kestrune", "CPU ms", "counterexample", "CPU ms"]
    if args.peer_python:
        head += ["jsonsubschema", "CPU ms"]
    lines = ["| " + " | ".join(head) + " |", "|" + "---|" * len(head)]
    for row in rows:
        lines.append("| " + " | ".join(row + [""] * (len(head) - len(row))) + " |")
    summary = [
        "",
        "kestrune: %(decided)d of %(pairs)d pairs decided, %(wrong)d wrong; "
        "%(counterexamples)d of %(not_subset)d \"not_subset\" answers with a counterexample; "
        "JSON Schema pairs: %(json_decided)d of %(json)d decided." % tally,
        "Worst relation_to CPU time: %.2f ms." % worst,
    ]
    if args.peer_python:
        summary.append("jsonsubschema on the %(peer_json)d JSON Schema pairs: %(peer_decided)d "
                       "answered, %(peer_right)d right, %(peer_wrong)d wrong." % tally)
    header = [
        "# Schema evolution: kestrune and jsonsubschema on the corpus",
        "",
        "Written by `python3 bench/evolution.py --peer-python PY --out bench/EVOLUTION.md`.",
        "Pairs: tests/data/evolution (truth proved by a document for every \"not_subset\").",
        "Times: CPU time, time.thread_time_ns() around one call; kestrune the least of 5 calls,",
        "jsonsubschema one call in a process of its own, stopped after %g s of wall time"
        % args.timeout,
        "(\"timeout\"). jsonsubschema answers only True or False (read as subset and",
        "not_subset) or raises (\"error\").",
        "",
    ]
    text = "\n".join(header + lines + summary) + "\n"
    print(text)
    if args.out:
        with open(args.out, "w") as f:
            f.write(text)


if __name__ == "__main__":
    main()

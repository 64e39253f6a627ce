"""Where peers led: the fixed cost of a call, small JSON documents, typed
loading, error reports, early failures in JSON text and `import kestrune`.

Usage: python bench/peer_gaps.py [--rounds N] [--batch-ms MS] [--only WORD]

Every figure is the median, over interleaved rounds (A B B A), of the CPU
time of the calling thread (`time.thread_time_ns`) per call, measured over a
batch of calls; a ratio is the median of the per-round ratios (peer time /
ours, so above 1 means kestrune is faster) and the spread is the range of
the middle half of the per-round ratios. The import row times a fresh
interpreter per import (the child's own CPU clock around the import
statement). Peers come from bench/requirements.txt; documents from
bench/data.
"""

from __future__ import annotations

import argparse
import json
import os
import statistics
import subprocess
import sys
from typing import Literal

from typing_extensions import TypedDict

import msgspec
import orjson
import pydantic

from kestrune import ValidationError, Validator

import json_subset
import schemas as S
from cpu_rounds import interleaved
from json_subset import _spoiled

HERE = os.path.dirname(os.path.abspath(__file__))


class Line(TypedDict):
    id: int
    user: str
    kind: Literal["click", "view", "buy"]
    score: float
    tags: list[str]


class Person(TypedDict):
    name: str
    age: int
    email: str
    active: bool


def median_and_spread(ours, peer, ratios):
    """(median ns of ours, of the peer, median ratio, middle half of the ratios)."""
    q = statistics.quantiles(ratios, n=4) if len(ratios) > 1 else [ratios[0]] * 3
    return statistics.median(ours), statistics.median(peer), statistics.median(ratios), (q[0], q[2])


def rounds_of(a, b, rounds, batch_ms):
    return median_and_spread(*interleaved(a, b, rounds, batch_ms))


def raising(call, read):
    def run(value):
        try:
            call(value)
        except (ValidationError, pydantic.ValidationError, msgspec.ValidationError) as error:
            return read(error)
    return run


def read_data(name):
    with open(os.path.join(HERE, "data", name), "rb") as f:
        return f.read()


def spoiled(document, path):
    return json.dumps(_spoiled(document, path), ensure_ascii=False).encode()


def call_cases():
    """(row, ours, peer name, peer): calls on values and documents."""
    rows = []
    one = Validator(int)
    rows.append(("is_valid_json(b'1'), int", (one.is_valid_json, b"1"),
                 "msgspec decode int", (msgspec.json.Decoder(int).decode, b"1")))

    line = Validator(Line)
    text = json.dumps({"id": 12, "user": "ann", "kind": "view", "score": 0.5,
                       "tags": ["a", "b"]}).encode()
    rows.append(("load, one JSON line", (line.load, text), "orjson.loads", (orjson.loads, text)))
    rows.append(("load, one JSON line", (line.load, text), "msgspec typed decode",
                 (msgspec.json.Decoder(Line).decode, text)))

    for name, tp in (("twitter.json", S.Twitter), ("canada.json", S.Canada)):
        document = read_data(name)
        ours = Validator(S.to_kestrune(tp, open_records=True))
        rows.append((f"typed load, {name}", (ours.load, document), "msgspec typed decode",
                     (msgspec.json.Decoder(tp).decode, document)))

    person = Validator(Person)
    adapter = pydantic.TypeAdapter(Person)
    bad = {"name": "Ann", "age": "x", "email": "a@b.c", "active": True}
    ours_errors = raising(person.validate, lambda e: e.errors)
    peer_errors = raising(adapter.validate_python, lambda e: e.errors())
    assert ours_errors(bad) and peer_errors(bad)
    rows.append(("validate + .errors, one error", (ours_errors, bad), "pydantic + errors()",
                 (peer_errors, bad)))
    many = Validator(list[Person])
    many_adapter = pydantic.TypeAdapter(list[Person])
    thousand = [dict(bad) for _ in range(1000)]
    ours_many = raising(many.validate, lambda e: e.errors)
    peer_many = raising(many_adapter.validate_python, lambda e: e.errors())
    assert len(ours_many(thousand)) == len(peer_many(thousand)) == 1000
    rows.append(("validate + .errors, 1 000 errors", (ours_many, thousand), "pydantic + errors()",
                 (peer_many, thousand)))

    # The statuses array alone: a failing element is final at once (a
    # top-level record's member is final only at the document's end, since a
    # later duplicate key decides).
    statuses = json.loads(read_data("twitter.json"))["statuses"]
    first = spoiled(statuses, [0, "id"])
    subset = Validator(list[json_subset.Status])
    subset_decoder = msgspec.json.Decoder(list[json_subset.Status])
    fail_fast = raising(lambda d: subset.validate_json(d, fail_fast=True), lambda e: e)
    assert not subset.is_valid_json(first) and fail_fast(first)
    peer_fail = raising(subset_decoder.decode, lambda e: e)
    rows.append(("is_valid_json, statuses spoiled first", (subset.is_valid_json, first),
                 "msgspec typed decode", (peer_fail, first)))
    rows.append(("validate_json(fail_fast), spoiled first", (fail_fast, first),
                 "msgspec typed decode", (peer_fail, first)))

    for name, tp in (("twitter.json", json_subset.Twitter), ("citm_catalog.json", json_subset.Citm),
                     ("canada.json", json_subset.Canada)):
        document = read_data(name)
        ours = Validator(tp)
        assert ours.is_valid_json(document)
        rows.append((f"field-subset is_valid_json, {name}", (ours.is_valid_json, document),
                     "msgspec typed decode", (msgspec.json.Decoder(tp).decode, document)))
    return rows


IMPORT_CHILD = ("import time; t = time.process_time_ns(); import {0}; "
                "print(time.process_time_ns() - t)")


def import_ns(module):
    out = subprocess.run([sys.executable, "-c", IMPORT_CHILD.format(module)], check=True,
                         capture_output=True, text=True).stdout
    return int(out)


def import_row(rounds):
    ours, peer, ratios = [], [], []
    for _ in range(rounds):
        a1 = import_ns("kestrune")
        b1, b2 = import_ns("msgspec"), import_ns("msgspec")
        a2 = import_ns("kestrune")
        ours += [a1, a2]
        peer += [b1, b2]
        ratios.append((b1 + b2) / (a1 + a2))
    return median_and_spread(ours, peer, ratios)


def main(argv=None):
    p = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    p.add_argument("--rounds", type=int, default=15)
    p.add_argument("--batch-ms", type=float, default=4.0)
    p.add_argument("--only", default="", help="rows whose name contains this text")
    args = p.parse_args(argv)
    print(f"python {sys.version.split()[0]}, pydantic {pydantic.VERSION}, "
          f"msgspec {msgspec.__version__}, orjson {orjson.__version__}, "
          f"load average {os.getloadavg()[0]:.1f}")
    print(f"CPU time (time.thread_time_ns), median of {args.rounds} interleaved A B B A rounds; "
          "ratio = peer / kestrune, spread = middle half of the round ratios\n")
    print(f"| {'call':44} | {'kestrune':>10} | {'peer':24} | {'peer ns':>10} | ratio | spread |")
    print(f"|{'-' * 46}|{'-' * 12}|{'-' * 26}|{'-' * 12}|-------|--------|")
    for row, ours, peer_name, peer in call_cases():
        if args.only not in row:
            continue
        a, b, ratio, (low, high) = rounds_of(ours, peer, args.rounds, args.batch_ms)
        print(f"| {row:44} | {a:10.0f} | {peer_name:24} | {b:10.0f} | {ratio:5.2f} | "
              f"{low:.2f}-{high:.2f} |", flush=True)
    if args.only in "import kestrune":
        a, b, ratio, (low, high) = import_row(max(args.rounds, 5))
        print(f"| {'import kestrune (fresh interpreter)':44} | {a:10.0f} | {'import msgspec':24} | "
              f"{b:10.0f} | {ratio:5.2f} | {low:.2f}-{high:.2f} |")


if __name__ == "__main__":
    main()

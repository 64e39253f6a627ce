#!/usr/bin/env python3
"""Times importing JSON Schema documents: `from_json_schema` (which hands the
documents it can to the fast reader) against the importer alone
(`import_document(..., fast=False)`) and against `jsonschema_rs.validator_for`.

CPU time of this thread (`time.thread_time_ns`), interleaved A B B A rounds
(bench/cpu_rounds.py); each row gives the median time per call of each and
the median round ratio with its lowest and highest round. Documents: the
statuses schema of bench/json_schema_bench.py (as written, with shared
subobjects, and a fresh `json.loads` copy per call as a service receives it;
also with the translations of patterns kept from earlier documents cleared
before each call),
and the JSON Schema shapes of bench/shared_parts.py (shared objects by levels,
webs of definitions, `$ref` chains).

Usage: python3 bench/json_schema_import.py [--rounds N] [--batch-ms MS]
"""
import argparse
import json
import os
import statistics
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

from cpu_rounds import interleaved  # noqa: E402
from json_schema_bench import SCHEMA  # noqa: E402
from shared_parts import json_graph, json_web, ref_chain  # noqa: E402

from kestrune import from_json_schema  # noqa: E402
from kestrune._jsonschema.importer import import_document, searched  # noqa: E402


def importer_alone(document):
    return import_document(document, fast=False)


def cold(document):
    """`from_json_schema` with no pattern translation kept from an earlier document."""
    searched.cache_clear()
    return from_json_schema(document)


def row(name, a, b, rounds, batch_ms, labels):
    ta, tb, ratios = interleaved(a, b, rounds, batch_ms)
    print(f"| {name} | {statistics.median(ta) / 1e3:.1f} | {statistics.median(tb) / 1e3:.1f} | "
          f"{statistics.median(ratios):.3f} ({min(ratios):.3f}-{max(ratios):.3f}) | {labels} |")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--rounds", type=int, default=7)
    parser.add_argument("--batch-ms", type=float, default=40)
    options = parser.parse_args()
    print(f"CPU time of this thread, {options.rounds} ABBA rounds; load average "
          f"{os.getloadavg()[0]:.2f}.\n")
    print("| document | A (µs) | B (µs) | B / A, median (range) | A, B |")
    print("|---|---|---|---|---|")
    text = json.dumps(SCHEMA)
    fresh = lambda make: (lambda _: make(json.loads(text)))  # noqa: E731
    try:
        import jsonschema_rs
    except ImportError:
        jsonschema_rs = None
    cases = [("statuses", SCHEMA), ("statuses, json.loads per call", None)]
    cases += [(f"shared objects, {n} levels", json_graph(n)) for n in (8, 16, 50)]
    cases += [(f"web of {n}", json_web(n)) for n in (4, 12, 32)]
    cases += [(f"$ref chain of {n}", ref_chain(n)) for n in (1000, 10000)]
    for name, document in cases:
        if document is None:
            ours, alone = fresh(from_json_schema), fresh(importer_alone)
            peer = fresh(jsonschema_rs.validator_for) if jsonschema_rs else None
        else:
            ours, alone = from_json_schema, importer_alone
            peer = jsonschema_rs.validator_for if jsonschema_rs else None
        row(name, (ours, document), (alone, document), options.rounds, options.batch_ms,
            "from_json_schema, importer alone")
        if peer is not None and name.startswith("statuses"):
            row(name, (ours, document), (peer, document), options.rounds, options.batch_ms,
                "from_json_schema, jsonschema_rs.validator_for")
            row(name, (alone, document), (peer, document), options.rounds, options.batch_ms,
                "importer alone, jsonschema_rs.validator_for")
            first = fresh(cold) if document is None else cold
            row(name, (first, document), (peer, document), options.rounds, options.batch_ms,
                "from_json_schema with no pattern kept, jsonschema_rs.validator_for")


if __name__ == "__main__":
    main()

"""The corpus of schema evolutions under tests/data/evolution: JSON Schema
pairs (json_pairs.json, written by make_pairs.py) and Python pairs
(python_pairs.py), read as uniform entries."""

import dataclasses
import importlib.util
import json
import os
import sys

from kestrune import Validator, from_json_schema

DATA = os.path.join(os.path.dirname(os.path.abspath(__file__)), "data", "evolution")


@dataclasses.dataclass
class Pair:
    name: str
    form: str  # "json" or "python"
    old: Validator
    new: Validator
    truth: str
    witness: object = None  # for "not_subset": a value old admits and new refuses
    documents: tuple = ()  # for "json": the two JSON Schema documents


def json_documents():
    with open(os.path.join(DATA, "json_pairs.json")) as f:
        return json.load(f)


def python_pairs_module():
    spec = importlib.util.spec_from_file_location("evolution_python_pairs",
                                                  os.path.join(DATA, "python_pairs.py"))
    module = importlib.util.module_from_spec(spec)
    # Registered first: the classes' string annotations resolve in it.
    sys.modules[spec.name] = module
    spec.loader.exec_module(module)
    return module


def pairs():
    out = []
    for entry in json_documents():
        out.append(Pair(entry["name"], "json", from_json_schema(entry["old"]),
                        from_json_schema(entry["new"]), entry["truth"], entry.get("witness"),
                        (entry["old"], entry["new"])))
    for name, old, new, truth, note in python_pairs_module().PAIRS:
        out.append(Pair(name, "python", Validator(old), Validator(new), truth,
                        note if truth == "not_subset" else None))
    return out

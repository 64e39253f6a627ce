"""``kestrune diff OLD NEW``: whether every document OLD accepts is accepted
by NEW, and if not, a document that shows it.

OLD and NEW are JSON Schema files, or specs and validators named
``package.module:attribute`` as for validation (naming one imports its
module). The answer is ``relation_to``'s; a breaking change comes with a
document from ``counterexample`` and the failures NEW reports for it.
``--both`` also asks the reverse question (whether documents NEW accepts are
accepted by OLD). Exit status: 0 compatible, 1 breaking, 3 undecided,
2 usage error.
"""

from __future__ import annotations

import argparse
import json
import math
import os
from collections.abc import Sequence
from typing import Any, NoReturn, TextIO

from kestrune._kestrune import ValidationError, Validator
from kestrune._reports import EXIT_INVALID, EXIT_USAGE, EXIT_VALID

EXIT_UNDECIDED = 3

UNDECIDED_REASON = (
    "no proof of inclusion and no counterexample was found within the work budget "
    "(a pattern, predicate or class the decision cannot see through can leave it open)"
)


class DiffUsageError(Exception):
    """A mistake in how the command was called."""


class _Parser(argparse.ArgumentParser):
    def error(self, message: str) -> NoReturn:
        raise DiffUsageError(f"{message} (see kestrune diff --help)")


def _parser() -> argparse.ArgumentParser:
    parser = _Parser(
        prog="kestrune diff",
        description="Check whether every document OLD accepts is accepted by NEW.",
        epilog="Exit status: 0 compatible, 1 breaking (with a counterexample when one is "
        "found), 3 undecided, 2 for a usage error.",
    )
    parser.add_argument("old", metavar="OLD",
                        help="a JSON Schema file, or a spec named package.module:attribute")
    parser.add_argument("new", metavar="NEW",
                        help="a JSON Schema file, or a spec named package.module:attribute")
    parser.add_argument("--both", action="store_true",
                        help="also check that every document NEW accepts is accepted by OLD")
    parser.add_argument("--format", choices=("text", "json"), default="text",
                        help="text (default), or one JSON object per direction")
    return parser


def load_either(name: str) -> Validator:
    """A JSON Schema file when `name` is one, else a spec named module:attribute."""
    from kestrune import from_json_schema
    from kestrune.cli import UsageError, load_schema

    if os.path.isfile(name):
        try:
            with open(name, "rb") as f:
                document = json.load(f)
        except (OSError, ValueError) as error:
            raise DiffUsageError(f"cannot read {name!r}: {error}") from None
        try:
            return from_json_schema(document)
        except Exception as error:
            raise DiffUsageError(
                f"{name!r} is not a JSON Schema kestrune imports: {type(error).__name__}: {error}"
            ) from None
    try:
        return load_schema(name)
    except UsageError as error:
        raise DiffUsageError(f"{name!r} is neither a file nor a schema: {error}") from None


def _as_json(value: Any) -> tuple[str, bool]:
    """The value as JSON text, and whether it is a JSON document at all (a
    tuple, bytes or a non-finite float is shown by its repr)."""
    def plain(v: Any) -> bool:
        if v is None or isinstance(v, (bool, str)):
            return True
        if isinstance(v, int):
            return True
        if isinstance(v, float):
            return math.isfinite(v)
        if type(v) is list:
            return all(plain(item) for item in v)
        if type(v) is dict:
            return all(type(k) is str and plain(item) for k, item in v.items())
        return False

    if plain(value):
        return json.dumps(value), True
    return repr(value), False


def compare(old: Validator, new: Validator) -> dict[str, Any]:
    """One direction: the relation, and for a breaking change the
    counterexample and NEW's report on it."""
    relation = old.relation_to(new)
    result: dict[str, Any] = {"relation": relation}
    if relation == "subset":
        return result
    found = old.counterexample(new) if relation == "not_subset" else None
    if relation == "undecided":
        result["reason"] = UNDECIDED_REASON
        return result
    if found is None:
        result["counterexample"] = None
        return result
    (value,) = found
    text, is_json = _as_json(value)
    result["counterexample"] = value if is_json else None
    result["counterexample_text"] = text
    result["is_json"] = is_json
    try:
        new.validate(value)
        result["errors"] = []
    except ValidationError as error:
        result["errors"] = list(error.errors)
    return result


def _write_text(label: str, old_name: str, new_name: str, result: dict[str, Any],
                out: TextIO) -> None:
    relation = result["relation"]
    if relation == "subset":
        out.write(
            f"{label}compatible: every document {old_name} accepts is accepted by {new_name}\n"
        )
        return
    if relation == "undecided":
        out.write(f"{label}undecided: {result['reason']}\n")
        return
    out.write(f"{label}breaking: {old_name} accepts documents {new_name} refuses\n")
    if result.get("counterexample_text") is None:
        out.write("  no counterexample document was built\n")
        return
    kind = "document" if result["is_json"] else "value (not a JSON document)"
    out.write(f"  counterexample {kind}: {result['counterexample_text']}\n")
    out.write(f"  in {new_name}:\n")
    for error in result["errors"]:
        out.write(f"    {error['message']}\n")


def run_diff(argv: Sequence[str], out: TextIO) -> int:
    options = _parser().parse_args(list(argv))
    old, new = load_either(options.old), load_either(options.new)
    directions = [("forward", options.old, options.new, old, new)]
    if options.both:
        directions.append(("backward", options.new, options.old, new, old))
    relations = []
    for direction, old_name, new_name, subject, candidate in directions:
        result = compare(subject, candidate)
        relations.append(result["relation"])
        if options.format == "json":
            record = {"direction": direction, "old": old_name, "new": new_name}
            record.update({k: v for k, v in result.items() if k != "is_json"})
            out.write(json.dumps(record) + "\n")
        else:
            label = f"{direction}: " if options.both else ""
            _write_text(label, old_name, new_name, result, out)
    if "not_subset" in relations:
        return EXIT_INVALID
    if "undecided" in relations:
        return EXIT_UNDECIDED
    return EXIT_VALID


__all__ = ["run_diff", "DiffUsageError", "EXIT_UNDECIDED", "EXIT_USAGE"]

"""The public JSON-Schema-Test-Suite (draft 2020-12) through `from_json_schema`.

Every group is either imported, and then each case's verdict must come out of
both `is_valid` (on the value) and `is_valid_json` (on its JSON text), or
refused at import with a `ValueError` that names a keyword the group uses and
the importer documents as refused. Nothing is skipped or marked as expected
to fail.

Run this file as a script to print the per-file table of supported, refused
and failing groups.
"""

import json
import re
from pathlib import Path

import pytest

from kestrune import from_json_schema

SUITE = Path(__file__).resolve().parent / "data" / "json-schema-test-suite"

# Keywords the importer refuses wherever they are read; a group whose schema uses
# one must be refused, naming it.
ALWAYS_REFUSED = ("$dynamicRef", "unevaluatedProperties", "unevaluatedItems")
# Refused for some values only: `$ref` outside the document, `$schema` of another
# dialect, a pattern using a dialect feature with no faithful reading (\p{...}).
SOMETIMES_REFUSED = ("$ref", "$schema", "pattern", "patternProperties")


def _keys(node):
    if isinstance(node, dict):
        for key, value in node.items():
            yield key
            yield from _keys(value)
    elif isinstance(node, list):
        for value in node:
            yield from _keys(value)


def _groups():
    for path in sorted(SUITE.glob("*.json")):
        for number, group in enumerate(json.loads(path.read_text(encoding="utf-8"))):
            yield path.name, number, group


GROUPS = list(_groups())


def outcome(group):
    """("refused", keyword) or ("supported", list of mismatching cases)."""
    try:
        validator = from_json_schema(group["schema"])
    except ValueError as error:
        named = re.match(r"`([$\w]+)`", str(error))
        return "refused", (named.group(1) if named else str(error))
    wrong = []
    for case in group["tests"]:
        got = (validator.is_valid(case["data"]), validator.is_valid_json(json.dumps(case["data"])))
        if got != (case["valid"], case["valid"]):
            wrong.append((case["description"], case["valid"], got))
    return "supported", wrong


@pytest.mark.parametrize("name, number, group", GROUPS,
                         ids=[f"{name}:{number}" for name, number, _ in GROUPS])
def test_group(name, number, group):
    used = set(_keys(group["schema"]))
    kind, detail = outcome(group)
    always = [k for k in ALWAYS_REFUSED if k in used]
    if always:
        assert kind == "refused", f"uses {always} but was imported"
        assert detail in always
    elif kind == "refused":
        assert detail in SOMETIMES_REFUSED and detail in used, detail
    else:
        assert detail == [], detail


def test_the_suite_is_mostly_imported():
    """A guard against refusing wholesale: the refusals stay the groups named above."""
    kinds = [outcome(group)[0] for _, _, group in GROUPS]
    assert kinds.count("supported") >= 260, kinds.count("supported")


def table() -> str:
    rows = {}
    for name, _, group in GROUPS:
        kind, detail = outcome(group)
        row = rows.setdefault(name, [0, 0, 0])
        row[0 if kind == "supported" and not detail else 1 if kind == "refused" else 2] += 1
    lines = ["| file | supported | refused | failing |", "|---|---|---|---|"]
    lines += [f"| {name} | {s} | {r} | {f} |" for name, (s, r, f) in rows.items()]
    totals = [sum(row[i] for row in rows.values()) for i in range(3)]
    lines.append(f"| total | {totals[0]} | {totals[1]} | {totals[2]} |")
    return "\n".join(lines)


if __name__ == "__main__":
    print(table())

#!/usr/bin/env python3
"""Writes docs/error-codes.md from the table of error codes in py/src/error_codes.h.

Every entry gets an example: a short program that makes an installed kestrune
raise that code, and the message it raises, taken from a real run. So the page
follows both the table and the library's own messages; tests/test_docs.py
regenerates it and fails when the committed page differs.

Usage (with kestrune installed): python3 scripts/gen_error_codes.py [--check]
"""

from __future__ import annotations

import argparse
import re
import sys
import textwrap
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
TABLE = ROOT / "py" / "src" / "error_codes.h"
PAGE = ROOT / "docs" / "error-codes.md"
# Where the walk and the error model record codes: every code-like string
# literal there must be in the table.
# The table of constraint kinds holds the codes of the constraints' violations.
RECORDING_SOURCES = [
    ROOT / "py" / "src" / "errors.cc",
    ROOT / "py" / "src" / "check",
    ROOT / "py" / "src" / "load",
    ROOT / "core" / "src" / "ir" / "constraint_kinds.h",
]
# Code-like literals in those sources that are not error codes (a function the
# loader calls; the metadata attributes in the constraint kinds' table).
NOT_CODES = {"get_int_max_str_digits", "min_length", "max_length"}

_LITERAL = r'"((?:[^"\\]|\\.)*)"'
_ENTRY = re.compile(r"^\s*\{" + _LITERAL + r",\s*" + _LITERAL + r",\s*" + _LITERAL + r"\},\s*$")
_CODE_LIKE = re.compile(r'"([a-z]+(?:_[a-z]+)+)"')

# Per code: the program (run with kestrune's names and typing's imported) and
# the call that raises. The program may be empty.
EXAMPLES: dict[str, tuple[str, str]] = {
    "no_match": ("", "nothing.validate(1)"),
    "none_type": ("", "Validator(None).validate(0)"),
    "bool_type": ("", "Validator(bool).validate(1)"),
    "int_type": ("", 'Validator(int).validate("3")'),
    "float_type": ("", "Validator(float).validate(3)"),
    "string_type": ("", 'Validator({"name": str}).validate({"name": 1})'),
    "bytes_type": ("", 'Validator(bytes).validate("abc")'),
    "literal_error": ("", 'Validator(Literal["open"]).validate("closed")'),
    "instance_type": ("from decimal import Decimal", "Validator(Decimal).validate(1.5)"),
    "union_error": ("", "Validator(int | str).validate(1.5)"),
    "unexpected_match": ("", "complement(int).validate(3)"),
    "list_type": ("", "Validator(list[int]).validate((1, 2))"),
    "tuple_type": ("", 'Validator(tuple[int, str]).validate([1, "a"])'),
    "list_length": ("", "Validator([int, str]).validate([1])"),
    "tuple_length": ("", "Validator(tuple[int, str]).validate((1,))"),
    "set_type": ("", "Validator(set[int]).validate(frozenset({1}))"),
    "frozen_set_type": ("", "Validator(frozenset[int]).validate({1})"),
    "dict_type": ("", 'Validator({"a": int}).validate([("a", 1)])'),
    "missing_key": ("", 'Validator({"name": str, "age?": int}).validate({"age": 3})'),
    "extra_forbidden": ("", 'Validator({"name": str}).validate({"name": "Ada", "nmae": "Ada"})'),
    "missing_attribute": (
        "from dataclasses import dataclass\n\n"
        "@dataclass\n"
        "class Point:\n"
        "    x: int\n"
        "    y: int\n\n"
        "point = Point(1, 2)\n"
        "del point.y",
        "Validator(Point).validate(point)",
    ),
    "greater_than_equal": ("", "Validator(Annotated[int, Ge(0)]).validate(-1)"),
    "greater_than": ("", "Validator(Annotated[int, Gt(0)]).validate(0)"),
    "less_than_equal": ("", "Validator(Annotated[int, Le(10)]).validate(11)"),
    "less_than": ("", "Validator(Annotated[float, Lt(1.0)]).validate(1.0)"),
    "too_short": ("", 'Validator(Annotated[str, MinLen(3)]).validate("ab")'),
    "too_long": ("", "Validator(Annotated[list[int], MaxLen(2)]).validate([1, 2, 3])"),
    "multiple_of": ("", "Validator(Annotated[int, MultipleOf(5)]).validate(12)"),
    "string_pattern_mismatch": ("", 'Validator(Annotated[str, Regex("[a-z]+")]).validate("ABC")'),
    "predicate_failed": ("", 'Validator(Annotated[str, Predicate(str.isupper)]).validate("abc")'),
    "predicate_error": (
        "",
        'Validator(Annotated[str, Predicate(lambda s: int(s) > 0)]).validate("x")',
    ),
    "recursion_loop": (
        "nested = recursive(lambda node: [node])\nloop = []\nloop.append(loop)",
        "nested.validate(loop)",
    ),
    "recursion_limit": (
        "chain = recursive(lambda node: union(None, [node]))\n"
        "deep = None\n"
        "for _ in range(200):\n"
        "    deep = [deep]",
        "chain.validate(deep)",
    ),
    "unresolved_recursion": (
        "kept = []\nrecursive(lambda node: kept.append(node) or [node])",
        "kept[0].validate(1)",
    ),
    "mutated_during_validation": (
        "items = [1, 2, 3]\n"
        "grows = Validator(list[Annotated[int, Predicate(lambda n: items.append(n) or True)]])",
        "grows.validate(items)",
    ),
    "protocol_error": (
        "from collections.abc import Sequence\n"
        "class Broken(Sequence):\n"
        "    def __len__(self): raise OSError('closed')\n"
        "    def __getitem__(self, i): raise IndexError(i)\n"
        "    def __repr__(self): return 'Broken()'",
        "Validator(Sequence[int]).validate(Broken())",
    ),
    "json_invalid": ("", """Validator({"a": int}).validate_json('{"a": 1')"""),
}

PREAMBLE = """\
# Error codes

Every failure that `ValidationError` reports carries one of these codes, in
`error.code` (the first failure) and in each item of `error.errors`. An item
also holds the `path` to the failing value, the `expected` text, the `value`
display (the value's `repr`, clipped to 80 characters) and the `message` line
that puts them together: `at PATH: expected EXPECTED, got VALUE [CODE]`.
Below, capitals in an expected text stand for the part that varies.
See the [guide](guide.md#reading-errors) for how to read them.

<!-- Generated by scripts/gen_error_codes.py from py/src/error_codes.h: do not edit. -->

| code | recorded when |
| --- | --- |
"""


def read_table(path: Path = TABLE) -> list[tuple[str, str, str]]:
    """The (code, recorded when, expected) entries, in table order."""
    entries = []
    for line in path.read_text(encoding="utf-8").splitlines():
        match = _ENTRY.match(line)
        if match:
            entries.append(tuple(_unescape(match[i]) for i in (1, 2, 3)))
    if not entries:
        raise SystemExit(f"no entries found in {path}")
    return entries  # type: ignore[return-value]


def _unescape(text: str) -> str:
    return re.sub(r"\\(.)", r"\1", text)


def recorded_codes() -> set[str]:
    """The code-like string literals of the sources that record violations."""
    files: list[Path] = []
    for source in RECORDING_SOURCES:
        files.extend(sorted(source.rglob("*.cc")) if source.is_dir() else [source])
    found = set()
    for file in files:
        found.update(_CODE_LIKE.findall(file.read_text(encoding="utf-8")))
    return found - NOT_CODES


def run_example(code: str) -> str:
    """Runs the example of `code`; returns the message it raises."""
    import typing

    import kestrune

    setup, call = EXAMPLES[code]
    namespace: dict[str, object] = {name: getattr(kestrune, name) for name in kestrune.__all__}
    namespace.update(Annotated=typing.Annotated, Literal=typing.Literal)
    exec(setup, namespace)
    try:
        eval(call, namespace)
    except kestrune.ValidationError as error:
        if error.code != code:
            raise SystemExit(f"the example of {code} raised {error.code}: {error}") from None
        return str(error)
    raise SystemExit(f"the example of {code} raised nothing")


def _example(code: str) -> str:
    if code not in EXAMPLES:
        return (
            "A fallback, so that an error always has an item: every failure the checks find "
            "carries a more specific code, and this one stands in only when a value is found "
            "not to be a member without a recorded reason.\n"
        )
    setup, call = EXAMPLES[code]
    program = (setup + "\n" if setup else "") + call
    return (
        "```python\n"
        f"{program}\n"
        "```\n\n"
        "raises\n\n"
        "```text\n"
        f"ValidationError: {run_example(code)}\n"
        "```\n"
    )


def render() -> str:
    entries = read_table()
    parts = [PREAMBLE]
    parts += [f"| [`{code}`](#{code}) | {when} |\n" for code, when, _ in entries]
    for code, when, expected in entries:
        parts.append(
            f"\n## {code}\n\n"
            + textwrap.fill(f"Recorded when {when}.", 79)
            + "\n\n"
            + f"Expected text: `{expected}`\n\n"
            + _example(code)
        )
    return "".join(parts)


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--check", action="store_true", help="fail if the page is out of date")
    options = parser.parse_args()
    page = render()
    if options.check:
        if PAGE.read_text(encoding="utf-8") != page:
            print(f"{PAGE} is out of date: run scripts/gen_error_codes.py", file=sys.stderr)
            return 1
        return 0
    PAGE.parent.mkdir(exist_ok=True)
    PAGE.write_text(page, encoding="utf-8")
    return 0


if __name__ == "__main__":
    sys.exit(main())

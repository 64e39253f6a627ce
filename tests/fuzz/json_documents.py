"""Fuzz target: JSON documents through `is_valid_json`, `validate_json` and
`load`, against `json.loads`, with and without schemas.

The first byte picks the schema and the form of the input; the rest is the
document, given as bytes or as the text those bytes decode to. json.loads is
the reference for what parses and what it parses to, with the library's
documented differences: float literals that overflow (json.loads gives an
infinity; a JSON value here is never infinite) and NaN or Infinity literals,
lone leading surrogate escapes, more than 200 levels of nesting, and for text
input any surrogate code point in the text itself (the text cannot be UTF-8);
bytes are read as strict UTF-8 without a byte order mark (json.loads also
guesses UTF-16 and UTF-32). Where json.loads refuses, every entry point
refuses, with one "json_invalid" violation. Where both accept, `load` gives
the value json.loads gives (types included) and every schema answers for the
document what it answers for that value.
"""

import json
import math
from typing import Annotated, Literal

from byte_source import ByteSource
from kestrune import MaxLen, MinLen, Predicate, ValidationError, Validator, anything


def even_sum(items):
    return sum(items) % 2 == 0


SPECS = [
    anything, int, float, str, bool, None, list[int], {str: int}, list[int | str | None],
    {"a": int, "b?": list}, dict[str, list[float]], list[list[list[int]]], Literal["a", 1, None],
    Annotated[list, MinLen(1), MaxLen(2)], Annotated[dict, MinLen(2)], Annotated[str, MaxLen(1)],
    list[Annotated[list[int], MinLen(1)] | int], Annotated[list[int], Predicate(even_sum), MaxLen(3)],
    {"a": {"b": [int]}, "c?": str},
]
VALIDATORS = [Validator(spec) for spec in SPECS]

NESTING_LIMIT = 200


class Members(list):
    """An object's members as json.loads reads them, duplicates kept."""


def documented_difference(text):
    """Whether the document holds something the library refuses to read
    where json.loads reads it: a non-finite float, a lone leading surrogate
    or nesting past the limit, anywhere, a member that a later duplicate key
    replaces included."""
    stack = [(json.loads(text, object_pairs_hook=Members), 1)]
    while stack:
        item, depth = stack.pop()
        if isinstance(item, float) and not math.isfinite(item):
            return True
        if isinstance(item, str) and any(0xD800 <= ord(c) <= 0xDBFF for c in item):
            return True
        if isinstance(item, list):
            if depth > NESTING_LIMIT:
                return True
            for child in item:
                if isinstance(child, tuple):
                    stack.append((child[0], depth + 1))
                    stack.append((child[1], depth + 1))
                else:
                    stack.append((child, depth + 1))
    return False


def same(a, b):
    """Equal, with the same types at every level (1 and 1.0 and True differ)."""
    if type(a) is not type(b):
        return False
    if isinstance(a, list):
        return len(a) == len(b) and all(same(x, y) for x, y in zip(a, b))
    if isinstance(a, dict):
        return list(a) == list(b) and all(same(a[k], b[k]) for k in a)
    if isinstance(a, float):
        return a == b and math.copysign(1, a) == math.copysign(1, b)
    return a == b


def reference(document):
    """What json.loads reads, as (accepted, value, differs), `differs` telling
    that the library may refuse what json.loads accepts."""
    if isinstance(document, bytes):
        try:
            text = document.decode("utf-8")
        except UnicodeDecodeError:
            return False, None, False
        if text.startswith("\ufeff"):
            return False, None, False
        surrogates = False
    else:
        text = document
        surrogates = any(0xD800 <= ord(c) <= 0xDFFF for c in text)
    try:
        value = json.loads(text)
    except (ValueError, RecursionError):
        return False, None, False
    return True, value, surrogates or documented_difference(text)


def check_refused(validator, document):
    assert validator.is_valid_json(document) is False
    for method in (validator.validate_json, validator.load):
        try:
            method(document)
        except ValidationError as error:
            assert [e["code"] for e in error.errors] == ["json_invalid"], error.errors
        else:
            raise AssertionError(f"{method.__name__} accepted a document json.loads refuses")


def check_read(validator, document, value):
    member = validator.is_valid(value)
    assert validator.is_valid_json(document) is member
    try:
        validator.validate_json(document)
    except ValidationError as error:
        assert not member, error.errors
        assert "json_invalid" not in [e["code"] for e in error.errors]
    else:
        assert member
    try:
        loaded = validator.load(document)
    except ValidationError:
        assert not member
    else:
        assert member and same(loaded, value), (loaded, value)


PIECES = ["0", "-0", "1", "-12", "1.5", "1e400", "-1e-400", "2.5E+3", "12345678901234567890123", "true",
          "false", "null", '""', '"a"', '"\\u00e9"', '"\\ud83d\\ude00"', '"\\ud800"', '"\\udc00"',
          '"\\n\\"\\\\"', '"\u00e9\U0001f600"', "NaN", "Infinity", " ", "\n", ",", ":", "[", "]", "{",
          "}", '"', "\\", "\x00", "\x1f", "\ufeff", "\ud800", "\udfff", "01", ".5", "1.", "-", "+1", "tru"]


def grammar_document(source, depth=0):
    """A document from a small grammar: mostly JSON, sometimes a piece of
    almost-JSON in its place."""
    kind = source.byte() % 16
    if kind < 6 or depth > 8:
        return source.choice(PIECES[:20]) if kind else source.choice(PIECES)
    if kind < 10:
        items = [grammar_document(source, depth + 1) for _ in range(source.randint(0, 4))]
        return "[" + source.choice([",", ", ", ",\n"]).join(items) + "]"
    if kind < 14:
        members = []
        for _ in range(source.randint(0, 4)):
            key = json.dumps(source.text(3, "ab\u00e9\ud800\\\"\udc00"), ensure_ascii=source.byte() & 1 == 1)
            members.append(key + ":" + grammar_document(source, depth + 1))
        return "{" + ",".join(members) + "}"
    return "[" * source.randint(150, 260) + "]" * source.randint(150, 260)


def test_one_input(data: bytes):
    if not data:
        return
    head, body = data[0], data[1:]
    validator = VALIDATORS[(head >> 2) % len(VALIDATORS)]
    if head & 2:
        document = grammar_document(ByteSource(body))
        document = document.encode("utf-8", "surrogatepass") if head & 1 else document
    else:
        document = body if head & 1 else body.decode("utf-8", "surrogateescape" if head & 0x80 else "replace")
    accepted, value, differs = reference(document)
    ours = anything.is_valid_json(document)
    if not accepted:
        check_refused(anything, document)
        check_refused(validator, document)
        return
    if not ours:
        assert differs, "a document json.loads reads is refused"
        check_refused(validator, document)
        return
    check_read(anything, document, value)
    check_read(validator, document, value)

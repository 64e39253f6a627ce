"""Violation texts and ValidationError: displays, clipping, quoting, paths,
the summary, the lazy attributes and pickling."""

import copy
import json
import pickle

import pytest

from kestrune import ValidationError, Validator


def raised(spec, value, **kw):
    with pytest.raises(ValidationError) as info:
        Validator(spec).validate(value, **kw)
    return info.value


def test_the_typical_request():
    error = raised({"name": str, "age?": int}, {"name": 1})
    assert str(error) == "at name: expected str, got 1 [string_type]"
    assert error.args == ("at name: expected str, got 1 [string_type]",)
    assert list(error.errors[0]) == ["code", "path", "message", "expected", "value"]
    assert error.errors[0] == {
        "code": "string_type",
        "path": ("name",),
        "message": "at name: expected str, got 1 [string_type]",
        "expected": "str",
        "value": "1",
    }
    assert (error.code, error.path, error.expected, error.value) == ("string_type", ("name",), "str", "1")
    assert error.message == str(error)
    json.dumps(error.errors)


# Each item's message is the summary's line for it, and the parts it names:
# one error, several in ASCII, several with non-ASCII text, some left out.
MESSAGE_CASES = [
    ({"a": int}, {"a": "x"}, {}),
    ({"a": int, "b": str, "c": [int]}, {"a": "x", "b": 1, "c": [1, "y", 2.5]}, {}),
    ({"é": int, "b": str}, {"é": "ü", "b": "✓"}, {}),
    ([int], ["α", "b", "c", "d"], {"max_errors": 2}),
]


@pytest.mark.parametrize("spec, value, options", MESSAGE_CASES, ids=range(len(MESSAGE_CASES)))
def test_item_messages_are_the_summary_lines(spec, value, options):
    error = raised(spec, value, **options)
    items = error.errors
    lines = str(error).split("\n")
    assert [item["message"] for item in items] == (lines if len(lines) == 1 else lines[1:])
    for item in items:
        where = f"at {item_path(item['path'])}: " if item["path"] else ""
        assert item["message"] == f"{where}expected {item['expected']}, got {item['value']} [{item['code']}]"
    assert error.message == items[0]["message"]


def item_path(path):
    return "".join(f"[{step}]" if isinstance(step, int) else ("." if i else "") + step
                   for i, step in enumerate(path))


DISPLAYS = [
    # reprlib keeps 32 elements, then the text is clipped to 80 characters.
    (list(range(100)), ("[" + ", ".join(map(str, range(32))) + ", ...]")[:80] + "..."),
    ("x" * 200, "'" + "x" * 79 + "..."),
    (3, "3"),
    ("é" * 100, "'" + "é" * 79 + "..."),
    ({"k": [1, 2]}, "{'k': [1, 2]}"),
    ([[[[[[[[[[[[[[1]]]]]]]]]]]]]], "[[[[[[[[[[[[[...]]]]]]]]]]]]]"),
    # Tuples are shown whole, by the same reprlib rules, whatever their length.
    ((1,), "(1,)"),
    ((), "()"),
    ((0, [[[[[[[[[[[[[[1]]]]]]]]]]]]]]), "(0, [[[[[[[[[[[[...]]]]]]]]]]]])"),
    (("x" * 100, 1), "('" + "x" * 37 + "..." + "x" * 38 + "..."),
]


@pytest.mark.parametrize("value, shown", DISPLAYS, ids=range(len(DISPLAYS)))
def test_value_display(value, shown):
    assert raised(bytes, value).value == shown


def clipped(text):
    return text if len(text) <= 80 else text[:80] + "..."


def long_texts():
    # Long str and bytes values are shown without writing the whole repr:
    # the quote repr picks depends on the whole value, and escapes may sit
    # right at the cut.
    pieces = ["a", "'", '"', "\\", "\n", "\x00", "\x7f", "\x85", "é", "\u200b", "😀", "\ud800"]
    for n in (79, 80, 81, 82, 83, 200):
        for tail in ("", "'", '"', "'\"", "\\"):
            for piece in pieces:
                yield (piece * n)[: n] + tail
                yield "x" * (n - 1) + piece + tail


def test_long_value_displays_match_repr():
    mismatches = []
    for text in long_texts():
        for value in (text, text.encode("utf-8", "surrogatepass")):
            shown = raised(int, value).value
            if shown != clipped(repr(value)):
                mismatches.append((value, shown))
    assert mismatches == []


def short_values():
    # Short str and int values, shown without calling repr where it is plain:
    # every printable ASCII character, each quote and both together,
    # backslashes and control characters, ints at the edges of 64 bits, and
    # subclasses whose repr is their own.
    import enum

    class Small(enum.IntEnum):
        ONE = 1

    class Text(str):
        pass

    printable = "".join(map(chr, range(0x20, 0x7F)))
    for text in ("", "x", printable, "'", '"', "it's", 'say "x"', "'\"", "a\\b", "\t", "\x7f",
                 "é", "x" * 78, "x" * 79, "x" * 80, "'" + "x" * 79):
        yield text
    for number in (0, -1, 7, 2**63 - 1, -2**63, 2**63, -2**63 - 1, 10**30):
        yield number
    yield from (True, Small.ONE, Text("x"))


def test_short_value_displays_match_repr():
    mismatches = [(value, shown) for value in short_values()
                  if (shown := raised(bytes, value).value) != clipped(repr(value))]
    assert mismatches == []


def test_clipping_counts_code_points():
    shown = raised(bytes, "é" * 100).value
    assert len(shown) == 83


QUOTED = [
    ('a"b', '"a\\"b"'),
    ("a\\b", '"a\\\\b"'),
    ("t\tr\rn\n0\0", '"t\\tr\\rn\\n0\\0"'),
    ("bell\x07", '"bell\\u{7}"'),
    ("\x9f", '"\\u{9f}"'),
    ("é✓", '"é✓"'),
]


@pytest.mark.parametrize("name, quoted", QUOTED)
def test_quoted_names_in_missing_keys(name, quoted):
    error = raised({name: int}, {})
    assert error.expected == "required key " + quoted


def test_paths_as_data_and_text():
    error = raised({"a": {"b": [{"c": int}]}}, {"a": {"b": [{"c": "x"}]}})
    assert error.path == ("a", "b", 0, "c")
    assert error.message == "at a.b[0].c: expected int, got 'x' [int_type]"
    error = raised([{"name": int}], [{"name": "x"}])
    assert error.message == "at [0].name: expected int, got 'x' [int_type]"
    error = raised([[int]], [[1, "x"]])
    assert error.message == "at [0][1]: expected int, got 'x' [int_type]"
    error = raised({int: str}, {-5: 1})
    assert error.path == (-5,)
    assert error.message == "at [-5]: expected str, got 1 [string_type]"
    error = raised({"a": int}, {"a": 1, 10**30: 1})
    assert error.path == (10**30,)
    assert error.message == "at [1000000000000000000000000000000]: expected a declared key, got 1000000000000000000000000000000 [extra_forbidden]"


def test_summary_of_several_failures():
    error = raised({"a": int, "b": str}, {"a": "x", "b": 3})
    assert str(error) == (
        "2 validation errors:\n"
        "at a: expected int, got 'x' [int_type]\n"
        "at b: expected str, got 3 [string_type]"
    )
    error = raised([int], ["a", "b", "c"])
    assert str(error).startswith("3 validation errors:")
    assert len(str(error).split("\n")) == 4
    assert error.message == "at [0]: expected int, got 'a' [int_type]"


def test_attributes_are_built_once_and_cached():
    error = raised({"a": int}, {"a": "x"})
    assert set(error.__dict__) == {"_failures"}
    first = error.path
    assert error.path is first
    assert set(error.__dict__) == {"_failures", "path"}


def test_unknown_attribute():
    error = raised(int, "x")
    with pytest.raises(AttributeError) as info:
        error.nonexistent
    assert str(info.value) == "'ValidationError' object has no attribute 'nonexistent'"
    assert getattr(error, "nonexistent", 7) == 7
    assert not hasattr(error, "nonexistent")


class Name(str):
    pass


@pytest.mark.parametrize("name", [b"code", 1.5, 10**100, 5, None], ids=repr)
def test_attribute_names_that_are_not_str_get_the_interpreters_type_error(name):
    with pytest.raises(TypeError) as theirs:
        getattr(object(), name)
    for error in (raised(int, "x"), ValidationError("x")):
        with pytest.raises(TypeError) as ours:
            ValidationError.__getattr__(error, name)
        assert str(ours.value) == str(theirs.value)


def test_attribute_names_that_are_str_subclasses():
    error = raised(int, "x")
    with pytest.raises(AttributeError) as info:
        ValidationError.__getattr__(error, Name("nonexistent"))
    assert str(info.value) == "'ValidationError' object has no attribute 'nonexistent'"
    assert ValidationError.__getattr__(error, Name("code")) == "int_type"


def test_user_constructed_error():
    error = ValidationError("x")
    assert str(error) == "x"
    assert error.code == "" and error.message == "" and error.expected == "" and error.value == ""
    assert error.errors == () and error.path == ()
    assert "code" not in error.__dict__


def test_foreign_failures_object():
    error = ValidationError("x")
    error._failures = object()
    assert error.errors == ()


def test_an_empty_failure_list_stands_for_the_default_violation():
    error = ValidationError("m")
    error._failures = type(raised(int, "x")._failures)()
    default = {
        "code": "validation_error",
        "path": (),
        "message": "expected a member of the schema's set, got  [validation_error]",
        "expected": "a member of the schema's set",
        "value": "",
    }
    for name, value in default.items():
        assert getattr(error, name) == value
    assert error.errors == (default,)


@pytest.mark.parametrize("clone", [lambda e: pickle.loads(pickle.dumps(e)), copy.copy, copy.deepcopy])
def test_pickling_and_copying_carry_plain_data(clone):
    error = raised({"a": int, "b": [str]}, {"a": "x", "b": [1]})
    other = clone(error)
    for name in ("errors", "code", "path", "message", "expected", "value", "omitted"):
        assert getattr(other, name) == getattr(error, name)
    assert str(other) == str(error)
    assert "_failures" not in other.__dict__
    assert "_failures" not in error.__dict__
    assert set(error.__dict__) == {"errors", "code", "path", "message", "expected", "value",
                                   "omitted"}


def test_fail_fast_raises_one_violation():
    error = raised([int], ["a", "b"], fail_fast=True)
    assert len(error.errors) == 1
    assert str(error) == "at [0]: expected int, got 'a' [int_type]"


def test_an_init_set_on_the_class_runs_when_an_error_is_raised(monkeypatch):
    seen = []

    def __init__(self, *args):
        seen.append(args)
        Exception.__init__(self, *args)

    monkeypatch.setattr(ValidationError, "__init__", __init__, raising=False)
    error = raised({"a": int}, {"a": "x"})
    assert seen == [(str(error),)] and error.args == seen[0]
    monkeypatch.undo()
    error = raised({"a": int}, {"a": "x"})
    assert len(seen) == 1 and error.errors[0]["code"] == "int_type"

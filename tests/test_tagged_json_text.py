"""Tagged unions of records read from JSON text answer exactly as the loaded
value does: `is_valid_json(text)` against `is_valid(json.loads(text))`, over
objects whose tag comes first or later, with duplicate keys, escapes in keys
and values, missing and undeclared members, values of the wrong kind, big
ints, floats at the edge of the double range, whitespace and truncation."""

import json
import math
from typing import Annotated, Literal

import pytest
from hypothesis import given, settings
from hypothesis import strategies as st
from typing_extensions import NotRequired, TypedDict

from kestrune import Ge, Validator, recursive, union


class Scalars(TypedDict):
    kind: Literal["s"]
    n: int
    t: str
    f: float
    b: bool
    z: None
    o: NotRequired[int]


class Mixed(TypedDict):
    kind: Literal["m", "mm"]
    n: Annotated[int, Ge(0)]  # a bound: checked by the walk
    items: NotRequired[list[int]]
    lit: NotRequired[Literal["x"]]


class Wide(TypedDict):
    kind: Literal["w"]
    f0: int
    f1: str
    f2: int
    f3: str
    f4: int
    f5: str
    f6: int
    f7: str
    f8: NotRequired[int]
    a_name_longer_than_sixteen_bytes: NotRequired[str]


# TypedDicts admit undeclared keys; dict literals make closed records, here
# tagged by ints.
CLOSED = union({"kind": Literal[1], "n": int}, {"kind": Literal[2], "t": str, "u": NotRequired[float]})

VALIDATORS = {
    "open": Validator(Scalars | Mixed | Wide),
    "closed": Validator(CLOSED),
    "nested": Validator({"v": Scalars | Mixed | Wide}),
}

KEYS = ["kind", "n", "t", "f", "b", "z", "o", "items", "lit", "f0", "f1", "f2", "f3", "f4", "f5", "f6",
        "f7", "f8", "a_name_longer_than_sixteen_bytes", "a_name_longer_than_sixteen_bytez", "u", "x", "",
        "k\\u0069nd", "\\u006e", "t\\n", 'n\\"', "\u00e9", "kind\u00e9"]
TAGS = ['"s"', '"m"', '"mm"', '"w"', "1", "2", '"\\u0073"', '"S"', '"x"', "1.0", "true", "null", "3",
        "01", "-1", '"s\\""', "[]", "{}"]
VALUES = ["0", "-0", "7", "-12", "123456789012345678", "1234567890123456789",
          "123456789012345678901234567890", "-99999999999999999999", "01", "1.5", "-0.0", "1e3",
          "1.7976931348623157e308", "1e308", "1e309", "-1e400", "2.2250738585072014e-308", "1e-400",
          "1.", ".5", "true", "false", "null", "nul", '""', '"seven"', '"s"', '"x"', '"a\\"b"',
          '"tab\\tnew\\nline"', '"\\u00e9t\\u00e9"', '"\\ud83d\\ude00"', '"\\udc00"', '"\u00e9t\u00e9"',
          '"\u4e2d\u6587"', '"bad\\q"', '"0123456789abcdefghij"', "[]", "[1, 2]", '[1, "x"]', "{}",
          '{"kind": "s"}', "[[[]]]", '"unterminated']
SPACES = ["", " ", "\n  ", "\t", "\r\n"]


def finite(text):
    value = float(text)
    if math.isinf(value):
        raise ValueError("out of the double range")
    return value


def loaded_answer(validator, text):
    """The answer for the value `json.loads` makes of the text; a text that
    is no JSON document (or holds a float beyond the double range) is not a
    member."""
    try:
        value = json.loads(text, parse_float=finite, parse_constant=finite)
    except (ValueError, RecursionError):
        return False
    return validator.is_valid(value)


# Members of one object of each record: documents are made from these by a
# few edits, so most are near members and one wrong value decides.
BASES = [
    [("kind", '"s"'), ("n", "1"), ("t", '"a"'), ("f", "1.5"), ("b", "true"), ("z", "null")],
    [("kind", '"m"'), ("n", "0"), ("items", "[1, 2]"), ("lit", '"x"')],
    [("kind", '"mm"'), ("n", "3")],
    [("kind", '"w"')] + [(f"f{i}", "0" if i % 2 == 0 else '""') for i in range(9)]
    + [("a_name_longer_than_sixteen_bytes", '"y"')],
    [("kind", "1"), ("n", "1")],
    [("kind", "2"), ("t", '"a"'), ("u", "2.5")],
]


@st.composite
def tagged_documents(draw):
    members = list(draw(st.sampled_from(BASES)))
    for _ in range(draw(st.integers(0, 3))):
        edit = draw(st.sampled_from(["value", "drop", "add", "repeat", "move tag"]))
        at = draw(st.integers(0, max(len(members) - 1, 0)))
        if edit == "value" and members:
            key = members[at][0]
            members[at] = (key, draw(st.sampled_from(TAGS if key == "kind" else VALUES)))
        elif edit == "drop" and members:
            del members[at]
        elif edit == "add":
            members.insert(at, (draw(st.sampled_from(KEYS)), draw(st.sampled_from(VALUES))))
        elif edit == "repeat" and members:
            members.append((members[at][0], draw(st.sampled_from(VALUES + TAGS))))
        elif edit == "move tag" and members:
            members.append(members.pop(0))
    space = lambda: draw(st.sampled_from(SPACES))
    parts = [space(), "{"]
    for i, (key, value) in enumerate(members):
        if i:
            parts.append("," if draw(st.integers(0, 30)) else "")
        parts += [space(), f'"{key}"', space(), ":", space(), value, space()]
    parts += ["}", space()]
    text = "".join(parts)
    if draw(st.integers(0, 9)) == 0:
        text = text[: draw(st.integers(0, len(text)))]
    if draw(st.integers(0, 4)) == 0:
        text = '{"v": ' + text + "}"
    return text


@settings(max_examples=1500, deadline=None, derandomize=True)
@given(tagged_documents())
def test_tagged_text_answers_as_the_loaded_value(text):
    for name, validator in VALIDATORS.items():
        expected = loaded_answer(validator, text)
        assert validator.is_valid_json(text) is expected, (name, text)
        assert validator.is_valid_json(text.encode("utf-8", "surrogatepass")) is expected, (name, text)


# Hand-picked: each row is a document the tight reading of a tag-first
# record must settle or hand over exactly.
@pytest.mark.parametrize("text", [
    '{"kind": "s", "n": 1, "t": "a", "f": 1.5, "b": true, "z": null}',
    '{"kind":"s","n":1,"t":"a","f":1.5,"b":false,"z":null,"o":2}',
    '{"kind": "s", "n": 1, "t": "a", "f": 1, "b": true, "z": null}',  # an int is no float
    '{"kind": "s", "n": true, "t": "a", "f": 1.5, "b": true, "z": null}',  # a bool is an int
    '{"kind": "s", "n": 1.0, "t": "a", "f": 1.5, "b": true, "z": null}',
    '{"kind": "s", "n": 123456789012345678901234567890, "t": "", "f": 1e308, "b": true, "z": null}',
    '{"kind": "s", "n": 1, "t": "a", "f": 1e309, "b": true, "z": null}',
    '{"kind": "s", "n": 1, "t": "a", "f": 1.5, "b": true}',  # z missing
    '{"kind": "s", "n": 1, "t": "a", "f": 1.5, "b": true, "z": null, "extra": [1, {"k": "}"}]}',
    '{"kind": "s", "n": "1", "n": 1, "t": "a", "f": 1.5, "b": true, "z": null}',  # the last n counts
    '{"kind": "s", "n": 1, "n": "1", "t": "a", "f": 1.5, "b": true, "z": null}',
    '{"kind": "s", "\\u006e": 1, "t": "a\\u00e9", "f": 1.5, "b": true, "z": null}',
    '{"kind": "s", "n": 1, "t": "a", "f": 1.5, "b": true, "z": null, "kind": "m"}',
    '{"kind": "m", "n": -1}', '{"kind": "m", "n": 0, "items": [1, 2], "lit": "x"}',
    '{"kind": "m", "n": 0, "items": [1, "2"]}', '{"kind": "m", "n": 0, "lit": "y"}',
    '{"kind": "mm", "n": 5, "kind": "mm"}', '{"kind": "mm", "n": 5, "kind": "s"}',
    '{"kind": "w", "f0": 0, "f1": "", "f2": 0, "f3": "", "f4": 0, "f5": "", "f6": 0, "f7": "",'
    ' "a_name_longer_than_sixteen_bytes": "y"}',
    '{"kind": "w", "f0": 0, "f1": "", "f2": 0, "f3": "", "f4": 0, "f5": "", "f6": 0, "f7": "",'
    ' "a_name_longer_than_sixteen_bytes": 1}',
    '{"kind": "w", "f0": 0, "f1": "", "f2": 0, "f3": "", "f4": 0, "f5": "", "f6": 0}',
    '{"kind": 1, "n": 1}', '{"kind": 1, "n": 1, "x": 1}', '{"kind": 2, "t": "a", "u": 1.5}',
    '{"kind": 2, "t": "a", "u": 1}', '{"kind": 01, "n": 1}', '{"kind": -0, "n": 1}',
    '{"kind": "s", "n": 1, "t": "a", "f": 1.5, "b": true, "z": null',
    '{"kind": "s", "n": 1, "t": "a", "f": 1.5, "b": true, "z": null,}',
    '{"kind": "s", "n": 1 "t": "a", "f": 1.5, "b": true, "z": null}',
    '{"kind": "s", "n": 1, "t": "a\x01", "f": 1.5, "b": true, "z": null}',
    '{"kind": "s", "n": 01, "t": "a", "f": 1.5, "b": true, "z": null}',
])
def test_tag_first_rows(text):
    for name, validator in VALIDATORS.items():
        for document in (text, '{"v": %s}' % text):
            expected = loaded_answer(validator, document)
            assert validator.is_valid_json(document) is expected, (name, document)
            assert validator.is_valid_json(document.encode()) is expected, (name, document)


def test_nesting_limits_hold_for_tag_first_objects():
    # At every depth around the walk's and the reader's nesting limits, a
    # tag-first object answers as the same object with its tag last (which
    # the walk reads member by member).
    nested = Validator(recursive(lambda s: union(Scalars, Mixed, list[s])))
    first = '{"kind": "s", "n": 1, "t": "a", "f": 1.5, "b": true, "z": null}'
    last = '{"n": 1, "t": "a", "f": 1.5, "b": true, "z": null, "kind": "s"}'
    answers = set()
    for depth in range(0, 600, 1):
        wrap = lambda inner: "[" * depth + inner + "]" * depth
        answer = nested.is_valid_json(wrap(last))
        assert nested.is_valid_json(wrap(first)) is answer, depth
        answers.add(answer)
    assert answers == {True, False}

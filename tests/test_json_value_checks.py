"""Checks that stand in for a walk: "any JSON value" (the recursive union an
imported JSON Schema admits open keys with) settled by one scan of the value,
and unions of int ranges (JSON Schema `integer` with bounds) settled by the
value's integer. Each must answer and report exactly what the walk answers:
here against the same schema spelled so that no shortcut applies (`bytes`
added to the union, which no JSON value and no value below is)."""

import json
from typing import Annotated, Union

import pytest

from kestrune import Ge, Le, Lt, Gt, ValidationError, Validator, from_json_schema, recursive

JSON = recursive(lambda y: Union[None, bool, int, float, str, list[y], dict[str, y]])
WALKED = recursive(lambda y: Union[None, bool, int, float, str, bytes, list[y], dict[str, y]])


def nested(n, leaf=1):
    value = leaf
    for i in range(n):
        value = [value] if i % 2 else {"k": value}
    return value


class Text(str):
    pass


def nested_records(n, extra):
    """n records, each under the key "c" of the one above, each with `extra`."""
    value = dict(extra)
    for _ in range(n):
        value = {"c": value, **extra}
    return value


class Items(list):
    pass


class Mapping(dict):
    pass


class RaisingInt(int):
    def __ge__(self, other):
        raise ValueError("no order")

    __le__ = __gt__ = __lt__ = __ge__


VALUES = [
    None, True, 0, -3, 2**80, 1.5, "x", [], {}, [1, "a", None, [2.5, {"b": False}]],
    {"a": {"b": [1, 2, {"c": "d"}]}, "e": None},
    (1, 2), [1, (2,)], {"a": {1: 2}}, {"a": {1, 2}}, object(),
    Text("t"), Items([1, Text("u")]), Mapping(a=Mapping(b=[1])), {"a": Items([{"b": 1}])},
    {Text("k"): 1}, RaisingInt(3), {"a": [RaisingInt(1)]},
] + [nested(n) for n in (60, 125, 126, 127, 128, 129, 200)] + [
    nested_records(n, extra) for n in (40, 62, 63, 64, 65, 126, 127, 128, 129)
    for extra in ({"x": 1, "y": "s", "z": None}, {"x": [1], Text("y"): 2, 3: "z"}, {"c2": (1,)})]


def reports(validator, value):
    # The walked schema lists `bytes` among the alternatives of a failed union.
    try:
        validator.validate(value)
    except ValidationError as error:
        return [(e["code"], e["path"], e["expected"].replace("str, bytes,", "str,"), e["value"])
                for e in error.errors]
    return None


WRAPPERS = [
    ("bare", lambda j: j),
    ("under a record", lambda j: Validator({"a": j, "b?": int})),
    ("under 100 lists", lambda j: Validator(eval("list[" * 100 + "j" + "]" * 100, {"j": j}))),
    ("in a recursion", lambda j: recursive(lambda r: Union[list[list[list[list[r]]]], j])),
    ("an open record's values", lambda j: Validator(dict[str, j])),
    ("recursive open records", lambda j: recursive(lambda r: Validator({"c?": r, "x?": int, str: j}))),
]


@pytest.mark.parametrize("name, wrap", WRAPPERS, ids=[w[0] for w in WRAPPERS])
def test_json_values_answer_and_report_as_the_walk(name, wrap):
    fast, walked = wrap(JSON), wrap(WALKED)
    for value in VALUES + [[v] for v in VALUES] + [{"a": v} for v in VALUES]:
        assert fast.is_valid(value) == walked.is_valid(value), (name, value)
        assert reports(fast, value) == reports(walked, value), (name, value)
        for fail_fast in (True, False):
            try:
                walked.validate(value, fail_fast=fail_fast)
                expected = None
            except ValidationError as error:
                expected = str(error).replace("str, bytes,", "str,")
            try:
                fast.validate(value, fail_fast=fail_fast)
                got = None
            except ValidationError as error:
                got = str(error)
            assert got == expected, (name, value)
        try:
            text = json.dumps(value)
        except (TypeError, ValueError, RecursionError):
            continue
        for data in (text, text.encode()):
            assert fast.is_valid_json(data) == walked.is_valid_json(data), (name, text[:60])


def test_deep_json_values_from_an_imported_schema():
    # Open records admit other keys with any JSON value, as deep as the
    # walk's recursion limit lets it look.
    schema = from_json_schema({"type": "object", "properties": {"id": {"type": "integer"}}})
    answers = {n: schema.is_valid({"id": 1, "x": nested(n)}) for n in range(120, 132)}
    assert answers[120] and not answers[131]
    for n, answer in answers.items():
        assert schema.is_valid_json(json.dumps({"id": 1, "x": nested(n)})) == answer
    with pytest.raises(ValidationError, match="recursion_limit"):
        schema.validate({"id": 1, "x": nested(131)})


INT_SCHEMAS = [
    {"type": "integer"},
    {"type": "integer", "minimum": 0},
    {"type": "integer", "minimum": 0, "maximum": 255},
    {"type": "integer", "exclusiveMinimum": -5, "exclusiveMaximum": 5},
    {"type": ["integer", "null"], "minimum": 1},
    {"type": "integer", "minimum": 0, "multipleOf": 2},
]
INTS = [0, 1, 2, -1, 5, -5, 4, -4, 255, 256, 2**63 - 1, 2**63, -2**63, -2**63 - 1, 2**80, True, False,
        1.0, 2.5, None, "1", RaisingInt(3), RaisingInt(0)]


@pytest.mark.parametrize("document", INT_SCHEMAS, ids=[json.dumps(s) for s in INT_SCHEMAS])
def test_integer_ranges_answer_and_report_as_the_comparisons(document):
    jsonschema = pytest.importorskip("jsonschema")
    schema = from_json_schema(document)
    reference = jsonschema.Draft202012Validator(document)
    for value in INTS:
        if isinstance(value, RaisingInt):
            # Its comparisons raise: no bound admits it, as for the walk.
            expected = False
        else:
            expected = reference.is_valid(value)
        assert schema.is_valid(value) is expected, value
        assert (reports(schema, value) is None) is expected, value
        if not isinstance(value, RaisingInt):
            assert schema.is_valid_json(json.dumps(value)) is expected, value


@pytest.mark.parametrize("spec, members, others", [
    (Union[Annotated[int, Ge(2)], Annotated[int, Le(-1)], Annotated[str, Ge("a")]],
     [2, 10**18, -1, -(2**63), "b"], [0, 1, True, 1.5, "A"]),
    (Union[Annotated[int, Gt(2**63 - 2)], Annotated[int, Lt(-(2**63) + 1)], None],
     [2**63 - 1, -(2**63), None], [2**63 - 2, 0]),
    (Union[Annotated[int, Ge(5), Le(3)], str], ["s"], [4, 5, 3]),
])
def test_int_ranges_of_hand_written_unions(spec, members, others):
    validator = Validator(spec)
    for value in members:
        assert validator.is_valid(value), value
        validator.validate(value)
    for value in others:
        assert not validator.is_valid(value), value
        with pytest.raises(ValidationError):
            validator.validate(value)
    assert Validator(spec).is_valid(RaisingInt(7)) is False


def test_declared_keys_of_every_width_are_told_from_undeclared_ones():
    # Declared names of one, two and four bytes per character beside keys
    # that share their hash bucket, length or text only in part.
    schema = from_json_schema({"type": "object", "required": ["é"], "additionalProperties": {"type": "string"},
                               "properties": {"é": {"type": "integer"}, "日本": {"type": "integer"},
                                              "😀": {"type": "integer"}, "a": {"type": "integer"}}})
    cases = [
        ({"é": 1, "日本": 2, "😀": 3, "a": 4}, True),
        ({"é": 1, "e": "x", "日": "y", "😁": "z", "\ud800": "s", "aa": "t"}, True),
        ({"é": 1, "日本": "x"}, False),
        ({"é": 1, "😀": "x"}, False),
        ({"é": 1, "e": 1}, False),
        ({"é": 1, Text("a"): "x"}, False),  # a str subclass naming a field is that field
        ({"é": 1, Text("b"): "x"}, True),
        ({"a": 1, "e\u0301": "x"}, False),  # not the same text as "é"
    ]
    for value, expected in cases:
        assert schema.is_valid(value) is expected, value
        assert (reports(schema, value) is None) is expected, value


RECORDS = [
    Validator({"a": int, "b?": str}),
    Validator({"a": int, "b?": Annotated[int, Ge(0)], str: float}),
    Validator({"a?": list[int], int: str}),
    from_json_schema({"type": "object", "required": ["id"], "properties": {
        "id": {"type": "integer", "minimum": 1}, "tags": {"type": "array", "items": {"enum": ["x", "y"]}},
        "child": {"type": "object", "additionalProperties": False, "properties": {"n": {"type": "number"}}}}}),
]
RECORD_VALUES = [
    {}, {"a": 1}, {"a": 1, "b": "x"}, {"a": 1, "b": 2}, {"a": True}, {"b": "x"}, {"a": 1, "z": 1.5},
    {"a": 1, 3: "x"}, {"a": 1, 3: 4}, {"a": [1, 2]}, {"a": [1, "x"]}, {1: "x", 2: "y"},
    {"a": 1, **{f"k{i}": 0.5 for i in range(40)}}, {"a": 1, **{f"k{i}": 0.5 for i in range(40)}, "k40": 1},
    {"id": 1}, {"id": 0}, {"id": 1, "tags": ["x", "z"]}, {"id": 2, "child": {"n": 1}},
    {"id": 2, "child": {"n": 1, "m": 2}}, {"id": 2, "extra": {"deep": [1, {"k": (1, 2)}]}},
    {"id": 3, "extra": {"deep": [1, {"k": [1, 2]}]}}, {Text("a"): 1}, {"a": 1, "b": Text("x")},
]


@pytest.mark.parametrize("record", RECORDS, ids=repr)
def test_records_of_builtin_values_answer_as_their_reports(record):
    # Keys of every kind beside declared names and clauses: `is_valid`
    # answers by the membership pass alone, `validate` reports through the
    # violation pass; both must agree on every value.
    for value in RECORD_VALUES:
        assert record.is_valid(value) is (reports(record, value) is None), value


def test_json_values_deep_inside_a_recursion_meet_the_nesting_limit_as_the_walk():
    # Lists five deep per expansion use the nesting limit faster than the
    # recursion guard: below enough of them, a JSON value meets the limit of
    # 512 open checks first.
    def under(j):
        return recursive(lambda r: Union[list[list[list[list[list[r]]]]], dict[str, j]])

    fast, walked = under(JSON), under(WALKED)
    for levels in (30, 45, 60):
        for height in range(100):
            value = {"j": nested(height, leaf="x")}
            for _ in range(5 * levels):
                value = [value]
            assert fast.is_valid(value) == walked.is_valid(value), (levels, height)
            assert fast.is_valid_json(json.dumps(value)) == walked.is_valid_json(json.dumps(value)), (levels, height)

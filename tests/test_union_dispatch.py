"""Unions as users write them: a tagged union of records is checked against
the one record its tag names, and a union of different kinds against the
alternatives of the value's kind only; both for values and for JSON text,
with the same answers and the same reports."""

import enum
import json
import numbers
from typing import Annotated, Literal, Optional

import pytest
import typing_extensions as te
from typing_extensions import NotRequired, TypedDict

from kestrune import MaxLen, MinLen, ValidationError, Validator, from_json_schema, union


class Card(TypedDict):
    kind: Literal["card"]
    last4: Annotated[str, MinLen(4), MaxLen(4)]


class Paypal(TypedDict):
    kind: Literal["paypal"]
    email: str


class Invoice(TypedDict):
    kind: Literal["invoice", "bill"]
    days: int
    note: NotRequired[str]


PAYMENT = Validator(Card | Paypal | Invoice)
NUMBERED = union({"v": Literal[1], "a": int}, {"v": Literal[2], "b": [int]}, {"v": Literal[3]}, None)


class Leaf(TypedDict):
    type: Literal["leaf"]
    value: int


class Node(TypedDict):
    type: Literal["node"]
    children: "list[Leaf | Node]"


TREE = Validator(Leaf | Node)


def report(call):
    """None for a member, else (path, code, expected) of every violation."""
    try:
        call()
    except ValidationError as error:
        return [(e["path"], e["code"], e["expected"]) for e in error.errors]
    return None


def reports_alike(validator, value, fail_fast=False):
    """The report of a value, checked equal to that of its JSON text (parsed
    whole and read once), and to the membership answers."""
    ours = report(lambda: validator.validate(value, fail_fast=fail_fast))
    text = json.dumps(value)
    assert report(lambda: validator.validate_json(text, fail_fast=fail_fast)) == ours
    assert validator.is_valid(value) == (ours is None)
    assert validator.is_valid_json(text) == (ours is None)
    return ours


@pytest.mark.parametrize("validator, value, expected", [
    # The tag names an alternative: only its failures are reported.
    (PAYMENT, {"kind": "card", "last4": "42"},
     [(("last4",), "too_short", "length >= 4")]),
    (PAYMENT, {"kind": "paypal", "last4": "4242"},
     [(("email",), "missing_key", 'required key "email"')]),
    (PAYMENT, {"kind": "bill", "days": "30", "note": 1},
     [(("days",), "int_type", "int"), (("note",), "string_type", "str")]),
    # A tag no alternative names, or of another type.
    (PAYMENT, {"kind": "cash"},
     [(("kind",), "union_error", "one of: 'bill', 'card', 'invoice', 'paypal'")]),
    (PAYMENT, {"kind": 1, "email": "a@b"},
     [(("kind",), "union_error", "one of: 'bill', 'card', 'invoice', 'paypal'")]),
    (PAYMENT, {"kind": ["card"]},
     [(("kind",), "union_error", "one of: 'bill', 'card', 'invoice', 'paypal'")]),
    # No tag.
    (PAYMENT, {"last4": "4242"}, [(("kind",), "missing_key", 'required key "kind"')]),
    # Not a dict: each kind is listed once.
    (PAYMENT, "card", [((), "union_error", "one of: dict")]),
    (PAYMENT, [], [((), "union_error", "one of: dict")]),
    # Integer tags; None beside the records.
    (NUMBERED, {"v": 2, "b": [1, "x"]}, [(("b", 1), "int_type", "int")]),
    (NUMBERED, {"v": True}, [(("v",), "union_error", "one of: 1, 2, 3")]),
    (NUMBERED, {"v": 4}, [(("v",), "union_error", "one of: 1, 2, 3")]),
    (NUMBERED, 7, [((), "union_error", "one of: None, dict")]),
    (NUMBERED, None, None),
    (NUMBERED, {"v": 3, "z": 0}, [(("z",), "extra_forbidden", "a declared key")]),
    # Tagged records reached through recursive definitions.
    (TREE, {"type": "node", "children": [{"type": "leaf", "value": 1}, {"type": "twig"}]},
     [(("children", 1, "type"), "union_error", "one of: 'leaf', 'node'")]),
    (TREE, {"type": "node", "children": [{"type": "node", "children": [{"type": "leaf"}]}]},
     [(("children", 0, "children", 0, "value"), "missing_key", 'required key "value"')]),
    # Untagged: one alternative of the value's kind reports its own failures.
    (Validator(Optional[Annotated[str, MaxLen(3)]]), "toolong", [((), "too_long", "length <= 3")]),
    (Validator(Optional[Annotated[str, MaxLen(3)]]), 5, [((), "union_error", "one of: None, str")]),
    (Validator(int | list[int]), "x", [((), "union_error", "one of: int, list")]),
    (Validator(int | list[int]), [1, "x"], [((1,), "int_type", "int")]),
    (union({"a": int}, {"b": str}, [int]), 3.5, [((), "union_error", "one of: list, dict")]),
    # Several alternatives of the value's kind: the deepest failure.
    (union({"a": int}, {"b": {"c": str}}), {"b": {"c": 1}}, [(("b", "c"), "string_type", "str")]),
])
def test_reports_name_the_alternative_meant(validator, value, expected):
    assert reports_alike(validator, value) == expected
    if expected:
        assert reports_alike(validator, value, fail_fast=True) == expected[:1]


@pytest.mark.parametrize("document, member", [
    ('{"kind": "paypal", "email": "a@b"}', True),
    ('{"email": "a@b", "note": {"deep": [1, 2, {"x": "}"}]}, "kind": "paypal"}', True),
    # Of a key given twice the last value counts, for the tag too.
    ('{"kind": "card", "kind": "paypal", "email": "a@b"}', True),
    ('{"kind": "paypal", "email": "a@b", "kind": "card", "last4": "4242"}', True),
    ('{"kind": "paypal", "email": "a@b", "kind": "cash"}', False),
    ('{"kind": "cash", "kind": "paypal", "email": "a@b"}', True),
    ('{"k\\u0069nd": "p\\u0061ypal", "email": "a@b"}', True),
    ('{"email": "a@b"}', False),
    ('{"kind": "paypal", "email": "a@b"', None),  # not JSON
    ('{"kind": "paypal", "email": "a@b"} x', None),
    ('{"kind": "paypal", "email": 1}', False),
    ('{"kind": "\\udc00", "email": "a@b"}', False),
    # A tag read first: the alternative's reading goes on after it.
    ('{"kind": "paypal"}', False),
    ('{"kind": "paypal",}', None),
    ('{"kind": "paypal" "email": "a@b"}', None),
    ('{"kind": "bill", "days": 3, "note": "n"}', True),
    ('{"kind": "bill", "days": 3, "kind": "card"}', False),
    ('{"kind": "card", "last4": "4242", "kind": "card"}', True),
    ('{"kind": "card", "last4": "424"}', False),
    ('{"kind": "card", "last4": "424", "last4": "4242"}', True),
])
def test_json_tags_are_found_wherever_they_are(document, member):
    try:
        loaded = json.loads(document)
    except ValueError:
        assert not PAYMENT.is_valid_json(document)
        assert report(lambda: PAYMENT.validate_json(document))[0][1] == "json_invalid"
        return
    assert PAYMENT.is_valid(loaded) is member
    assert PAYMENT.is_valid_json(document) is member
    assert PAYMENT.is_valid_json(document.encode()) is member
    assert (report(lambda: PAYMENT.validate_json(document)) is None) is member
    # The same objects, inside a list and a record: the union is then read
    # in the middle of a document.
    wrapped = Validator({"items": [Card | Paypal | Invoice]})
    assert wrapped.is_valid_json('{"items": [%s, %s]}' % (document, document)) is member


@pytest.mark.parametrize("document", [
    '{"v": 1, "a": 2}', '{"v": 1, "a": 2, "c": 3}', '{"v": 1}', '{"v": 3}', '{"v": 3, "v": 1, "a": 0}',
    '{"v": 2, "b": [1, 2]}', '{"v": 2, "b": [1, "x"]}', '{"v": 2, "b": [], "v": 3}', '{"v": 1.0, "a": 2}',
    '{"v": 1, "a": {"v": 1}}', '[{"v": 3}, {"v": 1, "a": 1}, null]',
    '{"type": "node", "children": [{"type": "leaf", "value": 1}, {"type": "node", "children": []}]}',
    '{"type": "node", "children": [{"type": "leaf", "value": "1"}]}',
])
def test_json_tags_read_first_answer_as_loaded_values(document):
    # Closed records, int tags, recursive alternatives: as for the loaded value.
    for validator in (NUMBERED, Validator([NUMBERED]), TREE):
        expected = validator.is_valid(json.loads(document))
        assert validator.is_valid_json(document) is expected, (validator, document)


class Tagged(dict):
    pass


class TagText(str):
    pass


@pytest.mark.parametrize("value, member", [
    (Tagged(kind="paypal", email="a@b"), True),
    (Tagged(kind="card"), False),
    ({"kind": TagText("paypal"), "email": "a@b"}, False),  # a literal admits its exact type only
    ({TagText("kind"): "paypal", "email": "a@b"}, True),  # a key is looked up as by the record
    ({"kind": "paypal", "email": "a@b", 1: 2}, False),  # a class record's keys are strs
])
def test_host_tags_follow_the_record_and_literal_rules(value, member):
    assert PAYMENT.is_valid(value) is member
    assert (report(lambda: PAYMENT.validate(value)) is None) is member


def test_a_tag_whose_lookup_raises_counts_as_absent():
    class Key(str):
        def __hash__(self):
            return hash("kind")

        def __eq__(self, other):
            raise ValueError("no")

    value = {Key("kind"): "paypal", "email": "a@b"}
    assert not PAYMENT.is_valid(value)
    assert report(lambda: PAYMENT.validate(value)) == [(("kind",), "missing_key", 'required key "kind"')]


def test_wide_tagged_unions_answer_like_their_alternatives():
    kinds = [TypedDict(f"K{i}", {"kind": Literal[f"k{i}"], "n": int}) for i in range(200)]
    wide = Validator(union(*kinds))
    for i in (0, 57, 199):
        assert wide.is_valid({"kind": f"k{i}", "n": i})
        assert wide.is_valid_json(json.dumps({"n": i, "kind": f"k{i}"}))
        assert report(lambda: wide.validate({"kind": f"k{i}", "n": "x"})) == [(("n",), "int_type", "int")]
    assert not wide.is_valid({"kind": "k200", "n": 1})
    # The tags are listed as a union's alternatives are: 64 of them at most.
    [(path, code, expected)] = report(lambda: wide.validate({"kind": "k200", "n": 1}))
    assert (path, code) == (("kind",), "union_error")
    assert expected.startswith("one of: 'k0', 'k1', 'k10', 'k100', ") and expected.endswith(", ...")
    assert expected.count(", ") == 64


# JSON Schema: `oneOf`/`anyOf` of objects with `const` or `enum` on a required
# property import as the same tagged union.
IMPORTED = {
    "oneOf": [
        {"type": "object", "properties": {"kind": {"const": "card"}, "last4": {"type": "string"}},
         "required": ["kind", "last4"]},
        {"type": "object", "properties": {"kind": {"enum": ["paypal", "wallet"]}, "email": {"type": "string"}},
         "required": ["kind", "email"]},
    ]
}


@pytest.mark.parametrize("keyword", ["oneOf", "anyOf"])
@pytest.mark.parametrize("value, expected", [
    ({"kind": "card", "last4": "4242"}, None),
    ({"kind": "wallet", "email": "a@b"}, None),
    ({"kind": "card", "email": "a@b"}, [(("last4",), "missing_key", 'required key "last4"')]),
    ({"kind": "cash"}, [(("kind",), "union_error", "one of: 'card', 'paypal', 'wallet'")]),
])
def test_imported_tagged_unions_report_by_tag(keyword, value, expected):
    schema = {keyword: IMPORTED["oneOf"]}
    validator = from_json_schema(schema)
    assert reports_alike(validator, value) == expected


class IntSub(int):
    pass


class Plain:
    pass


class Pretender:
    """Claims to be a Plain through __class__, which isinstance honours."""

    @property
    def __class__(self):
        return Plain


class Color(enum.IntEnum):
    RED = 1


# Picking the alternatives of a value's kind never changes an answer: kinds
# are exact builtin types, and everything else may be an instance of a class.
@pytest.mark.parametrize("spec, members, non_members", [
    (union(IntSub, str), [IntSub(3), "x"], [3, True]),
    (union(numbers.Integral, str), [3, True, "x"], [3.5, None]),  # an ABC may admit builtins
    (union(int, str), [True, IntSub(2)], [b"x"]),
    (union(Plain, None), [Plain(), Pretender(), None], [3, {}]),
    (union(Literal[Color.RED], str), [Color.RED, "x"], [1]),
    (union(Literal[1], {"a": int}), [1, {"a": 1}, Tagged(a=1)], [True, 1.0, {"a": "x"}]),
    (union(list[int], tuple[int, ...], frozenset[int], set[int]),
     [[1], (1,), frozenset({1}), {1}], [{"a": 1}, "x"]),
])
def test_kind_preselection_keeps_every_answer(spec, members, non_members):
    validator = Validator(spec)
    assert [v for v in members if not validator.is_valid(v)] == []
    assert [v for v in non_members if validator.is_valid(v)] == []
    assert [v for v in members if report(lambda: validator.validate(v)) is not None] == []
    assert [v for v in non_members if report(lambda: validator.validate(v)) is None] == []


def test_wide_tagged_one_of_is_not_held_to_the_bound_on_exactly_one():
    # Alternatives told apart by their tag import as a plain union, so the
    # bound on the alternatives paired with each other's complements does not
    # apply; an untagged oneOf as wide is refused.
    kinds = [f"k{i}" for i in range(200)]
    alternatives = [{"type": "object", "properties": {"kind": {"const": k}, "n": {"type": "string"}},
                     "required": ["kind", "n"]} for k in kinds]
    validator = from_json_schema({"oneOf": alternatives})
    assert validator.is_valid({"kind": "k199", "n": "a"})
    assert validator.is_valid_json('{"kind": "k0", "n": "b"}')
    assert reports_alike(validator, {"kind": "k150", "n": 1}) == [
        (("n",), "string_type", "str")]
    untagged = [{"type": "object", "properties": {"n": {"const": i}}} for i in range(200)]
    with pytest.raises(ValueError, match="oneOf"):
        from_json_schema({"oneOf": untagged})


def test_one_of_without_the_object_type_still_admits_exactly_one():
    # Without "type": "object" each alternative admits every non-object: 5
    # is in both, so in not exactly one.
    alternatives = [{"properties": {"k": {"const": k}}, "required": ["k"]} for k in ("a", "b")]
    validator = from_json_schema({"oneOf": alternatives})
    assert not validator.is_valid(5)
    assert validator.is_valid({"k": "a"}) and not validator.is_valid({"k": "c"})
    # Tags shared by two alternatives: not apart, so a value in both is refused.
    shared = [{"type": "object", "properties": {"k": {"enum": ["a", k]}}, "required": ["k"]} for k in ("b", "c")]
    validator = from_json_schema({"oneOf": shared})
    assert not validator.is_valid({"k": "a"}) and validator.is_valid({"k": "b"})


# A tag field's literal is compared with the document's text or number where
# it can be, and by the host otherwise: the same answers as of the loaded value.
@pytest.mark.parametrize("constant, documents", [
    ("a", ['"a"', '"\\u0061"', '"b"', '"a "', "1", "null", '["a"]', '{"a": 1}']),
    ("é", ['"é"', '"\\u00e9"', '"e"']),
    ("\udc00", ['"\\udc00"', '"\\udc01"', '"x"']),
    (1, ["1", "1.0", "true", "2", '"1"', "[1]"]),
    (-(2**63), ["-9223372036854775808", "-9223372036854775809"]),
    (2**70, [str(2**70), str(2**70 + 1), "1"]),
])
def test_document_literals_answer_as_loaded_values(constant, documents):
    validator = Validator(Literal[constant])
    wrapped = Validator({"k": Literal[constant]})
    for document in documents:
        expected = validator.is_valid(json.loads(document))
        assert validator.is_valid_json(document) is expected, document
        assert wrapped.is_valid_json('{"k": %s}' % document) is expected, document
        assert (report(lambda: validator.validate_json(document)) is None) is expected, document

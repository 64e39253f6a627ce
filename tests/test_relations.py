"""Relation queries: is_empty, is_subtype_of, relation_to, is_equivalent.

The cases are the ones the structural pass settles, with the descriptor
fallback behind it (tests/test_descriptor_decisions.py has its own tables); a
case both leave open is listed as "undecided" where that is the honest answer
(a value outside the candidate may exist, but no proof or witness is found).
"""

import enum
import typing
from typing import Annotated, Literal, TypedDict

import pytest
from schema_forms import Base, Color, Derived, Point, Unrelated

from kestrune import (
    Ge,
    Gt,
    Le,
    Lt,
    MaxLen,
    MinLen,
    MultipleOf,
    Predicate,
    Regex,
    Validator,
    anything,
    complement,
    intersection,
    nothing,
    from_json_schema,
    recursive,
    union,
)


Big = enum.Enum("Big", [f"M{i}" for i in range(513)])

NOT_STRING = {"not": {"type": "string"}}
EVERY_OTHER_TYPE = {"type": ["null", "boolean", "integer", "number", "array", "object"]}


# Enumerations with a built-in mix-in: their instances are their members only,
# though `int.__new__(Level, -5)` makes a Level that is none of them.
class Level(enum.IntEnum):
    LOW = 1
    HIGH = 2


class Letter(str, enum.Enum):
    A = "a"
    B = "b"


class Below(enum.IntEnum):
    MINUS = -1


class Movie(TypedDict):
    title: str
    year: int


def json_like():
    return recursive(lambda j: None | bool | int | float | str | list[j] | dict[str, j])


def nested_lists():
    return recursive(lambda t: None | list[t])


def nested_lists_or_ints():
    return recursive(lambda u: None | int | list[u])


def self_pairs():
    return recursive(lambda p: tuple[int, p])


@pytest.mark.parametrize(
    "schema, empty",
    [
        (nothing, True),
        (anything, False),
        (int, False),
        (intersection(int, str), True),
        (intersection(bool, int), False),
        (Annotated[int, Gt(5), Lt(3)], True),
        (Annotated[int, Gt(1), Lt(2)], True),
        (Annotated[int, Ge(1.5), Le(1.9)], True),
        (Annotated[int, Ge(2.5), Le(1)], True),
        (Annotated[int, Ge(1), Le(1)], False),
        (Annotated[float, Gt(1), Lt(2)], False),
        (Annotated[float, Ge(1), Lt(1)], True),
        (Annotated[str, MinLen(5), MaxLen(3)], True),
        (Annotated[str, Ge("b"), Le("a")], True),
        (Annotated[set[bool], MinLen(3)], True),
        (Annotated[set[Literal[1, 2, 3]], MinLen(3)], False),
        (Annotated[list[typing.Never], MinLen(1)], True),
        ({"a": nothing}, True),
        ({"a?": nothing}, False),
        ([int, nothing], True),
        (tuple[int, nothing], True),
        (self_pairs(), True),
        (nested_lists(), False),
        (float("nan"), True),
        (Literal[1], False),
        (complement(union(int, str)), False),
        (intersection(Base, complement(Base)), True),
        (intersection([int], complement([int])), True),
        # A class deriving from both Point and int would have members.
        (intersection(Point, int), False),
    ],
)
def test_is_empty(schema, empty):
    assert Validator(schema).is_empty() is empty


@pytest.mark.parametrize(
    "schema, answer",
    [
        (nothing, "subset"),
        (intersection(int, str), "subset"),
        (list[int], "not_subset"),
        ({"a": int}, "not_subset"),
        (Annotated[int, Ge(1), Le(1)], "not_subset"),
        (Literal["a", "b"], "not_subset"),
        (nested_lists(), "not_subset"),
        (Base, "not_subset"),
        (Annotated[set[Literal[1, 2, 3]], MinLen(3)], "undecided"),
        (Annotated[int, Predicate(lambda v: v > 0)], "undecided"),
    ],
)
def test_relation_to_nothing_is_the_three_valued_emptiness(schema, answer):
    assert Validator(schema).relation_to(nothing) == answer


@pytest.mark.parametrize(
    "subject, candidate, answer",
    [
        (int, union(int, str), "subset"),
        (int | str, int, "not_subset"),
        (bool, int, "subset"),
        (int, bool, "not_subset"),
        (bool | int, int, "subset"),
        (list[bool], list[int], "subset"),
        (list[int], list[bool], "not_subset"),
        (list[int], tuple[int, ...], "not_subset"),
        (tuple[int, str], tuple[int], "not_subset"),
        (tuple[int], tuple[int, str], "not_subset"),
        ([bool, int], list[int], "subset"),
        (tuple[bool | str, int], tuple[bool, int] | tuple[str, int], "subset"),
        (tuple[bool | str, int], tuple[bool, int] | tuple[str, str], "not_subset"),
        (set[bool], set[int], "subset"),
        (set[int], frozenset[int], "not_subset"),
        (Literal[1, 2], Literal[1, 2, 3], "subset"),
        (Literal[4], Literal[1, 2, 3], "not_subset"),
        (Literal[True], Literal[1], "not_subset"),
        (Literal[1], int, "subset"),
        (Literal[1, "a"], int | str, "subset"),
        (Literal[1], str, "not_subset"),
        (Literal[0.0], float, "subset"),
        (Annotated[int, Ge(5)], Annotated[int, Ge(0)], "subset"),
        (Annotated[int, Gt(0)], Annotated[int, Ge(0)], "subset"),
        (Annotated[int, Ge(0)], Annotated[int, Gt(0)], "not_subset"),
        (Annotated[int, Ge(0)], int, "subset"),
        (Annotated[int, Ge(0)], str, "not_subset"),
        (Annotated[int, MultipleOf(6)], Annotated[int, MultipleOf(2)], "subset"),
        (Annotated[str, MinLen(3)], Annotated[str, MinLen(2)], "subset"),
        (Annotated[str, Regex("a+")], Annotated[str, Regex("a+")], "subset"),
        (Annotated[str, Regex("a+")], str, "subset"),
        (list[int], Annotated[list[int], MinLen(1)], "not_subset"),
        ({"a": bool}, {"a": int}, "subset"),
        ({"a?": int}, {"a": int}, "not_subset"),
        ({"a": int, "b": str}, {"a": int}, "not_subset"),
        ({"a": int}, {"a": int, "b?": str}, "subset"),
        (dict[str, bool], dict[str, int], "subset"),
        (dict[str, str], Movie, "not_subset"),
        (Movie, {"title": str, "year": int}, "not_subset"),  # Movie admits other str keys
        (Movie, {"title": str}, "not_subset"),
        (Derived, Base, "subset"),
        (Base, Derived, "not_subset"),
        (Derived, Base | int, "subset"),
        (Point, Point, "subset"),
        (Point, int, "not_subset"),
        (Color, Literal[Color.RED, Color.GREEN], "subset"),
        (Color, Literal[Color.RED], "not_subset"),
        # Past the members the decision reads one by one; membership finds M1.
        (Big, Literal[Big.M0], "not_subset"),
        (Level, Annotated[int, Ge(0)], "subset"),
        (Level, Annotated[int, Ge(2)], "not_subset"),  # Level.LOW is outside
        (Letter, Annotated[str, MaxLen(1)], "subset"),
        (Letter, Annotated[str, MinLen(2)], "not_subset"),
        (Level, Annotated[int, Ge(0)] | str, "subset"),
        (Level, Literal[Level.LOW, Level.HIGH], "subset"),
        # No member of Below is a non-negative int, though some Below instance
        # that is no member would be.
        (Annotated[int, Ge(0)], complement(Below), "undecided"),
        (intersection(Level, Annotated[int, Lt(0)]), nothing, "undecided"),
        # Imported JSON Schemas are sets of JSON values: `not` and `true` too.
        (from_json_schema(NOT_STRING), from_json_schema(EVERY_OTHER_TYPE), "undecided"),
        (from_json_schema(EVERY_OTHER_TYPE), from_json_schema(NOT_STRING), "subset"),
        (from_json_schema(True), from_json_schema({"anyOf": [{"type": "string"}, NOT_STRING]}),
         "subset"),
        (from_json_schema({"type": "array"}), from_json_schema({"type": "array", "items": True}),
         "subset"),
        (from_json_schema(True), json_like(), "subset"),
        (from_json_schema({"type": "object", "propertyNames": True}),
         from_json_schema({"type": "object", "additionalProperties": {}}), "subset"),
        # None is a counterexample, found and tested by membership.
        (from_json_schema(NOT_STRING), from_json_schema({"type": "integer"}), "not_subset"),
        (from_json_schema({"type": "array"}), from_json_schema({"type": "string"}), "not_subset"),
        (complement(int), complement(bool), "subset"),
        (str, complement(int), "subset"),
        (list[int], complement(list[int]), "not_subset"),
        (complement(int), Base, "not_subset"),
        (nested_lists(), nested_lists_or_ints(), "subset"),
        (nested_lists_or_ints(), nested_lists(), "not_subset"),
        (nested_lists(), json_like(), "subset"),
        (json_like(), nested_lists(), "not_subset"),
        (json_like(), json_like(), "subset"),
        (Annotated[str, Regex("[ab]*")], recursive(lambda t: list[t] | Annotated[str, Regex("[ab]*")]),
         "subset"),
        (int, anything, "subset"),
        (anything, int, "not_subset"),
    ],
)
def test_relation_to(subject, candidate, answer):
    v = Validator(subject)
    assert v.relation_to(candidate) == answer
    assert v.is_subtype_of(candidate) is (answer == "subset")


@pytest.mark.parametrize(
    "a, b, equivalent",
    [
        (bool | int, int, True),
        (int, bool | int, True),
        (int, bool, False),
        (Literal[1, 2], Literal[2, 1], True),
        (nested_lists(), recursive(lambda t: None | list[t]), True),
        (complement(complement(int)), int, True),
        (dict[str, int], {"a?": int}, False),
    ],
)
def test_is_equivalent(a, b, equivalent):
    assert Validator(a).is_equivalent(b) is equivalent


@pytest.mark.parametrize(
    "schema",
    [int, list[int], {"a": int, "b?": str}, nested_lists(), Point, Color, Literal[1, "x"],
     Annotated[int, Predicate(lambda v: True)], complement(Base), intersection(Base, Unrelated),
     Annotated[str, Regex("[a-z]+")], json_like(), float("nan")],
    ids=repr,
)
def test_every_validator_is_a_subtype_of_itself(schema):
    v = Validator(schema)
    assert v.is_subtype_of(v)
    assert v.is_equivalent(v)
    assert v.relation_to(Validator(v)) == "subset"
    assert v.relation_to(v | int) == "subset"


def test_other_is_read_as_a_spec_and_reading_errors_raise():
    v = Validator(int)
    with pytest.raises(NotImplementedError, match="a set literal is not a schema; write a set as set"):
        v.is_subtype_of({1, 2})
    with pytest.raises(NotImplementedError):
        v.relation_to({1, 2})
    with pytest.raises(TypeError):
        v.is_equivalent(other=int)


def branching(levels, leaf):
    """Unions of four tuples, each holding the level below: the inclusion of
    one such schema in another tries every operand at every level."""
    v = Validator(leaf)
    for _ in range(levels):
        v = union(*[Validator(tuple[v, Literal[i]]) for i in range(4)])
    return v


def test_a_query_that_spends_the_budget_is_undecided():
    assert branching(4, bool).relation_to(branching(4, int)) == "subset"
    s, t = branching(6, bool), branching(6, int)
    assert s.relation_to(t) == "undecided"
    assert s.is_subtype_of(t) is False
    assert s.is_equivalent(t) is False


def test_the_second_direction_of_an_equivalence_is_asked_only_after_the_first_holds():
    calls = []

    def watched(value):
        calls.append(value)
        return True

    refined = Validator(Annotated[int, Predicate(watched)])
    # Within Literal[1] the refinement is not proved; the converse tests the
    # literal 1 against the refinement, calling the predicate.
    assert refined.is_equivalent(Literal[1]) is False
    assert calls == []
    assert Validator(Literal[1]).is_subtype_of(refined) is True
    assert calls == [1]


BIG = 2**70


@pytest.mark.parametrize(
    "subject, candidate, answer",
    [
        # compare: 1 against 2.5 is less; texts compare as texts.
        (Annotated[int, Le(1)], Annotated[int, Le(2.5)], "subset"),
        (Annotated[str, Ge("a")], Annotated[str, Ge("a"), Ge("A")], "subset"),
        # constants_differ: True and 1 differ (types); two equal big ints do not.
        (Literal[True], Literal[1], "not_subset"),
        (Literal[BIG], Literal[BIG + 1 - 1], "subset"),
        # literals_disjoint keys on the exact type.
        (Literal[1], Literal[1.0, True], "not_subset"),
        (Literal[1], Literal[1, 2], "subset"),
        # is_multiple: 6 of 2 yes.
        (Annotated[int, MultipleOf(6)], Annotated[int, MultipleOf(2)], "subset"),
        (Annotated[int, MultipleOf(2)], Annotated[int, MultipleOf(6)], "not_subset"),
        # leaf_included of an enumeration: every member, or more than 512 members.
        (Color, Color | None, "subset"),
        (Big, Big, "subset"),
        (Big, Literal[tuple(Big)], "undecided"),
    ],
)
def test_oracle_answers_seen_through_decisions(subject, candidate, answer):
    assert Validator(subject).relation_to(candidate) == answer


@pytest.mark.parametrize(
    "schema, empty",
    [
        (Annotated[int, Gt(1), Lt(2)], True),
        (Annotated[int, Ge(1.5), Le(1.9)], True),
        (Annotated[int, Ge(1), Le(1)], False),
        # No int reaches infinity (the integer sets of the fallback see it).
        (Annotated[int, Ge(float("inf"))], True),
        (float("nan"), True),
    ],
)
def test_integer_ranges_and_self_unequal_constants(schema, empty):
    assert Validator(schema).is_empty() is empty

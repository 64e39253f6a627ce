"""Validators derived from one validator: the | operator."""

import typing

import pytest

from kestrune import Validator, anything, complement, nothing, recursive, union
from support import misjudged

TOO_LARGE = "^schema is too large: this validator spans {} nodes, past the limit of 100000. "


def doubled(v, times):
    """`v` replaced `times` times by the fixed-length list of two copies of itself."""
    for _ in range(times):
        v = Validator([v, v])
    return v


def assert_unchanged(v, before_repr, before_copy):
    assert repr(v) == before_repr
    assert v == before_copy
    assert hash(v) == hash(before_copy)


# ----- the | operator -----


@pytest.mark.parametrize(
    "left, right",
    [
        (lambda: Validator(int) | str, lambda: union(int, str)),
        (lambda: str | Validator(int), lambda: union(str, int)),
        (lambda: Validator(int) | Validator(str), lambda: union(int, str)),
        (lambda: Validator(int) | Validator(str), lambda: union(str, int)),
        (lambda: None | Validator(int), lambda: union(None, int)),
        (lambda: Validator(int) | nothing, lambda: Validator(int)),
        (lambda: Validator(list[int]) | complement(list[int]), lambda: anything),
        (lambda: Validator(int) | 3, lambda: union(int, 3)),
        (lambda: recursive(lambda r: {"next?": r}) | recursive(lambda r: {"next?": r}),
         lambda: recursive(lambda r: {"next?": r})),
    ],
)
def test_or_is_the_union(left, right):
    assert left() == right()
    assert hash(left()) == hash(right())


def test_or_reads_the_validator_operand_first():
    # The first `Anything` of a join is kept, with its spelling.
    assert repr(Validator(typing.Any) | object) == "Any"
    assert repr(object | Validator(typing.Any)) == "anything"


@pytest.mark.parametrize(
    "make, members, non_members",
    [
        (lambda: Validator(int) | 3, [3, 4, -1, True], ["3", 3.0, None]),
        (lambda: Validator(str) | None, [None, "", "x"], [0, b"x"]),
        (lambda: Validator(str) | 3, ["a", 3], [4, 3.5]),
        (lambda: Validator({"a": int}) | {"b": str}, [{"a": 1}, {"b": "x"}], [{"a": 1, "b": "x"}, {}]),
    ],
)
def test_or_admits_both_sides(make, members, non_members):
    assert misjudged(make(), members, non_members) == ([], [])


@pytest.mark.parametrize("make", [lambda v: v | {1, 2}, lambda v: {1, 2} | v])
def test_or_with_a_form_without_a_set_raises_and_keeps_the_source(make):
    v = Validator(int)
    with pytest.raises(NotImplementedError) as caught:
        make(v)
    assert str(caught.value) == "a set literal is not a schema; write a set as set[T]"
    assert v == Validator(int)


def test_or_crossing_the_node_bound_raises_and_keeps_the_source():
    v = doubled(Validator(int), 15)  # 65535 nodes
    before = (repr(v), Validator(v))
    with pytest.raises(ValueError, match=TOO_LARGE.format(1 + 65535 + 131071)):
        v | [v, v]
    assert_unchanged(v, *before)

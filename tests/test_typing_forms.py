"""Subscripted typing forms as schemas: containers, tuples, unions, literals,
callables and qualifiers, with the refusals of the forms that are malformed
or denote no set of values."""

import collections.abc
import enum
import typing
from typing import (
    Callable,
    Dict,
    FrozenSet,
    List,
    Literal,
    Optional,
    Set,
    Tuple,
    Union,
)

import pytest
import typing_extensions as te

from kestrune import Validator, ValidationError, union
from support import misjudged


class Color(enum.Enum):
    RED = 1
    BLUE = 2


Ts = typing.TypeVarTuple("Ts")

# (spec, members, non-members)
MEMBERSHIP = [
    (list[int], [[], [1, 2]], [(1,), [1, "a"], {1}]),
    (List[str], [["a"]], [[1], "a"]),
    (set[int | str], [set(), {1, "a"}], [{1.5}, frozenset({1}), [1]]),
    (frozenset[int], [frozenset(), frozenset({1})], [{1}, frozenset({"a"})]),
    (FrozenSet[int], [frozenset({2})], [{2}]),
    (Set[int], [{1}], [frozenset({1})]),
    (dict[str, int], [{}, {"a": 1}], [{"a": "x"}, {1: 1}, [("a", 1)]]),
    (Dict[int, list[str]], [{1: ["a"]}], [{1: [1]}, {"1": []}]),
    (tuple[()], [()], [(1,), []]),
    (Tuple[()], [()], [(1,)]),
    (tuple[int, ...], [(), (1, 2, 3)], [(1, "a"), [1]]),
    (tuple[int, str], [(1, "a")], [(1,), (1, "a", "b"), ("a", 1), [1, "a"]]),
    (tuple[int, str, ...], [(1,), (1, "a", "b")], [(), ("a",), (1, 2)]),
    (tuple[int, *tuple[str, ...]], [(1,), (1, "a")], [(1, 2)]),
    (Tuple[int, te.Unpack[Tuple[str, ...]]], [(1,), (1, "a")], [(1, 2)]),
    (tuple[int, *tuple[str, bytes]], [(1, "a", b"")], [(1, "a"), (1, b"", "a")]),
    (tuple[*tuple[()]], [()], [(1,)]),
    (Union[int, str], [1, "a"], [1.5, None]),
    (int | None, [1, None], ["a"]),
    (Optional[list[int]], [None, [1]], [["a"]]),
    (Literal["a", "b"], ["a", "b"], ["c", b"a"]),
    (Literal["int"], ["int"], [int, 1]),
    (Literal[None, 1], [None, 1], [2, "None"]),
    (Literal[1.5], [1.5], [2.5]),
    (Literal[b"x"], [b"x"], ["x"]),
    (Literal[Color.RED], [Color.RED], [Color.BLUE, 1]),
    (te.Literal["x"], ["x"], ["y"]),
    (Callable[[int], str], [print, len, lambda: 0, int], [1, "print"]),
    (collections.abc.Callable[..., int], [print], [None]),
    (typing.Required[int], [1], ["a"]),
    (typing.NotRequired[str], ["a"], [1]),
    (te.ReadOnly[int], [1], ["a"]),
    (list[dict[str, tuple[int, Literal["x"]] | None]], [[{"k": (1, "x"), "n": None}]],
     [[{"k": (1, "y")}], [{"k": [1, "x"]}]]),
]


@pytest.mark.parametrize("spec, members, non_members", MEMBERSHIP, ids=lambda p: repr(p)[:40])
def test_membership(spec, members, non_members):
    validator = Validator(spec)
    assert misjudged(validator, members, non_members) == ([], [])


# Pairs of spellings that compile to one schema.
SAME_SCHEMA = [
    (Optional[int], union(int, None)),
    (int | str, Union[int, str]),
    (Union[str, int, str], str | int),
    (List[int], list[int]),
    (Dict[str, int], {str: int}),
    (dict[str, int], {str: int}),
    (tuple[*tuple[int, ...]], tuple[int, ...]),
    (Tuple[te.Unpack[Tuple[int, ...]]], tuple[int, ...]),
    (typing.Tuple[int, typing.Unpack[typing.Tuple[str, ...]]], tuple[int, str, ...]),
    (Tuple[()], tuple[()]),
    (typing.Required[int], int),
    (te.NotRequired[list[int]], list[int]),
    (Literal[Literal[1, 2], 3], Literal[1, 2, 3]),
    (Literal[None, 1], union(None, Literal[1])),
    (Literal["a", "b"], union(Literal["a"], Literal["b"])),
    (Callable[[int], str], collections.abc.Callable),
    (Callable[..., None], typing.Callable[[str], int]),
]


@pytest.mark.parametrize("left, right", SAME_SCHEMA, ids=lambda p: repr(p)[:40])
def test_spellings_of_one_schema(left, right):
    assert Validator(left) == Validator(right)


def test_distinct_forms_stay_distinct():
    assert Validator(set[int]) != Validator(frozenset[int])
    assert Validator(tuple[int, ...]) != Validator(list[int])
    assert Validator(tuple[int, str]) != Validator([int, str])
    assert Validator(Literal["int"]) != Validator(str)


FORWARD = (
    " is a forward reference, and a schema is built from the types themselves: resolve the "
    "annotation first with typing.get_type_hints(..., include_extras=True), or write the type "
    "rather than its name"
)
LITERAL_RULE = (
    " is not a Literal argument: the typing spec allows None, an enum member, or an int, bool, "
    "str or bytes value, and this one would be read as a schema of its own rather than as a "
    "constant. Write "
)
ONE_ARGUMENT = " takes exactly one type argument, and this one is written with "
LIST_HINT = "write the element type on its own, or a list of fixed length as the list literal [A, B]"
SET_HINT = (
    "write the element type on its own -- a set schema is homogeneous, so several element types "
    "are their union, set[A | B]"
)
TAIL_LAST = (
    "a tuple schema carries a fixed prefix and then a repeating tail, so nothing may follow the "
    "tail: write the repeating part last"
)

# (spec, exact message); every refusal is a NotImplementedError.
REFUSED = [
    (list[int, str], f"list[int, str]{ONE_ARGUMENT}2: {LIST_HINT}"),
    (set[int, str], f"set[int, str]{ONE_ARGUMENT}2: {SET_HINT}"),
    (frozenset[int, str], f"frozenset[int, str]{ONE_ARGUMENT}2: {SET_HINT}"),
    (list[()], f"list[()]{ONE_ARGUMENT}0: {LIST_HINT}"),
    (dict[str], "dict[...] needs a key type and a value type"),
    (dict[str, int, int], "dict[...] needs a key type and a value type"),
    (list["int"], "'int'" + FORWARD),
    (dict[str, "Missing"], "'Missing'" + FORWARD),
    (tuple[int, "str"], "'str'" + FORWARD),
    (Union["int", str], "ForwardRef('int')" + FORWARD),
    (List["int"], "ForwardRef('int')" + FORWARD),
    (Literal[int],
     "<class 'int'> is a type rather than a constant, and is not a Literal argument: the typing "
     "spec allows None, an enum member, or an int, bool, str or bytes value. Write the type on "
     "its own to admit its values, or a constant to admit one"),
    (Literal[[1]],
     "a list" + LITERAL_RULE + "list[T] for a list of values, or a tuple of them in the Literal"),
    (Literal[{"a": 1}], "a dict" + LITERAL_RULE + "dict[K, V], or a record written as a dict literal"),
    (Literal[{1}], "a set" + LITERAL_RULE + "set[T]"),
    (Literal[((1, 2),)],
     "a tuple literal is not a schema; write a fixed-length tuple as tuple[A, B] (the list "
     "literal [A, B] is the fixed-length list)"),
    (tuple[..., int], "`...` repeats the element before it, so a tuple schema cannot begin with one"),
    (tuple[int, ..., str], TAIL_LAST),
    (tuple[int, ..., ...], TAIL_LAST),
    (tuple[*tuple[int, ...], str], TAIL_LAST),
    (tuple[int, ..., *tuple[str]], TAIL_LAST),
    (tuple[int, *Ts],
     f"only a tuple can be unpacked into a tuple schema; {Ts!r} binds no element types at runtime"),
    (Tuple[int, te.Unpack[list[int]]],
     "only a tuple can be unpacked into a tuple schema; list[int] binds no element types at "
     "runtime"),
    (collections.abc.Generator[int, None, None],
     "unsupported typing form with origin <class 'collections.abc.Generator'>; supported: list, "
     "set, dict, tuple, Union, Optional, Literal, Callable"),
    (typing.AsyncIterator[int],
     "unsupported typing form with origin <class 'collections.abc.AsyncIterator'>; supported: "
     "list, set, dict, tuple, Union, Optional, Literal, Callable"),
]


@pytest.mark.parametrize("spec, message", REFUSED, ids=lambda p: repr(p)[:40])
def test_refusals(spec, message):
    with pytest.raises(NotImplementedError) as caught:
        Validator(spec)
    assert str(caught.value) == message


def test_refusals_deep_inside_a_form_surface_unchanged():
    # Arguments are read left to right and the first failure is the one raised.
    with pytest.raises(NotImplementedError, match=r"^list\[int, str\] takes exactly one"):
        Validator(dict[str, Optional[list[int, str]]])
    with pytest.raises(NotImplementedError, match=r"^'a' is a forward reference"):
        Validator(tuple[int, list["a"], list["b"]])
    with pytest.raises(NotImplementedError, match=r"^ForwardRef\('x'\) is a forward reference"):
        Validator(Union[int, "x", list["y"]])


def test_a_typevar_inside_a_form_is_refused_as_a_construct():
    T = typing.TypeVar("T")
    with pytest.raises(NotImplementedError, match=r"^~T is a typing construct, not a value"):
        Validator(list[T])


# The typing module will not subscript these forms with two arguments, so they
# are forged the way its own subscription builds them.
FORGED_TWO_ARGUMENTS = [
    (typing.Required, "write the one type it qualifies"),
    (te.ReadOnly, "write the one type it qualifies"),
    (typing.Unpack, "write the one tuple type it unpacks"),
]


@pytest.mark.parametrize("form, hint", FORGED_TWO_ARGUMENTS, ids=repr)
def test_one_argument_rule_on_forged_forms(form, hint):
    forged = typing._GenericAlias(form, (tuple[int], tuple[str]))
    assert typing.get_args(forged) == (tuple[int], tuple[str])
    spec = Tuple[int, forged] if form is typing.Unpack else forged
    with pytest.raises(NotImplementedError) as caught:
        Validator(spec)
    assert str(caught.value) == f"{forged!r}{ONE_ARGUMENT}2: {hint}"


def test_violations_follow_the_form():
    with pytest.raises(ValidationError) as caught:
        Validator(dict[str, tuple[int, str, ...]]).validate({"a": (1, "x", 2), "b": ("y",), 3: (1,)})
    found = {(e["path"], e["code"]) for e in caught.value.errors}
    assert found == {(("a", 2), "string_type"), (("b", 0), "int_type"), ((3,), "string_type")}

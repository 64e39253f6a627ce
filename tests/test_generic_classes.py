"""Generic typed dicts, dataclasses and named tuples with their arguments:
the fields read with the type variables replaced, the instance test on the
class itself."""

import dataclasses
import sys
import typing
from typing import Any, Generic, NamedTuple, Optional, TypedDict, TypeVar

import pytest
import typing_extensions as te

from kestrune import Validator, anything, recursive, union
from support import HINTS_SEE_TYPE_PARAMETERS, NESTING, found, module_from

T = TypeVar("T")
U = TypeVar("U")
D = te.TypeVar("D", default=str)
Ts = te.TypeVarTuple("Ts")

@dataclasses.dataclass
class Box(Generic[T]):
    item: T


class IntBox(Box[int]):
    pass


@dataclasses.dataclass
class Labelled(Box[list[T]]):
    label: T


@dataclasses.dataclass
class Tree(Generic[T]):
    value: T
    children: "list[Tree[T]]" = dataclasses.field(default_factory=list)


class Page(TypedDict, Generic[T]):
    items: list[T]
    next: "Page[T] | None"


class IntPage(Page[int]):
    total: int


class Tagged(Page[list[T]], Generic[T]):  # T serves the base and the subclass apart
    tag: T


class Envelope(te.TypedDict, Generic[T]):
    body: te.Required[T]
    headers: te.NotRequired[dict[str, T]]


class Pair(NamedTuple, Generic[T, U]):
    left: T
    right: U


@dataclasses.dataclass
class WithDefault(Generic[T, D]):
    first: T
    second: D


class Json(TypedDict):
    value: "int | str | list[Json]"


CASES = [
    (Box[int], Box(1), None),
    (Box[int], Box("1"), {(("item",), "int_type")}),
    (Box[int], IntBox(2), None),  # a subclass instance of the origin
    (Box[int], {"item": 1}, {((), "instance_type")}),
    (Box[list[str]], Box(["a", "b"]), None),
    (Box[list[str]], Box(["a", 2]), {(("item", 1), "string_type")}),
    (Box[Optional[int]], Box(None), None),
    (Box, Box(object()), None),  # a bare generic class reads its parameters as Any
    (Box[Box[int]], Box(Box(1)), None),
    (Box[Box[int]], Box(Box("1")), {(("item", "item"), "int_type")}),
    (Box[Box[int]], Box(1), {(("item",), "instance_type")}),
    (IntBox, IntBox(1), None),  # bound through its base Box[int]
    (IntBox, IntBox("1"), {(("item",), "int_type")}),
    (Labelled[int], Labelled([1, 2], 3), None),
    (Labelled[int], Labelled([1, "2"], "3"), {(("item", 1), "int_type"), (("label",), "int_type")}),
    (Tree[int], Tree(1, [Tree(2), Tree(3, [Tree(4)])]), None),
    (Tree[int], Tree(1, [Tree(2), Tree(3, [Tree("4")])]),
     {(("children", 1, "children", 0, "value"), "int_type")}),
    (Tree[str], Tree("a", [Tree("b")]), None),
    (Tree[str], Tree("a", [Tree(1)]), {(("children", 0, "value"), "string_type")}),
    (Page[int], {"items": [1], "next": {"items": [2, 3], "next": None}}, None),
    (Page[int], {"items": [1], "next": {"items": ["2"], "next": None}}, {(("next", "items", 0), "int_type")}),
    (Page[Tree[int]], {"items": [Tree(1, [Tree(2)])], "next": None}, None),
    (Page[Tree[int]], {"items": [Tree(1, [Tree("2")])], "next": None},
     {(("items", 0, "children", 0, "value"), "int_type")}),
    (Page[Json], {"items": [{"value": [{"value": 1}, {"value": "x"}]}], "next": None}, None),
    (Page[Json], {"items": [{"value": [{"value": 1.5}]}], "next": None},
     {(("items", 0, "value", 0, "value"), "union_error")}),
    (IntPage, {"items": [1], "next": None, "total": 1}, None),
    (IntPage, {"items": ["1"], "next": {"items": [2], "next": None}, "total": 1},
     {(("items", 0), "int_type")}),
    (Tagged[int], {"items": [[1]], "next": None, "tag": 2}, None),
    (Tagged[int], {"items": [1], "next": None, "tag": [2]},
     {(("items", 0), "list_type"), (("tag",), "int_type")}),
    (Envelope[int], {"body": 1, "headers": {"a": 2}}, None),
    (Envelope[int], {"body": 1}, None),
    (Envelope[int], {"headers": {"a": "2"}}, {(("body",), "missing_key"), (("headers", "a"), "int_type")}),
    (Pair[int, str], Pair(1, "a"), None),
    (Pair[int, str], Pair("a", 1), {(("left",), "int_type"), (("right",), "string_type"),
                                   ((0,), "int_type"), ((1,), "string_type")}),
    (WithDefault, WithDefault(object(), "s"), None),
    (WithDefault, WithDefault(object(), 1), {(("second",), "string_type")}),
    (WithDefault[int], WithDefault(1, "s"), None),
    (WithDefault[int], WithDefault(1, 2), {(("second",), "string_type")}),
    (WithDefault[int, int], WithDefault(1, 2), None),
]


@pytest.mark.parametrize("spec, value, expected", CASES, ids=lambda p: repr(p)[:40])
def test_members_and_non_members(spec, value, expected):
    validator = Validator(spec)
    assert validator.is_valid(value) == (expected is None)
    assert found(validator, value) == expected


def test_equal_specialisations_read_to_equal_validators():
    assert Validator(Box[int]) == Validator(Box[int])
    assert Validator(Box[int]) != Validator(Box[str])
    assert Validator(Box) == Validator(Box[Any])
    assert Validator(IntBox) != Validator(Box[int])  # the instance test names IntBox
    assert Validator(Page[int]) == recursive(
        lambda x: {"items": list[int], "next": union(None, x), str: anything}
    )
    assert Validator(Envelope[str]) == Validator({"body": str, "headers?": dict[str, str], str: anything})


@pytest.mark.parametrize("spec", [Page[int], Page[Page[str]], Envelope[list[int]], Page[Json]],
                         ids=repr)
def test_repr_of_a_generic_typed_dict_rebuilds_it(spec):
    validator = Validator(spec)
    assert Validator(eval(repr(validator), {"recursive": recursive, "anything": anything})) == validator


def test_a_type_variable_left_unbound_is_refused():
    with pytest.raises(NotImplementedError, match=r"^~T is a typing construct, not a value"):
        Validator(Box[T])


def test_generic_classes_outside_the_record_kinds_stay_refused():
    class Stack(Generic[T]):
        pass

    @dataclasses.dataclass
    class Row(Generic[te.Unpack[Ts]]):
        cells: tuple[te.Unpack[Ts]]

    for spec in [Stack[int], Row[int, str]]:
        with pytest.raises(NotImplementedError) as caught:
            Validator(spec)
        assert str(caught.value).startswith("unsupported typing form with origin <class ")
        assert str(caught.value).endswith(
            "; supported: list, set, dict, tuple, Union, Optional, Literal, Callable"
        )


def test_a_wrong_number_of_arguments_is_the_interpreters_error():
    with pytest.raises(TypeError, match="Too many arguments"):
        Validator(Box[int, str])


def test_an_argument_that_grows_at_every_level_meets_the_nesting_limit():
    module = module_from(
        "generic_classes_growing",
        "import dataclasses, typing\n"
        "T = typing.TypeVar('T')\n"
        "@dataclasses.dataclass\n"
        "class Grows(typing.Generic[T]):\n"
        "    value: T\n"
        "    deeper: 'list[Grows[list[T]]]'\n",
    )
    with pytest.raises(NotImplementedError) as caught:
        Validator(module.Grows[int])
    assert str(caught.value) == NESTING


def test_future_annotations_in_a_generic_class():
    module = module_from(
        "generic_classes_future",
        "from __future__ import annotations\n"
        "import typing\n"
        "T = typing.TypeVar('T')\n"
        "class Node(typing.NamedTuple, typing.Generic[T]):\n"
        "    value: T\n"
        "    next: Node[T] | None\n",
    )
    validator = Validator(module.Node[int])
    assert validator.is_valid(module.Node(1, module.Node(2, None)))
    assert found(validator, module.Node(1, module.Node("2", None))) == {
        (("next", "value"), "int_type"), (("next", 0), "int_type"),
        ((1, "value"), "int_type"), ((1, 0), "int_type"),
    }


needs_312 = pytest.mark.skipif(sys.version_info < (3, 12), reason="class C[T] needs Python 3.12")


@needs_312
@pytest.mark.skipif(not HINTS_SEE_TYPE_PARAMETERS,
                    reason="this interpreter's typing.get_type_hints cannot see type parameters")
def test_classes_declared_with_type_parameter_syntax():
    module = module_from(
        "generic_classes_pep695",
        "import dataclasses, typing\n"
        "@dataclasses.dataclass\n"
        "class Pair[A, B]:\n"
        "    left: A\n"
        "    right: B\n"
        "class Page[T](typing.TypedDict):\n"
        "    items: list[T]\n"
        "    next: 'Page[T] | None'\n"
        "class Cons[T](typing.NamedTuple):\n"
        "    head: T\n"
        "    tail: 'Cons[T] | None'\n"
        "type Nested = int | list[Nested]\n",
    )
    pair = Validator(module.Pair[int, str])
    assert pair.is_valid(module.Pair(1, "a"))
    assert found(pair, module.Pair(1, 2)) == {(("right",), "string_type")}
    assert Validator(module.Pair).is_valid(module.Pair(object(), object()))
    page = Validator(module.Page[module.Nested])
    assert page == Validator(Page[module.Nested])
    assert page.is_valid({"items": [1, [2, [3]]], "next": {"items": [], "next": None}})
    assert found(page, {"items": [[1, "x"]], "next": None}) == {(("items", 0, 1), "union_error")}
    cons = Validator(module.Cons[str])
    assert cons.is_valid(module.Cons("a", module.Cons("b", None)))
    assert not cons.is_valid(module.Cons("a", module.Cons(2, None)))
    with pytest.raises(TypeError, match="Too few arguments|Too many arguments"):
        module.Pair[int]


@pytest.mark.skipif(sys.version_info < (3, 13), reason="TypeVar defaults need Python 3.13")
def test_type_parameter_defaults_of_the_interpreter():
    module = module_from(
        "generic_classes_defaults",
        "import dataclasses\n"
        "@dataclasses.dataclass\n"
        "class Pair[A, B = list[A]]:\n"
        "    left: A\n"
        "    right: B\n",
    )
    assert Validator(module.Pair[int]).is_valid(module.Pair(1, [2]))
    assert not Validator(module.Pair[int]).is_valid(module.Pair(1, ["2"]))
    # As written: A is Any, and B's default is read in terms of it.
    assert Validator(module.Pair).is_valid(module.Pair(object(), [object()]))
    assert not Validator(module.Pair).is_valid(module.Pair(1, 2))

"""Typed dicts, dataclasses and named tuples that name themselves, directly or
through each other: each becomes a recursive definition, the way a
self-referencing type alias does."""

import dataclasses
import sys
import typing
from typing import NamedTuple, Optional, TypedDict

import pytest
import typing_extensions as te
from typing_extensions import NotRequired, Required

import kestrune
from kestrune import Validator, anything, recursive
from support import NESTING, found, module_from

# ----- typed dicts -----


class TreeTD(TypedDict):
    value: int
    children: "list[TreeTD]"


class LinkTD(TypedDict, total=False):
    value: Required[int]
    next: "LinkTD"


class DirTD(TypedDict):
    name: str
    entries: "list[DirTD | FileTD]"


class FileTD(TypedDict):
    name: str
    size: int
    parent: "DirTD | None"


class ExprTD(te.TypedDict, closed=True):
    op: str
    args: "list[ExprTD | int]"
    note: NotRequired[str]


# ----- dataclasses -----


@dataclasses.dataclass
class Chain:
    next: "Chain | None"


@dataclasses.dataclass
class Tree:
    value: int
    children: "list[Tree]" = dataclasses.field(default_factory=list)


@dataclasses.dataclass
class Ping:
    pong: "list[Pong]"


@dataclasses.dataclass
class Pong:
    ping: "Optional[Ping]"


# ----- named tuples -----


class Linked(NamedTuple):
    value: int
    rest: "Optional[Linked]"


class Even(NamedTuple):
    next: "Odd | None"


class Odd(NamedTuple):
    next: Even


# ----- kinds mixed -----


class Folder(TypedDict):
    files: "list[Doc]"


@dataclasses.dataclass
class Doc:
    title: str
    attachments: "list[Folder]"


def chain(n):
    value = None
    for _ in range(n):
        value = Chain(value)
    return value


def linked(n):
    value = None
    for i in range(n):
        value = Linked(i, value)
    return value


def tree_td(depth):
    node = {"value": 0, "children": []}
    for i in range(depth):
        node = {"value": i, "children": [node, {"value": -i, "children": []}]}
    return node


CASES = [
    # typed dicts
    (TreeTD, {"value": 1, "children": []}, None),
    (TreeTD, {"value": 1, "children": [{"value": 2, "children": []}], "extra": object()}, None),
    (TreeTD, tree_td(100), None),
    (TreeTD, {"value": 1, "children": [{"value": "2", "children": []}]},
     {(("children", 0, "value"), "int_type")}),
    (TreeTD, {"value": 1, "children": [{"value": 2}]}, {(("children", 0, "children"), "missing_key")}),
    (TreeTD, {"value": 1, "children": ({"value": 2, "children": []},)}, {(("children",), "list_type")}),
    (LinkTD, {"value": 1}, None),
    (LinkTD, {"value": 1, "next": {"value": 2, "next": {"value": 3}}}, None),
    (LinkTD, {"value": 1, "next": {"next": {"value": "3"}}},
     {(("next", "value"), "missing_key"), (("next", "next", "value"), "int_type")}),
    (DirTD, {"name": "/", "entries": [{"name": "a", "size": 1, "parent": None},
                                      {"name": "b", "entries": []}]}, None),
    (DirTD, {"name": "/", "entries": [{"name": "a", "size": 1,
                                       "parent": {"name": "/", "entries": []}}]}, None),
    (DirTD, {"name": "/", "entries": [{"name": "a", "size": 1, "parent": {"name": "/"}}]},
     {(("entries", 0, "parent", "entries"), "missing_key")}),
    (FileTD, {"name": "a", "size": 1, "parent": {"name": "/", "entries": [{"name": 2, "entries": []}]}},
     {(("parent", "entries", 0, "name"), "string_type")}),
    (ExprTD, {"op": "+", "args": [1, {"op": "-", "args": [2], "note": "n"}]}, None),
    (ExprTD, {"op": "+", "args": [{"op": "-", "args": [], "x": 1}]}, {(("args", 0, "x"), "extra_forbidden")}),
    # dataclasses
    (Chain, Chain(None), None),
    (Chain, chain(127), None),
    (Chain, Chain(Chain(Chain(3))), {(("next", "next", "next"), "union_error")}),
    (Chain, Chain({"next": None}), {(("next",), "union_error")}),
    (Chain, chain(128), {(("next",) * 128, "recursion_limit")}),
    (Tree, Tree(1, [Tree(2), Tree(3, [Tree(4)])]), None),
    (Tree, Tree(1, [Tree(2), Tree("3", [Tree(4, [None])])]),
     {(("children", 1, "value"), "int_type"),
      (("children", 1, "children", 0, "children", 0), "instance_type")}),
    (Ping, Ping([Pong(None), Pong(Ping([Pong(Ping([]))]))]), None),
    (Ping, Ping([Pong(Ping([])), Pong(3)]), {(("pong", 1, "ping"), "union_error")}),
    (Pong, Pong(Ping([Pong(Ping("x"))])), {(("ping", "pong", 0, "ping", "pong"), "list_type")}),
    # named tuples: attributes and positions are both checked
    (Linked, linked(100), None),
    (Linked, Linked(1, Linked("2", None)),
     {(("rest", "value"), "int_type"), (("rest", 0), "int_type"),
      ((1, "value"), "int_type"), ((1, 0), "int_type")}),
    (Linked, Linked(1, (2, None)), {(("rest",), "union_error"), ((1,), "union_error")}),
    (Even, Even(Odd(Even(None))), None),
    (Even, Even(Odd(None)),
     {(("next", "next"), "tuple_type"), (("next", 0), "tuple_type"),
      ((0, "next"), "tuple_type"), ((0, 0), "tuple_type")}),
    # kinds mixed
    (Folder, {"files": [Doc("a", [{"files": []}])]}, None),
    (Folder, {"files": [Doc("a", [{"files": [Doc(1, [])]}])]},
     {(("files", 0, "attachments", 0, "files", 0, "title"), "string_type")}),
    (Doc, Doc("a", [{"files": [Doc("b", [{"files": "x"}])]}]),
     {(("attachments", 0, "files", 0, "attachments", 0, "files"), "list_type")}),
]


@pytest.mark.parametrize("cls, value, expected", CASES, ids=lambda p: getattr(p, "__name__", ""))
def test_members_and_non_members(cls, value, expected):
    validator = Validator(cls)
    assert validator.is_valid(value) == (expected is None)
    assert found(validator, value) == expected


@pytest.mark.parametrize(
    "cls, text",
    [
        (TreeTD, "recursive(lambda X: {'children': list[X], 'value': int, str: anything})"),
        (LinkTD, "recursive(lambda X: {'next?': X, 'value': int, str: anything})"),
        (DirTD, "recursive(lambda X: {'entries': list[{'name': str, 'parent': None | X, "
                "'size': int, str: anything} | X], 'name': str, str: anything})"),
        # Both classes are met again while FileTD is read: two definitions.
        (FileTD, "recursive(lambda X: {'name': str, 'parent': None | recursive(lambda Y: "
                 "{'entries': list[Y | X], 'name': str, str: anything}), 'size': int, "
                 "str: anything})"),
        (ExprTD, "recursive(lambda X: {'args': list[int | X], 'note?': str, 'op': str})"),
        (Chain, "Chain"),
        (Tree, "Tree"),
        (Ping, "Ping"),
        (Linked, "Linked"),
        (Even, "Even"),
        (Doc, "Doc"),
    ],
    ids=lambda p: getattr(p, "__name__", ""),
)
def test_repr_rebuilds_an_equal_validator(cls, text):
    validator = Validator(cls)
    assert repr(validator) == text
    names = {"recursive": recursive, "anything": anything, **globals()}
    rebuilt = Validator(eval(text, names))
    assert rebuilt == validator
    assert hash(rebuilt) == hash(validator)


@pytest.mark.parametrize("cls", [TreeTD, DirTD, FileTD, Chain, Ping, Pong, Linked, Even, Folder])
def test_reading_a_class_twice_gives_equal_validators(cls):
    assert Validator(cls) == Validator(cls)
    assert Validator(list[cls]) == Validator(list[cls])


def test_a_self_referencing_typed_dict_equals_its_recursive_spelling():
    assert Validator(TreeTD) == recursive(lambda x: {"value": int, "children": [x], str: anything})
    assert Validator(ExprTD) == recursive(lambda x: {"op": str, "args": [x | Validator(int)], "note?": str})


def test_json_documents_are_checked_against_a_self_referencing_typed_dict():
    validator = Validator(TreeTD)
    assert validator.is_valid_json('{"value": 1, "children": [{"value": 2, "children": []}]}')
    assert not validator.is_valid_json('{"value": 1, "children": [{"value": 2.5, "children": []}]}')


def test_future_annotations_and_classes_named_only_by_string():
    module = module_from(
        "recursive_classes_future",
        "from __future__ import annotations\n"
        "import dataclasses, typing\n"
        "class Node(typing.TypedDict):\n"
        "    value: int\n"
        "    children: list[Node]\n"
        "@dataclasses.dataclass\n"
        "class Cell:\n"
        "    head: int\n"
        "    tail: Cell | None\n"
        "class Pair(typing.NamedTuple):\n"
        "    left: Pair | int\n"
        "    right: Pair | int\n",
    )
    assert Validator(module.Node) == Validator(TreeTD)
    cell = Validator(module.Cell)
    assert cell.is_valid(module.Cell(1, module.Cell(2, None)))
    assert found(cell, module.Cell(1, module.Cell("2", None))) == {(("tail", "head"), "int_type")}
    pair = Validator(module.Pair)
    assert pair.is_valid(module.Pair(module.Pair(1, 2), 3))
    assert not pair.is_valid(module.Pair(module.Pair(1, "2"), 3))


def test_a_recursive_class_named_many_times_is_one_definition():
    # Without sharing, each of the 200 fields would bring its own definition
    # and cross the bound of 128.
    fields = "".join(f"    f{i}: TreeTD\n" for i in range(200))
    module = module_from(
        "recursive_classes_many_fields",
        "import typing\nfrom test_class_recursion import TreeTD\n"
        f"class Wide(typing.TypedDict):\n{fields}",
    )
    validator = Validator(module.Wide)
    value = {f"f{i}": {"value": i, "children": []} for i in range(200)}
    assert validator.is_valid(value)
    value["f150"]["children"].append({"value": "x", "children": []})
    assert found(validator, value) == {(("f150", "children", 0, "value"), "int_type")}


def test_a_group_of_classes_that_all_name_each_other():
    # Read naively, every path through the group is a read of its own (8! of
    # them) and the definitions bound is crossed.
    names = [f"C{i}" for i in range(8)]
    source = "import typing\n" + "".join(
        f"class {name}(typing.TypedDict, total=False):\n    tag: typing.Literal[{i}]\n"
        + "".join(f"    to_{other}: '{other}'\n" for other in names)
        for i, name in enumerate(names)
    )
    module = module_from("recursive_classes_clique", source)
    validator = Validator(module.C0)
    assert validator.is_valid({"tag": 0, "to_C3": {"tag": 3, "to_C0": {"tag": 0}, "to_C7": {"tag": 7}}})
    assert found(validator, {"tag": 0, "to_C3": {"tag": 3, "to_C7": {"tag": 6}}}) == {
        (("to_C3", "to_C7", "tag"), "literal_error")
    }


def test_a_type_alias_and_a_class_can_name_each_other():
    if sys.version_info < (3, 12):
        pytest.skip("type statements need Python 3.12")
    module = module_from(
        "recursive_classes_alias",
        "import typing\n"
        "type Children = list[Node]\n"
        "class Node(typing.TypedDict):\n"
        "    value: int\n"
        "    children: Children\n"
        "type Forest = list[Node] | dict[str, Forest]\n",
    )
    assert Validator(module.Node) == Validator(TreeTD)
    forest = Validator(module.Forest)
    assert forest.is_valid({"a": [{"value": 1, "children": []}], "b": {"c": []}})
    assert not forest.is_valid({"a": [{"value": 1, "children": [{"value": "x", "children": []}]}]})


@dataclasses.dataclass
class Broken:
    ok: "list[Broken]"
    missing: "NoSuchName"  # noqa: F821


@dataclasses.dataclass
class Refused:
    ok: "list[Refused]"
    bad: "set[int, str]"


def test_a_failed_read_leaves_no_class_open():
    for _ in range(2):
        with pytest.raises(NameError):
            Validator(Broken)
        with pytest.raises(NotImplementedError, match="takes exactly one type argument"):
            Validator(list[Refused])
    assert Validator(Chain).is_valid(chain(3))


def test_the_nesting_limit_still_refuses_a_chain_too_deep_to_read():
    # 130 distinct classes, each holding the next: no class is met twice.
    source = "import dataclasses\n" + "".join(
        f"@dataclasses.dataclass\nclass K{i}:\n    inner: 'K{i + 1}'\n" for i in range(130)
    ) + "@dataclasses.dataclass\nclass K130:\n    pass\n"
    module = module_from("recursive_classes_deep_chain", source)
    limit = sys.getrecursionlimit()
    sys.setrecursionlimit(300)
    try:
        for _ in range(2):  # the nesting counter is back to zero after a refusal
            with pytest.raises(NotImplementedError) as caught:
                Validator(module.K0)
            assert str(caught.value) == NESTING
    finally:
        sys.setrecursionlimit(limit)
    value = module.K130()
    for i in range(129, 99, -1):
        value = getattr(module, f"K{i}")(value)
    assert Validator(module.K100).is_valid(value)

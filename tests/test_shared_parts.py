"""Schemas whose parts are shared: a class, a dict or list literal, a typing form
or a JSON Schema object named from several places is read once per schema, so
a graph that names each level twice compiles in the size of its distinct
parts. What it admits, and how it reports a failure, is what the tree it
stands for admits and reports."""

import dataclasses
import json
import random
import threading

import pytest

from enum import IntEnum
from typing import Annotated, Literal, Optional, TypedDict

from kestrune import Ge, Validator, complement, from_json_schema, intersection, recursive
from kestrune._kestrune import _json_values_only, _recursive_group
from kestrune._jsonschema.json_values import JSON_VALUES
from support import found, json_clique, module_from

TOO_LARGE = "^schema is too large: this validator spans "

# ----- the three shapes, as a graph (shared) and as the tree it stands for -----


def class_shape(levels, shared):
    """Each level names the one below it twice: as a field and as the items of a list."""
    def level(i):
        if i == 0:
            return TypedDict("Leaf", {"value": int})
        if shared:
            below = level.memo.get(i - 1) or level.memo.setdefault(i - 1, level(i - 1))
            return TypedDict(f"L{i}", {"child": below, "children": list[below], "label": str})
        return TypedDict(f"L{i}", {"child": level(i - 1), "children": list[level(i - 1)],
                                   "label": str})
    level.memo = {}
    return level(levels)


def dict_shape(levels, shared):
    d = {"value": int}
    for _ in range(levels):
        d = {"child": d, "children": [d], "label": str} if shared else \
            {"child": d, "children": [_copy_dict(d)], "label": str}
    return d


def _copy_dict(d):
    return {k: _copy_dict(v) if isinstance(v, dict) else
            [_copy_dict(x) for x in v] if isinstance(v, list) else v for k, v in d.items()}


def json_shape(levels, shared):
    d = {"type": "object", "required": ["value"], "properties": {"value": {"type": "integer"}}}
    for _ in range(levels):
        d = {"type": "object", "required": ["child", "children", "label"],
             "properties": {"child": d, "children": {"type": "array", "items": d},
                            "label": {"type": "string"}}}
    return d if shared else json.loads(json.dumps(d))


def member(levels, width=2):
    if levels == 0:
        return {"value": 1}
    below = member(levels - 1, width)
    return {"child": below, "children": [below] * width, "label": "x"}


def defects(levels):
    """Non-members, each wrong in one place, deep down and at the top."""
    deep = member(levels)
    at = deep
    for _ in range(levels - 1):
        at = at["children"][-1]
    at["children"] = [{"value": "one"}]
    missing = member(levels)
    missing["child"]["child"] = {"value": 1, "extra": 2}
    return [deep, missing, {**member(levels), "label": 3}, [], {"value": 1}]


SHAPES = [
    ("classes", lambda n, s: Validator(class_shape(n, s))),
    ("dict literals", lambda n, s: Validator(dict_shape(n, s))),
    ("JSON Schema objects", lambda n, s: from_json_schema(json_shape(n, s))),
]


@pytest.mark.parametrize("name, make", SHAPES, ids=[s[0] for s in SHAPES])
def test_a_shared_graph_admits_and_reports_what_its_tree_does(name, make):
    for levels in (1, 3, 5):
        graph, tree = make(levels, True), make(levels, False)
        assert graph.is_equivalent(tree)
        for value in [member(levels), member(levels, 0), member(levels, 3)] + defects(levels):
            assert graph.is_valid(value) == tree.is_valid(value)
            assert found(graph, value) == found(tree, value)
            assert graph.is_valid_json(json.dumps(value)) == tree.is_valid(value)


@pytest.mark.parametrize("name, make", SHAPES, ids=[s[0] for s in SHAPES])
def test_fifty_shared_levels_compile(name, make):
    # As a tree, 2**50 paths: reading each would never end.
    v = make(50, True)
    assert v.is_valid(member(50, 0))
    one_list = member(50, 0)
    one_list["children"] = [member(49, 0)]
    assert v.is_valid(one_list)
    bad = member(50, 0)
    at = bad
    for _ in range(49):
        at = at["child"]
    at["child"] = {"value": None}
    assert [path for path, _ in found(v, bad)] == [("child",) * 50 + ("value",)]
    assert not v.is_valid_json(json.dumps(bad))
    one_list["children"][0]["child"]["label"] = 1
    assert [path for path, _ in found(v, one_list)] == [("children", 0, "child", "label")]


# ----- the bounds count distinct parts -----


def test_many_distinct_parts_are_refused_with_the_size_message():
    # 400 x 300 distinct records: past the node bound, refused while reading.
    spec = {f"k{i}": {f"j{j}": int for j in range(300)} for i in range(400)}
    with pytest.raises(ValueError, match=TOO_LARGE):
        Validator(spec)


def test_a_part_shared_many_times_counts_once():
    inner = {f"j{j}": int for j in range(300)}
    v = Validator({f"k{i}": inner for i in range(400)})  # 120 000 nodes as a tree
    value = {f"k{i}": {f"j{j}": j for j in range(300)} for i in range(400)}
    assert v.is_valid(value)
    value["k399"]["j299"] = "no"
    assert found(v, value) == {(("k399", "j299"), "int_type")}


def wide_record(i):
    return {f"f{j}": int for j in range(20)} | {"tag": i}


def test_past_the_shared_definitions_a_part_is_repeated_and_counted():
    # 100 large parts each named twice: the first become definitions, the
    # others are repeated as they would be without sharing.
    parts = [wide_record(i) for i in range(100)]
    v = Validator({f"k{i}": [parts[i], parts[i]] for i in range(100)})
    value = {f"k{i}": [{f"f{j}": j for j in range(20)} | {"tag": i} for _ in range(2)]
             for i in range(100)}
    assert v.is_valid(value)
    value["k99"][1]["tag"] = 98
    assert [path for path, _ in found(v, value)] == [("k99", 1, "tag")]
    # After them, a part doubling at every level is counted each time it is
    # repeated, and refused with the size message rather than built.
    d = wide_record(-1)
    for _ in range(40):
        d = {"a": d, "b": d}
    with pytest.raises(ValueError, match=TOO_LARGE):
        Validator({"parts": [[p, p] for p in parts], "graph": d})


def test_small_shared_parts_stay_inline():
    # A part of a few nodes is repeated where it is met, not made a definition.
    small = {"a": int}
    assert repr(Validator({"x": small, "y": small})) == repr(Validator({"x": {"a": int},
                                                                       "y": {"a": int}}))


# ----- sharing inside recursive classes -----

WIDE_FIELDS = "".join(f"    f{i}: int\n" for i in range(20))

RECURSIVE = f'''
from enum import IntEnum
from typing import Annotated, Literal, Optional, TypedDict

class Wide(TypedDict):
    owner: "Optional[Tree]"
{WIDE_FIELDS}
class Tree(TypedDict):
    left: Wide
    right: Wide
    rest: "list[Wide]"
'''

# The same schema with a class of its own at each place: nothing is shared.
UNSHARED = f'''
from enum import IntEnum
from typing import Annotated, Literal, Optional, TypedDict

class Tree(TypedDict):
    left: "WideA"
    right: "WideB"
    rest: "list[WideC]"
''' + "".join(f'''
class Wide{c}(TypedDict):
    owner: "Optional[Tree]"
{WIDE_FIELDS}''' for c in "ABCD")


def test_a_part_shared_inside_a_recursive_class_reads_its_placeholder_resolved():
    shared = module_from("shared_parts_recursive", RECURSIVE)
    unshared = module_from("shared_parts_unshared", UNSHARED)
    # Wide is read inside Tree (holding Tree's placeholder), met again there,
    # and met again after Tree closed, as the second element of the list.
    v = Validator([shared.Tree, shared.Wide])
    tree = Validator([unshared.Tree, unshared.WideD])
    assert v.is_equivalent(tree)
    fields = {f"f{i}": i for i in range(20)}
    leaf = {"owner": None, **fields}
    inner = {"left": leaf, "right": leaf, "rest": [leaf]}
    nested = {"left": {**fields, "owner": inner}, "right": leaf, "rest": [{**fields, "owner": inner}]}
    values = [[nested, {**fields, "owner": nested}], [nested, {**fields, "owner": {"left": leaf}}],
              [inner, {**fields, "owner": 1}], [{"left": leaf, "right": {**fields, "owner": []},
                                                 "rest": []}, leaf]]
    for value in values:
        assert v.is_valid(value) == tree.is_valid(value)
        assert found(v, value) == found(tree, value)
    assert v.is_valid(values[0]) and not v.is_valid(values[1])


# ----- classes are read as they are now -----


def test_a_redefined_class_or_changed_annotations_are_seen():
    class Point(TypedDict):
        x: int
    assert Validator(Point).is_valid({"x": 1})

    class Point(TypedDict):  # noqa: F811 -- the redefinition is the point
        x: str
    assert Validator(Point).is_valid({"x": "a"})
    assert not Validator(Point).is_valid({"x": 1})

    Point.__annotations__["x"] = float
    assert Validator(Point).is_valid({"x": 1.5})
    Point.__annotations__["x"] = "list[int]"  # a string is evaluated again
    assert Validator(Point).is_valid({"x": [1]})


def test_a_subclass_field_overrides_its_base_as_type_hints_say():
    @dataclasses.dataclass
    class Base:
        x: int
        y: list[int]

    @dataclasses.dataclass
    class Derived(Base):
        x: str | None  # noqa: the override is the point

    v = Validator(Derived)
    assert v.is_valid(Derived(x=None, y=[1])) and v.is_valid(Derived(x="a", y=[]))
    assert not v.is_valid(Derived(x=1, y=[]))
    assert not v.is_valid(Derived(x="a", y=["b"]))


# ----- JSON Schema references -----


def ref_chain(links, nested):
    link = (lambda i: {"type": "object", "properties": {"next": {"$ref": f"#/$defs/d{i + 1}"}}}) \
        if nested else (lambda i: {"$ref": f"#/$defs/d{i + 1}"})
    defs = {f"d{i}": link(i) for i in range(links)}
    defs[f"d{links}"] = {"type": "integer"}
    return {"$defs": defs, "$ref": "#/$defs/d0"}


def test_a_long_chain_of_references_compiles_or_is_refused_as_too_deep():
    # Links that only name the next one are followed to the end.
    v = from_json_schema(ref_chain(20000, nested=False))
    assert v.is_valid(3) and not v.is_valid("3")
    # Links that nest an object each nest the schema: past the depth bound.
    with pytest.raises(ValueError, match="nest"):
        from_json_schema(ref_chain(20000, nested=True))


def test_definitions_nothing_uses_are_not_read():
    document = ref_chain(20000, nested=True)
    document["$ref"] = f"#/$defs/d{19990}"
    v = from_json_schema(document)
    assert v.is_valid({"next": {"next": {}}})
    assert not v.is_valid({"next": []})


# ----- webs of definitions that all name one another -----


def nested_web(n, i=0, open_=None):
    """The web read one cycle at a time: each definition met inside another is a
    recursive schema of its own, nested in the one that met it."""
    open_ = open_ or {}

    def body(placeholder):
        inside = {**open_, i: placeholder}
        return {f"p{j}?": inside[j] if j in inside else nested_web(n, j, inside)
                for j in range(n) if j != i}
    return recursive(body)


def web_values(n, rng, count=300):
    def value(depth):
        if depth == 0 or rng.random() < 0.3:
            return rng.choice([{}, 1, [], None])
        return {rng.choice([f"p{j}" for j in range(n)] + ["x"]): value(depth - 1)
                for _ in range(rng.randint(0, 3))}
    return [value(4) for _ in range(count)]


def test_a_web_of_definitions_admits_what_its_nested_reading_does():
    rng = random.Random(34)
    for n in (2, 3, 4):
        web, nested = from_json_schema(json_clique(n)), nested_web(n)
        for value in web_values(n, rng):
            assert web.is_valid(value) == nested.is_valid(value), value
            assert found(web, value) == found(nested, value), value
        assert web.is_subtype_of(JSON_VALUES)


@pytest.mark.parametrize("n", [12, 32, 64])
def test_a_large_web_of_definitions_compiles_one_definition_each(n):
    v = from_json_schema(json_clique(n))
    deep = {}
    for j in range(n + 20):  # through every definition and round again
        deep = {f"p{j % n}": deep}
    if "p0" in deep:
        deep = {"p1": deep}
    assert v.is_valid(deep)
    assert not v.is_valid({"p1": {"p1": {}}})
    assert found(v, {"p1": {"p2": {"p3": 1}}}) == {(("p1", "p2", "p3"), "dict_type")}


_class_webs = 0


def class_web(n, broken=None):
    """n TypedDicts, each with an optional field naming every other (the class
    numbered `broken` also names a class that does not exist)."""
    global _class_webs
    _class_webs += 1
    source = "from typing import TypedDict\n" + "".join(
        f"class D{i}(TypedDict, total=False):\n" +
        "".join(f"    p{j}: 'D{j}'\n" for j in range(n) if j != i) +
        ("    missing: 'NoSuchName'\n" if i == broken else "") for i in range(n))
    return module_from(f"shared_parts_class_web{_class_webs}", source).D0


def test_a_web_of_classes_admits_what_the_same_web_of_definitions_does():
    # Past eight classes read one inside the other, the rest are read from a
    # worklist: the web must still be the closed clique once its records close.
    rng = random.Random(42)
    for n in (3, 9, 12):
        classes, clique = Validator(class_web(n)).close(), from_json_schema(json_clique(n))
        for value in web_values(n, rng):
            assert classes.is_valid(value) == clique.is_valid(value), value
            assert found(classes, value) == found(clique, value), value


@pytest.mark.parametrize("n", [64, 120, 128])
def test_a_large_web_of_classes_compiles(n):
    v = Validator(class_web(n))
    path, at = [], 0
    for j in range(100):  # a walk through the web, within the value depth bound
        at = (at + 1 + (j * 7) % (n - 1)) % n
        path.append(f"p{at}")

    def nested(leaf):
        for key in reversed(path):
            leaf = {key: leaf}
        return leaf
    assert v.is_valid(nested({}))
    assert found(v, nested(1)) == {(tuple(path), "dict_type")}


@pytest.mark.parametrize("n", [129, 400])
def test_a_web_of_classes_past_the_definitions_bound_is_refused_with_the_size_message(n):
    with pytest.raises(ValueError, match="schema holds too many recursive definitions: this "
                                         "validator has 129 of them, past the limit of 128"):
        Validator(class_web(n))


def test_a_class_read_from_the_worklist_that_fails_leaves_nothing_behind():
    for _ in range(2):
        with pytest.raises(NameError, match="NoSuchName"):
            Validator(class_web(20, broken=15))
    assert Validator(class_web(20)).is_valid({"p19": {"p3": {}}})


def test_a_group_is_tied_from_the_placeholders_its_builder_drew():
    kept, drawn_elsewhere = [], []

    def builder(draw):
        kept.append(draw)
        a, b = draw(), draw()
        thread = threading.Thread(target=lambda: drawn_elsewhere.append(_refusal(draw)))
        thread.start()
        thread.join()
        return [{"b?": b}, [a, ...]]
    a, b = _recursive_group(builder)
    assert a.is_valid({"b": [{}, {"b": []}]}) and not a.is_valid({"b": [1]})
    assert b.is_valid([{"b": []}]) and not b.is_valid({})
    assert drawn_elsewhere == ["a recursive group's placeholders are drawn while its builder runs, "
                               "on its thread"]
    assert _refusal(kept[0]) == drawn_elsewhere[0]
    with pytest.raises(ValueError, match="one body per placeholder it drew: it drew 2 and "
                                         "returned 1"):
        _recursive_group(lambda draw: [[draw(), draw()]])
    # A builder that fails leaves no placeholder active: one kept is unresolved.
    leaked = []
    with pytest.raises(ZeroDivisionError):
        _recursive_group(lambda draw: leaked.append(draw()) or 1 / 0)
    with pytest.raises(ValueError, match="unresolved recursive placeholder"):
        Validator(list[leaked[0]])


def _refusal(call):
    try:
        call()
    except ValueError as error:
        return str(error)


# ----- an imported schema is shown to hold JSON values by its shape -----


class Small(IntEnum):
    ONE = 1


JSON_SHAPES = [
    (int, True), (None, True), (list[str], True), ({"a": int, "b?": [float, bool]}, True),
    ({str: bool}, True), (Literal["a", 1, 2.5, None, True], True),
    (Annotated[int, Ge(0)], True), (intersection(int, complement(Literal[3])), True),
    (recursive(lambda v: None | list[v] | dict[str, v]), True),
    (recursive(lambda v: {"next?": v, "items": [v, ...]}), True),
    (tuple[int], False), (bytes, False), ({int: str}, False), (set[int], False),
    (object, False), (complement(str), False), (Literal[Small.ONE], False),
    ({Literal["a", 1]: int}, False),
    (recursive(lambda v: None | list[v] | tuple[v, ...]), False),
    (recursive(lambda v: {"next?": v, "raw": bytes}), False),
]


@pytest.mark.parametrize("spec, shown", JSON_SHAPES, ids=[str(i) for i in range(len(JSON_SHAPES))])
def test_the_shape_shows_json_values_only_soundly(spec, shown):
    v = Validator(spec)
    assert _json_values_only(v) is shown
    if shown:
        assert v.is_subtype_of(JSON_VALUES)


def test_a_schema_not_shown_to_hold_json_values_is_narrowed_to_them():
    v = from_json_schema({"not": {"type": "string"}})
    assert v.is_valid(1) and v.is_valid({"a": [None]})
    for value in ["a", b"x", (1,), {1: 2}, {"a": (1,)}, {1, 2}, object()]:
        assert not v.is_valid(value), value
    # The shared JSON objects shape: shown by its shape, however deep.
    assert _json_values_only(from_json_schema(json_shape(50, True)))

"""Property: for generated hierarchies of typed dicts, dataclasses and named
tuples that name themselves and each other, the validator of a class agrees
with one written by hand with recursive(...) on generated values.

The hand-written validator checks the dict form of a value: a dataclass or
named tuple is written as the closed record of its fields, a typed dict as
the record of its fields open to other string keys. Field names are unique
across a hierarchy, so a dict whose keys are exactly the fields of a
dataclass or named tuple stands for an instance of it, and a value is turned
into the form the class validator checks by building those instances."""

import itertools
import sys
import types

from hypothesis import HealthCheck, given, settings
from hypothesis import strategies as st

from kestrune import Validator, anything, recursive, union

KINDS = ("typed_dict", "dataclass", "named_tuple")

# A field type is ("int",), ("str",), ("none",), ("ref", k), ("list", t),
# ("optional", t) or ("union", t, u).


def field_types(n, depth):
    leaves = st.sampled_from([("int",), ("str",), ("none",)]) | st.builds(
        lambda k: ("ref", k), st.integers(0, n - 1)
    )
    if depth == 0:
        return leaves
    inner = field_types(n, depth - 1)
    return st.one_of(
        leaves,
        st.builds(lambda t: ("list", t), inner),
        st.builds(lambda t: ("optional", t), inner),
        st.builds(lambda t, u: ("union", t, u), inner, inner),
    )


@st.composite
def hierarchies(draw):
    n = draw(st.integers(1, 4))
    kinds = draw(st.lists(st.sampled_from(KINDS), min_size=n, max_size=n))
    fields = [
        draw(st.lists(field_types(n, 2), min_size=1, max_size=3)) for _ in range(n)
    ]
    return kinds, fields


def field_name(i, j):
    return f"c{i}_{j}"


def type_text(t):
    tag = t[0]
    if tag in ("int", "str"):
        return tag
    if tag == "none":
        return "None"
    if tag == "ref":
        return f"C{t[1]}"
    if tag == "list":
        return f"list[{type_text(t[1])}]"
    if tag == "optional":
        return f"Optional[{type_text(t[1])}]"
    return f"Union[{type_text(t[1])}, {type_text(t[2])}]"


_modules = itertools.count()


def build_classes(kinds, fields):
    lines = [
        "from __future__ import annotations",
        "import dataclasses",
        "from typing import NamedTuple, Optional, TypedDict, Union",
    ]
    for i, (kind, types_) in enumerate(zip(kinds, fields)):
        if kind == "dataclass":
            lines += ["@dataclasses.dataclass", f"class C{i}:"]
        elif kind == "named_tuple":
            lines.append(f"class C{i}(NamedTuple):")
        else:
            lines.append(f"class C{i}(TypedDict):")
        lines += [f"    {field_name(i, j)}: {type_text(t)}" for j, t in enumerate(types_)]
    name = f"generated_hierarchy_{next(_modules)}"
    module = types.ModuleType(name)
    sys.modules[name] = module
    exec(compile("\n".join(lines) + "\n", name, "exec"), module.__dict__)
    return [getattr(module, f"C{i}") for i in range(len(kinds))]


def hand_written(kinds, fields, i, env):
    """Class i written with recursive(...); `env` maps the classes whose
    definitions are open to their placeholders."""

    def spec(t, env):
        tag = t[0]
        if tag == "int":
            return int
        if tag == "str":
            return str
        if tag == "none":
            return None
        if tag == "ref":
            k = t[1]
            return env[k] if k in env else hand_written(kinds, fields, k, env)
        if tag == "list":
            return list[spec(t[1], env)]
        if tag == "optional":
            return union(spec(t[1], env), None)
        return union(spec(t[1], env), spec(t[2], env))

    def body(placeholder):
        inner = {**env, i: placeholder}
        record = {field_name(i, j): spec(t, inner) for j, t in enumerate(fields[i])}
        if kinds[i] == "typed_dict":
            record[str] = anything
        return record

    return recursive(body)


JUNK = st.recursive(
    st.none() | st.integers(-3, 3) | st.text(max_size=2),
    lambda inner: st.lists(inner, max_size=2) | st.dictionaries(st.text(max_size=3), inner, max_size=2),
    max_leaves=4,
)


def draw_value(data, fields, t, depth):
    """A value shaped by `t`, now and then broken: a field dropped or added,
    an element replaced by junk."""
    if depth > 5 or data.draw(st.integers(0, 9)) == 0:
        return data.draw(JUNK)
    tag = t[0]
    if tag == "int":
        return data.draw(st.integers(-5, 5))
    if tag == "str":
        return data.draw(st.text(max_size=3))
    if tag == "none":
        return None
    if tag == "list":
        count = data.draw(st.integers(0, 3))
        return [draw_value(data, fields, t[1], depth + 1) for _ in range(count)]
    if tag == "optional":
        return None if data.draw(st.booleans()) else draw_value(data, fields, t[1], depth + 1)
    if tag == "union":
        return draw_value(data, fields, t[1 + data.draw(st.integers(0, 1))], depth + 1)
    k = t[1]
    value = {field_name(k, j): draw_value(data, fields, u, depth + 1) for j, u in enumerate(fields[k])}
    change = data.draw(st.integers(0, 9))
    if change == 0:
        value.pop(field_name(k, data.draw(st.integers(0, len(fields[k]) - 1))))
    elif change == 1:
        value[data.draw(st.sampled_from(["extra", field_name(0, 0)]))] = 1
    return value


def as_instances(value, classes, kinds, fields):
    """The value with every dict whose keys are exactly the fields of a
    dataclass or named tuple made into an instance of it."""
    if isinstance(value, list):
        return [as_instances(v, classes, kinds, fields) for v in value]
    if not isinstance(value, dict):
        return value
    converted = {key: as_instances(v, classes, kinds, fields) for key, v in value.items()}
    for i, (kind, types_) in enumerate(zip(kinds, fields)):
        names = [field_name(i, j) for j in range(len(types_))]
        if kind != "typed_dict" and set(converted) == set(names):
            return classes[i](**converted)
    return converted


@settings(max_examples=150, deadline=None, suppress_health_check=[HealthCheck.too_slow])
@given(hierarchy=hierarchies(), data=st.data())
def test_a_class_validator_agrees_with_its_recursive_spelling(hierarchy, data):
    kinds, fields = hierarchy
    classes = build_classes(kinds, fields)
    root = data.draw(st.integers(0, len(classes) - 1))
    by_class = Validator(classes[root])
    by_hand = hand_written(kinds, fields, root, {})
    for _ in range(5):
        value = draw_value(data, fields, ("ref", root), 0)
        assert by_class.is_valid(as_instances(value, classes, kinds, fields)) == by_hand.is_valid(value)

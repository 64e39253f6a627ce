"""Pickling a validator: it travels as the call that made it, and the
receiving side compiles the schema again into an equal validator."""

import copy
import dataclasses
import multiprocessing
import pickle
import typing
from typing import Annotated, Literal, TypedDict

import pytest

from kestrune import (
    Ge,
    Predicate,
    Regex,
    Validator,
    anything,
    complement,
    from_json_schema,
    intersection,
    nothing,
    recursive,
    union,
)


@dataclasses.dataclass
class Point:
    x: int
    y: int


@dataclasses.dataclass
class Chain:
    value: int
    next: "Chain | None" = None


class Movie(TypedDict, total=False):
    title: str
    year: int


def is_even(value):
    return value % 2 == 0


def json_tree(tree):
    return {"value": int, "children?": list[tree]}


ORDER_SCHEMA = {
    "type": "object",
    "properties": {
        "id": {"type": "integer", "minimum": 1},
        "email": {"type": "string", "format": "email"},
        "items": {"type": "array", "items": {"$ref": "#/$defs/item"}, "minItems": 1},
    },
    "required": ["id", "items"],
    "$defs": {"item": {"type": "object", "properties": {"sku": {"type": "string", "pattern": "^[A-Z]{3}-[0-9]+$"}}}},
}

# Every way a validator is made, with values on both sides of its boundary.
CASES = {
    "class": (lambda: Validator(Point), [Point(1, 2), Point("1", 2), (1, 2)]),
    "recursive class": (lambda: Validator(Chain), [Chain(1), Chain(1, Chain(2)), Chain(1, Chain("x"))]),
    "typed dict": (lambda: Validator(Movie), [{}, {"title": "x"}, {"year": "1999"}]),
    "dict literal": (lambda: Validator({"name": str, "age?": int}), [{"name": "a"}, {"name": "a", "age": "3"}, {}]),
    "list literal": (lambda: Validator([int, str, ...]), [[1, "a", "b"], [1], ["a"]]),
    "typing forms": (
        lambda: Validator(dict[str, tuple[int, ...] | Literal["none"]]),
        [{"a": (1, 2)}, {"a": "none"}, {"a": [1]}],
    ),
    "refinements": (
        lambda: Validator(Annotated[int, Ge(0), Predicate(is_even)]),
        [0, 4, 3, -2],
    ),
    "pattern": (lambda: Validator(Annotated[str, Regex("[a-z]+")]), ["abc", "aB", ""]),
    "recursive": (lambda: recursive(json_tree), [{"value": 1}, {"value": 1, "children": [{"value": 2}]},
                                                  {"value": 1, "children": [{}]}]),
    "union": (lambda: union(int, str, None), [1, "a", None, 1.5]),
    "intersection": (lambda: intersection(int, complement(bool)), [1, True, "a"]),
    "or": (lambda: Validator("a") | 3, ["a", 3, "b"]),
    "reflected or": (lambda: 3 | Validator("a"), ["a", 3, "b"]),
    "validator in a spec": (lambda: Validator({"p": Validator(Point)}), [{"p": Point(1, 2)}, {"p": 1}]),
    "open": (lambda: Validator({"a": int}).open(), [{"a": 1}, {"a": 1, "b": 2}, {}]),
    "close": (lambda: Validator(Movie).open().close(), [{"title": "x"}, {"title": "x", "b": 2}]),
    "json schema": (
        lambda: from_json_schema(ORDER_SCHEMA),
        [{"id": 1, "items": [{"sku": "ABC-1"}]}, {"id": 0, "items": []}, {"id": 2, "items": [{"sku": "x"}]}],
    ),
    "json schema with options": (
        lambda: from_json_schema({"type": "string", "format": "uuid"}, assert_formats=True),
        ["0b8e2f4c-5a1d-4c3e-9f6a-2d7b8c9e0f1a", "not a uuid", 3],
    ),
}


@pytest.mark.parametrize("make, values", CASES.values(), ids=CASES.keys())
def test_round_trip_rebuilds_an_equal_validator(make, values):
    v = make()
    rebuilt = pickle.loads(pickle.dumps(v))
    assert rebuilt is not v
    assert rebuilt == v
    assert hash(rebuilt) == hash(v)
    assert repr(rebuilt) == repr(v)
    answers = [v.is_valid(value) for value in values]
    assert True in answers and False in answers, "the values should straddle the boundary"
    assert [rebuilt.is_valid(value) for value in values] == answers


def test_anything_and_nothing_travel_as_themselves():
    assert pickle.loads(pickle.dumps(anything)) is anything
    assert pickle.loads(pickle.dumps(nothing)) is nothing
    assert pickle.loads(pickle.dumps(union(anything))) == anything


def test_a_changed_spec_does_not_change_what_travels():
    inner = [int]
    spec = {"a": inner, "b?": [str, inner]}
    v = Validator(union(spec, None))
    spec["c"] = str
    inner.append(str)
    rebuilt = pickle.loads(pickle.dumps(v))
    assert rebuilt == v
    assert rebuilt.is_valid({"a": [1]}) and not rebuilt.is_valid({"a": [1, "x"]})

    document = {"type": "object", "required": ["id"]}
    imported = from_json_schema(document)
    document["required"].append("name")
    assert pickle.loads(pickle.dumps(imported)) == imported


def test_copies_are_not_rebuilt():
    # copy and deepcopy share the compiled schema; neither calls the schema
    # again (a predicate with state would notice).
    v = Validator(Annotated[int, Predicate(is_even)])
    for clone in (copy.copy(v), copy.deepcopy(v)):
        assert clone == v and clone is not v
        assert pickle.loads(pickle.dumps(clone)) == v


def test_a_lambda_fails_with_pickles_own_error_and_travels_with_cloudpickle():
    v = Validator(Annotated[int, Predicate(lambda value: value > 2)])
    with pytest.raises((pickle.PicklingError, AttributeError)) as info:
        pickle.dumps(v)
    assert "lambda" in str(info.value)

    cloudpickle = pytest.importorskip("cloudpickle")
    # The lambda travels by value, so the rebuilt validator holds another
    # function: not equal, but the same answers.
    rebuilt = cloudpickle.loads(cloudpickle.dumps(v))
    assert [rebuilt.is_valid(x) for x in (1, 3, "3")] == [False, True, False]
    tree = cloudpickle.loads(cloudpickle.dumps(recursive(lambda t: int | list[t])))
    assert tree == recursive(lambda t: int | list[t])
    assert tree.is_valid([1, [2, [3]]]) and not tree.is_valid([1, ["x"]])


def test_the_placeholder_of_recursive_is_refused():
    seen = []

    def body(t):
        with pytest.raises(TypeError, match="placeholder"):
            pickle.dumps(t)
        seen.append(t)
        return list[t]

    recursive(body)
    assert seen


def is_valid_point(pair):
    validator, value = pair
    return validator.is_valid(value)


def test_a_spawned_process_pool_checks_with_the_rebuilt_validator():
    # The case: the engine pickles a bound method of a validator, or
    # a module-level function and a validator among its arguments.
    v = Validator({"p": Point, "n?": Annotated[int, Predicate(is_even)]})
    values = [{"p": Point(1, 2)}, {"p": Point(1, 2), "n": 3}, {"p": (1, 2)}, {"p": Point(0, 0), "n": 4}]
    documents = ['{"value": 1}', '{"value": 1, "children": [{"value": "x"}]}', "[", '{"value": 2}']
    tree = recursive(json_tree)
    context = multiprocessing.get_context("spawn")
    with context.Pool(2) as pool:
        answers = pool.map_async(is_valid_point, [(v, value) for value in values]).get(timeout=300)
        json_answers = pool.map_async(tree.is_valid_json, documents).get(timeout=300)
        rebuilt = pool.apply_async(copy.copy, (v,)).get(timeout=300)
    assert answers == [True, False, False, True]
    assert json_answers == [True, False, False, True]
    assert rebuilt == v

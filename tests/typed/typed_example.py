"""Typical uses of the public API, type-checked with mypy --strict."""

import copy
import json
from dataclasses import dataclass
from collections.abc import Callable, Sequence
from typing import TYPE_CHECKING, Annotated, Any, Literal, Optional, TypedDict, assert_type

import kestrune
from kestrune import (
    from_json_schema,
    Ge,
    Interval,
    Len,
    MaxLen,
    Predicate,
    Regex,
    ValidationError,
    Validator,
    anything,
    complement,
    intersection,
    nothing,
    recursive,
    union,
)

if TYPE_CHECKING:
    from kestrune._kestrune import _Exact


@dataclass
class Point:
    x: int
    y: int


person = Validator({"name": str, "age?": Annotated[int, Ge(0)], "tags": [str]})
assert_type(person, Validator)
assert_type(person.is_valid({"name": "Ada", "tags": []}), bool)
assert_type({"name": "Ada"} in person, bool)
assert_type(person.validate({"name": "Ada", "tags": []}), None)
assert_type(person.validate({}, fail_fast=True), None)

point = Point(1, 2)
assert_type(Validator(Point).ensure(point), Point)
assert_type(person.validate_json(b'{"name": "Ada", "tags": []}'), None)
assert_type(person.load('{"name": "Ada", "tags": []}', fail_fast=False), Any)
assert_type(person.is_valid_json(3), bool)

try:
    person.validate({"name": 1, "tags": []})
except ValidationError as error:
    assert_type(error.errors[0]["path"], tuple[str | int, ...])
    assert_type(error.code, str)
    assert_type(error.path, tuple[str | int, ...])
    assert_type(error.message, str)
    assert_type(error.expected, str)
    assert_type(error.value, str)
    print(json.dumps(error.errors))

tree = recursive(lambda node: union(None, [node]))
numbers = union(int, float) | None
words = intersection(str, Annotated[str, Len(1, 20)], Annotated[str, MaxLen(10)])
odd = Validator(Annotated[int, Predicate(lambda n: n % 2 == 1), Interval(ge=0, lt=100)])
code = Validator(Annotated[str, Regex(r"[A-Z]{3}", 0)])
assert_type(complement(int) | str, Validator)

relation = person.relation_to(anything)
assert_type(relation, Literal["subset", "not_subset", "undecided"])
assert_type(nothing.is_empty(), bool)
assert_type(numbers.is_subtype_of(tree), bool)
assert_type(words.is_equivalent(code), bool)
assert_type(odd.open().close(), Validator)
assert_type(copy.deepcopy(person), Validator)
assert_type(kestrune.MAX_SCHEMA_NODES, int)
assert_type(kestrune.__version__, str)


# A schema that is a type expression gives a validator of that type: `is_valid`
# narrows, `ensure` and `load` return it. Any other schema gives a
# Validator[Any]. A validator made from a class or a generic alias of one
# admits exactly the instances of its type, so a refusal narrows too
# (Validator[T, _Exact]); one made from any other type expression may admit
# fewer (Annotated constraints), so only an acceptance narrows
# (Validator[T], which both kinds are).
class Movie(TypedDict):
    title: str
    year: int


ints = Validator(list[int])
assert_type(ints, Validator[list[int], _Exact])
assert_type(Validator(Movie), Validator[Movie, _Exact])
assert_type(Validator(Point), Validator[Point, _Exact])
assert_type(Validator(ints), Validator[list[int], _Exact])
assert_type(Validator(Sequence[int]), Validator[Sequence[int]])
assert_type(Validator(int | None), Validator[int | None])
assert_type(Validator(Optional[str]), Validator[str | None])
assert_type(Validator(Literal["a", "b"]), Validator[Literal["a", "b"]])
assert_type(Validator(Annotated[int, Ge(0)]), Validator[int])
assert_type(Validator(Annotated[list[int], Len(1, 3)]), Validator[list[int]])
assert_type(Validator(Validator(int | None)), Validator[int | None])
assert_type(Validator("int"), Validator[str])  # a str is the literal it spells
assert_type(Validator(Callable[[int], str]), Validator[Any])  # any callable
assert_type(Validator(3), Validator[Any])
assert_type(from_json_schema({"type": "integer"}), Validator[Any])
assert_type(union(int, str), Validator[Any])

received: object = json.loads("[1, 2]")
if ints.is_valid(received):
    assert_type(received, list[int])
else:
    assert_type(received, object)
assert_type(ints.ensure(received), list[int])
assert_type(ints.load("[1, 2]"), list[int])
assert_type(Validator(Movie).load('{"title": "Up", "year": 2009}')["year"], int)
assert_type(Validator(dict[str, int]).ensure({}), dict[str, int])
assert_type(copy.copy(ints), Validator[list[int], _Exact])

maybe = Validator(int | None)
natural = Validator(Annotated[int, Ge(0)])
assert_type(maybe.ensure(received), int | None)
assert_type(natural.load("3"), int)
if maybe.is_valid(received):
    assert_type(received, int | None)
if natural.is_valid(received):
    assert_type(received, int)

amount: int | str = json.loads("-1")
if Validator(int).is_valid(amount):
    assert_type(amount, int)
else:
    assert_type(amount, str)  # every int is a member, so this is a str
if natural.is_valid(amount):
    assert_type(amount, int)
else:
    assert_type(amount, int | str)  # -1 is refused and still an int


def total(validator: Validator[list[int]], data: str) -> int:
    return sum(validator.load(data))


total(ints, "[1, 2]")
total(Validator(Annotated[list[int], Len(1, 3)]), "[1]")
total(person, "[]")  # a Validator[Any] goes where a typed one is expected

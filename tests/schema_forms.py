"""Random schemas of every form the library reads, each with values likely to
be members, for differential tests of the relation queries.

A `Form` is a spec (what `Validator` reads) and a list of candidate values:
members of the spec's set, mostly, and near misses. Whether a candidate is a
member is always asked of the validator itself; the candidates only have to
be likely to land on both sides of the boundary.
"""

import dataclasses
import enum
import itertools
import math
import random
from typing import Annotated, Any, Literal, NamedTuple, TypedDict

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
    anything,
    complement,
    intersection,
    nothing,
    recursive,
    union,
)


class Base:
    pass


class Derived(Base):
    pass


class Unrelated:
    pass


class Color(enum.Enum):
    RED = 1
    GREEN = 2


@dataclasses.dataclass
class Point:
    x: int
    y: int


@dataclasses.dataclass
class Label:
    x: int
    text: str


class Pair(NamedTuple):
    first: int
    second: str


def is_even(value):
    return value % 2 == 0


UNIVERSE = [
    None, True, False, 0, 1, -1, 2, 3, 5, -7, 2**70, 0.0, -0.0, 0.5, 1.5, 2.0, math.nan, math.inf,
    "", "a", "b", "ab", "ba", "aaa", "xyz", b"", b"a", [], [1], [None], ["a"], [[]], [1, "a"],
    [True, False], (), (1,), ("a",), (1, "a"), (1, 2), (None, None), set(), {1}, {"a"}, {1, 2, 3},
    frozenset(), frozenset({1}), {}, {"a": 1}, {"a": "x"}, {"a": 1, "b": "x"}, {"b": 1},
    {"k": 1}, {1: 1}, {"v": 1, "next": {"v": 2}}, Base(), Derived(), Unrelated(), Point(1, 2),
    Point(True, 2), Label(1, "a"), Pair(1, "a"), Color.RED, Color.GREEN,
]

CONSTANTS = [0, 1, 2, -1, True, False, 1.0, 0.5, "a", "b", "", b"a", None, Color.RED, 2**70]


@dataclasses.dataclass
class Form:
    spec: Any
    members: list


def hashable(value):
    try:
        hash(value)
    except TypeError:
        return False
    return True


def pick(rng, values, k):
    return [rng.choice(values) for _ in range(k)] if values else []


def leaf(rng):
    choice = rng.randrange(16)
    if choice == 0:
        return Form(int, [0, 1, -7, True, 2**70])
    if choice == 1:
        return Form(bool, [True, False])
    if choice == 2:
        return Form(float, [0.0, -0.0, 1.5, math.nan, math.inf])
    if choice == 3:
        return Form(str, ["", "a", "xyz"])
    if choice == 4:
        return Form(bytes, [b"", b"a"])
    if choice == 5:
        return Form(None, [None])
    if choice == 6:
        return Form(Any, pick(rng, UNIVERSE, 4))
    if choice == 7:
        values = rng.sample(CONSTANTS, rng.randint(1, 3))
        return Form(Literal[tuple(values)], values)
    if choice == 8:
        return Form(rng.choice([Base, Derived, Unrelated]), [Base(), Derived(), Unrelated()])
    if choice == 9:
        return Form(Color, [Color.RED, Color.GREEN])
    if choice == 10:
        return Form(rng.choice([Point, Label, Pair]), [Point(1, 2), Label(1, "a"), Pair(1, "a")])
    return refinement(rng)


def refinement(rng):
    choice = rng.randrange(8)
    ints = [-3, -1, 0, 1, 2, 3, 5, True, False]
    if choice == 0:
        marks = [rng.choice([Ge, Gt, Le, Lt])(rng.randint(-2, 3)) for _ in range(rng.randint(1, 2))]
        return Form(Annotated[(int, *marks)], ints)
    if choice == 1:
        return Form(Annotated[int, MultipleOf(rng.choice([2, 3, 4, 6]))], ints + [6, 12])
    if choice == 2:
        marks = []
        if rng.random() < 0.7:
            marks.append(MinLen(rng.randint(0, 3)))
        if rng.random() < 0.7:
            marks.append(MaxLen(rng.randint(0, 3)))
        base = rng.choice([str, bytes])
        texts = ["", "a", "ab", "abc", "abcd"] if base is str else [b"", b"a", b"ab", b"abcd"]
        return Form(Annotated[(base, *marks)] if marks else base, texts)
    if choice == 3:
        pattern = rng.choice(["a+", "[ab]*", "b", "a|b", "x?"])
        return Form(Annotated[str, Regex(pattern)], ["", "a", "aa", "b", "ab", "x"])
    if choice == 4:
        return Form(Annotated[int, Predicate(is_even)], ints)
    if choice == 5:
        marks = [rng.choice([Ge, Gt, Le, Lt])(rng.choice([0, 0.5, 1, 2.5])) for _ in range(rng.randint(1, 2))]
        return Form(Annotated[(float, *marks)], [-1.0, 0.0, 0.5, 1.0, 2.5, 3.0, math.nan])
    if choice == 6:
        return Form(Annotated[set[bool], MinLen(rng.randint(1, 3))], [set(), {True}, {True, False}])
    marks = [MinLen(rng.randint(0, 2))]
    return Form(Annotated[list[int], *marks], [[], [1], [1, 2]])


def recursive_form(rng):
    choice = rng.randrange(5)
    if choice == 0:
        return Form(recursive(lambda t: None | list[t]), [None, [], [None], [[None], []], [1]])
    if choice == 1:
        return Form(recursive(lambda t: int | list[t]), [1, [], [1, [2]], [[True]], ["a"]])
    if choice == 2:
        return Form(recursive(lambda t: {"v": int, "next?": t}),
                    [{"v": 1}, {"v": 1, "next": {"v": 2}}, {"v": 1, "next": None}])
    if choice == 3:
        return Form(recursive(lambda j: None | bool | int | float | str | list[j] | dict[str, j]),
                    [None, 1, "a", [1, "a"], {"a": [None]}, {"a": b"x"}])
    return Form(recursive(lambda t: tuple[int, t]), [(1,), (1, (2,))])


def form(rng, depth=0):
    """A random form; composite ones nest up to three levels."""
    if depth >= 3 or rng.random() < 0.3:
        return leaf(rng)
    choice = rng.randrange(14)
    if choice == 0:
        inner = form(rng, depth + 1)
        return Form(list[inner.spec], [[], inner.members[:1], inner.members[:2]])
    if choice == 1:
        a, b = form(rng, depth + 1), form(rng, depth + 1)
        return Form(tuple[a.spec, b.spec], [(x, y) for x, y in itertools.product(a.members[:3], b.members[:3])])
    if choice == 2:
        inner = form(rng, depth + 1)
        return Form(tuple[inner.spec, ...], [(), tuple(inner.members[:1]), tuple(inner.members[:2])])
    if choice == 3:
        a, b = form(rng, depth + 1), form(rng, depth + 1)
        return Form([a.spec, b.spec], [[x, y] for x, y in itertools.product(a.members[:2], b.members[:2])])
    if choice == 4:
        inner = form(rng, depth + 1)
        elements = [m for m in inner.members if hashable(m)]
        kind = rng.choice([set, frozenset])
        return Form(kind[inner.spec], [kind(), kind(elements[:1]), kind(elements[:2])])
    if choice == 5:
        return record(rng, depth)
    if choice == 6:
        key = rng.choice([str, Literal["a", "b"]])
        value = form(rng, depth + 1)
        return Form(dict[key, value.spec], [{}, *({"a": m} for m in value.members[:2]), {"z": 1}])
    if choice == 7:
        return typed_dict(rng, depth)
    if choice == 8:
        a, b = form(rng, depth + 1), form(rng, depth + 1)
        return Form(union(a.spec, b.spec), a.members + b.members)
    if choice == 9:
        a, b = form(rng, depth + 1), form(rng, depth + 1)
        return Form(intersection(a.spec, b.spec), a.members + b.members)
    if choice == 10:
        inner = form(rng, depth + 1)
        return Form(complement(inner.spec), pick(rng, UNIVERSE, 6) + inner.members[:2])
    if choice == 11:
        return recursive_form(rng)
    if choice == 12:
        return data_class(rng, depth)
    return rng.choice([Form(anything, pick(rng, UNIVERSE, 4)), Form(nothing, [])])


def record(rng, depth):
    names = rng.sample(["a", "b", "c"], rng.randint(1, 2))
    fields = {n: (form(rng, depth + 1), rng.random() < 0.7) for n in names}
    spec = {(n if required else n + "?"): f.spec for n, (f, required) in fields.items()}
    members = []
    for values in itertools.product(*(f.members[:2] for f, _ in fields.values())):
        members.append(dict(zip(names, values)))
    members.append({n: f.members[0] for n, (f, required) in fields.items() if required and f.members})
    return Form(spec, members)


def typed_dict(rng, depth):
    names = rng.sample(["a", "b"], rng.randint(1, 2))
    inner = {n: form(rng, depth + 1) for n in names}
    total = rng.random() < 0.7
    td = TypedDict("Generated", {n: f.spec for n, f in inner.items()}, total=total)
    members = [dict(zip(names, values)) for values in itertools.product(*(f.members[:2] for f in inner.values()))]
    return Form(td, members + [{}, {"extra": 1, **(members[0] if members else {})}])


def data_class(rng, depth):
    inner = form(rng, depth + 1)
    cls = dataclasses.make_dataclass("Generated", [("x", inner.spec)])
    return Form(cls, [cls(m) for m in inner.members[:2]] + [Point(1, 2)])


# Families of shapes for pairs that are alike outside and differ inside: each
# shape is (spec of the shape around x, its candidate values around the
# candidates of x).
FAMILIES = [
    [
        (lambda x: list[x], lambda m: [[], m[:1], m[:2]]),
        (lambda x: Annotated[list[x], MinLen(1)], lambda m: [[], m[:1]]),
        (lambda x: [x, x], lambda m: [[v, w] for v in m[:2] for w in m[:2]]),
        (lambda x: [x], lambda m: [m[:1]]),
    ],
    [
        (lambda x: tuple[x, ...], lambda m: [(), tuple(m[:1]), tuple(m[:2])]),
        (lambda x: tuple[x, int], lambda m: [(v, 1) for v in m[:2]] + [(1, 1)]),
        (lambda x: tuple[int, x], lambda m: [(1, v) for v in m[:2]]),
        (lambda x: tuple[x], lambda m: [tuple(m[:1])]),
    ],
    [
        (lambda x: frozenset[x], lambda m: [frozenset(), frozenset(v for v in m[:2] if hashable(v))]),
        (lambda x: set[x], lambda m: [set(), set(v for v in m[:2] if hashable(v))]),
    ],
    [
        (lambda x: {"a": x}, lambda m: [{"a": v} for v in m[:2]] + [{}]),
        (lambda x: {"a?": x}, lambda m: [{"a": v} for v in m[:2]] + [{}]),
        (lambda x: {"a?": x, "b": int}, lambda m: [{"a": v, "b": 1} for v in m[:2]] + [{"b": 1}]),
        (lambda x: {"a": x, "b?": int}, lambda m: [{"a": v, "b": 1} for v in m[:2]] + [{"a": 1}]),
        (lambda x: dict[str, x], lambda m: [{}, *({"a": v} for v in m[:2])]),
        (lambda x: TypedDict("Twin", {"a": x}, total=False), lambda m: [{}, *({"a": v} for v in m[:2])]),
    ],
    [
        (lambda x: union(x, None), lambda m: m[:2] + [None]),
        (lambda x: recursive(lambda t: union(x, list[t])), lambda m: m[:2] + [[], [m[:1]]]),
        (lambda x: complement(x), lambda m: m[:2] + [None, 1, "a", []]),
        (lambda x: intersection(x, int), lambda m: m[:2] + [1, True]),
        (lambda x: x, lambda m: m),
    ],
    [
        (lambda x: dataclasses.make_dataclass("Twin", [("x", x)]), lambda m: [Point(v, 1) for v in m[:2]]),
        (lambda x: Point, lambda m: [Point(v, 1) for v in m[:2]]),
    ],
]


def twins(rng):
    """Two forms of one family of shapes around different insides; half the
    time the second inside is a union holding the first."""
    family = rng.choice(FAMILIES)
    (make_a, around_a), (make_b, around_b) = rng.choice(family), rng.choice(family)
    a, b = leaf(rng), leaf(rng)
    if rng.random() < 0.5:
        b = Form(union(a.spec, b.spec), a.members + b.members)
    return Form(make_a(a.spec), around_a(a.members)), Form(make_b(b.spec), around_b(b.members))

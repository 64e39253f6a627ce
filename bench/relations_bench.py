#!/usr/bin/env python3
"""Times the relation queries (relation_to, is_equivalent, is_empty).

Cases: two realistic ten-field TypedDicts, two recursive JSON-like schemas,
and a schema whose inclusion in another spends the whole work budget (the
answer is then "undecided"). Prints the answer and the time per call (best
of several rounds of batches) for each.

Usage: python3 bench/relations_bench.py
"""
import sys
import timeit
from typing import Literal, NotRequired, TypedDict

from kestrune import Validator, recursive, union


class Address(TypedDict):
    street: str
    city: str
    zip: str


class User(TypedDict):
    id: int
    name: str
    email: str
    age: NotRequired[int]
    active: bool
    score: float
    tags: list[str]
    roles: list[Literal["admin", "editor", "viewer"]]
    address: Address
    created: str


class LooseAddress(TypedDict):
    street: str
    city: str
    zip: str | int


class LooseUser(TypedDict):
    id: int
    name: str
    email: str | None
    age: NotRequired[int | None]
    active: bool | int
    score: float | int
    tags: list[str] | tuple[str, ...]
    roles: list[str]
    address: LooseAddress
    created: str


def json_value():
    return recursive(lambda j: None | bool | int | float | str | list[j] | dict[str, j])


def json_without_floats():
    return recursive(lambda j: None | bool | int | str | list[j] | dict[str, j])


def branching(levels, leaf):
    v = Validator(leaf)
    for _ in range(levels):
        v = union(*[Validator(tuple[v, Literal[i]]) for i in range(4)])
    return v


def per_call_us(fn, rounds=7):
    number = 1
    while timeit.timeit(fn, number=number) < 0.05:
        number *= 2
    return min(timeit.repeat(fn, number=number, repeat=rounds)) / number * 1e6


def main():
    users = Validator(User)
    loose = Validator(LooseUser)
    strict_json = Validator(json_without_floats())
    any_json = Validator(json_value())
    deep_bool, deep_int = branching(6, bool), branching(6, int)
    cases = [
        ("TypedDict in wider TypedDict", lambda: users.relation_to(loose)),
        ("TypedDict in narrower TypedDict", lambda: loose.relation_to(users)),
        ("TypedDict equivalent to itself (fresh read)", lambda: users.is_equivalent(User)),
        ("TypedDict is_empty", users.is_empty),
        ("recursive JSON in wider recursive JSON", lambda: strict_json.relation_to(any_json)),
        ("recursive JSON in narrower recursive JSON", lambda: any_json.relation_to(strict_json)),
        ("recursive JSON is_empty", any_json.is_empty),
        ("budget spent (6 levels of 4-way unions)", lambda: deep_bool.relation_to(deep_int)),
    ]
    print(f"Python {sys.version.split()[0]}")
    print()
    print("| case | answer | µs per call |")
    print("|---|---|---|")
    for name, fn in cases:
        print(f"| {name} | {fn()} | {per_call_us(fn):.1f} |")


if __name__ == "__main__":
    main()

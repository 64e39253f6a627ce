"""Looks for reference leaks in the extension by repeating its operations.

Entry point: ``python scripts/refleaks.py`` runs every operation below in
batches and counts the interpreter's allocated blocks after each batch. A leak
of even one object per call grows every batch by the batch size; caches that
fill once (typing's, the interned names) grow only the first ones. Exits 1 and names
the operations that grow steadily. LeakSanitizer cannot stand in for this: an
object the cyclic collector tracks stays reachable through its lists however
many references it has lost. Needs the default allocator (pymalloc), since
sys.getallocatedblocks counts only its blocks. Used by scripts/sanitize.
"""

import copy
import dataclasses
import gc
import json
import pickle
import sys
import warnings
from typing import Annotated, Literal, NamedTuple, Optional, TypedDict, TypeVar, Union

from kestrune import (Ge, Le, MaxLen, Regex, ValidationError, Validator, anything, complement,
                      intersection, recursive, union)

BATCH = 400
# Five measured batches after a whole batch of warm-up: the interpreter's own
# tables (type caches, free lists, dict resizes) can take several hundred calls
# to settle, and a leak grows every batch alike.
BATCHES = 5
# Growth per batch that counts as steady: one leaked block every four calls.
STEADY = BATCH // 4


class Point(TypedDict):
    x: int
    tags: list[str]


class Pair(NamedTuple):
    left: int
    right: str


@dataclasses.dataclass
class Item:
    name: str
    sizes: list[int]


@dataclasses.dataclass
class Loop:
    next: "list[Loop]"


def raises(call, exception=Exception):
    try:
        call()
    except exception as error:
        return error
    raise AssertionError("no exception")


T = TypeVar("T")


def failing_builder(_):
    raise KeyError("builder")


PERSON = Validator({"name": str, "age?": int, "tags": [str], "scores": {str: union(int, [int])}})
GOOD = {"name": "a", "tags": ["x"], "scores": {"k": [1, 2]}}
BAD = {"name": 1, "age": "x", "tags": [1, 2], "scores": {"k": ["z"], 3: 4}, "extra": 1}
GOOD_JSON = json.dumps(GOOD)
BAD_JSON = json.dumps({**BAD, "scores": {"k": ["z"], "3": 4}})
CHAIN = recursive(lambda p: {"value": int, "next?": p})
RECORDS = [Validator(Point), Validator(Pair), Validator(Item)]
# Alternatives that overlap over recursion: the walk remembers expansions.
TAGGED = recursive(lambda s: union({"kind": Literal["a"], "children": [s]},
                                   {"kind": Literal["b"], "children": [s]},
                                   {"kind": Literal["leaf"], "value": int}))
# Definitions that refer to one another in a chain, over a value whose sets
# the memo's cycle search reads through snapshots.
CHAINED = recursive(lambda s: int | list[s])
for _link in range(4):
    CHAINED = recursive(lambda s, inner=CHAINED: union(inner, list[s]))
CHAINED_VALUE = [[[1]], [{"k": frozenset({(1, 2)}), "s": {3}}]]
TREE = {"kind": "leaf", "value": "x"}
for _level in range(12):
    TREE = {"kind": "ab"[_level % 2], "children": [TREE]}


# 2**15 closed records: opening them crosses the node bound.
WIDE = Validator({"a": Literal["x"]})
for _ in range(15):
    WIDE = Validator([WIDE, WIDE])


def simplified(v):
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", DeprecationWarning)
        return v.simplify()


def simplify_as_error():
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        PERSON.simplify()


def person_error():
    return raises(lambda: PERSON.validate(BAD), ValidationError)


OPERATIONS = {
    "compile a dict literal": lambda: Validator({"name": str, "age?": int, "tags": [str]}),
    "compile typing forms": lambda: Validator(
        dict[str, list[Optional[Union[int, Literal["a", "b"]]]]]),
    "compile a prefixed list": lambda: Validator([int, str, ...]),
    "compile class records": lambda: [Validator(cls) for cls in (Point, Pair, Item)],
    "compile a self-naming class": lambda: Validator(Loop).is_valid(Loop([Loop([])])),
    "refuse a type variable": lambda: raises(lambda: Validator({"a": [{"b": list[T]}]})),
    "combinators": lambda: (union(int, str) | None, intersection([int], [object]), complement(int)),
    "recursive": lambda: recursive(lambda p: union(None, [p])),
    "recursive with a failing builder": lambda: raises(lambda: recursive(failing_builder)),
    "recursive not contractive": lambda: raises(lambda: recursive(lambda p: union(p, int))),
    "open and close": lambda: (PERSON.open().close(), CHAIN.open(), Validator(dict[str, int]).open()),
    "open past the node bound": lambda: raises(WIDE.open, ValueError),
    "simplify": lambda: (simplified(complement(union(int, str, [Literal["a"]]))),
                         simplified(intersection(int, str))),
    "simplify under warnings as errors": lambda: raises(simplify_as_error, DeprecationWarning),
    "repr, eq, hash": lambda: (repr(PERSON), PERSON == Validator([int]), hash(PERSON)),
    "membership": lambda: (PERSON.is_valid(GOOD), PERSON.is_valid(BAD), GOOD in PERSON),
    "validate a member": lambda: PERSON.validate(GOOD),
    "validate a non-member": person_error,
    "validate fail-fast": lambda: raises(lambda: PERSON.validate(BAD, fail_fast=True)),
    "error attributes": lambda: (lambda e: (e.errors, e.code, e.path, e.message, e.expected,
                                            e.value, str(e)))(person_error()),
    "error pickle and copy": lambda: (pickle.loads(pickle.dumps(person_error())),
                                      copy.copy(person_error()), copy.deepcopy(person_error())),
    "validator pickle round trips": lambda: [
        pickle.loads(pickle.dumps(v)) for v in (
            PERSON, PERSON.open(), union({"a": [int], "b?": [str, int]}, None) | int,
            Validator(Point), anything, copy.copy(PERSON))],
    "error unknown attribute": lambda: getattr(person_error(), "unknown", None),
    "recursive check": lambda: raises(
        lambda: CHAIN.validate({"value": 1, "next": {"value": "x", "next": 3}})),
    "class record checks": lambda: [
        (v.is_valid(value), raises(lambda: v.validate(None)))
        for v, value in zip(RECORDS, ({"x": 1, "tags": []}, Pair(1, "a"), Item("a", [1])))],
    "overlapping alternatives over recursion": lambda: (
        TAGGED.is_valid(TREE), raises(lambda: TAGGED.validate(TREE), ValidationError),
        TAGGED.is_valid_json(repr(TREE).replace("'", '"'))),
    "chained definitions over sets": lambda: (CHAINED.is_valid(CHAINED_VALUE), CHAINED.is_valid([[[1]]])),
    "JSON membership": lambda: (PERSON.is_valid_json(GOOD_JSON), PERSON.is_valid_json(BAD_JSON),
                                PERSON.is_valid_json(b'{"name": "a", '), TAGGED.is_valid_json(b"[1")),
    "JSON load": lambda: (PERSON.load(GOOD_JSON), raises(lambda: PERSON.load(BAD_JSON), ValidationError),
                          raises(lambda: PERSON.load('{"name": "\\ud800"'), ValidationError)),
    "JSON validate, failing": lambda: (
        raises(lambda: PERSON.validate_json(BAD_JSON), ValidationError),
        raises(lambda: PERSON.validate_json(BAD_JSON, fail_fast=True), ValidationError),
        raises(lambda: PERSON.validate_json("[1, 2"), ValidationError),
        # Reported from the value tree: expansions remembered over it, union
        # errors that show containers, and a key the host reads its own way.
        raises(lambda: TAGGED.validate_json(json.dumps(TREE)), ValidationError),
        raises(lambda: PERSON.validate_json('{"name": "a", "tags": [], "scores": {"\\udc00": [1, {}]}}'),
               ValidationError)),
    "many violations": lambda: raises(lambda: Validator([int]).validate(list("abcdefghij" * 20))),
    "relation queries": lambda: (PERSON.is_empty(), PERSON.relation_to({"name": str}),
                                 PERSON.is_subtype_of(PERSON), PERSON.is_equivalent(dict),
                                 CHAIN.relation_to(recursive(lambda p: {"value": int, "next?": p}))),
    "relation queries asking the host": lambda: (
        Validator(Literal[1, "a"]).relation_to(Optional[Literal[1]]),
        Validator(Item).relation_to(Item), Validator(Pair).relation_to(tuple[int, str]),
        Validator(Literal[2**70]).is_subtype_of(int)),
    # Candidates of every shape: records, sequences, lengths, numbers near
    # bounds, strings of patterns, enumeration members, recursion.
    "counterexamples": lambda: (
        PERSON.counterexample({"name": str}), PERSON.counterexample(PERSON),
        Validator(Pair).counterexample(tuple[int, int]),
        Validator(list[Item]).counterexample(Annotated[list[Item], MaxLen(0)]),
        Validator(Annotated[int, Ge(0), Le(2**70)]).counterexample(Annotated[int, Le(2**64)]),
        Validator(Annotated[str, Regex("[a-z]+")]).counterexample(Annotated[str, Regex("[a-z]{2}")]),
        Validator(Optional[Literal[1, "a"]]).counterexample(Literal[1]),
        CHAIN.counterexample(recursive(lambda p: {"value": Annotated[int, Ge(1)], "next?": p}))),
}


def growths(operation):
    for _ in range(BATCH):
        operation()
    result = []
    for _ in range(BATCHES + 1):
        gc.collect()
        before = sys.getallocatedblocks()
        for _ in range(BATCH):
            operation()
        gc.collect()
        result.append(sys.getallocatedblocks() - before)
    return result[1:]


def main():
    leaking = []
    for name, operation in OPERATIONS.items():
        grown = growths(operation)
        steady = min(grown) >= STEADY
        print(f"{name:36} {grown}{'  LEAKS' if steady else ''}")
        if steady:
            leaking.append(name)
    if leaking:
        print(f"steady growth in {len(leaking)} operation(s): {', '.join(leaking)}")
        return 1
    print(f"no steady growth in {len(OPERATIONS)} operations")
    return 0


if __name__ == "__main__":
    sys.exit(main())

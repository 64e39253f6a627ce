"""Validators shared between threads answer as they do on one thread.

Eight threads take validators that were built but never used, so their first
checks (which prepare the lookup tables and compile the patterns) race, and
call every checking method and relation query on them while other threads keep building
validators and recursive schemas. Every answer is compared with the answer a
separately built validator gives on the main thread. Without a GIL (a
free-threaded interpreter) the threads really run at once; with one they
interleave at every switch interval.
"""

import json
import sys
import threading
import time
from typing import Annotated, Literal

import pytest

from kestrune import Regex, ValidationError, Validator, recursive, union

WORKERS = 8
BUILDERS = 2
SECONDS = 1.5


def tagged_tree(t):
    # Overlapping alternatives: every one walks the children before its tag
    # can rule it out, so the walk falls back on its memory of expansions.
    return union({"kind": Literal["a"], "children": [t]},
                 {"kind": Literal["b"], "children": [t]},
                 {"kind": str, "children": [t], "note?": str})


def record(_=None):
    return {
        "name": Annotated[str, Regex("[a-z]+[0-9]*")],
        "code": Annotated[str, Regex(r"(\w{2})-\d{3}")],
        "tags?": [Literal["x", "y", "z"]],
        "scores": {str: union(int, float)},
    }


def linked(p):
    return {"value": int, "next?": p}


def schemas():
    """(name, thunk building the schema): called once per validator, so the
    shared and the reference validators share no prepared state."""
    return [
        ("record", lambda: Validator(record())),
        ("tagged-tree", lambda: recursive(tagged_tree)),
        ("linked", lambda: recursive(linked)),
        ("nested", lambda: Validator(list[tuple[int, Annotated[str, Regex("b+a?")]]])),
        ("literals", lambda: Validator(union(Literal[1, 2, 3, "a", "b"], None))),
    ]


def tree(depth, kind="a"):
    if depth == 0:
        return {"kind": kind, "children": []}
    return {"kind": kind, "children": [tree(depth - 1, "b"), tree(depth - 1, "c")]}


def chain(length, last=1):
    node = {"value": last}
    for i in range(length):
        node = {"value": i, "next": node}
    return node


VALUES = [
    {"name": "abc12", "code": "ab-123", "tags": ["x", "z"], "scores": {"a": 1, "b": 2.5}},
    {"name": "abc", "code": "zz-999", "scores": {}},
    {"name": "Abc", "code": "ab-12", "tags": ["w"], "scores": {"a": "1"}},
    {"name": "abc", "scores": {}, "extra": 1},
    tree(5),
    tree(4, "z"),
    {"kind": "a", "children": [tree(3), {"kind": "b", "children": [{"kind": 1, "children": []}]}]},
    chain(40),
    chain(40, last="x"),
    [[1, "bbba"], [2, "bb"]],
    [[1, "a"]],
    [(1, "b")],
    1, "b", None, 4, "c", [], {},
]
TEXTS = [json.dumps(value) for value in VALUES]
TEXTS += ['{"name": "abc", "code": "ab-123", "scores": {"a": 1e400}}', "[1, ", "{\"kind\": \"a\""]


def outcome(call):
    """What a call answers: its result, or the errors (or the message) it raised."""
    try:
        result = call()
    except ValidationError as error:
        return ("invalid", error.errors)
    except (ValueError, TypeError) as error:
        return (type(error).__name__, str(error))
    if isinstance(result, Validator):
        return ("validator", repr(result), result)
    return ("ok", result)


def answers(validator):
    """Every question asked of a validator, as (label, call) pairs."""
    calls = [("open", validator.open), ("close", validator.close),
             ("is_empty", validator.is_empty),
             ("relation to open", lambda: validator.relation_to(validator.open())),
             ("relation to int", lambda: validator.relation_to(int)),
             ("equivalent to closed", lambda: validator.is_equivalent(validator.close()))]
    for i, value in enumerate(VALUES):
        calls += [
            (f"is_valid {i}", lambda v=value: validator.is_valid(v)),
            (f"in {i}", lambda v=value: v in validator),
            (f"validate {i}", lambda v=value: validator.validate(v)),
            (f"validate fail_fast {i}", lambda v=value: validator.validate(v, fail_fast=True)),
            (f"ensure {i}", lambda v=value: validator.ensure(v) is v),
        ]
    for i, text in enumerate(TEXTS):
        calls += [
            (f"is_valid_json {i}", lambda t=text: validator.is_valid_json(t)),
            (f"is_valid_json bytes {i}", lambda t=text: validator.is_valid_json(t.encode())),
            (f"validate_json {i}", lambda t=text: validator.validate_json(t)),
            (f"load {i}", lambda t=text: validator.load(t)),
        ]
    return calls


def test_shared_validators_answer_as_on_one_thread():
    expected = {}
    for name, build in schemas():
        for label, call in answers(build()):
            expected[name, label] = outcome(call)
    shared = [(name, build()) for name, build in schemas()]
    work = [((name, label), call) for name, validator in shared for label, call in answers(validator)]
    reference = {name: build() for name, build in schemas()}

    start = threading.Barrier(WORKERS + BUILDERS)
    stop = time.monotonic() + SECONDS
    disagreements = []
    calls = [0] * (WORKERS + BUILDERS)
    failures = []

    def worker(index):
        try:
            start.wait()
            # Each worker walks the work in its own order, so the first checks
            # of a validator come from several threads at once.
            order = work[index * len(work) // WORKERS:] + work[:index * len(work) // WORKERS]
            while True:
                for key, call in order:
                    got = outcome(call)
                    calls[index] += 1
                    if got != expected[key]:
                        disagreements.append((key, got, expected[key]))
                if time.monotonic() > stop:
                    return
        except BaseException as error:  # a worker's failure must reach the test
            failures.append(error)

    def builder(index):
        try:
            start.wait()
            while True:
                for name, build in schemas():
                    built = build()
                    calls[index] += 1
                    if built != reference[name] or hash(built) != hash(reference[name]):
                        disagreements.append(((name, "build"), repr(built), repr(reference[name])))
                    for i, value in enumerate(VALUES[:8]):
                        if built.is_valid(value) != expected[name, f"is_valid {i}"][1]:
                            disagreements.append(((name, f"fresh is_valid {i}"), True, False))
                if time.monotonic() > stop:
                    return
        except BaseException as error:
            failures.append(error)

    threads = [threading.Thread(target=worker, args=(i,)) for i in range(WORKERS)]
    threads += [threading.Thread(target=builder, args=(WORKERS + i,)) for i in range(BUILDERS)]
    began = time.monotonic()
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    elapsed = time.monotonic() - began

    gil = getattr(sys, "_is_gil_enabled", lambda: True)()
    print(f"\nthread stress: {WORKERS} checking + {BUILDERS} building threads, {elapsed:.1f} s, "
          f"{sum(calls)} calls, {len(disagreements)} disagreements, GIL {'on' if gil else 'off'}")
    assert failures == []
    assert disagreements[:5] == []
    assert all(calls)


@pytest.mark.parametrize("name, build", schemas(), ids=[name for name, _ in schemas()])
def test_first_checks_race_on_a_fresh_validator(name, build):
    # The first check prepares the validator's tables; every thread makes a
    # first check at once, over and over, on a new validator each round.
    values = VALUES
    expected = [build().is_valid(value) for value in values]
    failures = []
    for _ in range(20):
        validator = build()
        start = threading.Barrier(WORKERS)
        results = [None] * WORKERS

        def check(index):
            try:
                start.wait()
                results[index] = [validator.is_valid(value) for value in values]
            except BaseException as error:
                failures.append(error)

        threads = [threading.Thread(target=check, args=(i,)) for i in range(WORKERS)]
        for thread in threads:
            thread.start()
        for thread in threads:
            thread.join()
        assert failures == []
        assert results == [expected] * WORKERS

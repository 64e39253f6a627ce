"""Unions and intersections over recursive schemas: answers that stay as they
were, reached without repeating the walk of a subtree per alternative."""

import json
import pathlib
from typing import Annotated, Literal

import pytest

from kestrune import MinLen, ValidationError, complement, intersection, recursive, union
from walk_cases import cases, outcomes

RECORDED = json.loads((pathlib.Path(__file__).parent / "data" / "walk_outcomes.json").read_text())


def without_repeats(outcome):
    """The outcome with each exact repeat of a violation dropped."""
    kept = {}
    for entry, said in outcome.items():
        if isinstance(said, dict) and "errors" in said:
            errors = []
            for error in said["errors"]:
                if error not in errors:
                    errors.append(error)
            said = {"errors": errors}
        kept[entry] = said
    return kept


def test_every_entry_point_answers_as_the_walk_without_memory():
    # Recorded with the walk before it remembered expansions, and recorded
    # again when unions came to report the alternative meant (no answer
    # changed then). That walk could report one failure several times when
    # the operands of an intersection reached it alike; it is now reported
    # once, which is the only change.
    generated = cases(RECORDED["count"], RECORDED["seed"])
    differences = []
    repeats_seen = 0
    for (label, recorded), (made_label, validator, value) in zip(RECORDED["cases"], generated):
        assert made_label == label
        expected = without_repeats(recorded)
        repeats_seen += expected != recorded
        got = outcomes(validator, value)
        if got != expected:
            differences.append((label, value, {k: (expected[k], got[k]) for k in got if got[k] != expected[k]}))
    assert differences == []
    assert repeats_seen > 0  # the recorded cases do exercise repeats


def test_an_intersection_reports_a_shared_failure_once():
    validator = recursive(lambda s: intersection(int | list[s], int | Annotated[list[s], MinLen(1)]))
    with pytest.raises(ValidationError) as caught:
        validator.validate(nested(30, []))
    # The innermost list is admitted by one alternative only, whose failure is reported.
    assert [(e["code"], len(e["path"])) for e in caught.value.errors] == [("too_short", 30)]


def tagged_tree():
    return recursive(lambda s: union({"kind": Literal["a"], "children": list[s]},
                                     {"kind": Literal["b"], "children": list[s]},
                                     {"kind": Literal["leaf"], "value": int}))


def chain(depth, leaf, wrap):
    value = leaf
    for i in range(depth):
        value = wrap(i, value)
    return value


def tagged(depth, leaf_value):
    return chain(depth, {"kind": "leaf", "value": leaf_value},
                 lambda i, x: {"kind": "ab"[i % 2], "children": [x]})


# The deepest chains the limits admit: 128 recursion guard entries (one per
# level) for values, 200 levels of nesting (two per level) for documents.
@pytest.mark.parametrize("depth", [20, 99, 127])
def test_tagged_tree_at_the_recursion_limit(depth):
    validator = tagged_tree()
    good, bad = tagged(depth, 1), tagged(depth, "oops")
    assert validator.is_valid(good)
    assert not validator.is_valid(bad)
    if depth < 100:
        assert validator.is_valid_json(json.dumps(good))
        assert validator.load(json.dumps(good)) == good
        assert not validator.is_valid_json(json.dumps(bad))
        with pytest.raises(ValidationError) as first:
            validator.validate_json(json.dumps(bad), fail_fast=True)
        assert len(first.value.errors) == 1
    with pytest.raises(ValidationError) as caught:
        validator.validate(bad)
    # Each level is checked against the alternative its tag names: the one
    # failure is the leaf's value.
    errors = caught.value.errors
    leaf_path = ("children", 0) * depth
    assert [(e["code"], e["path"]) for e in errors] == [("int_type", leaf_path + ("value",))]


def test_tagged_tree_past_the_recursion_limit():
    validator = tagged_tree()
    too_deep = tagged(140, 1)
    assert not validator.is_valid(too_deep)
    assert not validator.is_valid_json(json.dumps(too_deep))
    with pytest.raises(ValidationError) as caught:
        validator.validate(too_deep)
    assert "recursion_limit" in {e["code"] for e in caught.value.errors}


def overlapping_lists():
    return recursive(lambda s: int | list[s] | Annotated[list[s], MinLen(1)])


def chained_definitions(count=16):
    # Each definition refers to the one before it on the same value first:
    # every level of a value is reached through as many chains of expansions.
    validator = recursive(lambda s: int | list[s])
    for _ in range(count - 1):
        validator = recursive(lambda s, inner=validator: union(inner, list[s]))
    return validator


def nested(depth, leaf):
    return chain(depth, leaf, lambda i, x: [x])


# Families whose alternatives overlap, each with a member and a non-member
# nested as deep as the limits allow: 128 expansions, 512 open checks (four or
# five per level where an intersection sits in each), 200 levels of JSON.
FAMILIES = [
    ("overlapping lists", overlapping_lists, lambda d: nested(d, 1), lambda d: nested(d, "x"), 126),
    ("overlapping lists, long", overlapping_lists, lambda d: nested(d, 1), lambda d: nested(d, "x"), 199),
    ("intersection of two recursive shapes",
     lambda: recursive(lambda s: intersection(int | list[s], int | Annotated[list[s], MinLen(1)])),
     lambda d: nested(d, 1), lambda d: nested(d, []), 100),
    ("complement inside an intersection",
     lambda: recursive(lambda s: int | intersection(list[s], complement(Annotated[list[s], MinLen(3)]))),
     lambda d: nested(d, 1), lambda d: nested(d, [1, 2, 3]), 100),
    ("definitions chained sixteen deep", chained_definitions, lambda d: nested(d, 1), lambda d: nested(d, "x"),
     100),
    ("records with overlapping fields",
     lambda: recursive(lambda s: union({"a": s, "b?": int}, {"a": s, "c?": int}, {"a?": None})),
     lambda d: chain(d, {}, lambda i, x: {"a": x}), lambda d: chain(d, {"z": 1}, lambda i, x: {"a": x}),
     126),
]


@pytest.mark.parametrize("name,make,member,non_member,depth", FAMILIES, ids=[f[0] for f in FAMILIES])
def test_adversarial_families_at_their_deepest(name, make, member, non_member, depth):
    validator = make()
    good, bad = member(depth), non_member(depth)
    if depth < 128:
        assert validator.is_valid(good)
        assert good in validator
        assert validator.ensure(good) is good
        assert validator.load(json.dumps(good)) == good
    assert validator.is_valid_json(json.dumps(good)) == (depth < 128)
    assert not validator.is_valid(bad)
    assert not validator.is_valid_json(json.dumps(bad))
    with pytest.raises(ValidationError):
        validator.validate(bad)
    with pytest.raises(ValidationError):
        validator.validate_json(json.dumps(bad), fail_fast=True)


def test_a_cycle_is_still_reported_where_it_closes():
    # A host value may contain itself; what was decided about it on one chain
    # of expansions must not hide the cycle on another.
    validator = recursive(lambda s: union({"kind": Literal["a"], "next": s},
                                          {"kind": Literal["b"], "next": s}, None))
    loop = {"kind": "b", "next": None}
    loop["next"] = {"kind": "a", "next": loop}
    assert not validator.is_valid(loop)
    with pytest.raises(ValidationError) as caught:
        validator.validate(loop)
    assert "recursion_loop" in {e["code"] for e in caught.value.errors}


def test_chained_definitions_over_shared_and_cyclic_values():
    # A value that shares a list between two places is checked like the tree
    # it spells; one that contains itself, or holds an object whose contents
    # are read as it is checked, still has its cycle reported.
    validator = chained_definitions(6)
    shared = nested(40, 1)
    assert validator.is_valid([shared, [shared, [shared]]])
    assert not validator.is_valid([shared, [shared, ["x"]]])
    loop = [1]
    loop.append([loop])
    assert not validator.is_valid(loop)

    class Items(list):
        pass

    hidden = Items([1])
    hidden.append([hidden])
    for value in (loop, [[hidden]]):
        with pytest.raises(ValidationError) as caught:
            validator.validate(value)
        assert "recursion_loop" in {e["code"] for e in caught.value.errors}

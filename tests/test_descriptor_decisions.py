"""Decisions settled by the descriptor fallback.

The structural pass leaves boolean combinations of leaf refinements open
(bounds against bounds, divisors, lengths, patterns against patterns, sets
of elements, sequence shapes); set descriptors decide them. Each answer in
the tables is also checked against membership of sampled values: nothing
sampled escapes a "subset", a "not_subset" has a sampled witness, and an
empty schema has no sampled member.
"""

import enum
from typing import Annotated, Literal

import pytest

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
    Validator,
    anything,
    complement,
    intersection,
    nothing,
    recursive,
    union,
)


INF = float("inf")


class Small(enum.IntEnum):
    ONE = 1


class Letter(str, enum.Enum):
    A = "a"


SAMPLES = [
    None, False, True,
    *range(-6, 9), 12, 4096, 2**63, -(2**63) - 1, 10**30, Small.ONE,
    0.0, -0.0, 0.5, 1.0, 1.5, 2.0, -1.0, float("inf"), float("-inf"), float("nan"), 1e300,
    "", "a", "aa", "aaa", "b", "ab", "ba", "0", "12", "123", "é", "éé", "😀", "a😀",
    "😀😀", "\ud800", "a\udfff", Letter.A,
    b"", b"a", b"aa", b"\xff",
    [], [1], [1, 2], ["a"], [1, "a"], [True], [[1]],
    (), (1,), (1, 2), ("a",), (1, "a"), ("a", 1), ("a", "a"), (True, 1), (1, 2, 3),
    set(), {0}, {1}, {1, 2}, {"a"}, {1, "a"}, frozenset(), frozenset({1}),
    {}, {"a": 0}, {"a": 1}, {"a": 6}, {"a": "x"}, {"a": 1, "b": "x"}, {"b": 1}, {1: 1}, {None: 1}, {None: 1, "b": 1},
    object(),
]


def member(validator, value):
    try:
        return validator.is_valid(value)
    except Exception:  # noqa: BLE001 - a sample a schema was never meant for
        return False


def agrees_with_samples(s, t, answer):
    found = s.counterexample(t)
    escaped = [v for v in SAMPLES + list(found or ()) if member(s, v) and not member(t, v)]
    if answer == "subset":
        assert escaped == [], f"{s!r} is not within {t!r}: {escaped[:3]!r}"
    elif answer == "not_subset":
        assert escaped, f"no sampled witness that {s!r} is not within {t!r}"


RELATIONS = [
    # Bounds, divisors and their combinations (integer and float sets).
    (Annotated[int, Gt(0)], Annotated[int, Ge(0)], "subset"),
    (Annotated[int, Ge(0)], Annotated[int, Gt(0)], "not_subset"),
    (Annotated[int, Ge(1)], Annotated[int, Gt(0)], "subset"),
    (Annotated[int, Gt(0), Lt(4)], Annotated[int, Ge(1), Le(3)], "subset"),
    (Annotated[int, Ge(0), Le(1)], bool, "not_subset"),
    (Annotated[int, Ge(0.5)], Annotated[int, Ge(1)], "subset"),
    # typing caches Annotated forms by equal metadata (Ge(0.0) == Ge(0)), so
    # the float zero bounds carry a second bound to keep their own form.
    (Annotated[float, Gt(0)], Annotated[float, Ge(0.0), Le(INF)], "subset"),
    (Annotated[float, Ge(0)], Annotated[float, Gt(0)], "not_subset"),
    (Annotated[float, Ge(0.0), Le(INF)], Annotated[float, Ge(-0.0), Lt(INF)], "not_subset"),
    (Annotated[float, Ge(0.0), Lt(INF)], Annotated[float, Ge(-0.0), Le(INF)], "subset"),
    (Annotated[float, Le(2**53 + 1)], Annotated[float, Le(2**53)], "subset"),
    (float, Annotated[float, Ge(float("-inf"))], "not_subset"),
    (Annotated[int, MultipleOf(4)], Annotated[int, MultipleOf(2)], "subset"),
    (Annotated[int, MultipleOf(2)], Annotated[int, MultipleOf(4)], "not_subset"),
    (Annotated[int, MultipleOf(-3)], Annotated[int, MultipleOf(3)], "subset"),
    (Annotated[int, MultipleOf(4096)], Annotated[int, MultipleOf(2048)], "subset"),
    (Annotated[int, MultipleOf(2), Ge(0), Le(4)], Literal[0, 2, 4], "not_subset"),  # False
    (Annotated[int, MultipleOf(6)], Annotated[int, MultipleOf(2)] | Annotated[int, Lt(0)], "subset"),
    (union(Annotated[int, Lt(0)], Annotated[int, Ge(0)]), int, "subset"),
    (int, union(Annotated[int, Lt(0)], Annotated[int, Ge(0)]), "subset"),
    (int, union(Annotated[int, Lt(0)], Annotated[int, Gt(0)]), "not_subset"),
    (intersection(int, complement(Annotated[int, Ge(0)])), Annotated[int, Lt(0)], "subset"),
    # True is no Literal[1]; nor is an int of another type equal to 1 (an
    # IntEnum member), which no descriptor tells apart from 1: undecided.
    (Annotated[int, Ge(1), Le(1)], Literal[1], "not_subset"),
    (intersection(Annotated[int, Ge(1), Le(1)], complement(bool)), Literal[1], "undecided"),
    (intersection(Annotated[int, Ge(1), Le(1)], complement(bool)), Literal[1] | float, "undecided"),
    (Annotated[int, Ge(1), Le(1)] | float, Literal[1] | Annotated[float, Ge(0)], "not_subset"),
    (Literal[1, 2], Annotated[int, Ge(1), Le(2)], "subset"),
    (Literal[True], Annotated[int, Ge(1)], "subset"),
    (Literal[False], Annotated[int, MultipleOf(2)], "subset"),
    (bool, Annotated[int, MultipleOf(2)], "not_subset"),
    # Nothing is inferred from a predicate or from a divisor past 4096; the
    # divisor 5000 itself is then the counterexample membership confirms.
    (Annotated[int, Predicate(lambda v: v > 0)], Annotated[int, Ge(0)], "undecided"),
    (Annotated[int, MultipleOf(5000)], Annotated[int, MultipleOf(10000)], "not_subset"),
    # Patterns and lengths (byte languages; lengths in code points).
    (Annotated[str, Regex("a+")], Annotated[str, Regex("a*")], "subset"),
    (Annotated[str, Regex("a*")], Annotated[str, Regex("a+")], "not_subset"),
    (Annotated[str, Regex("[ab]+"), MaxLen(2)], Annotated[str, Regex("a|b|aa|ab|ba|bb")], "subset"),
    (Annotated[str, Regex("[0-9]+")], Annotated[str, MinLen(1)], "subset"),
    (Annotated[str, MinLen(1), MaxLen(1)], Annotated[str, Regex("(?s).")], "not_subset"),
    (Annotated[str, MaxLen(1)], Annotated[bytes, MaxLen(1)] | Annotated[str, MaxLen(2)], "subset"),
    (Annotated[str, Regex("😀+")], Annotated[str, MaxLen(1)], "not_subset"),
    (Annotated[str, Regex("😀")], Annotated[str, MaxLen(1)], "subset"),
    (Annotated[bytes, MinLen(2)], Annotated[bytes, MinLen(1)], "subset"),
    (Annotated[str, Regex("(?i)a")], Annotated[str, Regex("a|A")], "subset"),
    (Literal["a", "aa"], Annotated[str, Regex("a+")], "subset"),
    (Annotated[str, Regex("a")], Literal["a"], "undecided"),
    # A pattern admits no bytes value: the bytes side of str | bytes is empty.
    (Annotated[str | bytes, Regex("a")], str, "subset"),
    (Annotated[str | bytes, MinLen(1)], str, "not_subset"),
    # A str may hold a lone surrogate, which no pattern matches.
    (str, Annotated[str, Regex("(?s).*")], "not_subset"),
    (Annotated[str, MinLen(1)], Annotated[str, Regex("(?s).+")], "not_subset"),
    # Sets of elements.
    (set[int], set[int | str], "subset"),
    (set[int | str], set[int], "not_subset"),
    (frozenset[bool], frozenset[int], "subset"),
    (set[Annotated[int, Gt(0)]], set[Annotated[int, Ge(0)]], "subset"),
    (set[Annotated[int, Ge(0)]], set[Annotated[int, Gt(0)]], "not_subset"),
    (set[list[int]], set[list[str]], "subset"),
    # Sequence shapes.
    (tuple[int, str], tuple[int, str] | tuple[str], "subset"),
    (tuple[int, ...], tuple[()], "not_subset"),
    (tuple[bool | str, int], tuple[bool, int] | tuple[str, int], "subset"),
    (tuple[bool | str, int], tuple[bool, int] | tuple[str, str], "not_subset"),
    # tuple[int, int, ...] is one int, then any number of ints.
    (tuple[int, ...], tuple[()] | tuple[int, int, ...], "subset"),
    (tuple[int, ...], tuple[()] | tuple[int, int, int, ...], "not_subset"),
    (Annotated[tuple[int, ...], MinLen(1), MaxLen(2)], tuple[int] | tuple[int, int], "subset"),
    (Annotated[tuple[int, ...], MaxLen(2)], tuple[int] | tuple[int, int], "not_subset"),
    (Annotated[list[int], MinLen(2), MaxLen(2)], [int, int], "subset"),
    (list[Annotated[int, Gt(0)]], list[Annotated[int, Ge(0)]], "subset"),
    (intersection(list[int], list[str]), Annotated[list[int], MaxLen(0)], "subset"),
    (Annotated[tuple[int, ...], MinLen(2)], tuple[int, int, ...], "subset"),
    # Records: declared fields by name, undeclared keys by key region.
    (intersection({"a": Annotated[int, MultipleOf(2)]}, {"a": Annotated[int, MultipleOf(3)]}),
     {"a": Annotated[int, MultipleOf(6)]}, "subset"),
    ({"a": Annotated[int, Ge(0)]}, {"a": Annotated[int, Gt(0)]}, "not_subset"),
    ({"a": int, "b?": str}, {"a": int}, "not_subset"),
    (dict[str, int], {"a?": int}, "not_subset"),
    (intersection(dict[str, int], {"a": Annotated[int, Gt(0)]}), {"a": Annotated[int, Ge(1)]}, "subset"),
    (dict[str, Annotated[int, Ge(0)]], dict[str, Annotated[int, Gt(0)]], "not_subset"),
    (dict[str | None, int], dict[str, int] | dict[None, int], "not_subset"),
    (intersection({"a": int}, complement({"a": Annotated[int, Ge(0)]})), {"a": Annotated[int, Lt(0)]},
     "subset"),
    # A catch-all key covering part of a region (literal keys) is not translated.
    (dict[Literal["a", "b"], Annotated[int, Ge(0)]], dict[Literal["a", "b"], Annotated[int, Gt(0)]],
     "undecided"),
    # Complements and unions of leaf refinements.
    (complement(Annotated[int, Ge(0)]), complement(Annotated[int, Gt(0)]), "subset"),
    (complement(Annotated[str, Regex("a*")]), complement(Annotated[str, Regex("a+")]), "subset"),
    (complement(Annotated[str, Regex("a+")]), complement(Annotated[str, Regex("a*")]), "not_subset"),
    (anything, union(complement(Annotated[int, Ge(0)]), Annotated[int, Ge(0)]), "subset"),
]


@pytest.mark.parametrize("subject, candidate, answer", RELATIONS)
def test_relations_decided_by_descriptors(subject, candidate, answer):
    s, t = Validator(subject), Validator(candidate)
    assert s.relation_to(t) == answer
    assert s.is_subtype_of(t) is (answer == "subset")
    agrees_with_samples(s, t, answer)


@pytest.mark.parametrize(
    "a, b, equivalent",
    [
        (Annotated[int, Ge(1)], Annotated[int, Gt(0)], True),
        (Annotated[int, Gt(0.5), Lt(3)], Annotated[int, Ge(1), Le(2)], True),
        (Annotated[int, MultipleOf(2)] | Annotated[int, MultipleOf(3)],
         Annotated[int, MultipleOf(3)] | Annotated[int, MultipleOf(2)] | Annotated[int, MultipleOf(6)],
         True),
        (Annotated[str, Regex("aa*")], Annotated[str, Regex("a+")], True),
        (Annotated[str, Regex("a*")], Annotated[str, Regex("a+")], False),
    ],
)
def test_equivalence_through_descriptors(a, b, equivalent):
    assert Validator(a).is_equivalent(b) is equivalent
    if equivalent:
        agrees_with_samples(Validator(a), Validator(b), "subset")
        agrees_with_samples(Validator(b), Validator(a), "subset")


EMPTINESS = [
    (Annotated[int, Gt(0), MultipleOf(2), Lt(2)], True),
    (Annotated[int, Ge(1), Le(1), MultipleOf(2)], True),
    (Annotated[int, MultipleOf(4), Ge(1), Le(3)], True),
    (Annotated[int, MultipleOf(4), Ge(1), Le(4)], False),
    (Annotated[int, MultipleOf(4096), Ge(1), Le(4095)], True),
    (Annotated[int, MultipleOf(5000), Ge(1), Le(4999)], False),  # empty, not proved
    (Annotated[float, Gt(1), Lt(1.0000000000000002)], True),
    (Annotated[float, Gt(1), Lt(2)], False),
    (intersection(Annotated[str, Regex("a+")], Annotated[str, Regex("b+")]), True),
    (intersection(Annotated[str, Regex("[ab]+")], Annotated[str, Regex("b+")]), False),
    (Annotated[str, Regex("[0-9]+"), MaxLen(2)], False),
    (Annotated[str, Regex("[0-9]+"), MaxLen(2), MinLen(3)], True),
    (Annotated[str, Regex("[0-9]+"), MaxLen(0)], True),
    (intersection(list[int], list[str]), False),
    (intersection(Annotated[list[int], MinLen(1)], list[str]), True),
    (intersection(tuple[int, str], complement(tuple[int, str])), True),
    (intersection(set[int], complement(set[int | str])), True),
    (intersection(set[int | str], complement(set[int])), False),
    (intersection(Annotated[int, Ge(0)], complement(Annotated[int, Gt(-1)])), True),
    # Not proved: an undecided question reads False.
    (Annotated[int, Predicate(lambda v: v > 0), Lt(0)], False),
]


@pytest.mark.parametrize("schema, empty", EMPTINESS)
def test_emptiness_decided_by_descriptors(schema, empty):
    v = Validator(schema)
    assert v.is_empty() is empty
    members = [x for x in SAMPLES if member(v, x)]
    if empty:
        assert members == []
    assert v.relation_to(nothing) == ("subset" if empty else "not_subset" if members else "undecided")


def test_recursion_is_unfolded_once_with_polarity():
    # The second reference reads as anything in the subject and as nothing in
    # the candidate: proofs survive, refutations resting on it do not.
    nested = recursive(lambda t: None | Annotated[int, Gt(0)] | list[t])
    wider = recursive(lambda t: None | Annotated[int, Ge(0)] | list[t])
    assert Validator(Annotated[int, Gt(0)]).relation_to(nested) == "subset"
    assert Validator(nested).relation_to(wider) == "subset"
    assert Validator(wider).relation_to(nested) in ("not_subset", "undecided")
    agrees_with_samples(Validator(nested), Validator(wider), "subset")


def test_translation_depth_is_five():
    # Three lists, a refinement and its base fit; a fourth list does not.
    assert Validator(list[list[list[Annotated[int, Ge(0)]]]]).relation_to(
        list[list[list[Annotated[int, Gt(0)]]]]) == "not_subset"
    # Past the depth the descriptors decline, and only the counterexample
    # [[[[0]]]], built and tested by membership, settles it.
    deeper = Validator(list[list[list[list[Annotated[int, Ge(0)]]]]])
    assert not deeper.is_subtype_of(list[list[list[list[Annotated[int, Gt(0)]]]]])
    assert deeper.relation_to(list[list[list[list[Annotated[int, Gt(0)]]]]]) == "not_subset"
    assert deeper.counterexample(list[list[list[list[Annotated[int, Gt(0)]]]]]) == ([[[[0]]]],)




def random_leaf(rng):
    bound = rng.choice([Ge, Gt, Le, Lt])
    choices = [
        lambda: Annotated[int, bound(rng.randint(-3, 5))],
        lambda: Annotated[int, MultipleOf(rng.choice([2, 3, 4, -2]))],
        lambda: Annotated[int, bound(rng.choice([-1.5, 0.0, 0.5, 2]))],
        lambda: Annotated[float, bound(rng.choice([-1, 0, 0.0, 1.5, 2]))],
        lambda: Annotated[str, Regex(rng.choice(["a+", "a*", "[ab]*", "b", "(?s).", "[0-9]+", "😀*"]))],
        lambda: Annotated[str, rng.choice([MinLen, MaxLen])(rng.randint(0, 3))],
        lambda: Annotated[bytes, rng.choice([MinLen, MaxLen])(rng.randint(0, 2))],
        lambda: Literal[rng.choice([0, 1, 2, True, False, "a", "b", 0.0, None])],
        lambda: rng.choice([int, bool, float, str, bytes, type(None)]),
        lambda: rng.choice([set, frozenset])[random_leaf(rng)],
        lambda: rng.choice([list[random_leaf(rng)], tuple[random_leaf(rng), ...],
                            tuple[random_leaf(rng)], tuple[random_leaf(rng), random_leaf(rng)]]),
        lambda: {"a": random_leaf(rng), "b?": random_leaf(rng)},
        lambda: dict[str, random_leaf(rng)],
    ]
    return rng.choice(choices)()


def random_schema(rng, depth=2):
    if depth == 0 or rng.random() < 0.4:
        return random_leaf(rng)
    kind = rng.random()
    if kind < 0.4:
        return union(random_schema(rng, depth - 1), random_schema(rng, depth - 1))
    if kind < 0.8:
        return intersection(random_schema(rng, depth - 1), random_schema(rng, depth - 1))
    return complement(random_schema(rng, depth - 1))


def test_random_combinations_agree_with_membership():
    import random

    # Random unions, intersections and complements of leaf refinements: a
    # "subset" lets no sample escape, pairs included by construction are never
    # "not_subset", an empty schema has no sampled member.
    rng = random.Random(615)
    decided = 0
    for _ in range(400):
        s, t = Validator(random_schema(rng)), Validator(random_schema(rng))
        for a, b, included in ((s, t, False), (s, union(s, t), True), (intersection(s, t), t, True)):
            answer = a.relation_to(b)
            decided += answer != "undecided"
            assert not (included and answer == "not_subset"), (a, b)
            if answer == "subset":
                agrees_with_samples(a, Validator(b), answer)
        if s.is_empty():
            assert [x for x in SAMPLES if member(s, x)] == []
    assert decided > 600


def test_threads_answer_alike():
    # The operation budget is per thread: queries running side by side on
    # several threads neither share nor drain each other's budget.
    import threading

    pairs = [(Validator(s), Validator(t)) for s, t, _ in RELATIONS]
    expected = [s.relation_to(t) for s, t in pairs]
    results = {}

    def work(k):
        results[k] = [s.relation_to(t) for _ in range(3) for s, t in pairs]

    threads = [threading.Thread(target=work, args=(k,)) for k in range(4)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    assert all(results[k] == expected * 3 for k in range(4))

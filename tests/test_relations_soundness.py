"""Differential soundness of the relation queries against membership.

Random pairs of schemas of every form (schema_forms.py), and pairs of one
shape around different insides, are asked
`relation_to` and `is_empty`; each answer is checked against the membership
of the candidate values generated for both schemas and a fixed universe of
values:

- "subset": no value that is a member of the subject is outside the candidate;
- pairs included by construction (s within s | t, s & t within s, s within s)
  are never "not_subset";
- `is_empty()` True: no value is a member;
- "not_subset": counted as confirmed when some value is a member of the
  subject and not of the candidate (the witness the refutation rests on);
- `counterexample`: every value it returns is a member of the subject and not
  of the candidate, and it returns none for a pair answered "subset".

KESTRUNE_SOUNDNESS_ROUNDS sets the number of rounds of the random-pair test
(five pairs each; 1000 by default), for a long run by hand.
"""

import collections
import dataclasses
import enum
import os
import random
from typing import Annotated, Literal

from kestrune import Ge, Gt, Le, Lt, MaxLen, MinLen, Validator, complement, intersection, union

from schema_forms import UNIVERSE, form, twins


@dataclasses.dataclass
class Tally:
    pairs: int = 0
    unsound: list = dataclasses.field(default_factory=list)
    subset: int = 0
    not_subset: int = 0
    witnessed: int = 0
    undecided: int = 0
    empties: int = 0
    counterexamples: int = 0
    answers: collections.Counter = dataclasses.field(default_factory=collections.Counter)

    def decided_share(self):
        return (self.subset + self.not_subset) / self.pairs


def member(validator, value):
    try:
        return validator.is_valid(value)
    except Exception:  # noqa: BLE001 - a schema may raise on a value no generator meant for it
        return False


def outside(s, t, values):
    """Values in s and not in t."""
    return [v for v in values if member(s, v) and not member(t, v)]


def counterexample_of(s, t, answer, included):
    """`s.counterexample(t)`, and whether it is right: none, or a member of s
    outside t for a pair that is not included."""
    found = s.counterexample(t)
    if found is None:
        return None, True
    (value,) = found
    right = answer != "subset" and not included and member(s, value) and not member(t, value)
    return found, right


def judge(tally, s, t, values, included, what):
    answer = s.relation_to(t)
    tally.pairs += 1
    tally.answers[what, answer] += 1
    found, right = counterexample_of(s, t, answer, included)
    if not right:
        tally.unsound.append((what, "counterexample " + answer, repr(s), repr(t), list(found)))
    if found is not None:
        tally.counterexamples += 1
        values = values + list(found)
    if answer == "subset":
        tally.subset += 1
        escaped = outside(s, t, values)
        if escaped:
            tally.unsound.append((what, "subset", repr(s), repr(t), escaped[:3]))
    elif answer == "not_subset":
        tally.not_subset += 1
        if included:
            tally.unsound.append((what, "not_subset", repr(s), repr(t), []))
        elif outside(s, t, values):
            tally.witnessed += 1
    else:
        tally.undecided += 1


def run(seed, rounds):
    rng = random.Random(seed)
    tally = Tally()
    for round_ in range(rounds):
        a, b = (form(rng), form(rng)) if round_ % 2 else twins(rng)
        s, t = Validator(a.spec), Validator(b.spec)
        values = a.members + b.members + UNIVERSE
        judge(tally, s, t, values, False, "random pair")
        judge(tally, t, s, values, False, "random pair, reversed")
        judge(tally, s, s, values, True, "s within s")
        judge(tally, s, union(s, t), values, True, "s within s | t")
        judge(tally, intersection(s, t), s, values, True, "s & t within s")
        if s.is_empty():
            tally.empties += 1
            found = [v for v in values if member(s, v)]
            if found:
                tally.unsound.append(("is_empty", "True", repr(s), "", found[:3]))
    return tally


def test_relation_answers_agree_with_membership():
    tally = run(seed=20240614, rounds=int(os.environ.get("KESTRUNE_SOUNDNESS_ROUNDS", "1000")))
    assert tally.unsound == []
    assert tally.counterexamples > tally.not_subset // 2
    # The check is only worth something when answers are definite.
    assert tally.subset > tally.pairs // 4
    assert tally.not_subset > tally.pairs // 10
    assert tally.witnessed > tally.not_subset // 2


def enumeration(rng, serial):
    """An enumeration with an int or str mix-in and one to four members: its
    instances are exactly its members, so inclusion in a candidate is known."""
    if rng.random() < 0.5:
        values = rng.sample(range(-4, 5), rng.randint(1, 4))
        return enum.IntEnum(f"Ints{serial}", {f"M{v + 4}": v for v in values})
    values = rng.sample(["", "a", "b", "ab", "ba", "abc"], rng.randint(1, 4))
    return enum.Enum(f"Texts{serial}", {f"M{i}": v for i, v in enumerate(values)}, type=str)


def kind_candidate(rng, kind):
    """A candidate over ints or strs: bounds, lengths, literals, and their unions,
    intersections and complements."""
    roll = rng.random()
    if roll < 0.15:
        return union(kind_candidate(rng, kind), kind_candidate(rng, kind))
    if roll < 0.25:
        return intersection(kind_candidate(rng, kind), kind_candidate(rng, kind))
    if roll < 0.35:
        return complement(kind_candidate(rng, kind))
    if kind is int:
        marker = rng.choice([Ge, Gt, Le, Lt])(rng.randint(-4, 4))
        return rng.choice([Annotated[int, marker], Literal[rng.randint(-4, 4)], int, str])
    marker = rng.choice([MinLen, MaxLen])(rng.randint(0, 3))
    return rng.choice([Annotated[str, marker], Literal[rng.choice(["a", "ab", ""])], str, int])


def test_enumerations_with_a_mix_in_are_decided_through_their_members():
    rng = random.Random(20261214)
    answers = collections.Counter()
    unsound = []
    for serial in range(400):
        cls = enumeration(rng, serial)
        candidate = Validator(kind_candidate(rng, int if issubclass(cls, int) else str))
        answer = Validator(cls).relation_to(candidate)
        answers[answer] += 1
        truth = "subset" if all(candidate.is_valid(m) for m in cls) else "not_subset"
        if answer != "undecided" and answer != truth:
            unsound.append((list(cls), repr(candidate), answer))
        if not counterexample_of(Validator(cls), candidate, truth, truth == "subset")[1]:
            unsound.append((list(cls), repr(candidate), "counterexample"))
    assert unsound == []
    assert answers["subset"] > 40 and answers["not_subset"] > 40, answers


JSON_TYPES = ["null", "boolean", "integer", "number", "string", "array", "object"]
JSON_PROBES = [None, True, False, 0, 1, -2, 1.5, 2.0, "", "a", "abc", [], [1], ["a", None], [[]],
               {}, {"a": 1}, {"a": "x", "b": [True]}]
NOT_JSON = [b"x", (1, 2), {1, 2}, {1: 2}, [b"x"], {"a": (1,)}, object()]


def json_schema_document(rng, depth=2):
    roll = rng.random()
    if depth == 0 or roll < 0.3:
        return rng.choice([True, {}, {"type": rng.sample(JSON_TYPES, rng.randint(1, 3))},
                           {"type": "string", "maxLength": rng.randint(0, 2)},
                           {"type": "integer", "minimum": rng.randint(-1, 1)},
                           {"enum": rng.sample(JSON_PROBES[:11], 2)}])
    if roll < 0.5:
        return {"not": json_schema_document(rng, depth - 1)}
    if roll < 0.65:
        return {"type": "array", "items": json_schema_document(rng, depth - 1)}
    if roll < 0.8:
        return {"type": "object", "additionalProperties": json_schema_document(rng, depth - 1)}
    keyword = rng.choice(["anyOf", "allOf", "oneOf"])
    return {keyword: [json_schema_document(rng, depth - 1) for _ in range(2)]}


def test_imported_schemas_relate_as_sets_of_json_values():
    from kestrune import from_json_schema

    rng = random.Random(35)
    answers = collections.Counter()
    unsound = []
    for _ in range(300):
        a, b = json_schema_document(rng), json_schema_document(rng)
        s, t = from_json_schema(a), from_json_schema(b)
        assert not any(member(s, v) for v in NOT_JSON), a
        for subject, candidate, included in ((s, t, False), (s, from_json_schema({"anyOf": [a, b]}), True),
                                             (from_json_schema({"not": {"not": a}}), s, True)):
            answer = subject.relation_to(candidate)
            answers[answer] += 1
            if answer == "subset" and outside(subject, candidate, JSON_PROBES):
                unsound.append((a, b, answer))
            if answer == "not_subset" and included:
                unsound.append((a, b, answer))
            if not counterexample_of(subject, candidate, answer, included)[1]:
                unsound.append((a, b, "counterexample"))
    assert unsound == []
    assert answers["subset"] > 100, answers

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
  subject and not of the candidate (the witness the refutation rests on).
"""

import collections
import dataclasses
import random

from kestrune import Validator, intersection, union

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


def judge(tally, s, t, values, included, what):
    answer = s.relation_to(t)
    tally.pairs += 1
    tally.answers[what, answer] += 1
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
    tally = run(seed=20240614, rounds=1000)
    assert tally.unsound == []
    # The check is only worth something when answers are definite.
    assert tally.subset > tally.pairs // 4
    assert tally.not_subset > tally.pairs // 10
    assert tally.witnessed > tally.not_subset // 2

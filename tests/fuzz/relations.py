"""Fuzz target: the relation queries on generated schema pairs.

Pairs come from the relation tests' generators (schema_forms.py) driven by
the input: two random forms, two forms of one shape around different insides,
or a form and one built to include it (s within s | t, s & t within s, s within
s). `relation_to`, `is_subtype_of`, `is_empty` and `is_equivalent` must answer
without raising, and every definite answer must hold for the generated values
and a fixed universe:

- "subset" (and `is_subtype_of` True, which says the same): no value is a
  member of the subject and not of the candidate;
- "not_subset" is never the answer for a pair included by construction;
- `is_empty()` True: no value is a member;
- `is_equivalent` True: every value is a member of both or of neither.
"""

from byte_source import ByteSource
from kestrune import Validator, intersection, union
from schema_forms import UNIVERSE, form, twins

ANSWERS = {"subset", "not_subset", "undecided"}


def member(validator, value):
    try:
        return validator.is_valid(value)
    except Exception:  # noqa: BLE001 - a generated value may raise in a schema's predicate
        return False


def check(s, t, values, included):
    answer = s.relation_to(t)
    assert answer in ANSWERS, answer
    assert s.is_subtype_of(t) is (answer == "subset"), answer
    escaped = [v for v in values if member(s, v) and not member(t, v)]
    if answer == "subset":
        assert not escaped, (s, t, escaped[:3])
    if included:
        assert answer != "not_subset", (s, t)
    if s.is_empty():
        assert not any(member(s, v) for v in values), s
    if s.is_equivalent(t):
        assert not escaped and not any(member(t, v) and not member(s, v) for v in values), (s, t)


def test_one_input(data: bytes):
    source = ByteSource(data)
    way = source.randrange(4)
    try:
        if way == 0:
            a, b = form(source), form(source)
        elif way == 1:
            a, b = twins(source)
        else:
            a = form(source)
            b = form(source)
        s, t = Validator(a.spec), Validator(b.spec)
    except (NotImplementedError, ValueError):
        return  # a generated pair that the library does not build (documented refusals)
    values = a.members + b.members + UNIVERSE
    if way == 2:
        check(s, Validator(union(s, t)), values, True)
        check(Validator(intersection(s, t)), s, values, True)
    elif way == 3:
        check(s, Validator(s), values, True)
        check(s, t, values, False)
    else:
        check(s, t, values, False)
        check(t, s, values, False)

"""Relation queries over hostile host objects: instance checks, equality,
hashing, ordering and predicates that raise or answer oddly.

Every question the oracle cannot answer cleanly becomes undecided, and every
definite answer agrees with membership of the probe values. An ordinary
exception never escapes a decision; a fatal one (an interrupt, SystemExit,
MemoryError, RecursionError) ends the query and propagates, as it ends a
membership test.
"""

import enum
import numbers
from typing import Annotated, Any, Literal

import pytest

from kestrune import Ge, Gt, Le, Lt, MultipleOf, Predicate, Validator, union


class RaisingMeta(type):
    def __instancecheck__(cls, value):
        raise ValueError("no instance check")

    def __subclasscheck__(cls, other):
        raise ValueError("no subclass check")


class Guarded(metaclass=RaisingMeta):
    pass


class InterruptingMeta(type):
    def __instancecheck__(cls, value):
        raise KeyboardInterrupt


class Interrupting(metaclass=InterruptingMeta):
    pass


class Plain:
    pass


class EqRaises:
    def __eq__(self, other):
        raise ValueError("no equality")

    __hash__ = object.__hash__


class HashRaises:
    def __hash__(self):
        raise ValueError("no hash")


class Truthless:
    def __bool__(self):
        raise ValueError("no truth")


# Bounds and divisors of numeric bases must be numbers; these pose as ones.


class OddOrder(numbers.Number):
    """Comparisons answer objects whose truth raises."""

    def _odd(self, other):
        return Truthless()

    __eq__ = __lt__ = __le__ = __gt__ = __ge__ = _odd
    __hash__ = object.__hash__


class Agreeable(numbers.Number):
    """Every comparison answers True."""

    def _yes(self, other):
        return True

    __eq__ = __lt__ = __le__ = __gt__ = __ge__ = _yes
    __hash__ = object.__hash__


class NoRemainder(numbers.Number):
    def __mod__(self, other):
        return NotImplemented

    def __rmod__(self, other):
        return NotImplemented


class Shouting(enum.Enum):
    A = 1
    B = 2

    def __eq__(self, other):
        raise ValueError("no equality")

    __hash__ = enum.Enum.__hash__


def raising(value):
    raise ValueError("predicate failed loudly")


def interrupting(value):
    raise KeyboardInterrupt


EQ_RAISES = EqRaises()
HASH_RAISES = HashRaises()
AGREEABLE = Agreeable()

PROBES = [None, True, False, 0, 1, 5, -3, 2.5, float("nan"), "", "a", b"x", [], [1], (), {}, {"a": 1},
          set(), Plain(), Guarded(), Interrupting(), EQ_RAISES, EqRaises(), HASH_RAISES, HashRaises(),
          OddOrder(), AGREEABLE, Agreeable(), Shouting.A, Shouting.B, NoRemainder()]


def member(validator, value):
    """Membership, or None when the check itself raised."""
    try:
        return validator.is_valid(value)
    except BaseException:  # noqa: BLE001 - a fatal host exception leaves membership open
        return None


def agrees_with_probes(subject, candidate, answer):
    s, t = Validator(subject), Validator(candidate)
    outside = [v for v in PROBES if member(s, v) is True and member(t, v) is False]
    if answer == "subset":
        return not outside
    return True


@pytest.mark.parametrize(
    "subject, candidate, answer",
    [
        (Guarded, Plain, "undecided"),
        (Plain, Guarded, "undecided"),
        (Literal[1], Guarded, "not_subset"),
        (Interrupting, Plain, "undecided"),
        # A constant that is not a class or a typing form is a literal.
        (EQ_RAISES, EqRaises(), "undecided"),
        (EQ_RAISES, EQ_RAISES, "subset"),
        (HASH_RAISES, HashRaises(), "not_subset"),
        (HASH_RAISES, union(HASH_RAISES, 1), "subset"),
        (Annotated[int, Ge(OddOrder())], Annotated[int, Ge(0)], "undecided"),
        # Membership refuses 0 (the comparison's truth raises): a counterexample.
        (Annotated[int, Ge(0)], Annotated[int, Ge(OddOrder())], "not_subset"),
        (Annotated[int, Ge(AGREEABLE)], Annotated[int, Ge(Agreeable())], "undecided"),
        (Annotated[Any, Ge(5)], Annotated[Any, Ge(0)], "undecided"),
        (Annotated[int, MultipleOf(NoRemainder())], Annotated[int, MultipleOf(2)], "undecided"),
        (Literal[1], Annotated[int, Predicate(raising)], "not_subset"),
        # Membership refuses Shouting.A (its equality raises): a counterexample.
        (Shouting, Literal[Shouting.A, Shouting.B], "not_subset"),
        (Literal[Shouting.A], Literal[Shouting.B], "undecided"),
    ],
)
def test_hostile_objects_leave_the_answer_sound(subject, candidate, answer):
    v = Validator(subject)
    assert v.relation_to(candidate) == answer
    assert v.is_subtype_of(candidate) is (answer == "subset")
    assert v.is_equivalent(candidate) in (True, False)
    assert agrees_with_probes(subject, candidate, answer)


@pytest.mark.parametrize(
    "schema",
    [
        Guarded,
        Interrupting,
        EQ_RAISES,
        HASH_RAISES,
        # Agreeable bounds admit every int: 5 > AGREEABLE and 5 < AGREEABLE.
        Annotated[int, Gt(AGREEABLE), Lt(Agreeable())],
        # An Agreeable value is >= 5 and <= 3.
        Annotated[Any, Ge(5), Le(3)],
        Annotated[int, Ge(OddOrder()), Le(OddOrder())],
        Annotated[int, Predicate(raising)],
        Annotated[int, Predicate(interrupting)],
    ],
)
def test_hostile_objects_are_never_proved_empty(schema):
    v = Validator(schema)
    assert v.is_empty() is False
    try:
        answer = v.relation_to(Literal[1])
    except KeyboardInterrupt:
        # Testing a candidate counterexample ran the interrupting predicate.
        answer = None
        assert schema == Annotated[int, Predicate(interrupting)]
    assert answer in ("subset", "not_subset", "undecided", None)


def test_the_agreeable_bounds_do_have_members():
    assert Validator(Annotated[int, Gt(AGREEABLE), Lt(Agreeable())]).is_valid(5)
    assert Validator(Annotated[Any, Ge(5), Le(3)]).is_valid(Agreeable())


def failing_with(exception):
    calls = []

    def predicate(value):
        calls.append(value)
        raise exception("raised by the predicate")

    return Annotated[int, Predicate(predicate)], calls


@pytest.mark.parametrize("fatal", [KeyboardInterrupt, SystemExit, MemoryError, RecursionError])
def test_a_fatal_exception_from_user_code_ends_the_query(fatal):
    subject = Validator(Literal[tuple(range(40))])
    for query in (subject.relation_to, subject.is_subtype_of, subject.is_equivalent):
        refined, calls = failing_with(fatal)
        with pytest.raises(fatal, match="raised by the predicate"):
            query(refined)
        assert len(calls) == 1  # no user code runs once the query is ending
    # An instance check that interrupts, met while testing a literal.
    with pytest.raises(KeyboardInterrupt):
        Validator(Literal[1]).relation_to(Interrupting)
    # The validator is unharmed: the next query answers.
    assert subject.relation_to(int) == "subset"


@pytest.mark.parametrize("ordinary", [ValueError, TypeError, ArithmeticError, LookupError])
def test_an_ordinary_exception_from_user_code_is_a_declined_answer(ordinary):
    # Membership folds a raising predicate into a refusal: each literal is outside.
    refined, calls = failing_with(ordinary)
    assert Validator(Literal[tuple(range(40))]).relation_to(refined) == "not_subset"
    assert calls

    class Unequal:
        def __eq__(self, other):
            raise ordinary("raised by __eq__")

        __hash__ = object.__hash__

    # Raised by the equality the oracle asks, it leaves the question open.
    assert Validator(Unequal()).relation_to(Unequal()) == "undecided"


def enumeration_listing_with(exception):
    class Meta(enum.EnumMeta):
        def __iter__(cls):
            raise exception("raised while listing the members")

    class Loud(enum.Enum, metaclass=Meta):
        A = 1
        B = 2

    return Loud


def test_counterexample_search_drops_ordinary_exceptions_and_ends_on_fatal_ones():
    loud = enumeration_listing_with(ValueError)
    assert Validator(loud).counterexample(Literal[loud.A]) is None
    assert Validator(loud).relation_to(Literal[loud.A]) == "undecided"
    interrupting_listing = enumeration_listing_with(KeyboardInterrupt)
    with pytest.raises(KeyboardInterrupt, match="listing the members"):
        Validator(interrupting_listing).counterexample(Literal[interrupting_listing.A])
    # Membership of a candidate runs a predicate, and its ordinary exception
    # makes the candidate a non-member of the subject: no counterexample.
    assert Validator(Annotated[int, Predicate(raising)]).counterexample(str) is None

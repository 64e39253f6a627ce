"""Annotated refinements: reading metadata (markers of this package and of
annotated_types, plain objects following the protocol), refusals, canonical
order, and the constraint checks with their violations."""

import math
from typing import Annotated

import annotated_types as at
import pytest

from kestrune import (
    Ge,
    Gt,
    Interval,
    Le,
    Len,
    Lt,
    MaxLen,
    MinLen,
    MultipleOf,
    Predicate,
    Regex,
    ValidationError,
    Validator,
    union,
)
from support import misjudged


def positive(v):
    return v > 0


def violations(spec, value, **kw):
    with pytest.raises(ValidationError) as info:
        Validator(spec).validate(value, **kw)
    return [(e["code"], e["expected"]) for e in info.value.errors]


# --- reading -----------------------------------------------------------------

# Pairs of specs that read to equal schemas.
EQUAL = [
    (Annotated[int, Ge(0), Le(10)], Annotated[int, Le(10), Ge(0)]),
    (Annotated[int, Ge(0), Ge(0)], Annotated[int, Ge(0)]),
    (Annotated[int, Lt(3), Ge(0), Ge(0)], Annotated[int, Ge(0), Lt(3)]),
    (Annotated[int, "a note"], int),
    (Annotated[int, int], int),
    (Annotated[int, at.doc("x")], int),
    (Annotated[int, Interval(gt=1, lt=5)], Annotated[int, Gt(1), Lt(5)]),
    (Annotated[int, at.Interval(gt=1, lt=5)], Annotated[int, Lt(5), Gt(1)]),
    (Annotated[int, Interval()], int),
    (Annotated[str, Len(1, 5)], Annotated[str, MinLen(1), MaxLen(5)]),
    (Annotated[str, at.Len(2)], Annotated[str, MinLen(2)]),
    (Annotated[int, at.Ge(0), at.MultipleOf(3)], Annotated[int, MultipleOf(3), Ge(0)]),
    (Annotated[list, at.MinLen(1), at.MaxLen(2)], Annotated[list, MaxLen(2), MinLen(1)]),
    (Annotated[int, positive], Annotated[int, Predicate(positive)]),
    (Annotated[int, at.Predicate(positive)], Annotated[int, Predicate(positive)]),
    (Annotated[str, MinLen(True)], Annotated[str, MinLen(1)]),
    # One item may carry several bounds; all apply.
    (Annotated[int, at.Interval(ge=0, le=9)], Annotated[int, Le(9), Ge(0)]),
]


@pytest.mark.parametrize("a, b", EQUAL, ids=range(len(EQUAL)))
def test_spellings_read_alike(a, b):
    assert Validator(a) == Validator(b)
    assert hash(Validator(a)) == hash(Validator(b))


UNEQUAL = [
    (Annotated[int, Ge(0)], int),
    (Annotated[int, Ge(0)], Annotated[int, Gt(0)]),
    (Annotated[int, Ge(0)], Annotated[int, Ge(1)]),
    (Annotated[str, MinLen(1)], Annotated[str, MaxLen(1)]),
    # A refined base stays nested: refinements are not merged (typing itself
    # flattens nested Annotated forms, a validator as the base does not).
    (Annotated[Validator(Annotated[int, Ge(0)]), Le(5)], Annotated[int, Ge(0), Le(5)]),
]


@pytest.mark.parametrize("a, b", UNEQUAL, ids=range(len(UNEQUAL)))
def test_different_constraints_differ(a, b):
    assert Validator(a) != Validator(b)


# typing caches Annotated forms by the equality of their metadata: markers
# equal across types would hand back the form first built with an equal one.
TYPED_MARKERS = [
    (MultipleOf(2.0), MultipleOf(2), "MultipleOf(2)", 2**53 + 1, False),
    (Ge(1.0), Ge(1), "Ge(1)", 1, True),
    (Le(True), Le(1), "Le(1)", 2, False),
]


@pytest.mark.parametrize("first, second, shown, value, admitted", TYPED_MARKERS,
                         ids=range(len(TYPED_MARKERS)))
def test_markers_of_equal_constants_of_other_types_stay_apart(first, second, shown, value, admitted):
    assert first != second
    Validator(Annotated[int, first])
    v = Validator(Annotated[int, second])
    assert repr(v) == f"Annotated[int, {shown}]"
    assert v.is_valid(value) is admitted


def test_interval_reads_its_own_attributes():
    v = Validator(Annotated[int, Interval(gt=1, lt=5)])
    assert [x for x in range(8) if v.is_valid(x)] == [2, 3, 4]


# Objects following the attribute protocol, recognised without importing any
# marker library.
class WithDict:
    def __init__(self, **attributes):
        self.__dict__.update(attributes)


class AnswersAnyName:
    def __getattr__(self, name):
        if name == "lt":
            return 5
        raise AttributeError(name)


class Slotted:
    __slots__ = ("ge",)

    def __init__(self, ge):
        self.ge = ge


class CallableBound:
    ge = 0

    def __call__(self, v):
        return v != 3


class Unrelated:
    __slots__ = ()


PROTOCOL = [
    # (metadata item, members, non-members)
    (WithDict(ge=3), [3, 4], [2]),
    (WithDict(ge=None, le=2), [2, -5], [3]),
    (WithDict(func=positive), [1], [0]),
    (WithDict(func="not callable", lt=1), [0], [1]),
    (AnswersAnyName(), [4], [5]),
    (Slotted(1), [1], [0]),
    (CallableBound(), [0, 4], [-1, 3]),
    (Unrelated(), [-1, 0], []),
    (WithDict(note="unrelated"), [-1], []),
]


@pytest.mark.parametrize("item, members, non_members", PROTOCOL, ids=range(len(PROTOCOL)))
def test_attribute_protocol(item, members, non_members):
    v = Validator(Annotated[int, item])
    assert misjudged(v, members, non_members) == ([], [])


def test_items_of_many_types_beyond_the_type_cache():
    # The capability cache keeps 256 types; items of later types are probed
    # each time and must read the same.
    classes = [type(f"Bound{i}", (), {"__init__": lambda self, g: setattr(self, "ge", g)}) for i in range(300)]
    for i, cls in enumerate(classes):
        v = Validator(Annotated[int, cls(i)])
        assert v.is_valid(i) and not v.is_valid(i - 1)
    assert Validator(Annotated[int, classes[-1](7)]) == Validator(Annotated[int, Ge(7)])


class RaisingAttribute:
    @property
    def ge(self):
        raise RuntimeError("boom")


class RaisingGroup:
    __is_annotated_types_grouped_metadata__ = True

    def __iter__(self):
        yield Ge(0)
        raise LookupError("iteration failed")


def test_exceptions_while_reading_propagate():
    with pytest.raises(RuntimeError, match="boom"):
        Validator(Annotated[int, RaisingAttribute()])
    with pytest.raises(LookupError, match="iteration failed"):
        Validator(Annotated[int, RaisingGroup()])


class SelfGroup:
    __is_annotated_types_grouped_metadata__ = True

    def __iter__(self):
        yield self

    def __repr__(self):
        return "SelfGroup()"


class Grouped:
    __is_annotated_types_grouped_metadata__ = True

    def __init__(self, *items):
        self.items = items

    def __iter__(self):
        return iter(self.items)


def test_groups_are_followed_to_a_bounded_depth():
    nested = Grouped(Grouped(Grouped(Ge(1), "doc"), Le(3)))
    assert Validator(Annotated[int, nested]) == Validator(Annotated[int, Ge(1), Le(3)])
    # Eight levels of grouping are read; the ninth group is refused.
    deep = Ge(2)
    for _ in range(8):
        deep = Grouped(deep)
    assert Validator(Annotated[int, deep]) == Validator(Annotated[int, Ge(2)])
    with pytest.raises(ValueError) as info:
        Validator(Annotated[int, Grouped(deep)])
    assert "groups markers nested too deeply" in str(info.value)
    with pytest.raises(ValueError) as info:
        Validator(Annotated[int, SelfGroup()])
    assert str(info.value) == (
        "SelfGroup() groups markers nested too deeply: a marker stands for the constraints it "
        "yields, and following this one does not bottom out"
    )


# --- refusals ----------------------------------------------------------------

NO_LENGTH = "values have no length, so this constraint admits none of them; constrain a base the constraint can be asked of"

REFUSALS = [
    # (spec, exception, message)
    (Annotated[int, MinLen(1)], NotImplementedError, "int " + NO_LENGTH),
    (Annotated[Validator(3), MinLen(1)], NotImplementedError, "int " + NO_LENGTH),
    (Annotated[Validator(True), MaxLen(1)], NotImplementedError, "bool " + NO_LENGTH),
    (Annotated[union(int, float), at.Len(1, 2)], NotImplementedError, "union " + NO_LENGTH),
    (Annotated[Validator(Annotated[float, Ge(0)]), MaxLen(1)], NotImplementedError, "float " + NO_LENGTH),
    (Annotated[None, MaxLen(1)], NotImplementedError, "None " + NO_LENGTH),
    (Annotated[str, Ge(0)], NotImplementedError,
     "str values have no order against that bound, so this constraint admits none of them; "
     "constrain a base the constraint can be asked of"),
    (Annotated[dict, Ge({})], NotImplementedError, "dict values have no order against that bound"),
    (Annotated[int, Ge("a")], NotImplementedError, "int values have no order against that bound"),
    (Annotated[bytes, Lt("a")], NotImplementedError, "bytes values have no order against that bound"),
    (Annotated[list, Le((1,))], NotImplementedError, "list values have no order against that bound"),
    (Annotated[tuple, Le([1])], NotImplementedError, "tuple values have no order against that bound"),
    (Annotated[frozenset, Le([1])], NotImplementedError, "frozenset values have no order against that bound"),
    (Annotated[union(dict, None), Ge(0)],
     NotImplementedError, "union values have no order against that bound"),
    (Annotated[str, MultipleOf(2)], NotImplementedError, "str values have no number for a divisor"),
    (Annotated[list, MultipleOf(2)], NotImplementedError, "list values have no number for a divisor"),
    (Annotated[set, MultipleOf(2)], NotImplementedError, "set values have no number for a divisor"),
    (Annotated[float, Gt(float("nan"))], ValueError,
     "gt cannot be nan: every comparison with nan is false, so the bound admits no value at all. "
     "Write the bound you mean, or `nothing` for the empty set"),
    (Annotated[float, at.Interval(le=math.nan)], ValueError, "le cannot be nan"),
    (Annotated[int, MultipleOf(0)], ValueError,
     "MultipleOf(0) is not a valid constraint: no value is a multiple of zero. Use a nonzero divisor."),
    (Annotated[float, MultipleOf(0.0)], ValueError, "MultipleOf(0) is not a valid constraint"),
    (Annotated[float, MultipleOf(float("nan"))], ValueError,
     "MultipleOf(nan) is not a valid constraint: no value is a multiple of nan, because every "
     "comparison with nan is false. Write the step you mean"),
    (Annotated[int, MultipleOf("3")], ValueError,
     "MultipleOf('3') is not a valid constraint: a multiple is `value % n == 0`, and the remainder "
     "of a value that is not a number equals no zero, so no value would belong. Write the step as a "
     "number"),
    (Annotated[str, MinLen(-1)], ValueError, "min_length must be a length a value can have, and -1 is not"),
    (Annotated[str, MaxLen(1.5)], ValueError, "max_length must be a length a value can have, and 1.5 is not"),
    (Annotated[str, MaxLen(2**64)], ValueError,
     "max_length must be a length a value can have, and 18446744073709551616 is not"),
    (Annotated[int, at.Timezone(None)], NotImplementedError,
     "Timezone(tz=None) is a constraint this frontend does not check; a schema carrying it would "
     "admit the values it excludes, so it is refused rather than ignored"),
]


@pytest.mark.parametrize("spec, exception, message", REFUSALS, ids=range(len(REFUSALS)))
def test_refusals(spec, exception, message):
    with pytest.raises(exception) as info:
        Validator(spec)
    assert type(info.value) is exception
    assert str(info.value).startswith(message)


ACCEPTED = [
    # (spec, member, non-member)
    (Annotated[union(int, str), MinLen(1)], "a", ""),
    (Annotated[str, Ge("b")], "b", "a"),
    (Annotated[bytes, Lt(b"b")], b"a", b"b"),
    (Annotated[bool, Ge(1)], True, False),
    (Annotated[float, Ge(True)], 1.0, 0.5),
    (Annotated[list, Ge([1])], [1, 0], [0]),
    (Annotated[frozenset, Ge(frozenset({1}))], frozenset({1, 2}), frozenset({2})),
    (Annotated[set, Le({1, 2})], {1}, {3}),
    (Annotated[union(int, None), Ge(0)], 0, -1),
    (Annotated[None, Predicate(lambda v: True)], None, 0),
    (Annotated[object, MinLen(1)], [1], []),
    (Annotated[int, MultipleOf(True)], 4, "x"),
]


@pytest.mark.parametrize("spec, member, non_member", ACCEPTED, ids=range(len(ACCEPTED)))
def test_applicable_constraints_are_accepted(spec, member, non_member):
    v = Validator(spec)
    assert v.is_valid(member)
    assert not v.is_valid(non_member)


def test_the_first_inapplicable_constraint_is_reported():
    with pytest.raises(NotImplementedError) as info:
        Validator(Annotated[int, Ge(0), Ge("x"), MinLen(1)])
    assert str(info.value).startswith("int values have no order against that bound")


# --- checks ------------------------------------------------------------------

class Sized:
    def __init__(self, n):
        self.n = n

    def __len__(self):
        return self.n


class LongStr(str):
    def __len__(self):
        return 100


class ShortList(list):
    def __len__(self):
        return 0


class BadLen:
    def __len__(self):
        raise RuntimeError("no length")


class Incomparable:
    def __ge__(self, other):
        raise TypeError("cannot compare")

    def __repr__(self):
        return "Incomparable()"


def raise_value_error(v):
    raise ValueError("bad")


def raise_long(v):
    raise ValueError("x" * 200)


CHECKS = [
    # (spec, value, fail_fast, [(code, expected), ...])
    (Annotated[int, Ge(0), Le(10)], -1, False, [("greater_than_equal", ">= 0")]),
    (Annotated[int, Ge(0), Le(10)], 11, False, [("less_than_equal", "<= 10")]),
    (Annotated[int, Ge(0), Le(10)], "x", False, [("int_type", "int")]),
    (Annotated[int, Gt(5), MultipleOf(2)], 3, False, [("greater_than", "> 5"), ("multiple_of", "a multiple of 2")]),
    (Annotated[int, Gt(5), MultipleOf(2)], 3, True, [("greater_than", "> 5")]),
    (Annotated[int, Lt(0)], 0, False, [("less_than", "< 0")]),
    (Annotated[str, Lt("m")], "z", False, [("less_than", "< 'm'")]),
    (Annotated[str, MinLen(3)], "ab", False, [("too_short", "length >= 3")]),
    (Annotated[str, MinLen(3)], LongStr("ab"), False, [("too_short", "length >= 3")]),
    (Annotated[list, MaxLen(1)], ShortList([1, 2]), False, [("too_long", "length <= 1")]),
    (Annotated[dict, MaxLen(0)], {"a": 1}, False, [("too_long", "length <= 0")]),
    (Annotated[bytes, Len(2, 3)], b"a", False, [("too_short", "length >= 2")]),
    (Annotated[object, MinLen(2)], Sized(1), False, [("too_short", "length >= 2")]),
    (Annotated[object, MinLen(0)], BadLen(), False, [("too_short", "length >= 0")]),
    (Annotated[object, MinLen(0)], 5, False, [("too_short", "length >= 0")]),
    (Annotated[float, Ge(0)], float("nan"), False, [("greater_than_equal", ">= 0")]),
    (Annotated[object, Ge(0)], "x", False, [("greater_than_equal", ">= 0")]),
    (Annotated[object, Ge(0)], Incomparable(), False, [("greater_than_equal", ">= 0")]),
    (Annotated[float, MultipleOf(0.5)], 1.25, False, [("multiple_of", "a multiple of 0.5")]),
    (Annotated[tuple, Ge((5,))], (1,), False, [("greater_than_equal", ">= (5,)")]),
    (Annotated[object, MultipleOf(2)], "text %s", False, [("multiple_of", "a multiple of 2")]),
    (Annotated[int, raise_value_error], 1, False,
     [("predicate_error", "a predicate that does not raise (raised ValueError: bad)")]),
    (Annotated[int, raise_long], 1, False,
     [("predicate_error", "a predicate that does not raise (raised ValueError: " + "x" * 68 + "...)")]),
    (Annotated[int, Predicate(lambda v: 0)], 1, False, [("predicate_failed", "a passing predicate")]),
    (Annotated[int, Predicate(lambda v: 0), Ge(5)], 1, False,
     [("greater_than_equal", ">= 5"), ("predicate_failed", "a passing predicate")]),
    # The constraints of a refined base run before the outer ones.
    (Annotated[Validator(Annotated[int, Le(0)]), Ge(5)], 3, False, [("less_than_equal", "<= 0")]),
    # A predicate's own error survives a failed union.
    (union(Annotated[int, raise_value_error], str), 1, False,
     [("predicate_error", "a predicate that does not raise (raised ValueError: bad)")]),
]


@pytest.mark.parametrize("spec, value, fail_fast, expected", CHECKS, ids=range(len(CHECKS)))
def test_constraint_violations(spec, value, fail_fast, expected):
    v = Validator(spec)
    assert not v.is_valid(value)
    assert violations(spec, value, fail_fast=fail_fast) == expected


def test_violations_carry_the_value_and_path():
    with pytest.raises(ValidationError) as info:
        Validator({"a": Annotated[int, Ge(0)]}).validate({"a": -3})
    error = info.value.errors[0]
    assert (error["path"], error["value"], error["code"]) == (("a",), "-3", "greater_than_equal")
    assert error["message"] == "at a: expected >= 0, got -3 [greater_than_equal]"


MEMBERS = [
    (Annotated[int, Ge(0), Le(10)], [0, 10, True], [-1, 11, 5.0]),
    (Annotated[float, MultipleOf(0.5)], [1.5, -2.0], [1.25]),
    (Annotated[str, Len(1, 2)], ["a", "ab"], ["", "abc"]),
    (Annotated[int, positive], [1], [0, -1]),
    (Annotated[int, Predicate(lambda v: "yes")], [1], []),
]


@pytest.mark.parametrize("spec, members, non_members", MEMBERS, ids=range(len(MEMBERS)))
def test_membership(spec, members, non_members):
    v = Validator(spec)
    assert misjudged(v, members, non_members) == ([], [])
    for m in members:
        assert v.validate(m) is None


class Interrupting:
    def __ge__(self, other):
        raise KeyboardInterrupt

    def __repr__(self):
        return "Interrupting()"


def interrupt(v):
    raise KeyboardInterrupt


@pytest.mark.parametrize(
    "spec, value",
    [(Annotated[int, interrupt], 1), (Annotated[object, Ge(0)], Interrupting())],
    ids=["predicate", "comparison"],
)
def test_fatal_exceptions_propagate(spec, value):
    v = Validator(spec)
    with pytest.raises(KeyboardInterrupt):
        v.is_valid(value)
    with pytest.raises(KeyboardInterrupt):
        v.validate(value)


def test_aggregate_reaches_constraints_after_a_failure():
    # Only the aggregating walk evaluates the predicate after Ge fails.
    v = Validator(Annotated[int, Ge(0), interrupt])
    assert not v.is_valid(-1)
    with pytest.raises(ValidationError):
        v.validate(-1, fail_fast=True)
    with pytest.raises(KeyboardInterrupt):
        v.validate(-1)


def test_predicate_sees_the_value_itself():
    seen = []
    v = Validator(Annotated[list, Predicate(lambda x: seen.append(x) or True)])
    value = [1]
    assert v.is_valid(value)
    assert seen[0] is value


def test_base_failure_skips_constraints():
    calls = []
    v = Validator(Annotated[int, Predicate(lambda x: calls.append(x) or True)])
    assert not v.is_valid("x")
    assert calls == []


# --- markers -----------------------------------------------------------------

MARKERS = [Gt(1), Ge(0.5), Lt("m"), Le(b"z"), Interval(ge=0, lt=1), MultipleOf(3), MinLen(1),
           MaxLen(2), Len(1, 4), Regex("a+", 2)]


@pytest.mark.parametrize("marker", MARKERS, ids=[type(m).__name__ for m in MARKERS])
def test_marker_repr_rebuilds_it(marker):
    import kestrune

    assert eval(repr(marker), dict(vars(kestrune))) == marker


def test_markers_are_frozen_and_hashable():
    with pytest.raises(AttributeError):
        Ge(0).ge = 1
    assert hash(Len(1, 2)) == hash(Len(1, 2))
    assert list(Interval(gt=1, le=3)) == [Gt(1), Le(3)]
    assert list(Len(0, 3)) == [MaxLen(3)]


def test_negated_annotated_types_predicate_keeps_its_meaning():
    at = pytest.importorskip("annotated_types")
    # Not(f) is itself callable (it returns `not f(v)`), so it is read as a
    # predicate of its own, never as Predicate(f).
    v = Validator(Annotated[int, at.Not(lambda v: v > 0)])
    assert v.is_valid(-1) and not v.is_valid(1)

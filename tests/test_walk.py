"""The membership walk: leaves, literals, instances, combinators, containers,
records, objects, the folding of host exceptions and the walk's limits."""

import json
import re
import sys
from typing import Annotated, Literal

import pytest
from hypothesis import given, settings, strategies as st

from kestrune import (Ge, MaxLen, MinLen, MultipleOf, Predicate, ValidationError, Validator,
                      complement, intersection, recursive, union)


def violations(spec, value, fail_fast=False):
    """The (code, path, expected, value) of each violation, or None for a member."""
    v = spec if isinstance(spec, Validator) else Validator(spec)
    try:
        v.validate(value, fail_fast=fail_fast)
    except ValidationError as error:
        return [(e["code"], e["path"], e["expected"], e["value"]) for e in error.errors]
    return None


class Raising:
    """A value whose comparisons and repr raise the given exception."""

    def __init__(self, exception):
        self.exception = exception

    def __eq__(self, other):
        raise self.exception

    __hash__ = object.__hash__


class StrSub(str):
    pass


class IntSub(int):
    pass


class ListLen0(list):
    def __len__(self):
        return 0


class LoudInt(int):
    """An int whose str() is not its decimal text."""

    def __str__(self):
        return "big"

    __repr__ = int.__repr__


class NeverEqual:
    def __eq__(self, other):
        return False

    __hash__ = object.__hash__

    def __repr__(self):
        return "NeverEqual()"


NAN = float("nan")
NEVER = NeverEqual()


class RaisingEq(Raising):
    def __repr__(self):
        return "RaisingEq()"


RAISING = RaisingEq(ValueError("no"))


CASES = [
    # leaves
    (int, True, None),
    (float, True, [("float_type", (), "float", "True")]),
    (float, 1, [("float_type", (), "float", "1")]),
    (str, StrSub("x"), None),
    (bool, IntSub(1), [("bool_type", (), "bool", "1")]),
    (None, 0, [("none_type", (), "None", "0")]),
    (bytes, "x", [("bytes_type", (), "bytes", "'x'")]),
    (union(), 1, [("no_match", (), "nothing", "1")]),
    # literals
    (1, True, [("literal_error", (), "the literal 1", "True")]),
    (1, 1.0, [("literal_error", (), "the literal 1", "1.0")]),
    ("a", StrSub("a"), [("literal_error", (), "the literal 'a'", "'a'")]),
    # the comparison alone decides, even for the constant itself
    (NAN, NAN, [("literal_error", (), "the literal nan", "nan")]),
    (NEVER, NEVER, [("literal_error", (), "the literal NeverEqual()", "NeverEqual()")]),
    (RAISING, RAISING, [("literal_error", (), "the literal RaisingEq()", "RaisingEq()")]),
    (union(NAN, 2.5, "a"), NAN, [("union_error", (), "one of: the literal nan, the literal 2.5, the literal 'a'", "nan")]),
    # one literal of the value's type: its own failure
    (union(NAN, 1, "a"), NAN, [("literal_error", (), "the literal nan", "nan")]),
    ([union(NAN, NEVER)], [NEVER], [("literal_error", (0,), "the literal NeverEqual()", "NeverEqual()")]),
    (complement(NAN), NAN, None),
    (complement(union(NAN, NEVER, 2)), NEVER, None),
    (complement(RAISING), RAISING, None),
    # unions
    (union(int, [int]), [1, "x"], [("int_type", (1,), "int", "'x'")]),
    (union(int, [int]), "x", [("union_error", (), "one of: int, list", "'x'")]),
    (union(1, 3, "a", None), 2, [("union_error", (), "one of: None, the literal 1, the literal 3, the literal 'a'", "2")]),
    (union(1, "a", None), 2, [("literal_error", (), "the literal 1", "2")]),
    (union(int, complement(str)), "s", [("unexpected_match", (), "not str", "'s'")]),
    (union(int, complement(str), Annotated[str, MinLen(3)]), "s",
     [("union_error", (), "one of: int, not str, str", "'s'")]),
    # intersections and complements
    (intersection(), object(), None),
    (intersection(int, complement(bool)), True, [("unexpected_match", (), "not bool", "True")]),
    (complement(int), 5, [("unexpected_match", (), "not int", "5")]),
    (intersection([int], [str, ...]), [1], [("string_type", (0,), "str", "1")]),
    (intersection([int], {"a": int}), "x", [("list_type", (), "list", "'x'")]),
    # sequences
    ([int], (1, 2), [("list_type", (), "list", "(1, 2)")]),
    (tuple[int, str], (1,), [("tuple_length", (), "tuple of length 2", "(1,)")]),
    ([int], [(1,)], [("int_type", (0,), "int", "(1,)")]),
    ([int, str], [1], [("list_length", (), "list of length 2", "[1]")]),
    ([int, str, ...], [], [("list_length", (), "list of length at least 1", "[]")]),
    ([int], [1, "a", "b"], [("int_type", (1,), "int", "'a'"), ("int_type", (2,), "int", "'b'")]),
    ([int], ListLen0([1, 2]), None),
    ([str], ListLen0([1]), [("string_type", (0,), "str", "1")]),
    # records
    ({"a": int, "b?": str}, {"a": 1}, None),
    ({"a": int, "b?": str}, {}, [("missing_key", ("a",), 'required key "a"', "missing")]),
    ({"a": int}, {"a": 1, "z": 2}, [("extra_forbidden", ("z",), "a declared key", "'z'")]),
    ({"a": int}, {"a": 1, True: 2}, [("extra_forbidden", (1,), "a declared key", "True")]),
    ({"a": int}, {"a": 1, 10**30: 2}, [("extra_forbidden", (10**30,), "a declared key", str(10**30))]),
    ({"a": int}, [1], [("dict_type", (), "dict", "[1]")]),
    ({str: int}, {"a": "x"}, [("int_type", ("a",), "int", "'x'")]),
    ({str: int}, {1: 1}, [("string_type", (1,), "str", "1")]),
    ({"a": int}, {"a": 1, LoudInt(10**30): 2}, [("extra_forbidden", (10**30,), "a declared key", str(10**30))]),
    ({"a": int}, {"a": 1, LoudInt(-(10**30)): 2}, [("extra_forbidden", (-(10**30),), "a declared key", str(-(10**30)))]),
    ({"a": int}, {"a": 1, (7,): 2}, [("extra_forbidden", ("(7,)",), "a declared key", "(7,)")]),
    ({str: int}, {1: "x"}, [("string_type", (1,), "str", "1"), ("int_type", (1,), "int", "'x'")]),
    ({"a": int}, {StrSub("a"): 1}, None),
    (dict, {1: 2}, None),
    ({"a": {"b": [int]}}, {"a": {"b": [1, "x"]}}, [("int_type", ("a", "b", 1), "int", "'x'")]),
    ({'a"b': int}, {}, [("missing_key", ('a"b',), 'required key "a\\"b"', "missing")]),
    # fields admitted before the failing one in the dict's order, in field
    # order around it, at the root and as a tagged union's alternative
    ({"a": int, "b": str, "c": int, "d?": str}, {"b": "ok", "d": "fine", "c": "x"},
     [("missing_key", ("a",), 'required key "a"', "missing"), ("int_type", ("c",), "int", "'x'")]),
    ({"a": int, "b": str, "c": int, "d?": str}, {"b": "ok", "c": "x", "z": 1, "a": 1},
     [("int_type", ("c",), "int", "'x'"), ("extra_forbidden", ("z",), "a declared key", "'z'")]),
    (union({"k": Literal["p"], "b": str, "c": int}, {"k": Literal["q"], "b": int}),
     {"b": "ok", "k": "p", "c": "x"}, [("int_type", ("c",), "int", "'x'")]),
    (union({"k": Literal["p"], "b": str, "c": int}, {"k": Literal["q"], "b": int}),
     {"b": "ok", "k": "r", "c": "x"}, [("union_error", ("k",), "one of: 'p', 'q'", "'r'")]),
]


@pytest.mark.parametrize("spec, value, expected", CASES, ids=[f"{i}" for i in range(len(CASES))])
def test_aggregate_violations(spec, value, expected):
    assert violations(spec, value) == expected
    v = spec if isinstance(spec, Validator) else Validator(spec)
    assert v.is_valid(value) == (expected is None)


def test_fail_fast_reports_the_first_failure():
    assert violations([int], [1, "a", "b"], fail_fast=True) == [("int_type", (1,), "int", "'a'")]
    spec = {"a": int, "b": int, "c": int}
    assert violations(spec, {}, fail_fast=True) == [("missing_key", ("a",), 'required key "a"', "missing")]
    assert len(violations(spec, {})) == 3


def test_union_alternatives_are_cut_after_64():
    v = union(*[f"s{i}" for i in range(70)])
    [(code, path, expected, value)] = violations(v, "x")
    assert code == "union_error"
    assert expected.endswith(", ...")
    assert expected.count("the literal") == 64


def test_literal_union_fast_path_agrees_with_the_walk():
    v = union(*range(100), *[str(i) for i in range(100)])
    for value in (5, "5", 100, "100", True, 5.0, IntSub(5), StrSub("5"), "\ud800"):
        assert v.is_valid(value) == (violations(v, value) is None)
    assert v.is_valid(5) and v.is_valid("5") and not v.is_valid(True)
    # Constants the lookup tables hold in other ways, or not at all.
    mixed = union(2**70, -(2**63), "\ud800", "é", True, b"x", 1.5, None)
    cases = [(2**70, True), (2**70 + 1, False), (-(2**63), True), ("\ud800", True),
             ("\udc00", False), ("é", True), ("e", False), (True, True), (1, False),
             (b"x", True), (1.5, True), (None, True), (IntSub(2**70), False), (StrSub("é"), False)]
    for value, member in cases:
        assert mixed.is_valid(value) is member, value
        assert (violations(mixed, value) is None) is member, value


def test_ordinary_comparison_errors_fold_to_non_membership():
    constant = Raising(ValueError("no"))
    value = Raising(ValueError("no"))
    for spec, code in [
        (constant, "literal_error"),
        (union(constant, "x"), "literal_error"),  # the one alternative of the value's type
        (union(constant, Raising(ValueError("other")), "x"), "union_error"),
        (intersection(constant, Raising), "literal_error"),
    ]:
        v = Validator(spec)
        assert not v.is_valid(value)
        assert violations(v, value)[0][0] == code
    assert complement(constant).is_valid(value)


@pytest.mark.parametrize("exception", [KeyboardInterrupt, MemoryError, RecursionError, SystemExit])
def test_fatal_exceptions_propagate_unchanged(exception):
    class Fatal(int):
        def __eq__(self, other):
            raise exception("stop")

        __hash__ = int.__hash__

    v = Validator(IntSub(3))  # a literal of the subclass: compared with ==
    value = IntSub(3)
    value.__class__ = IntSub
    fatal_literal = Validator(Fatal(3))
    with pytest.raises(exception):
        fatal_literal.is_valid(Fatal(3))
    with pytest.raises(exception):
        fatal_literal.validate(Fatal(3))
    assert v.is_valid(value)


@pytest.mark.parametrize("exception", [KeyboardInterrupt, SystemExit])
def test_a_fatal_comparison_with_the_constant_itself_propagates(exception):
    constant = Raising(exception("stop"))
    for spec in (constant, union(constant, 1), [constant]):
        v = Validator(spec)
        value = [constant] if isinstance(spec, list) else constant
        with pytest.raises(exception):
            v.is_valid(value)
        with pytest.raises(exception):
            v.validate(value)


def test_complement_of_a_raising_literal_admits_the_value():
    import enum

    class E(enum.Enum):
        A = 1
        B = 2

        def __eq__(self, other):
            raise ValueError("no comparisons")

        __hash__ = enum.Enum.__hash__

    v = complement(E.A)
    assert v.is_valid(E.B)


def test_repr_failures():
    class BadRepr:
        def __init__(self, exception):
            self.exception = exception

        def __repr__(self):
            raise self.exception

    assert violations(int, BadRepr(ValueError())) == [("int_type", (), "int", "<unrepresentable>")]
    with pytest.raises(KeyboardInterrupt):
        Validator(int).validate(BadRepr(KeyboardInterrupt()))
    assert Validator(int).is_valid(BadRepr(KeyboardInterrupt())) is False


def test_instance_checks_use_isinstance_and_fold_errors():
    class Meta(type):
        def __instancecheck__(cls, instance):
            if instance == "boom":
                raise ValueError("boom")
            return instance == "yes"

    class C(metaclass=Meta):
        pass

    v = Validator(C)
    assert v.is_valid("yes")
    assert violations(v, "no") == [("instance_type", (), "C", "'no'")]
    assert violations(v, "boom") == [("instance_type", (), "C", "'boom'")]


def test_deep_values_never_overflow_the_native_stack():
    deep = []
    for _ in range(10000):
        deep = [deep]
    v = Validator(list)
    assert v.is_valid(deep)
    nested = Validator([[[[[[int]]]]]])
    assert not nested.is_valid(deep)


def test_list_mutated_during_the_check_is_reported():
    target = [1, 2, 3]

    class Grow:
        def __eq__(self, other):
            target.append(4)
            return True

        __hash__ = object.__hash__

    target[0] = Grow()
    v = Validator([Validator(Grow()) | int])
    result = violations(v, target)
    assert result is not None
    assert result[-1][0] == "mutated_during_validation"
    assert result[-1][2] == "a value that does not change while it is checked"


def _grow(target):
    target["c" + str(len(target))] = 1


def _swap_key(target):
    # The same size, another key.
    target.pop(next(iter(target)))
    target["z" + str(len(target))] = 1


@pytest.mark.parametrize("change", [_grow, _swap_key, dict.clear], ids=["grow", "swap key", "clear"])
def test_mapping_changed_during_the_check_is_reported_like_a_record(change):
    def spec_for(target):
        return {str: union(Annotated[int, Predicate(lambda n: change(target) or True)], str)}

    target = {"b": 1, "a": 2}
    assert not Validator(spec_for(target)).is_valid(target)
    target = {"b": 1, "a": 2}
    result = violations(spec_for(target), target)
    assert result[-1][:3] == (
        "mutated_during_validation", (), "a value that does not change while it is checked")
    # The validator stays usable.
    assert Validator({str: int}).is_valid({"x": 1})


MUTATIONS = [
    (dict.clear, lambda field: {"a": field}),
    (lambda d: d.pop("x"), lambda field: {"a": field}),
    (dict.clear, lambda field: {"a": field, str: str}),
]


@pytest.mark.parametrize("change, shape", MUTATIONS, ids=range(len(MUTATIONS)))
def test_record_changed_by_a_field_check_is_never_a_member(change, shape):
    # {"a": 1, "x": 2} is not a member (the key "x" is undeclared, or its
    # value is not a str); the check of "a" changes the dict under the walk.
    def spec_for(target):
        return shape(Annotated[int, Predicate(lambda n: change(target) or True)])

    target = {"a": 1, "x": 2}
    assert not Validator(spec_for(target)).is_valid(target)
    target = {"a": 1, "x": 2}
    [(code, path, expected, _)] = violations(spec_for(target), target)
    assert (code, path, expected) == ("mutated_during_validation", (), "a value that does not change while it is checked")


COUNTS = recursive(lambda t: {"id": Annotated[int, Ge(1)], "n?": Annotated[int, Ge(0)],
                              "at?": list[Annotated[int, Ge(0)]], "sub?": t, "tag?": str})
COUNTS_VALUE = {"id": 1, "n": 2, "at": [3, 4], "sub": {"id": 5, "at": [6], "sub": {"id": 7}}}
# Where a number is put in COUNTS_VALUE: a field of the root, an element, a
# field and an element below, and one past a recursion.
COUNTS_PLACES = [("id",), ("n",), ("at", 1), ("sub", "id"), ("sub", "at", 0), ("sub", "sub", "id")]


class Below(int):
    """An int that says it is below every bound."""

    def __ge__(self, other):
        return False


class AddsTag(int):
    """An int whose comparison adds a valid "tag" to the dict `root`."""

    root = None

    def __ge__(self, other):
        self.root["tag"] = "t"
        return True


@pytest.mark.parametrize("place", COUNTS_PLACES, ids=str)
def test_bounds_ask_number_subclasses_and_their_answers_stand(place):
    # The record walks the entries of json.loads output and checks bounds of
    # exact ints without user code; a subclass's own comparison is still
    # asked, and when it changes the dict under the walk (even into a
    # member), the dict is no member.
    v = Validator(COUNTS)

    def with_number(make):
        value = json.loads(json.dumps(COUNTS_VALUE))
        target = value
        for step in place[:-1]:
            target = target[step]
        target[place[-1]] = make(value)
        return value

    def growing(root):
        number = AddsTag(8)
        number.root = root
        return number

    for make, member in ((lambda _: IntSub(8), True), (lambda _: Below(8), False), (growing, False)):
        assert v.is_valid(with_number(make)) is member
        assert (violations(v, with_number(make)) is None) is member
    [(code, path, _, _)] = violations(v, with_number(lambda _: Below(8)))
    assert (code, path) == ("greater_than_equal", place)
    assert violations(v, with_number(growing))[-1][0] == "mutated_during_validation"


class Uneven(float):
    """A float that says no divisor divides it."""

    def __mod__(self, other):
        return 1.0


class Dividing(float):
    """A float whose remainder adds a valid "n" to the dict `root`."""

    root = None

    def __mod__(self, other):
        self.root["n"] = 1.0
        return 0.0


def test_divisors_ask_float_subclasses_and_their_answers_stand():
    half = Annotated[float, MultipleOf(0.5)]
    v = Validator({"w": half, "n?": half, "tags": list[{"w": half}]})

    def dividing(root):
        number = Dividing(1.5)
        number.root = root
        return number

    for make, member in ((lambda _: 1.5, True), (lambda _: Uneven(1.5), False), (dividing, False)):
        for place in (("w",), ("tags", 1, "w")):
            value = json.loads('{"w": 1.0, "tags": [{"w": 2.0}, {"w": 2.5}]}')
            target = value
            for step in place[:-1]:
                target = target[step]
            target[place[-1]] = make(value)
            assert v.is_valid(value) is member, (make, place)


def fresh(text):
    """An equal str that is not the interned object the schema uses."""
    return "".join(list(text))


@pytest.mark.parametrize(
    "value, member",
    [
        ({"a": 1, "b": "x"}, True),
        ({"a": 1}, True),
        ({"b": "x"}, False),
        ({"a": "x"}, False),
        ({"a": 1, "c": 2}, False),
        ({"a": 1, "b": "x", 3: 4}, False),
        ({}, False),
    ],
)
def test_records_decide_alike_whatever_the_key_objects(value, member):
    # Keys that are the schema's own interned names take the entry-walking
    # fast pass; equal keys that are other objects take the lookups.
    v = Validator({"a": int, "b?": str})
    as_fresh = {fresh(k) if isinstance(k, str) else k: x for k, x in value.items()}
    as_sub = {StrSub(k) if isinstance(k, str) else k: x for k, x in value.items()}
    for candidate in (value, as_fresh, as_sub):
        assert v.is_valid(candidate) is member
        assert (violations(v, candidate) is None) is member


@pytest.mark.parametrize(
    "value, member",
    [
        ({"a": 1, "zz": [object()]}, True),
        ({"a": "x", "zz": 1}, False),
        ({"zz": 1, "b": 2}, False),
        ({"a": 1, "b": "x", 3: 4}, False),
    ],
)
def test_open_records_check_declared_fields_whatever_the_key_objects(value, member):
    # An interned undeclared key is passed over by identity; an equal key
    # that is not interned may still name a field and is looked at.
    v = Validator({"a": int, "b?": str, str: object})
    as_fresh = {fresh(k) if isinstance(k, str) else k: x for k, x in value.items()}
    as_interned = {sys.intern(fresh(k)) if isinstance(k, str) else k: x for k, x in value.items()}
    for candidate in (value, as_fresh, as_interned):
        assert v.is_valid(candidate) is member
        assert (violations(v, candidate) is None) is member


TREE_OF_STRS = recursive(lambda t: {"name": str, "kids?": list[t], str: int | str})


@pytest.mark.parametrize(
    "value, member",
    [
        ({"name": "r", "kids": [{"name": "a", "x": 1}, {"name": "b", "kids": []}]}, True),
        ({"name": "r", "kids": [{"name": "a", "x": 1.5}]}, False),  # a clause refuses x
        ({"name": "r", "x": None, "kids": []}, False),
        ({"name": "r", "kids": [{"kids": []}]}, False),  # a required name missing below
        ({"name": "r", "kids": [{"name": 1}]}, False),
        ({"name": "r", "y": "s", "kids": [{"name": "a", "z": 2}]}, True),
        ({"name": "r", 3: 4}, False),
    ],
)
def test_recursive_records_with_clauses_decide_alike_whatever_the_key_objects(value, member):
    # Fields that reach a recursive definition, and undeclared members that a
    # clause must look at, both in dicts whose keys are other str objects
    # (as json.loads makes them) and in the schema's own interned names.
    v = Validator(TREE_OF_STRS)

    def rekeyed(node, key):
        if isinstance(node, dict):
            return {key(k) if isinstance(k, str) else k: rekeyed(x, key) for k, x in node.items()}
        if isinstance(node, list):
            return [rekeyed(x, key) for x in node]
        return node

    for candidate in (value, rekeyed(value, fresh), rekeyed(value, sys.intern),
                      json.loads(json.dumps(value)) if 3 not in value else value):
        assert v.is_valid(candidate) is member
        assert (violations(v, candidate) is None) is member


@pytest.mark.parametrize(
    "spec, value, expected",
    [
        ({"a": int, str: object}, {"a": 1, "z": [object()], "y": None}, None),
        ({"a": int, str: object}, {"a": "x", "z": 1}, [("int_type", ("a",), "int", "'x'")]),
        ({"a": int, str: object}, {"z": 1}, [("missing_key", ("a",), 'required key "a"', "missing")]),
        ({"a": int, str: object}, {"a": 1, 3: 4}, [("string_type", (3,), "str", "3")]),
        ({"a": int, int: object}, {"a": 1, 3: "x", True: 0}, None),
        ({"a": int, int: object}, {"a": 1, "z": 1}, [("int_type", ("z",), "int", "'z'")]),
        ({"a": int, bool: object}, {"a": 1, 1: 1}, [("bool_type", (1,), "bool", "1")]),
        ({"a": int, str: object}, {StrSub("a"): 1, StrSub("z"): 1}, None),
        ({"a": int, str: object}, {StrSub("a"): "x"}, [("int_type", ("a",), "int", "'x'")]),
    ],
)
def test_a_catch_all_admitting_any_value_is_decided_by_the_key_kind(spec, value, expected):
    # Keys of the clause's kind pass whether declared or not; declared values
    # are still checked and other keys still reported.
    assert violations(spec, value) == expected
    assert Validator(spec).is_valid(value) is (expected is None)


# --- Reporting after the membership walk -----------------------------------------
#
# When no check can run user code, the reporting walk starts each record and
# list on a failing path where the membership walk stopped. A check that runs
# user code (a passing predicate) switches that off without changing what is
# reported, so the two validators must report alike.


_plain_leaves = st.sampled_from([int, float, str, bool, None, object, Literal["a"], Literal[1, "b"],
                                 Annotated[str, MaxLen(1)], Annotated[str, re.compile("a*")]])


def _plain_containers(children):
    fields = st.dictionaries(st.sampled_from(["a", "b", "c", "d?"]), children, max_size=4)
    return st.one_of(
        children.map(lambda s: list[s]),
        children.map(lambda s: tuple[s, ...]),
        st.tuples(children, children).map(lambda p: tuple[p[0], p[1]]),
        children.map(lambda s: dict[str, s]),
        fields, fields.map(lambda d: {**d, str: object}),
        st.tuples(fields, children).map(lambda p: {**p[0], str: p[1]}),
        st.lists(children, min_size=2, max_size=3).map(lambda ops: union(*ops)),
        st.lists(children, min_size=2, max_size=2).map(lambda ops: intersection(*ops)),
        children.map(complement),
        children.map(lambda s: Annotated[list[s], MinLen(1), MaxLen(3)]),
    )


_plain_specs = st.recursive(_plain_leaves, _plain_containers, max_leaves=8)


@st.composite
def _values_with_shared_parts(draw):
    """Values where one list or dict may appear at several places."""
    shared = []
    leaves = st.sampled_from([0, 1, -2, 1.5, "a", "b", "", True, None])

    def containers(children):
        made = (st.lists(children, max_size=6) | st.tuples(children, children)
                | st.dictionaries(st.sampled_from(["a", "b", "c", "d", "x"]), children, max_size=5))
        return made.map(lambda c: shared.append(c) or c)

    value = draw(st.recursive(leaves, containers, max_leaves=24))
    if shared and draw(st.booleans()):
        # Put one container of the value at a second place inside it.
        part = draw(st.sampled_from(shared))
        host = draw(st.sampled_from(shared))
        if isinstance(host, list):
            host.append(part)
        elif isinstance(host, dict):
            host["x"] = part
    return value


@settings(max_examples=400, deadline=None, derandomize=True)
@given(_plain_specs, _values_with_shared_parts())
def test_reports_after_the_membership_walk_are_those_of_a_single_walk(spec, value):
    try:
        plain = Validator(spec)
    except (TypeError, ValueError):
        return
    single = Validator(intersection(spec, Annotated[object, Predicate(lambda v: True)]))
    for fail_fast in (False, True):
        assert violations(plain, value, fail_fast) == violations(single, value, fail_fast)

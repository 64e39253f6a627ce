"""Validators derived from one validator: the | operator, open, close and simplify."""

import dataclasses
import typing
import warnings
from typing import Annotated, Literal

import annotated_types as at
import typing_extensions as te
import pytest
from hypothesis import HealthCheck, given, settings
from hypothesis import strategies as st

from kestrune import Validator, anything, complement, intersection, nothing, recursive, union
from support import misjudged

TOO_LARGE = "^schema is too large: this validator spans {} nodes, past the limit of 100000. "

SIMPLIFY_WARNING = (
    "Validator.simplify is deprecated and is removed in the next minor version: a schema is built in the "
    "lattice normal form, so `repr` already shows it, and `is_empty`/`is_subtype_of`/`is_equivalent` decide "
    "what this folds and more."
)


def doubled(v, times):
    """`v` replaced `times` times by the fixed-length list of two copies of itself."""
    for _ in range(times):
        v = Validator([v, v])
    return v


def nested(member, depth):
    """A member of `doubled(v, depth)` for a member of `v`."""
    for _ in range(depth):
        member = [member, member]
    return member


def assert_unchanged(v, before_repr, before_copy):
    assert repr(v) == before_repr
    assert v == before_copy
    assert hash(v) == hash(before_copy)


# ----- the | operator -----


@pytest.mark.parametrize(
    "left, right",
    [
        (lambda: Validator(int) | str, lambda: union(int, str)),
        (lambda: str | Validator(int), lambda: union(str, int)),
        (lambda: Validator(int) | Validator(str), lambda: union(int, str)),
        (lambda: Validator(int) | Validator(str), lambda: union(str, int)),
        (lambda: None | Validator(int), lambda: union(None, int)),
        (lambda: Validator(int) | nothing, lambda: Validator(int)),
        (lambda: Validator(list[int]) | complement(list[int]), lambda: anything),
        (lambda: Validator(int) | 3, lambda: union(int, 3)),
        (lambda: recursive(lambda r: {"next?": r}) | recursive(lambda r: {"next?": r}),
         lambda: recursive(lambda r: {"next?": r})),
    ],
)
def test_or_is_the_union(left, right):
    assert left() == right()
    assert hash(left()) == hash(right())


def test_or_reads_the_validator_operand_first():
    # The first `Anything` of a join is kept, with its spelling.
    assert repr(Validator(typing.Any) | object) == "Any"
    assert repr(object | Validator(typing.Any)) == "anything"


@pytest.mark.parametrize(
    "make, members, non_members",
    [
        (lambda: Validator(int) | 3, [3, 4, -1, True], ["3", 3.0, None]),
        (lambda: Validator(str) | None, [None, "", "x"], [0, b"x"]),
        (lambda: Validator(str) | 3, ["a", 3], [4, 3.5]),
        (lambda: Validator({"a": int}) | {"b": str}, [{"a": 1}, {"b": "x"}], [{"a": 1, "b": "x"}, {}]),
    ],
)
def test_or_admits_both_sides(make, members, non_members):
    assert misjudged(make(), members, non_members) == ([], [])


@pytest.mark.parametrize("make", [lambda v: v | {1, 2}, lambda v: {1, 2} | v])
def test_or_with_a_form_without_a_set_raises_and_keeps_the_source(make):
    v = Validator(int)
    with pytest.raises(NotImplementedError) as caught:
        make(v)
    assert str(caught.value) == "a set literal is not a schema; write a set as set[T]"
    assert v == Validator(int)


def test_or_crossing_the_node_bound_raises_and_keeps_the_source():
    v = doubled(Validator(int), 15)  # 65535 nodes
    before = (repr(v), Validator(v))
    with pytest.raises(ValueError, match=TOO_LARGE.format(1 + 65535 + 131071)):
        v | [v, v]
    assert_unchanged(v, *before)


# ----- open and close -----


class Item(typing.TypedDict):
    value: int


@dataclasses.dataclass
class Holder:
    inner: Item


@pytest.mark.parametrize(
    "make, members, non_members",
    [
        (lambda: Validator({"a": int}).open(), [{"a": 1, "b": "x"}, {"a": 1}], [{"a": "x"}, {"b": 1}, {}]),
        (lambda: Validator({"a": int}).open().close(), [{"a": 1}], [{"a": 1, "b": "x"}, {"a": 1, 2: 2}]),
        (lambda: Validator(dict[str, int]).open(), [{"a": 1, 2: "x"}, {}, {None: None}], [{"a": "x"}]),
        (lambda: Validator(dict[str, int]).open().close(), [{"a": 1}], [{2: "x"}]),
        (lambda: Validator({"a?": int}).open(), [{"a": 1, "b": 2}, {"b": 2}], [{"a": "x"}]),
        (lambda: union({}, {"a": int}).open(), [{}, {"a": "x"}, {1: 2}], [[], None]),
        (lambda: Validator({"a?": nothing}).open(), [{"a": "x"}, {}], [[]]),
        (lambda: Validator({"a?": nothing}), [{}], [{"a": "x"}]),
        (lambda: Validator({"a?": anything}).open(), [{"a": 1, "b": 2}, {}], [[]]),
        (lambda: Validator({"a?": anything}).open().open(), [{"a": 1, "b": 2}, {}], [[]]),
        (lambda: recursive(lambda r: {"child?": r}).open(),
         [{"child": {"child": {}, "x": 1}, "y": 2}, {"z": 0}], [{"child": 1}, {"child": {"child": 1}}]),
        (lambda: recursive(lambda r: {"child?": r}).open().close(),
         [{"child": {"child": {}}}], [{"child": {"x": 1}}, {"y": 2}]),
        # Records inside other forms: lists, unions, complements, classes.
        (lambda: Validator(list[{"a": int}]).open(), [[{"a": 1, "b": 2}]], [[{"b": 2}]]),
        (lambda: Validator(Annotated[Validator({"a": int}), at.MaxLen(2)]).open(), [{"a": 1, "b": 2}],
         [{"a": 1, "b": 2, "c": 3}]),
        (lambda: complement({"a": int}).open(), [3, {"b": 2}, {"a": "x"}], [{"a": 1}, {"a": 1, "b": 2}]),
        (lambda: Validator(Item).open(), [{"value": 1, "other": 2}], [{"other": 2}]),
        (lambda: Validator(Holder).open(), [Holder({"value": 1, "other": 2})], [Holder({"other": 2})]),
        # The values of a mapping are opened too.
        (lambda: Validator(dict[str, {"a": int}]).open(), [{"k": {"a": 1, "b": 2}}], [{"k": {"b": 2}}]),
    ],
)
def test_open_and_close_admit(make, members, non_members):
    assert misjudged(make(), members, non_members) == ([], [])


class Base(typing.TypedDict):
    a: int


class Derived(Base, total=False):
    b: str


class WithExtraInts(te.TypedDict, extra_items=int):
    a: int


class WithExtraAny(te.TypedDict, extra_items=typing.Any):
    a: int


# A class record admits undeclared str keys with any value: close() keeps its
# declared keys only, open() admits every key.
@pytest.mark.parametrize(
    "cls, closed_members, closed_non_members, opened_members",
    [
        (Item, [{"value": 1}], [{"value": 1, "x": 2}, {"value": 1, 2: 2}], [{"value": 1, "x": 2, 3: 4}]),
        (Derived, [{"a": 1}, {"a": 1, "b": "x"}], [{"a": 1, "c": 2}, {"a": 1, "b": 2}],
         [{"a": 1, "c": 2, 3: 4}]),
        # extra_items=int is a typed clause, kept by close() and open().
        (WithExtraInts, [{"a": 1, "x": 2}], [{"a": 1, "x": "y"}, {"a": 1, 2: 2}], [{"a": 1, "x": 2, 3: "y"}]),
        (WithExtraAny, [{"a": 1}], [{"a": 1, "x": "y"}], [{"a": 1, "x": "y", 3: 4}]),
    ],
)
def test_close_of_class_records_admits_the_declared_keys_only(cls, closed_members, closed_non_members,
                                                              opened_members):
    v = Validator(cls)
    assert misjudged(v.close(), closed_members, closed_non_members) == ([], [])
    assert misjudged(v.open(), opened_members, [{}]) == ([], [])
    assert v.close().close() == v.close()
    assert v.close().open() == v.open()
    assert v.open().close() == v.close()


@pytest.mark.parametrize(
    "left, right",
    [
        (lambda: Validator(Derived).close(), lambda: Validator({"a": int, "b?": str})),
        (lambda: Validator(Item).open(), lambda: Validator({"value": int}).open()),
        # A mapping declares no fields: its value clause stays.
        (lambda: Validator(dict[str, typing.Any]).close(), lambda: Validator(dict[str, typing.Any])),
        (lambda: Validator(dict[str, int]).close(), lambda: Validator(dict[str, int])),
        (lambda: Validator(dict[str, typing.Any]).open(), lambda: Validator({}).open()),
        (lambda: Validator(dict[str, typing.Any]).open().close(), lambda: Validator({})),
        (lambda: Validator(dict[str, int]).open().close(), lambda: Validator(dict[str, int])),
        (lambda: Validator({"a?": nothing}).open(), lambda: Validator({}).open()),
        (lambda: Validator({"a?": anything}).open().open(), lambda: Validator({}).open()),
        (lambda: union({}, {"a": int}).open(), lambda: union(Validator({}).open(), Validator({"a": int}).open())),
    ],
)
def test_open_and_close_results(left, right):
    assert left() == right()


@pytest.mark.parametrize(
    "make, text",
    [
        (lambda: Validator({"a": int}).open(), "{'a': int, anything: anything}"),
        (lambda: Validator({}).open(), "dict[anything, anything]"),
        (lambda: Validator(dict[str, int]).open(), "{str: int, complement(str): anything}"),
        (lambda: Validator({"a?": anything}).open(), "{'a?': anything, anything: anything}"),
        (lambda: recursive(lambda r: {"child?": r}).open(),
         "recursive(lambda X: {'child?': X, anything: anything})"),
    ],
)
def test_open_renders_the_added_clause_after_the_fields(make, text):
    assert repr(make()) == text


SOURCES = [
    lambda: Validator({"a": int, "b?": {"c": str}}),
    lambda: Validator(dict[str, int]),
    lambda: Validator(dict[str, typing.Any]),
    lambda: union({}, {"a": int}, dict[int, str]),
    lambda: recursive(lambda r: {"child?": r, "items": list[r]}),
    lambda: complement({"a": int}),
    lambda: Validator(Holder),
]


@pytest.mark.parametrize("make", SOURCES)
def test_open_and_close_are_idempotent(make):
    v = make()
    assert v.open().open() == v.open()
    assert v.close().close() == v.close()
    assert v.open().close().open() == v.open()


@pytest.mark.parametrize("make", SOURCES)
@pytest.mark.parametrize("operation", ["open", "close"])
def test_open_and_close_keep_the_source(make, operation):
    v = make()
    before = (repr(v), make())
    result = getattr(v, operation)()
    assert result is not v
    assert_unchanged(v, *before)


def test_open_crossing_the_node_bound_raises_and_keeps_the_source():
    v = doubled(Validator({"a": int}), 15)  # 98303 nodes; opened: 163839
    before = (repr(v), Validator(v))
    with pytest.raises(ValueError, match=TOO_LARGE.format(163839)):
        v.open()
    assert_unchanged(v, *before)
    assert v.is_valid(nested({"a": 1}, 15))
    # Closing adds nothing: the closed records are already closed.
    assert v.close() == v


def test_opened_records_validate_json():
    v = Validator({"a": int, "b?": list[{"c": int}]}).open()
    assert v.is_valid_json('{"a": 1, "b": [{"c": 2, "d": 3}], "e": null}')
    assert not v.is_valid_json('{"a": 1, "b": [{"d": 3}]}')


def test_signatures_and_docstrings():
    for name in ("open", "close", "simplify"):
        method = getattr(Validator, name)
        assert method.__text_signature__ == "($self)"
        assert "C++" not in method.__doc__
    assert "recursive definitions" in Validator.open.__doc__
    assert "recursive definitions" in Validator.close.__doc__
    assert "eprecated" in Validator.simplify.__doc__


@pytest.mark.parametrize("operation", ["open", "close", "simplify"])
def test_methods_take_no_argument(operation):
    with pytest.raises(TypeError):
        getattr(Validator(int), operation)(1)


# ----- simplify -----


def simplified(v):
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", DeprecationWarning)
        return v.simplify()


@pytest.mark.parametrize(
    "make, text",
    [
        (lambda: intersection(int, str), "nothing"),
        (lambda: union(int, complement(int)), "anything"),
        (lambda: union(None, bool, int, float, str, bytes, complement(union(None, int, float, str, bytes))),
         "anything"),
        (lambda: complement(union(int, str)), "intersection(complement(int), complement(str))"),
        (lambda: complement(intersection(int, list[int])), "anything"),
        (lambda: complement(intersection(bool, int)), "complement(bool) | complement(int)"),
        (lambda: union(complement(list[int]), complement(set[int])), "anything"),
        (lambda: complement(intersection(list[int], set[int])), "anything"),
        (lambda: intersection(bool, int), "intersection(bool, int)"),
        (lambda: intersection(Literal[1], Literal[2]), "intersection(Literal[1], Literal[2])"),
        (lambda: intersection(complement(union(int, float)), float), "nothing"),
        (lambda: intersection(complement(union(None, bool, int, float, str, bytes)), str), "nothing"),
        (lambda: intersection(complement(int), complement(str), float),
         "intersection(float, complement(int), complement(str))"),
        (lambda: union(complement(union(int, str)), float), "float | intersection(complement(int), complement(str))"),
        (lambda: Validator(list[complement(union(int, str))]),
         "list[intersection(complement(int), complement(str))]"),
        (lambda: Validator({"a": intersection(int, str), "b?": int}), "{'a': nothing, 'b?': int}"),
        (lambda: complement(Annotated[int, at.Ge(0)]), "complement(Annotated[int, Ge(0)])"),
        (lambda: recursive(lambda r: union(int, list[r], intersection(str, bytes))),
         "recursive(lambda X: int | list[X])"),
        (lambda: union(int, str), "int | str"),
    ],
)
def test_simplify_folds(make, text):
    assert repr(simplified(make())) == text


def test_simplify_merges_refinements_of_refinements():
    v = Validator(Annotated[Validator(Annotated[int, at.Lt(10)]), at.Ge(0), at.Lt(10)])
    assert repr(v) == "Annotated[Annotated[int, Lt(10)], Ge(0), Lt(10)]"
    assert repr(simplified(v)) == "Annotated[int, Ge(0), Lt(10)]"


def test_simplify_warns_from_the_caller():
    v = complement(union(int, str))
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        result = v.simplify()
    assert [(w.category, str(w.message)) for w in caught] == [(DeprecationWarning, SIMPLIFY_WARNING)]
    assert caught[0].filename == __file__
    assert result == intersection(complement(int), complement(str))


def test_simplify_under_warnings_as_errors_raises_the_warning():
    v = intersection(int, str)
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        with pytest.raises(DeprecationWarning) as caught:
            v.simplify()
    assert str(caught.value) == SIMPLIFY_WARNING
    assert repr(v) == "intersection(int, str)"


def test_simplify_crossing_the_node_bound_raises_and_keeps_the_source():
    # 8 nodes, 13 in negation normal form: five complements under one meet.
    leaf = complement(union(None, bool, int, float, str, bytes))
    v = doubled(leaf, 13)  # 73727 nodes; simplified: 114687
    before = (repr(v), Validator(v))
    with pytest.raises(ValueError, match=TOO_LARGE.format(114687)):
        simplified(v)
    assert_unchanged(v, *before)
    assert simplified(doubled(leaf, 12)).is_valid(nested(1.5j, 12))


def test_simplify_keeps_the_source():
    v = complement(union(int, str))
    before = (repr(v), complement(union(int, str)))
    assert simplified(v) is not v
    assert_unchanged(v, *before)


# ----- properties over random schemas -----

CONSTANTS = [0, 1, -1, True, False, 1.5, "", "a", b"a", None, 1j]

# Leaves: mostly the scalar kinds, whose meets and joins are what simplify folds.
KINDS = st.sampled_from([int, bool, float, str, bytes, None]).map(Validator)
OTHER_LEAVES = st.sampled_from(
    [anything, nothing, Literal[0], Literal[1], Literal["a"], Literal[True], Literal[1.5],
     Annotated[int, at.Ge(0)], Annotated[str, at.MaxLen(1)], Annotated[float, at.Lt(1)],
     Validator(Annotated[Validator(Annotated[int, at.Lt(10)]), at.Ge(0)])]
).map(Validator)
LEAVES = st.one_of(KINDS, KINDS, KINDS, OTHER_LEAVES)
KEYS = st.sampled_from([str, int, Literal["k"], union(Literal["k"], Literal["m"])])


def operands(children):
    return st.lists(children, min_size=2, max_size=4)


def without_records(children):
    return st.one_of(
        operands(children).map(lambda ops: union(*ops)),
        operands(children).map(lambda ops: intersection(*ops)),
        children.map(complement),
        children.map(lambda c: Validator(list[c])),
        st.tuples(children, children).map(lambda p: Validator(tuple[p[0], p[1]])),
        children.map(lambda c: Validator(frozenset[c])),
    )


def with_records(children):
    return st.one_of(
        without_records(children),
        st.tuples(children, children).map(lambda p: Validator({"k": p[0], "m?": p[1]})),
        st.tuples(KEYS, children).map(lambda p: Validator(dict[p[0], p[1]])),
        children.map(lambda c: Validator({"k?": c}).open()),
    )


def lattice(children):
    return st.one_of(
        operands(children).map(lambda ops: union(*ops)),
        operands(children).map(lambda ops: intersection(*ops)),
        children.map(complement),
    )


# Joins, meets and complements of leaves alone, where every fold of simplify
# shows at the top, and terms mixing them with containers and records.
LATTICE_TERMS = st.recursive(LEAVES, lattice, max_leaves=5)
SCHEMAS_WITHOUT_RECORDS = st.one_of(LATTICE_TERMS, st.recursive(LEAVES, without_records, max_leaves=10))
SCHEMAS = st.one_of(LATTICE_TERMS, st.recursive(LEAVES, with_records, max_leaves=10))

HASHABLE = st.sampled_from(CONSTANTS) | st.integers(-3, 12) | st.text(max_size=2)
VALUES = st.recursive(
    HASHABLE | st.floats(allow_nan=False) | st.binary(max_size=2),
    lambda children: st.one_of(
        st.lists(children, max_size=3),
        st.tuples(children, children),
        st.frozensets(HASHABLE, max_size=3),
        st.dictionaries(st.sampled_from(["k", "m", "z", 1]), children, max_size=3),
    ),
    max_leaves=6,
)

# Probed beside the drawn values: values of every region, alone and in each shape.
SCALAR_PROBES = [None, True, False, 0, 1, -1, 12, 1.5, 0.5, "", "a", "ab", b"", b"a", 1j]
PROBES = (
    SCALAR_PROBES
    + [[x] for x in SCALAR_PROBES]
    + [(x, x) for x in SCALAR_PROBES]
    + [frozenset({x}) for x in SCALAR_PROBES]
    + [{"k": x} for x in SCALAR_PROBES]
    + [{"k": x, "m": x, "z": x} for x in SCALAR_PROBES]
    + [[], (), frozenset(), {}, {1: "k"}]
)

PROPERTY_SETTINGS = settings(max_examples=300, deadline=None, suppress_health_check=[HealthCheck.too_slow])


@PROPERTY_SETTINGS
@given(SCHEMAS, st.lists(VALUES, min_size=1, max_size=8))
def test_simplify_keeps_the_set(v, values):
    result = simplified(v)
    values = PROBES + values
    assert [result.is_valid(x) for x in values] == [v.is_valid(x) for x in values]


@PROPERTY_SETTINGS
@given(SCHEMAS_WITHOUT_RECORDS)
def test_open_and_close_keep_schemas_without_records(v):
    assert v.open() == v
    assert v.close() == v
    assert repr(v.open()) == repr(v)

"""Containers named by their class: the abstract collections, the
collections module, type[C], re.Pattern/re.Match, LiteralString and Final.

Membership is an instance test plus checks of the items; builtin containers
are read from their storage as under list[T] and dict[K, V], other instances
through their own protocol, which may raise, change, or be an iterator that
must not be consumed."""

import collections
import collections.abc as abc
import dataclasses
import enum
import json
import re
import typing

import pytest
import typing_extensions as te

from kestrune import ValidationError, Validator, union
from support import misjudged


class Pair(abc.Sequence):
    """A user sequence of two items."""

    def __init__(self, a, b):
        self.items = [a, b]

    def __len__(self):
        return len(self.items)

    def __getitem__(self, i):
        return self.items[i]


class Frozen(abc.Mapping):
    """A user mapping over a dict."""

    def __init__(self, **data):
        self.data = data

    def __len__(self):
        return len(self.data)

    def __iter__(self):
        return iter(self.data)

    def __getitem__(self, key):
        return self.data[key]


class Bag(abc.Set):
    def __init__(self, *items):
        self.items = list(items)

    def __len__(self):
        return len(self.items)

    def __iter__(self):
        return iter(self.items)

    def __contains__(self, x):
        return x in self.items


class Color(enum.Enum):
    RED = 1


class Base:
    pass


class Derived(Base):
    pass


def pattern(kind):
    return re.compile("a" if kind is str else b"a")


# (spec, members, non-members)
MEMBERSHIP = [
    (typing.Sequence[int],
     [[], [1, 2], (), (1,), range(3), Pair(1, 2), collections.deque([1]), b"ab"],
     [[1, "a"], ("a",), Pair(1, "a"), {1}, {1: 1}, "ab", 1, None, iter([1])]),
    (abc.Sequence[str], ["", "abc", ["a"], ("a", "b"), Pair("a", "b")], [[1], b"a", {"a"}]),
    (typing.MutableSequence[int], [[1], collections.deque([2])], [(1,), range(2), Pair(1, 2)]),
    (typing.Collection[int],
     [[1], (1,), {1}, frozenset({1}), {1: "x"}, range(2), Bag(1), b""],
     [[1.5], {"a": 1}, Bag("a"), iter([1]), 1]),
    (typing.AbstractSet[int], [set(), {1}, frozenset({1}), Bag(1), {1: 0}.keys()],
     [[1], {"a"}, Bag("a"), {1: 1}]),
    (abc.MutableSet[int], [{1}], [frozenset({1}), Bag(1)]),
    (typing.Mapping[str, int],
     [{}, {"a": 1}, Frozen(a=1), collections.OrderedDict(a=1), collections.ChainMap({"a": 1})],
     [{"a": "x"}, {1: 1}, Frozen(a="x"), [("a", 1)], "a"]),
    (typing.MutableMapping[str, int], [{"a": 1}, collections.defaultdict(int, a=1)],
     [Frozen(a=1), {"a": None}]),
    (typing.Iterable[int], [[1], (1,), {1: 2}, iter(["unchecked"]), range(2), "" ],
     [["a"], {"a": 1}, 1, None, "a"]),
    (typing.Iterator[int], [iter([]), iter(["unchecked"]), (x for x in "a")], [[1], (1,), range(1)]),
    (collections.deque[int], [collections.deque(), collections.deque([1])],
     [[1], collections.deque(["a"])]),
    (typing.Deque[int], [collections.deque([1])], [(1,)]),
    (collections.OrderedDict[str, int], [collections.OrderedDict(a=1)],
     [{"a": 1}, collections.OrderedDict(a="x")]),
    (collections.defaultdict[str, int], [collections.defaultdict(list, a=1)],
     [{"a": 1}, collections.defaultdict(int, a="x")]),
    (collections.Counter[str], [collections.Counter("ab"), collections.Counter({"a": -1})],
     [{"a": 1}, collections.Counter([1]), collections.Counter({"a": 1.5})]),
    (collections.ChainMap[str, int], [collections.ChainMap({"a": 1}, {"a": "shadowed", "b": 2})],
     [{"a": 1}, collections.ChainMap({"a": 1}, {"b": "x"})]),
    (type[Base], [Base, Derived], [Base(), object, int]),
    (typing.Type[int], [int, bool], [1, str]),
    (type[int | str], [int, bool, str], [float, 1]),
    (type[typing.Any], [int, type, Base], [1, None]),
    (type[None], [type(None)], [None]),
    (re.Pattern[str], [pattern(str)], [pattern(bytes), "a", re.match("a", "a")]),
    (typing.Pattern[bytes], [pattern(bytes)], [pattern(str)]),
    (re.Match[str], [re.match("a", "a")], [re.match(b"a", b"a"), pattern(str)]),
    (typing.LiteralString, ["", "a"], [b"a", 1]),
    (te.LiteralString, ["a"], [None]),
    (typing.Final[int], [1], ["1"]),
]


@pytest.mark.parametrize("spec, members, non_members", MEMBERSHIP, ids=lambda p: repr(p)[:40])
def test_membership(spec, members, non_members):
    assert misjudged(Validator(spec), members, non_members) == ([], [])


def test_every_non_member_is_reported_with_a_code():
    for spec, _, non_members in MEMBERSHIP:
        v = Validator(spec)
        for value in non_members:
            with pytest.raises(ValidationError) as caught:
                v.validate(value)
            assert caught.value.errors, (spec, value)


def test_item_failures_carry_their_paths():
    cases = [
        (typing.Sequence[int], Pair(1, "x"), ((1,), "int_type")),
        (typing.Sequence[int], (1, "x"), ((1,), "int_type")),
        (typing.Mapping[str, int], Frozen(a="x"), (("a",), "int_type")),
        (typing.Mapping[str, int], {"a": "x"}, (("a",), "int_type")),
        (collections.deque[int], collections.deque([0, 0, "x"]), ((2,), "int_type")),
        (typing.AbstractSet[int], Bag("x"), ((), "int_type")),
        (typing.Sequence[int], "ab", ((0,), "int_type")),
        (type[Base], int, ((), "instance_type")),
    ]
    for spec, value, (path, code) in cases:
        with pytest.raises(ValidationError) as caught:
            Validator(spec).validate(value)
        first = caught.value.errors[0]
        assert (tuple(first["path"]), first["code"]) == (path, code), (spec, value)


def test_str_is_a_sequence_of_its_characters_and_the_recipe_excludes_it():
    assert Validator(typing.Sequence[str]).is_valid("abc")
    no_str = Validator(list[str] | tuple[str, ...])
    assert not no_str.is_valid("abc") and no_str.is_valid(["abc"])
    from kestrune import complement, intersection
    not_text = intersection(typing.Sequence[str], complement(str))
    assert not not_text.is_valid("abc") and not_text.is_valid(("a",))


# -- protocols that misbehave ------------------------------------------------


class Raising(abc.Sequence):
    def __init__(self, where):
        self.where = where

    def __len__(self):
        if self.where == "len":
            raise ValueError("no length")
        return 2

    def __getitem__(self, i):
        if self.where == "item" and i == 1:
            raise KeyError("boom")
        if i >= 2:
            raise IndexError(i)
        return i


class Growing(abc.Sequence):
    """Claims one item and yields forever."""

    def __len__(self):
        return 1

    def __getitem__(self, i):
        return i


class Shrinking(abc.Sequence):
    """Loses an item while it is checked."""

    def __init__(self):
        self.items = [1, 2, 3]

    def __len__(self):
        return len(self.items)

    def __getitem__(self, i):
        value = self.items[i]
        if i == 0:
            self.items.pop()
        return value


class Fatal(abc.Sequence):
    def __len__(self):
        return 1

    def __getitem__(self, i):
        raise KeyboardInterrupt


def test_raising_protocols_make_non_members_and_say_why():
    v = Validator(typing.Sequence[int])
    for where in ("len", "item"):
        assert not v.is_valid(Raising(where))
        with pytest.raises(ValidationError) as caught:
            v.validate(Raising(where))
        assert caught.value.errors[0]["code"] == "protocol_error"
    assert v.is_valid(Raising("none"))


def test_protocol_work_is_bounded_by_the_length_and_changes_are_reported():
    v = Validator(typing.Sequence[int])
    for value in (Growing(), Shrinking()):
        assert not v.is_valid(value)
        with pytest.raises(ValidationError) as caught:
            v.validate(value)
        assert caught.value.errors[-1]["code"] == "mutated_during_validation"


def test_containers_changed_by_their_own_checks_are_reported():
    from kestrune import Predicate
    items = [1, 2, 3]
    grows = typing.Annotated[int, Predicate(lambda n: items.append(n) or True)]
    data = {"a": 1}
    mapping = Frozen(a=1, b=2)
    fills = typing.Annotated[int, Predicate(lambda n: mapping.data.setdefault(f"k{n}", n) or True)]
    mutated = "mutated_during_validation"
    # A user mapping over a dict: its own iterator raises on the change.
    for spec, value, code in (
            (S[grows], items, mutated), (typing.Collection[grows], items, mutated),
            (M[str, typing.Annotated[int, Predicate(lambda n: data.update(b=n) or True)]], data,
             mutated),
            (M[str, fills], mapping, "protocol_error")):
        with pytest.raises(ValidationError) as caught:
            Validator(spec).validate(value)
        assert code in [e["code"] for e in caught.value.errors], spec


def test_fatal_exceptions_from_a_protocol_propagate():
    with pytest.raises(KeyboardInterrupt):
        Validator(typing.Sequence[int]).is_valid(Fatal())


def test_iterators_are_never_consumed():
    it = iter([1, 2])
    assert Validator(typing.Iterable[str]).is_valid(it)
    assert Validator(typing.Iterator[str]).is_valid(it)
    assert not Validator(typing.Sequence[int]).is_valid(it)
    assert next(it) == 1

    class SequenceIterator(Pair):
        def __iter__(self):
            return self

        def __next__(self):
            raise AssertionError("consumed")

    assert not Validator(typing.Collection[int]).is_valid(SequenceIterator(1, 2))
    assert Validator(typing.Iterable[int]).is_valid(SequenceIterator(1, 2))


def test_reading_a_defaultdict_creates_no_key():
    d = collections.defaultdict(list, a=[1])
    chain = collections.ChainMap(collections.defaultdict(list), {"b": [2]})
    for spec in (typing.Mapping[str, list[int]], collections.defaultdict[str, list[int]],
                 typing.Collection[str], dict[str, list[int]]):
        Validator(spec).is_valid(d)
    assert Validator(collections.ChainMap[str, list[int]]).is_valid(chain)
    assert dict(d) == {"a": [1]} and dict(chain.maps[0]) == {}


def test_builtin_subclasses_are_read_from_storage():
    class Lying(list):
        def __iter__(self):
            raise AssertionError("not asked")

        def __len__(self):
            raise AssertionError("not asked")

    assert Validator(typing.Sequence[int]).is_valid(Lying([1, 2]))
    assert not Validator(typing.Sequence[int]).is_valid(Lying(["a"]))


# -- reading -----------------------------------------------------------------


SPELLINGS = [
    (typing.Sequence[int], abc.Sequence[int], te.Sequence[int]),
    (typing.Mapping[str, int], abc.Mapping[str, int]),
    (typing.AbstractSet[int], abc.Set[int]),
    (typing.Deque[int], collections.deque[int]),
    (typing.DefaultDict[str, int], collections.defaultdict[str, int]),
    (typing.OrderedDict[str, int], collections.OrderedDict[str, int]),
    (typing.Counter[str], collections.Counter[str]),
    (typing.ChainMap[str, int], collections.ChainMap[str, int]),
    (typing.Type[int], type[int]),
    (typing.Pattern[str], re.Pattern[str]),
    (typing.LiteralString, te.LiteralString, str),
    (typing.Final[int], te.Final[int], int),
    (type[int | str], type[int] | type[str], typing.Type[typing.Union[int, str]]),
]


@pytest.mark.parametrize("spellings", SPELLINGS, ids=lambda p: repr(p[0])[:40])
def test_spellings_compile_to_one_schema(spellings):
    first = Validator(spellings[0])
    for other in spellings[1:]:
        v = Validator(other)
        assert v == first and hash(v) == hash(first) and repr(v) == repr(first)


RENDERED = [
    (typing.Sequence[int], "Sequence[int]"),
    (typing.MutableSequence[str], "MutableSequence[str]"),
    (typing.Collection[int | None], "Collection[None | int]"),
    (typing.AbstractSet[int], "AbstractSet[int]"),
    (typing.MutableSet[bytes], "MutableSet[bytes]"),
    (typing.Mapping[str, list[int]], "Mapping[str, list[int]]"),
    (typing.MutableMapping[str, typing.Any], "MutableMapping[str, Any]"),
    (typing.Iterable[float], "Iterable[float]"),
    (typing.Iterator[int], "Iterator[int]"),
    (collections.deque[int], "deque[int]"),
    (collections.OrderedDict[str, int], "OrderedDict[str, int]"),
    (collections.defaultdict[str, int], "defaultdict[str, int]"),
    (collections.Counter[str], "Counter[str]"),
    (collections.ChainMap[str, int], "ChainMap[str, int]"),
    (type[Base], "type[Base]"),
    (re.Pattern[bytes], "Pattern[bytes]"),
    (re.Match[str], "Match[str]"),
]


@pytest.mark.parametrize("spec, text", RENDERED, ids=lambda p: str(p)[:30])
def test_rendering_rebuilds(spec, text):
    v = Validator(spec)
    assert repr(v) == text
    namespace = {**vars(typing), **vars(collections), "Pattern": re.Pattern, "Match": re.Match,
                 "Base": Base, "AbstractSet": typing.AbstractSet}
    assert Validator(eval(text, namespace)) == v


def test_items_make_the_difference():
    assert Validator(typing.Sequence[int]) != Validator(typing.Sequence[str])
    assert Validator(typing.Sequence[int]) != Validator(list[int])
    assert Validator(typing.Sequence[int]) != Validator(typing.Collection[int])
    assert Validator(typing.Mapping[str, int]) != Validator(dict[str, int])
    assert len({Validator(typing.Sequence[int]), Validator(abc.Sequence[int])}) == 1


REFUSED = [
    (abc.Sequence[int, str], "takes exactly one type argument, and this one is written with 2"),
    (abc.Mapping[str], "Mapping[...] needs a key type and a value type"),
    (typing.Sequence["int"], "is a forward reference"),
    (type[1], "is not a class: type[...] admits classes"),
    (type[list[int]], "is not a class"),
    (re.Pattern[int], "takes the type of its text, str or bytes"),
    (collections.abc.Generator[int, None, None], "unsupported typing form with origin"),
]


@pytest.mark.parametrize("spec, message", REFUSED, ids=lambda p: repr(p)[:40])
def test_refusals(spec, message):
    with pytest.raises(NotImplementedError, match=re.escape(message)):
        Validator(spec)


def test_a_refined_mapping_key_is_refused_like_a_dict_key():
    from annotated_types import MinLen
    with pytest.raises(NotImplementedError, match="narrows the keys it governs"):
        Validator(typing.Mapping[typing.Annotated[str, MinLen(1)], int])


def test_final_and_classvar_in_class_bodies():
    @dataclasses.dataclass
    class Settings:
        limit: typing.Final[int] = 3
        shared: typing.ClassVar[str] = "not a field"
        name: str = "x"

    v = Validator(Settings)
    assert v.is_valid(Settings()) and v.is_valid(Settings(limit=4))
    assert not v.is_valid(Settings(limit="4"))
    # The class variable is no field: a value of another type passes.
    odd = Settings()
    odd.shared = 1
    assert v.is_valid(odd)


# -- relations ---------------------------------------------------------------

S = typing.Sequence
M = typing.Mapping

RELATIONS = [
    (list[int], S[int], "subset"),
    (tuple[int, ...], S[int], "subset"),
    (tuple[int, str], S[int | str], "subset"),
    (list[bool], S[int], "subset"),
    (S[int], list[int], "not_subset"),
    (S[int], tuple[int, ...], "not_subset"),
    (S[int], S[str], "not_subset"),
    (list[str], S[int], "not_subset"),
    (S[int], typing.MutableSequence[int], "not_subset"),
    (typing.MutableSequence[int], S[int], "subset"),
    (S[bool], typing.Collection[int], "subset"),
    (S[int], typing.Iterable[int], "subset"),
    (typing.Iterator[str], typing.Iterable[int], "subset"),
    (typing.Iterable[int], typing.Iterator[int], "not_subset"),
    (dict[str, int], M[str, int], "subset"),
    ({"a": int}, M[str, int], "subset"),
    ({"a": int}, M[str, str], "not_subset"),
    (M[str, int], dict[str, int], "not_subset"),
    (typing.MutableMapping[str, int], M[str, int | None], "subset"),
    (M[str, int], typing.Collection[str], "subset"),
    (collections.OrderedDict[str, int], dict[str, int], "subset"),
    (collections.OrderedDict[str, int], {"a": int}, "not_subset"),
    (collections.OrderedDict[str, int], dict[str, int] | int, "subset"),
    (collections.OrderedDict[str, int], list[int] | int, "not_subset"),
    (dict[str, int], collections.OrderedDict[str, int], "not_subset"),
    (collections.Counter[str], M[str, typing.Any], "subset"),
    (collections.Counter[str], M[str, int], "subset"),
    (collections.Counter[str], {"a": int}, "not_subset"),
    # Only the descriptor fallback tells dict[str, int] from dict[str, str],
    # and it does not read container forms: no verdict rather than a guess.
    (dict[str, int], M[str, str], "undecided"),
    (collections.deque[int], typing.MutableSequence[int], "subset"),
    (collections.deque[int], list[int], "not_subset"),
    (set[int], typing.AbstractSet[int], "subset"),
    (frozenset[int], typing.MutableSet[int], "not_subset"),
    (typing.AbstractSet[int], set[int], "not_subset"),
    (type[Derived], type[Base], "subset"),
    (type[Base], type[Derived], "not_subset"),
    (type[bool], type[int | str], "subset"),
    (type[int], int, "not_subset"),
    # An enumeration class is itself a collection of its members.
    (type[Color], typing.Iterable[Color], "undecided"),
    (type[Color], list[int], "not_subset"),
    (re.Pattern[str], re.Pattern[str], "subset"),
    (re.Pattern[str], re.Pattern[bytes], "not_subset"),
    (S[int], int | str | list[int], "not_subset"),
    # A user class could be a sequence of ints or not: no verdict.
    (S[int], Pair, "undecided"),
    (Pair, S[int], "undecided"),
    (S[int], union(S[int], int), "subset"),
]


@pytest.mark.parametrize("s, t, expected", RELATIONS, ids=lambda p: repr(p)[:30])
def test_relations(s, t, expected):
    assert Validator(s).relation_to(t) == expected


def test_relations_agree_with_witnesses():
    # Every refuted pair has a member of the first outside the second.
    witnesses = [
        (S[int], list[int], ()),
        (S[int], typing.MutableSequence[int], (1,)),
        (M[str, int], dict[str, int], Frozen()),
        (typing.AbstractSet[int], set[int], frozenset()),
        (type[Base], type[Derived], Base),
        (collections.OrderedDict[str, int], {"a": int}, collections.OrderedDict()),
        (S[int], int | str | list[int], range(0)),
    ]
    for s, t, value in witnesses:
        assert Validator(s).is_valid(value) and not Validator(t).is_valid(value)
        assert Validator(s).relation_to(t) == "not_subset"


def test_containers_are_never_empty():
    for spec in (S[typing.Never], M[str, typing.Never], type[Base], re.Pattern[str],
                 typing.Iterator[typing.Never]):
        assert not Validator(spec).is_empty()


# -- JSON --------------------------------------------------------------------

JSON_DOCUMENTS = ['[1, 2]', '[]', '["a"]', '{"a": 1}', '{"a": "x"}', '{}', '"ab"', '""', '1',
                  'null', '[[1]]', '{"1": [1]}']
JSON_SPECS = [S[int], S[str], typing.MutableSequence[int], typing.Collection[str],
              typing.Iterable[int], M[str, int], typing.MutableMapping[str, typing.Any],
              typing.AbstractSet[int], collections.deque[int], collections.OrderedDict[str, int],
              collections.Counter[str], type[int], re.Pattern[str], typing.Iterator[int],
              list[S[int]], M[str, S[int]]]


@pytest.mark.parametrize("spec", JSON_SPECS, ids=lambda p: repr(p)[:40])
def test_json_entry_points_agree_with_loading(spec):
    v = Validator(spec)
    for text in JSON_DOCUMENTS:
        expected = v.is_valid(json.loads(text))
        assert v.is_valid_json(text) == expected, (spec, text)
        assert v.is_valid_json(text.encode()) == expected, (spec, text)
        try:
            v.load(text)
            loaded = True
        except ValidationError:
            loaded = False
        assert loaded == expected, (spec, text)


# -- JSON Schema export ------------------------------------------------------

EXACT_EXPORTS = [S[int], S[str], S[typing.Literal["a", "b"] | int], typing.MutableSequence[int],
                 typing.Collection[str], typing.Iterable[int], M[str, int],
                 typing.MutableMapping[str, S[int]], list[M[str, typing.Any]]]


@pytest.mark.parametrize("spec", EXACT_EXPORTS, ids=lambda p: repr(p)[:40])
def test_export_admits_the_json_values_the_validator_admits(spec):
    import jsonschema
    from kestrune import json_schema
    v = Validator(spec)
    widen = spec == S[typing.Literal["a", "b"] | int]  # typing caches forms, but not for ever
    document = json_schema(v, widen=widen)
    for text in JSON_DOCUMENTS + ['"ba"', '"abc"', '[1, "a"]']:
        value = json.loads(text)
        accepted = jsonschema.Draft202012Validator(document).is_valid(value)
        if widen:
            assert accepted or not v.is_valid(value), text
        else:
            assert accepted == v.is_valid(value), (spec, text)


def test_export_of_mappings_and_sequences():
    from kestrune import json_schema
    assert json_schema(M[str, int])["type"] == "object"
    assert json_schema(typing.MutableSequence[str])["items"] == {"type": "string"}
    # A str is a Sequence of its characters: under Sequence[int] only "" is.
    assert json_schema(S[int])["anyOf"][1] == {"const": ""}


WIDENED_EXPORTS = [
    (collections.deque[int], "an array"),
    (typing.AbstractSet[str], "an array of unique items"),
    (collections.OrderedDict[str, int], "an object"),
    (collections.Counter[str], "an object"),
    (type[int], "any value"),
    (re.Pattern[str], "any value"),
    (typing.Iterator[int], "an array"),
]


@pytest.mark.parametrize("spec, hint", WIDENED_EXPORTS, ids=lambda p: repr(p)[:30])
def test_forms_without_json_values_are_widened_on_request(spec, hint):
    from kestrune import json_schema
    with pytest.raises(ValueError, match="has no JSON counterpart"):
        json_schema(spec)
    document = json_schema(spec, widen=True)
    assert document["$comment"].startswith("widened: ") and document["$comment"].endswith(hint)

"""Classes that carry a field list as schemas: typed dicts (from typing and
from typing_extensions), dataclasses and named tuples; with enums and
protocols beside them. Classes that name themselves are in
test_class_recursion.py."""

import collections
import dataclasses
import enum
import typing
from typing import ClassVar, Literal, NamedTuple, Optional

import pytest
import typing_extensions as te
from typing_extensions import NotRequired, ReadOnly, Required

from kestrune import Validator, ValidationError
from support import misjudged


def found(validator, value):
    """The (path, code) pairs of every violation of `value`, or None for a member."""
    try:
        validator.validate(value)
    except ValidationError as error:
        return {(e["path"], e["code"]) for e in error.errors}
    return None


def typed_dicts(base):
    class Plain(base):
        a: int
        b: NotRequired[str]

    class Partial(base, total=False):
        a: int
        b: Required[str]

    class ReadOnlyKeys(base):
        a: ReadOnly[int]
        b: ReadOnly[NotRequired[int]]

    class PartialReadOnly(base, total=False):
        a: Required[ReadOnly[int]]
        b: ReadOnly[int]

    class Child(Plain):
        c: list[int]

    class Quoted(base):
        a: "list[int]"
        b: "NotRequired[Optional[str]]"

    return {
        "Plain": Plain,
        "Partial": Partial,
        "ReadOnlyKeys": ReadOnlyKeys,
        "PartialReadOnly": PartialReadOnly,
        "Child": Child,
        "Quoted": Quoted,
    }


ANY = object()

# (class name, members, non-members), for both TypedDict bases.
TYPED_DICT_CASES = [
    ("Plain", [{"a": 1}, {"a": 1, "b": "x"}, {"a": 1, "zzz": ANY}],
     [{"b": "x"}, {"a": "1"}, {"a": 1, "b": 2}, [("a", 1)], {}]),
    ("Partial", [{"b": "x"}, {"a": 1, "b": "x"}], [{}, {"a": 1}, {"a": "1", "b": "x"}]),
    ("ReadOnlyKeys", [{"a": 1}, {"a": 1, "b": 2}], [{"b": 2}, {"a": 1, "b": "x"}]),
    ("PartialReadOnly", [{"a": 1}, {"a": 1, "b": 2}], [{"b": 2}, {"a": "x"}]),
    ("Child", [{"a": 1, "c": []}, {"a": 1, "b": "x", "c": [2]}], [{"a": 1}, {"a": 1, "c": ["x"]}]),
    ("Quoted", [{"a": [1]}, {"a": [], "b": None}, {"a": [], "b": "x"}], [{"a": ["1"]}, {"a": [], "b": 1}]),
]


@pytest.mark.parametrize("base", [typing.TypedDict, te.TypedDict], ids=["typing", "typing_extensions"])
@pytest.mark.parametrize("name, members, non_members", TYPED_DICT_CASES, ids=lambda p: str(p)[:20])
def test_typed_dicts(base, name, members, non_members):
    validator = Validator(typed_dicts(base)[name])
    assert misjudged(validator, members, non_members) == ([], [])


def test_a_typed_dict_equals_its_dict_literal_plus_open_string_keys():
    td = typed_dicts(typing.TypedDict)["Plain"]
    assert Validator(td) == Validator({"a": int, "b?": str, str: object})


class Closed(te.TypedDict, closed=True):
    a: int


class NotClosed(te.TypedDict, closed=False):
    a: int


class ExtraInts(te.TypedDict, extra_items=int):
    a: int


class ExtraReadOnly(te.TypedDict, extra_items=ReadOnly[list[str]]):
    a: NotRequired[int]


class ExplicitlyNoExtra(te.TypedDict, extra_items=te.NoExtraItems):
    a: int


EXTRA_ITEMS_CASES = [
    (Closed, [{"a": 1}], [{"a": 1, "b": 2}, {"a": 1, 1: 1}]),
    (NotClosed, [{"a": 1}, {"a": 1, "b": ANY}], [{"a": "x"}]),
    (ExtraInts, [{"a": 1}, {"a": 1, "c": 2}], [{"a": 1, "c": "x"}, {"a": "1"}, {"a": 1, 2: 2}]),
    (ExtraReadOnly, [{}, {"a": 1, "c": ["x"]}], [{"c": "x"}, {"a": "1"}]),
    (ExplicitlyNoExtra, [{"a": 1, "b": ANY}], [{"b": 1}]),
]


@pytest.mark.parametrize("cls, members, non_members", EXTRA_ITEMS_CASES, ids=lambda p: getattr(p, "__name__", ""))
def test_closed_and_extra_items(cls, members, non_members):
    validator = Validator(cls)
    assert misjudged(validator, members, non_members) == ([], [])


def test_closed_typed_dict_names_the_undeclared_key():
    assert found(Validator(Closed), {"a": 1, "b": 2}) == {(("b",), "extra_forbidden")}
    assert found(Validator(ExtraInts), {"a": 1, "c": "x"}) == {(("c",), "int_type")}


class Unresolvable(typing.TypedDict):
    a: "MissingName"  # noqa: F821


def test_hint_resolution_errors_propagate():
    with pytest.raises(NameError, match="MissingName"):
        Validator(Unresolvable)


@pytest.mark.parametrize("base", [typing.TypedDict, te.TypedDict], ids=["typing", "typing_extensions"])
def test_a_field_name_with_a_lone_surrogate_is_refused(base):
    with pytest.raises(ValueError) as caught:
        Validator(base("Broken", {"\ud800": int}))
    assert str(caught.value) == (
        "a record key must be valid Unicode; a field name cannot contain a lone surrogate"
    )


def test_a_field_type_that_is_not_a_schema_is_refused_by_its_reader():
    class BadField(typing.TypedDict):
        a: list[int, str]

    with pytest.raises(NotImplementedError, match=r"^list\[int, str\] takes exactly one"):
        Validator(BadField)


@dataclasses.dataclass
class Point:
    x: int
    y: str = "a"
    scale: ClassVar[int] = 3
    seed: dataclasses.InitVar[int] = 0


@dataclasses.dataclass
class Point3(Point):
    z: float = 0.0


@dataclasses.dataclass
class Tagged:
    tags: list[str] = dataclasses.field(default_factory=list)


@dataclasses.dataclass
class Untyped:
    pass


@dataclasses.dataclass
class PartlyHinted:
    checked: int
    unchecked: int


del PartlyHinted.__annotations__["unchecked"]


class Pair(NamedTuple):
    x: int
    y: int = 0


RawPair = collections.namedtuple("RawPair", "a b")


def _without(obj, name):
    delattr(obj, name)
    return obj


def _with(obj, name, value):
    object.__setattr__(obj, name, value)
    return obj


# (class, value, expected violations as (path, code) or None for a member)
FIELD_CLASS_CASES = [
    (Point, Point(1), None),
    (Point, Point(1, "b"), None),
    (Point, Point3(1, "b", 2.5), None),  # a subclass instance is a member
    (Point, Point(1, 2), {(("y",), "string_type")}),
    (Point, Point("1", 2), {(("x",), "int_type"), (("y",), "string_type")}),
    (Point, _without(Point(1), "x"), {(("x",), "missing_attribute")}),
    (Tagged, Tagged(), None),
    (Tagged, _without(Tagged(), "tags"), {(("tags",), "missing_attribute")}),  # default, still required
    (Tagged, Tagged([1]), {(("tags", 0), "string_type")}),
    (Point, _with(Point(1), "scale", "not checked"), None),
    (Point, {"x": 1, "y": "a"}, {((), "instance_type")}),
    (Point3, Point(1), {((), "instance_type")}),
    (Point3, Point3(1, "a", z="z"), {(("z",), "float_type")}),
    (Untyped, Untyped(), None),
    (Untyped, object(), {((), "instance_type")}),
    (PartlyHinted, PartlyHinted(1, "anything"), None),
    (PartlyHinted, PartlyHinted("1", 1), {(("checked",), "int_type")}),
    (Pair, Pair(1, 2), None),
    (Pair, Pair(1), None),
    (Pair, (1, 2), {((), "instance_type")}),
    (Pair, Pair(1, "b"), {(("y",), "int_type"), ((1,), "int_type")}),
    (RawPair, RawPair(1, object()), None),
    (RawPair, (1, 2), {((), "instance_type")}),
]


@pytest.mark.parametrize("cls, value, expected", FIELD_CLASS_CASES, ids=lambda p: getattr(p, "__name__", ""))
def test_dataclasses_and_named_tuples(cls, value, expected):
    validator = Validator(cls)
    assert validator.is_valid(value) == (expected is None)
    if expected is not None:
        assert found(validator, value) == expected


def test_a_named_tuple_checks_positions_and_length():
    # A forged instance whose positions disagree with its attributes.
    class Loose(Pair):
        @property
        def y(self):
            return 0

    forged = Loose(1, "two")
    assert not Validator(Pair).is_valid(forged)
    assert found(Validator(Pair), forged) == {((1,), "int_type")}


class Color(enum.Enum):
    RED = 1
    BLUE = 2


class Sized(typing.Protocol):
    def size(self) -> int: ...


@typing.runtime_checkable
class CheckedSized(typing.Protocol):
    def size(self) -> int: ...


class Box:
    def size(self):
        return 1


def test_enums_and_protocols():
    color = Validator(Color)
    assert color.is_valid(Color.RED) and color.is_valid(Color.BLUE)
    assert not color.is_valid(1) and not color.is_valid("RED")
    assert Validator(Literal[Color.RED]).is_valid(Color.RED)
    assert not Validator(Literal[Color.RED]).is_valid(Color.BLUE)
    checked = Validator(CheckedSized)
    assert checked.is_valid(Box()) and not checked.is_valid(object())
    with pytest.raises(NotImplementedError) as caught:
        Validator(Sized)
    assert str(caught.value) == "a Protocol must be @runtime_checkable to be used as a schema"


# A realistic nested model: a typed dict holding lists of dataclasses that
# hold unions of literals, optional fields, tuples and mappings.


@dataclasses.dataclass
class LineItem:
    sku: str
    kind: Literal["book", "toy"] | None
    size: tuple[int, int]
    stock: dict[str, int]
    note: Optional[str] = None


class Address(typing.TypedDict):
    street: str
    postcode: NotRequired[str]


class Customer(NamedTuple):
    name: str
    tier: Literal[1, 2, 3]


class Order(te.TypedDict, closed=True):
    id: int
    items: list[LineItem]
    status: Literal["open", "closed"]
    ship_to: Address
    customer: Customer
    meta: NotRequired[dict[str, tuple[str, ...]]]


GOOD_ITEM = LineItem("a-1", "book", (1, 2), {"north": 3})
GOOD_ORDER = {
    "id": 7,
    "items": [GOOD_ITEM, LineItem("b", None, (0, 0), {})],
    "status": "open",
    "ship_to": {"street": "Main 1", "postcode": "123", "floor": 3},
    "customer": Customer("Ada", 2),
    "meta": {"gift": ("yes",)},
}

ORDER_CASES = [
    ("good", GOOD_ORDER, None),
    (
        "every level broken at once",
        {
            "id": "7",
            "items": [
                GOOD_ITEM,
                LineItem(3, "car", (1, "2"), {"x": "y", 4: 1}, note=5),
                {"sku": "not a dataclass"},
            ],
            "status": "opened",
            "ship_to": {"postcode": 123},
            "customer": Customer("Ada", 4),
            "meta": {"gift": ("yes", 1)},
            "coupon": "X",
        },
        {
            (("id",), "int_type"),
            (("items", 1, "sku"), "string_type"),
            (("items", 1, "kind"), "union_error"),
            (("items", 1, "size", 1), "int_type"),
            (("items", 1, "stock", "x"), "int_type"),
            (("items", 1, "stock", 4), "string_type"),
            (("items", 1, "note"), "union_error"),
            (("items", 2), "instance_type"),
            (("status",), "union_error"),
            (("ship_to", "street"), "missing_key"),
            (("ship_to", "postcode"), "string_type"),
            (("customer", "tier"), "union_error"),
            (("customer", 1), "union_error"),
            (("meta", "gift", 1), "string_type"),
            (("coupon",), "extra_forbidden"),
        },
    ),
    (
        "missing keys and wrong containers",
        {"items": (GOOD_ITEM,), "ship_to": [], "customer": ("Ada", 2), "meta": None},
        {
            (("id",), "missing_key"),
            (("items",), "list_type"),
            (("status",), "missing_key"),
            (("ship_to",), "dict_type"),
            (("customer",), "instance_type"),
            (("meta",), "dict_type"),
        },
    ),
    (
        "one deep failure",
        dict(GOOD_ORDER, items=[GOOD_ITEM, LineItem("b", "toy", (1, 2, 3), {})]),
        {(("items", 1, "size"), "tuple_length")},
    ),
]


@pytest.mark.parametrize("name, value, expected", ORDER_CASES, ids=[c[0] for c in ORDER_CASES])
def test_nested_model_reports_every_independent_failure(name, value, expected):
    validator = Validator(Order)
    assert found(validator, value) == expected
    assert validator.is_valid(value) == (expected is None)

"""Realistic v1 -> v2 evolutions of schemas written as Python annotations.

PAIRS lists (name, old, new, truth, witness-or-reason): for "not_subset" a
value old admits and new refuses (the tests check both memberships), for
"subset" the reason it holds.
"""

import enum
from typing import Annotated, Literal, NotRequired, TypedDict

from kestrune import Ge, Gt, Le, MaxLen, MinLen, MultipleOf, Regex


class Level(enum.IntEnum):
    LOW = 1
    MID = 2
    HIGH = 3


class Colour(str, enum.Enum):
    RED = "red"
    GREEN = "green"


class ItemV1(TypedDict):
    sku: Annotated[str, Regex("[A-Z]{3}-[0-9]{4}")]
    qty: Annotated[int, Ge(1), Le(100)]


class ItemV2(TypedDict):
    sku: Annotated[str, Regex("[A-Z]{3}-[0-9]{4}")]
    qty: Annotated[int, Ge(1), Le(100)]
    warehouse: str


class ItemQtyOptional(TypedDict):
    sku: Annotated[str, Regex("[A-Z]{3}-[0-9]{4}")]
    qty: NotRequired[Annotated[int, Ge(1), Le(100)]]


class OrderV1(TypedDict):
    id: str
    items: Annotated[list[ItemV1], MinLen(1)]
    note: NotRequired[str]


class OrderNoteRequired(TypedDict):
    id: str
    items: Annotated[list[ItemV1], MinLen(1)]
    note: str


class OrderItemsV2(TypedDict):
    id: str
    items: Annotated[list[ItemV2], MinLen(1)]
    note: NotRequired[str]


class OrderNoteNullable(TypedDict):
    id: str
    items: Annotated[list[ItemV1], MinLen(1)]
    note: NotRequired[str | None]


class Node(TypedDict):
    label: str
    children: list["Node"]


class NodeLabelBounded(TypedDict):
    label: Annotated[str, MaxLen(8)]
    children: list["NodeLabelBounded"]


ITEM = {"sku": "ABC-0001", "qty": 1}
ORDER = {"id": "o", "items": [ITEM]}

PAIRS = [
    ("order: note made required", OrderV1, OrderNoteRequired, "not_subset", ORDER),
    ("order: item gains a required field", OrderV1, OrderItemsV2, "not_subset", ORDER),
    ("order: note may be None", OrderV1, OrderNoteNullable, "subset", "a wider note"),
    ("item: qty made optional", ItemV1, ItemQtyOptional, "subset", "a required field made optional"),
    ("literal narrowed", Literal["a", "b", "c"], Literal["a", "b"], "not_subset", "c"),
    ("IntEnum against its values as literals", Level, Literal[1, 2, 3], "not_subset", Level.LOW),
    ("IntEnum within an int range", Level, Annotated[int, Ge(1), Le(3)], "subset",
     "every member is an int from 1 to 3"),
    ("IntEnum against fewer values", Level, Literal[1, 2], "not_subset", Level.HIGH),
    ("str enum within a length bound", Colour, Annotated[str, MaxLen(5)], "subset",
     "'red' and 'green' have at most five characters"),
    ("length bound 100000 to 99999", Annotated[str, MaxLen(100000)], Annotated[str, MaxLen(99999)],
     "not_subset", "x" * 100000),
    ("int bound past 64 bits", Annotated[int, Ge(0), Le(2 ** 70)], Annotated[int, Ge(0), Le(2 ** 64)],
     "not_subset", 2 ** 64 + 1),
    ("list made non-empty", list[ItemV1], Annotated[list[ItemV1], MinLen(1)], "not_subset", []),
    ("pattern changed", Annotated[str, Regex("[a-z]+")], Annotated[str, Regex("[a-z]+[0-9]")],
     "not_subset", "a"),
    ("float made integral", Annotated[float, Ge(0)], Annotated[float, MultipleOf(1.0)], "not_subset", 0.5),
    ("tree label bounded", Node, NodeLabelBounded, "not_subset", {"label": "x" * 9, "children": []}),
    ("tree within itself widened", NodeLabelBounded, Node, "subset", "a wider label, the same tree"),
    ("bounds tightened", Annotated[int, Gt(0)], Annotated[int, Ge(2)], "not_subset", 1),
    ("tuple item widened", tuple[int, str], tuple[int, str | None], "subset", "a wider second item"),
]

"""Schemas of the benchmark cases, written once as type annotations.

Every case states its schema as a typing annotation (TypedDicts, ``list[T]``,
``Literal``, unions, ``Annotated`` patterns). The peers read these directly;
``to_kestrune`` translates them into the dict and list literals kestrune reads
today, so the same case runs before kestrune reads typing forms itself.
Entry points: the TypedDict classes below and ``to_kestrune``.
"""


import re
import types
import typing
from typing import Annotated, Literal, Union

from typing_extensions import NotRequired, TypedDict, get_args, get_origin, is_typeddict

# Pydantic reads this attribute of a TypedDict as its configuration; a plain
# dict keeps this module free of a pydantic import.
STRICT = {"strict": True}


def strict(cls):
    cls.__pydantic_config__ = STRICT
    return cls


# --- Small and nested records -------------------------------------------------


@strict
class Person(TypedDict):
    name: str
    age: NotRequired[int]


@strict
class Address(TypedDict):
    city: str
    zip: str


@strict
class Profile(TypedDict):
    name: str
    address: Address


@strict
class Account(TypedDict):
    id: int
    profile: Profile


@strict
class Item(TypedDict):
    id: int
    name: str
    score: float
    active: bool
    tags: list[str]
    parent: NotRequired[Union[int, None]]


@strict
class Wide(TypedDict):
    id: int
    name: str
    email: str
    score: float
    active: bool
    tags: list[str]
    parent: Union[int, None]
    kind: Literal["a", "b", "c"]
    ratio: float
    note: NotRequired[str]


WORDS = [f"w{i:02d}_{'abcdefghij'[i % 10]}" for i in range(50)]
Word = Literal[tuple(WORDS)]  # type: ignore[valid-type]

PATTERN = r"^[\w .,-]*$"

# --- JSON documents: the fields an application reads --------------------------


@strict
class Friend(TypedDict):
    id: int
    name: str


@strict
class Doc1k(TypedDict):
    id: int
    name: str
    email: str
    active: bool
    score: float
    tags: list[str]
    address: Address
    friends: list[Friend]


@strict
class TwitterUser(TypedDict):
    id: int
    id_str: str
    name: str
    screen_name: str
    location: str
    description: str
    url: Union[str, None]
    protected: bool
    followers_count: int
    friends_count: int
    listed_count: int
    created_at: str
    favourites_count: int
    verified: bool
    statuses_count: int
    lang: str


@strict
class Status(TypedDict):
    created_at: str
    id: int
    id_str: str
    text: str
    source: str
    truncated: bool
    in_reply_to_status_id: Union[int, None]
    in_reply_to_user_id: Union[int, None]
    in_reply_to_screen_name: Union[str, None]
    user: TwitterUser
    retweet_count: int
    favorite_count: int
    favorited: bool
    retweeted: bool
    lang: str


@strict
class SearchMetadata(TypedDict):
    completed_in: float
    max_id: int
    max_id_str: str
    query: str
    count: int
    since_id: int
    since_id_str: str


@strict
class Twitter(TypedDict):
    statuses: list[Status]
    search_metadata: SearchMetadata


@strict
class Price(TypedDict):
    amount: int
    audienceSubCategoryId: int
    seatCategoryId: int


@strict
class Area(TypedDict):
    areaId: int
    blockIds: list[int]


@strict
class SeatCategory(TypedDict):
    areas: list[Area]
    seatCategoryId: int


@strict
class Performance(TypedDict):
    eventId: int
    id: int
    logo: Union[str, None]
    name: Union[str, None]
    prices: list[Price]
    seatCategories: list[SeatCategory]
    seatMapImage: Union[str, None]
    start: int
    venueCode: str


@strict
class Event(TypedDict):
    description: Union[str, None]
    id: int
    logo: Union[str, None]
    name: str
    subTopicIds: list[int]
    subjectCode: Union[str, None]
    subtitle: Union[str, None]
    topicIds: list[int]


@strict
class Citm(TypedDict):
    areaNames: dict[str, str]
    audienceSubCategoryNames: dict[str, str]
    blockNames: dict[str, str]
    events: dict[str, Event]
    performances: list[Performance]
    seatCategoryNames: dict[str, str]
    subTopicNames: dict[str, str]
    subjectNames: dict[str, str]
    topicNames: dict[str, str]
    topicSubTopics: dict[str, list[int]]
    venueNames: dict[str, str]


Coordinate = Union[float, int]


@strict
class Geometry(TypedDict):
    type: Literal["Polygon"]
    coordinates: list[list[tuple[Coordinate, Coordinate]]]


@strict
class FeatureProperties(TypedDict):
    name: str


@strict
class Feature(TypedDict):
    type: Literal["Feature"]
    properties: FeatureProperties
    geometry: Geometry


@strict
class Canada(TypedDict):
    type: Literal["FeatureCollection"]
    features: list[Feature]


# --- Translation into kestrune's literal spec language ------------------------


def to_kestrune(tp, *, open_records: bool = False):
    """The dict/list-literal spelling of a typing annotation.

    Records become dict literals (closed, or open through a `str: object`
    catch-all when `open_records`), `list[T]` becomes `[T]`, `tuple[A, B]`
    becomes the two-element list literal (JSON arrays are lists), unions and
    literals become `union(...)`. Forms without a literal spelling (Annotated
    metadata) are passed through unchanged for kestrune to read or refuse.
    """
    import kestrune

    def conv(t):
        if t is type(None):
            return None
        if is_typeddict(t):
            hints = typing.get_type_hints(t, include_extras=True)
            spec = {}
            for name, hint in hints.items():
                optional = name not in t.__required_keys__
                if get_origin(hint) is NotRequired:
                    hint = get_args(hint)[0]
                spec[name + ("?" if optional else "")] = conv(hint)
            if open_records:
                spec[str] = object
            return spec
        origin = get_origin(t)
        if origin is Literal:
            values = get_args(t)
            return values[0] if len(values) == 1 else kestrune.union(*values)
        if origin in (Union, types.UnionType):
            return kestrune.union(*(conv(a) for a in get_args(t)))
        if origin is list:
            return [conv(get_args(t)[0])]
        if origin is tuple:
            args = get_args(t)
            if len(args) == 2 and args[1] is Ellipsis:
                return [conv(args[0])]
            return [conv(a) for a in args]
        if origin is dict:
            key, value = get_args(t)
            return {conv(key): conv(value)}
        return t

    return conv(tp)


def pattern_spec():
    """The pattern case's schema: a str matching PATTERN in full."""
    return Annotated[str, re.compile(PATTERN)]

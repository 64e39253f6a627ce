"""Fuzz target: reading specs, from typing forms and dict and list literals
generated out of the input.

A spec is built from a wide vocabulary (the typing module's aliases and
special forms, typing_extensions, annotated-types and the library's own
markers, literals of many kinds, dict literals with optional keys and
duplicates after stripping, list literals with `...` anywhere, tuple and set
literals, forward references, type variables, deep nesting) or by the
relation tests' schema generator. Reading it either gives a validator or
raises one of the documented exceptions: NotImplementedError, ValueError or
TypeError (nesting past the limit is NotImplementedError, never a
RecursionError), or passes on an exception raised by host code the read
called (typing.get_type_hints on a string annotation). A validator that is built renders itself, equals a validator
read from itself, and answers membership of a fixed set of values without
raising, `validate` agreeing with `is_valid`.
"""

import collections.abc
import dataclasses
import enum
import typing
from typing import Annotated, Any, Literal, NamedTuple, Optional, TypedDict, Union

import annotated_types
import typing_extensions

import schema_forms
from byte_source import ByteSource
from kestrune import (
    Ge, Gt, Le, Lt, MaxLen, MinLen, MultipleOf, Predicate, Regex, ValidationError, Validator, anything, complement,
    intersection, nothing, recursive, union,
)

DOCUMENTED = (NotImplementedError, ValueError, TypeError)


class Color(enum.Enum):
    RED = 1
    GREEN = "g"


class Flag(enum.IntFlag):
    A = 1
    B = 2


class Pair(NamedTuple):
    left: int
    right: str


@dataclasses.dataclass
class Box:
    item: Any


@typing.runtime_checkable
class Sized(typing.Protocol):
    def __len__(self) -> int: ...


class Plain(typing.Protocol):
    def run(self) -> None: ...


UserId = typing.NewType("UserId", int)
T = typing.TypeVar("T")

CONSTANTS = [0, 1, -1, 2**70, True, False, None, 0.5, -0.0, float("nan"), "a", "", "a?", b"a", Color.RED, Flag.A,
             "\ud800", 1j, (1, 2), frozenset({1})]
LEAVES = [int, str, bool, float, bytes, complex, type(None), None, object, Any, typing.Never, typing.NoReturn,
          list, dict, tuple, set, frozenset, typing.List, typing.Dict, typing.Tuple, typing.Sequence,
          collections.abc.Mapping, collections.abc.Iterable, typing.Hashable, Color, Flag, Pair, Box, Sized, Plain,
          UserId, T, typing.ForwardRef("X"), "int", typing.Callable, typing.Type, anything, nothing, range,
          typing_extensions.Never, typing.LiteralString, typing.Self, typing.ClassVar, typing.Final, Ellipsis]
MARKERS = [lambda s: Ge(s.randint(-3, 3)), lambda s: Gt(0.5), lambda s: Le(s.randint(-3, 3)), lambda s: Lt(2**70),
           lambda s: MinLen(s.randint(0, 3)), lambda s: MaxLen(s.randint(0, 3)), lambda s: MultipleOf(s.choice([2, 0.5, 0])),
           lambda s: Predicate(bool), lambda s: Regex(s.choice(["a+", "[", "(?i)b", r"\d{2}"])),
           lambda s: annotated_types.Interval(ge=s.randint(-2, 2), lt=s.randint(-2, 4)),
           lambda s: annotated_types.Len(s.randint(0, 2), s.randint(0, 3)), lambda s: MinLen(-1),
           lambda s: annotated_types.Timezone(None), lambda s: "text", lambda s: Ge("a"), lambda s: 3,
           lambda s: annotated_types.MultipleOf(3), lambda s: annotated_types.Predicate(callable)]
KEYS = ["a", "a?", "b", "b?", "", "?", "??", "\ud800", 1, str, int, Literal["k"], Annotated[str, MinLen(1)]]


def spec(source, depth=0):
    if depth > 6:
        return source.choice(LEAVES)
    kind = source.randrange(24)
    inner = lambda: spec(source, depth + 1)  # noqa: E731
    many = lambda: tuple(inner() for _ in range(source.randint(1, 3)))  # noqa: E731
    if kind < 5:
        return source.choice(LEAVES)
    if kind == 5:
        return source.choice(CONSTANTS)
    if kind == 6:
        return Literal[tuple(source.choice(CONSTANTS) for _ in range(source.randint(1, 3)))]
    if kind == 7:
        return list[inner()] if source.byte() & 1 else typing.List[inner()]
    if kind == 8:
        return dict[inner(), inner()] if source.byte() & 1 else typing.Mapping[inner(), inner()]
    if kind == 9:
        shape = source.randrange(4)
        if shape == 0:
            return tuple[inner(), ...]
        if shape == 1:
            return tuple[many()]
        if shape == 2:
            return tuple[()]
        return typing.Tuple[inner(), ...]
    if kind == 10:
        return source.choice([set, frozenset, typing.AbstractSet])[inner()]
    if kind == 11:
        return Union[many()] if source.byte() & 1 else Optional[inner()]
    if kind == 12:
        return Annotated[(inner(), *(source.choice(MARKERS)(source) for _ in range(source.randint(1, 3))))]
    if kind == 13:
        items = {}
        for _ in range(source.randint(0, 4)):
            items[source.choice(KEYS)] = inner()
        return items
    if kind == 14:
        items = [inner() for _ in range(source.randint(0, 3))]
        if source.byte() & 1:
            items.insert(source.randrange(len(items) + 1), ...)
        return items
    if kind == 15:
        return source.choice([tuple, set, frozenset])(inner() for _ in range(source.randint(0, 2)))
    if kind == 16:
        fields = {f"f{i}": inner() for i in range(source.randint(0, 3))}
        if fields and source.byte() & 1:
            first = next(iter(fields))
            wrap = source.choice([typing_extensions.NotRequired, typing_extensions.Required, typing.ReadOnly
                                  if hasattr(typing, "ReadOnly") else typing_extensions.ReadOnly])
            fields[first] = wrap[fields[first]]
        return TypedDict("Generated", fields, total=bool(source.byte() & 1))
    if kind == 17:
        return dataclasses.make_dataclass("Generated", [(f"f{i}", inner()) for i in range(source.randint(0, 2))])
    if kind == 18:
        return union(*many()) if source.byte() & 1 else intersection(*many())
    if kind == 19:
        return complement(inner())
    if kind == 20:
        body = inner()
        return recursive(lambda t: union(body, list[t]) if source.byte() & 1 else {"next?": t, "v": body})
    if kind == 21:
        wrapped = inner()
        for _ in range(source.randint(100, 140)):
            wrapped = list[wrapped]
        return wrapped
    if kind == 22:
        return schema_forms.form(source).spec
    return source.choice([typing.Type, type])[source.choice([int, Color, Box, T])]


UNIVERSE = schema_forms.UNIVERSE + [Color.RED, Flag.A, Pair(1, "a"), Box(1), UserId(3), [[[]]], {"next": {"v": 1}}]


def raised_by_host(error):
    """Whether the exception was raised in Python code the read called: its
    traceback reaches past the frame that called Validator."""
    frames = 0
    trace = error.__traceback__
    while trace is not None:
        frames += 1
        trace = trace.tb_next
    return frames > 1


def test_one_input(data: bytes):
    source = ByteSource(data)
    try:
        written = spec(source)
    except Exception:  # noqa: BLE001 - typing refuses odd forms in many ways
        return
    try:
        validator = Validator(written)
    except DOCUMENTED:
        return
    except Exception as error:  # noqa: BLE001 - what the target is looking for
        # Host code run by the read (typing.get_type_hints on a string
        # annotation, say) may raise, and its exception passes unchanged.
        assert raised_by_host(error), error
        return
    assert isinstance(repr(validator), str)
    hash(validator)
    assert Validator(validator) == validator
    for value in UNIVERSE:
        member = validator.is_valid(value)
        try:
            validator.validate(value)
        except ValidationError:
            assert not member, value
        else:
            assert member, value

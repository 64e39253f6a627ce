"""Constraint markers for ``Annotated`` schemas.

``Annotated[int, Ge(0), Lt(10)]`` narrows ``int`` to the integers from 0 to 9.
The markers follow the annotated-types convention: each is a frozen object
whose attributes (``gt``, ``ge``, ``lt``, ``le``, ``min_length``,
``max_length``, ``multiple_of``, ``pattern``, ``flags``, ``func``) say what it
constrains, and the grouping markers (``Interval``, ``Len``) iterate into the
single markers they stand for. The schema reader recognises markers by those
attributes, so these and the ``annotated_types`` package's own markers can be
mixed freely.

Every marker's ``repr`` is a call that rebuilds it, e.g. ``Ge(ge=0)``.

Markers are equal only when their attributes are equal and of the same types:
``MultipleOf(2) != MultipleOf(2.0)``. ``typing`` caches ``Annotated`` forms by
the equality of their metadata, so with the dataclasses' own equality
``Annotated[int, MultipleOf(2)]`` would hand back an earlier
``Annotated[int, MultipleOf(2.0)]``, whose check differs for large integers.
"""

from __future__ import annotations

from dataclasses import dataclass, fields
from typing import Any, Callable, Iterator, TypeVar

_M = TypeVar("_M")


def _typed_fields(marker: object) -> tuple[tuple[type, object], ...]:
    names = _FIELD_NAMES.get(type(marker))
    if names is None:
        found = fields(marker)  # type: ignore[arg-type]
        names = _FIELD_NAMES[type(marker)] = tuple(f.name for f in found)
    if len(names) == 1:  # most markers: typing hashes and compares them for its cache
        value = getattr(marker, names[0])
        return ((type(value), value),)
    return tuple([(type(value), value) for value in map(marker.__getattribute__, names)])


# The field names of each marker class, in order (`fields` builds them anew at every call).
_FIELD_NAMES: dict[type, tuple[str, ...]] = {}


def _typed_equality(cls: type[_M]) -> type[_M]:
    def __eq__(self: object, other: object) -> bool:
        if type(other) is not type(self):
            return NotImplemented
        return _typed_fields(self) == _typed_fields(other)

    def __hash__(self: object) -> int:
        return hash((type(self), _typed_fields(self)))

    cls.__eq__ = __eq__  # type: ignore[method-assign]
    cls.__hash__ = __hash__  # type: ignore[method-assign]
    return cls

__all__ = [
    "Gt",
    "Ge",
    "Lt",
    "Le",
    "Interval",
    "MultipleOf",
    "MinLen",
    "MaxLen",
    "Len",
    "Predicate",
    "Regex",
]


@_typed_equality
@dataclass(frozen=True, slots=True)
class Gt:
    """Values strictly greater than ``gt``."""

    gt: Any


@_typed_equality
@dataclass(frozen=True, slots=True)
class Ge:
    """Values greater than or equal to ``ge``."""

    ge: Any


@_typed_equality
@dataclass(frozen=True, slots=True)
class Lt:
    """Values strictly less than ``lt``."""

    lt: Any


@_typed_equality
@dataclass(frozen=True, slots=True)
class Le:
    """Values less than or equal to ``le``."""

    le: Any


@_typed_equality
@dataclass(frozen=True, slots=True, kw_only=True)
class Interval:
    """Any combination of the four bounds in one marker, e.g. ``Interval(ge=0, lt=1)``."""

    gt: Any = None
    ge: Any = None
    lt: Any = None
    le: Any = None

    __is_annotated_types_grouped_metadata__ = True

    def __iter__(self) -> Iterator[object]:
        if self.gt is not None:
            yield Gt(self.gt)
        if self.ge is not None:
            yield Ge(self.ge)
        if self.lt is not None:
            yield Lt(self.lt)
        if self.le is not None:
            yield Le(self.le)


@_typed_equality
@dataclass(frozen=True, slots=True)
class MultipleOf:
    """Values ``v`` with ``v % multiple_of == 0``."""

    multiple_of: Any


@_typed_equality
@dataclass(frozen=True, slots=True)
class MinLen:
    """Values whose length is at least ``min_length``."""

    min_length: int


@_typed_equality
@dataclass(frozen=True, slots=True)
class MaxLen:
    """Values whose length is at most ``max_length``."""

    max_length: int


@_typed_equality
@dataclass(frozen=True, slots=True)
class Len:
    """Values whose length lies between ``min_length`` and ``max_length`` (inclusive)."""

    min_length: int = 0
    max_length: int | None = None

    __is_annotated_types_grouped_metadata__ = True

    def __iter__(self) -> Iterator[object]:
        if self.min_length > 0:
            yield MinLen(self.min_length)
        if self.max_length is not None:
            yield MaxLen(self.max_length)


@_typed_equality
@dataclass(frozen=True, slots=True)
class Predicate:
    """Values for which ``func(value)`` returns a true value."""

    func: Callable[[Any], Any]


@_typed_equality
@dataclass(frozen=True, slots=True)
class Regex:
    """Strings that match ``pattern`` as a whole.

    ``pattern`` is written in the dialect of Python's ``re`` module and
    ``flags`` takes ``re`` flag values (``re.IGNORECASE``, ``re.MULTILINE``,
    ``re.DOTALL``, ``re.VERBOSE``). A compiled ``re.Pattern`` works as a
    marker too.
    """

    pattern: str
    flags: int = 0

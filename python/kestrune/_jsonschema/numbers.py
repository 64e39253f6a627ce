"""`type: number/integer` and the numeric keywords: bounds and `multipleOf`.

A JSON number reaches the validator as an `int` (not a `bool`) or a `float`.
The bounds become `Ge`/`Gt`/`Le`/`Lt` on both, each spelled in the type it
bounds (`Ge(3)` on ints, `Ge(3.0)` on floats); on integers they are one
closed range (`exclusiveMinimum: 2.5` is `Ge(3)`). `integer` also admits the
floats with an integral value (`MultipleOf(1.0)`). An integral divisor is a
`MultipleOf`, which the relation queries understand. A fractional divisor is
tested on the decimal values the numbers are written as (`0.0075` is a
multiple of `0.0001` although no binary float quotient says so), by a
predicate with exact rational arithmetic.
"""

import math
from decimal import Decimal
from fractions import Fraction
from typing import TYPE_CHECKING, Annotated, Any

from kestrune import markers
from kestrune._kestrune import Validator, union
from kestrune.markers import Ge, Gt, Le, Lt, MultipleOf, Predicate

from kestrune._jsonschema.json_values import integral_floats, union_of
from kestrune._jsonschema.keywords import TABLE
from kestrune._jsonschema.problems import KeywordError, shown

if TYPE_CHECKING:
    from kestrune._jsonschema.importer import Importer

# Each bound keyword and the marker it reads as (the one the exporter writes it from).
_BOUNDS = {row.name: getattr(markers, row.marker) for row in TABLE
           if row.json_type == "number" and row.marker in ("Ge", "Gt", "Le", "Lt")}


def _number(keyword: str, value: Any) -> int | float:
    if isinstance(value, bool) or not isinstance(value, (int, float)) \
            or (isinstance(value, float) and not math.isfinite(value)):
        raise KeywordError(keyword, f"must be a finite number, not {shown(value)}"
                           + (" (the boolean form of draft 4 is not read)"
                              if isinstance(value, bool) else ""))
    number: int | float = value
    return number


def _exact(value: int | float) -> Fraction:
    # repr gives the shortest decimal that reads back as this float: the number as written.
    return Fraction(value) if isinstance(value, int) else Fraction(Decimal(repr(value)))


class DecimalMultipleOf:
    """Predicate: the number is an integral multiple of a fractional divisor, in decimal."""

    __slots__ = ("divisor", "_exact")

    def __init__(self, divisor: float) -> None:
        self.divisor = divisor
        self._exact = _exact(divisor)

    def __call__(self, value: Any) -> bool:
        try:
            return (_exact(value) / self._exact).denominator == 1
        except (ValueError, OverflowError):  # inf or nan
            return False

    def __repr__(self) -> str:
        return f"DecimalMultipleOf({self.divisor!r})"


def constraints(node: dict[str, Any]) -> list[tuple[Any, Any]]:
    """(marker class, number) for each bound, and the divisor as (MultipleOf, d) or a
    ready `Predicate` for a fractional one."""
    found: list[tuple[Any, Any]] = []
    for keyword, marker in _BOUNDS.items():
        if keyword in node:
            found.append((marker, _number(keyword, node[keyword])))
    if "multipleOf" in node:
        divisor = _number("multipleOf", node["multipleOf"])
        if divisor <= 0:
            raise KeywordError("multipleOf", f"must be greater than 0, not {shown(divisor)}")
        if isinstance(divisor, int):
            found.append((MultipleOf, divisor))
        elif divisor.is_integer() and divisor < 2 ** 53:
            found.append((MultipleOf, int(divisor)))
        else:
            found.append((Predicate, DecimalMultipleOf(divisor)))
    return found


def integer_range(found: list[tuple[Any, Any]]) -> tuple[int | None, int | None, list[Any]]:
    """The integers the constraints admit, as the closed range [low, high] (None: no
    limit on that side) and the other constraints (divisors): `minimum: 2.5` and
    `exclusiveMinimum: 2` both read low = 3."""
    low: int | None = None
    high: int | None = None
    others: list[Any] = []
    for marker, value in found:
        if marker is Ge or marker is Gt:
            n = math.ceil(value) if marker is Ge else math.floor(value) + 1
            low = n if low is None else max(low, n)
        elif marker is Le or marker is Lt:
            n = math.floor(value) if marker is Le else math.ceil(value) - 1
            high = n if high is None else min(high, n)
        else:
            others.append(marker(value))
    return low, high, others


def _exact_float(value: int) -> int | float:
    """`value` as a float when the float is exact, so that bounds on floats are floats."""
    try:
        as_float = float(value)
    except OverflowError:
        return value
    return as_float if as_float == value else value


def float_markers(found: list[tuple[Any, Any]]) -> list[Any]:
    """The constraints on floats, each bound a float where the float is exact."""
    return [marker(_exact_float(value) if isinstance(value, int) else value)
            for marker, value in found]


def _range(low: int | None, high: int | None, on_floats: bool = False) -> list[Any]:
    convert = _exact_float if on_floats else (lambda n: n)
    return ([Ge(convert(low))] if low is not None else []) + \
        ([Le(convert(high))] if high is not None else [])


def _integers(low: int | None, high: int | None, others: list[Any]) -> Validator:
    """The JSON integers (ints that are not bools) in [low, high] satisfying `others`.

    `bool` is an `int` whose values are 0 and 1, so the range is cut around
    them: the negative integers, 0 and 1 as literals (a literal admits its own
    type only), and the integers from 2. No complement of `bool` is needed,
    which keeps the sets easy for the relation queries to compare and to find
    members of; every `integer` is spelled this way, with or without
    constraints, so that two versions of a schema compare."""
    def within(a: int | None, b: int | None) -> Validator | None:
        a = a if low is None else (low if a is None else max(a, low))
        b = b if high is None else (high if b is None else min(b, high))
        if a is not None and b is not None and a > b:
            return None
        markers = _range(a, b) + others
        return Validator(Annotated[int, *markers]) if markers else Validator(int)

    pieces = [within(None, -1), within(2, None)]
    for n in (0, 1):
        if (low is None or low <= n) and (high is None or n <= high) \
                and all(_admits(m, n) for m in others):
            pieces.append(Validator(n))
    return union_of(*[p for p in pieces if p is not None])


# The JSON integers written as such (ints that are not bools).
INTEGERS = _integers(None, None, [])


def _admits(marker: Any, n: int) -> bool:
    """Whether the integer `n` satisfies a divisor constraint."""
    if isinstance(marker, MultipleOf):
        return bool(n % marker.multiple_of == 0)
    return bool(marker.func(n))


def part(node: dict[str, Any], ctx: "Importer", base: str, admitted: set[str]) -> Validator:
    """The JSON numbers (the integers, when `admitted` has "integer" but not "number")
    that the numeric keywords of `node` admit."""
    found = constraints(node)
    if not found:
        return _NUMBERS if "number" in admitted else _INTEGRAL_NUMBERS
    low, high, others = integer_range(found)
    ints = _integers(low, high, others)
    if "number" not in admitted:
        if low is not None and high is not None and low > high:
            return ints
        floats = integral_floats(*_range(low, high, on_floats=True),
                                 *float_markers([(type(m), m.multiple_of) if isinstance(m, MultipleOf)
                                                 else (Predicate, m.func) for m in others]))
    else:
        on_floats = float_markers(found)
        floats = Validator(Annotated[float, *on_floats]) if on_floats else Validator(float)
    return union(ints, floats)


# The numbers no keyword narrows: the JSON numbers, and those `integer` admits.
_NUMBERS = union(INTEGERS, Validator(float))
_INTEGRAL_NUMBERS = union(INTEGERS, integral_floats())

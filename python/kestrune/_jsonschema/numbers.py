"""`type: number/integer` and the numeric keywords: bounds and `multipleOf`.

A JSON number reaches the validator as an `int` (not a `bool`) or a `float`.
The bounds become `Ge`/`Gt`/`Le`/`Lt` on both; `integer` admits the floats
with an integral value (`MultipleOf(1)`); an integral divisor is a
`MultipleOf`, which the relation queries understand. Each bound is spelled in the
type it bounds (`Ge(3)` on ints, `Ge(3.0)` on floats). A fractional divisor is
tested on the decimal values the numbers are written as (`0.0075` is a
multiple of `0.0001` although no binary float quotient says so), by a
predicate with exact rational arithmetic.
"""

import math
from decimal import Decimal
from fractions import Fraction
from typing import Annotated, Any

from kestrune._kestrune import Validator, union
from kestrune.markers import Ge, Gt, Le, Lt, MultipleOf, Predicate

from kestrune._jsonschema.json_values import integral_floats

KEYWORDS = ("minimum", "maximum", "exclusiveMinimum", "exclusiveMaximum", "multipleOf")
_BOUNDS = {"minimum": Ge, "maximum": Le, "exclusiveMinimum": Gt, "exclusiveMaximum": Lt}


def _number(keyword: str, value: Any) -> int | float:
    if isinstance(value, bool) or not isinstance(value, (int, float)):
        raise ValueError(f"`{keyword}` must be a number, not {value!r}"
                         + (" (the boolean form of draft 4 is not read)" if isinstance(value, bool) else ""))
    return value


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
            raise ValueError(f"`multipleOf` must be greater than 0, not {divisor!r}")
        if isinstance(divisor, int):
            found.append((MultipleOf, divisor))
        elif divisor.is_integer() and divisor < 2 ** 53:
            found.append((MultipleOf, int(divisor)))
        else:
            found.append((Predicate, DecimalMultipleOf(divisor)))
    return found


# The integers beyond a fractional bound: x >= 2.5 is x >= 3, x > 2.5 is x > 2, ...
_INTEGRAL = {Ge: math.ceil, Gt: math.floor, Le: math.floor, Lt: math.ceil}


def integral(found: list[tuple[Any, Any]]) -> list[tuple[Any, Any]]:
    """The same constraints on integers, each bound an int (`minimum: 2.5` reads `Ge(3)`)."""
    return [(marker, _INTEGRAL[marker](value))
            if marker in _INTEGRAL and isinstance(value, float) else (marker, value)
            for marker, value in found]


def float_markers(found: list[tuple[Any, Any]]) -> list[Any]:
    """The constraints on floats, each bound a float where the float is exact."""
    markers: list[Any] = []
    for marker, value in found:
        if isinstance(value, int):
            try:
                as_float = float(value)
            except OverflowError:
                as_float = None
            if as_float is not None and as_float == value:
                value = as_float
        markers.append(marker(value))
    return markers


def _admits(marker: Any, n: int) -> bool:
    """Whether the integer `n` satisfies one constraint."""
    if isinstance(marker, Ge):
        return bool(n >= marker.ge)
    if isinstance(marker, Gt):
        return bool(n > marker.gt)
    if isinstance(marker, Le):
        return bool(n <= marker.le)
    if isinstance(marker, Lt):
        return bool(n < marker.lt)
    if isinstance(marker, MultipleOf):
        return bool(n % marker.multiple_of == 0)
    return bool(marker.func(n))


def _integers(found: list[Any]) -> Validator:
    """The JSON integers (ints that are not bools) satisfying the constraints.

    `bool` is an `int` whose values are 0 and 1, so a constraint that rules out
    both already excludes booleans; otherwise the integers are split around
    them, with 0 and 1 as literals (a literal admits its own type only). No
    complement of `bool` is needed, which keeps the sets easy for the relation
    queries to compare and to find members of; every `integer` is spelled this
    way, with or without constraints, so that two versions of a schema compare."""
    refined = Validator(Annotated[int, *found]) if found else Validator(int)
    if found and not (_admits_either(found, 0) or _admits_either(found, 1)):
        return refined
    pieces = [Validator(Annotated[int, *found, Ge(2)]), Validator(Annotated[int, *found, Le(-1)])]
    pieces += [Validator(n) for n in (0, 1) if all(_admits(m, n) for m in found)]
    return union(*pieces)


def _admits_either(found: list[Any], n: int) -> bool:
    # Only the bounds say for certain that 0 or 1 is out; divisors leave it to the split.
    return all(_admits(m, n) for m in found if not isinstance(m, (MultipleOf, Predicate)))


def part(node: dict[str, Any], integer_only: bool) -> Validator:
    """The JSON numbers (or integers) that the numeric keywords of `node` admit."""
    found = constraints(node)
    ints = _integers([marker(value) for marker, value in integral(found)])
    if integer_only:
        floats = integral_floats(*float_markers(integral(found)))
    else:
        on_floats = float_markers(found)
        floats = Validator(Annotated[float, *on_floats]) if on_floats else Validator(float)
    return union(ints, floats)

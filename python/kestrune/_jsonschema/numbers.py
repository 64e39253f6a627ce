"""`type: number/integer` and the numeric keywords: bounds and `multipleOf`.

A JSON number reaches the validator as an `int` (not a `bool`) or a `float`.
The bounds become `Ge`/`Gt`/`Le`/`Lt` on both; `integer` admits the floats
with an integral value (`MultipleOf(1)`); an integral divisor is a
`MultipleOf`, which the relation queries understand. A fractional divisor is
tested on the decimal values the numbers are written as (`0.0075` is a
multiple of `0.0001` although no binary float quotient says so), by a
predicate with exact rational arithmetic.
"""

from decimal import Decimal
from fractions import Fraction
from typing import Annotated

from kestrune._kestrune import Validator, intersection, union
from kestrune.markers import Ge, Gt, Le, Lt, MultipleOf, Predicate

from kestrune._jsonschema.json_values import INT, NOT_BOOL, integral_floats

KEYWORDS = ("minimum", "maximum", "exclusiveMinimum", "exclusiveMaximum", "multipleOf")
_BOUNDS = {"minimum": Ge, "maximum": Le, "exclusiveMinimum": Gt, "exclusiveMaximum": Lt}


def _number(keyword: str, value):
    if isinstance(value, bool) or not isinstance(value, (int, float)):
        raise ValueError(f"`{keyword}` must be a number, not {value!r}"
                         + (" (the boolean form of draft 4 is not read)" if isinstance(value, bool) else ""))
    return value


def _exact(value) -> Fraction:
    # repr gives the shortest decimal that reads back as this float: the number as written.
    return Fraction(value) if isinstance(value, int) else Fraction(Decimal(repr(value)))


class DecimalMultipleOf:
    """Predicate: the number is an integral multiple of a fractional divisor, in decimal."""

    __slots__ = ("divisor", "_exact")

    def __init__(self, divisor):
        self.divisor = divisor
        self._exact = _exact(divisor)

    def __call__(self, value) -> bool:
        try:
            return (_exact(value) / self._exact).denominator == 1
        except (ValueError, OverflowError):  # inf or nan
            return False

    def __repr__(self) -> str:
        return f"DecimalMultipleOf({self.divisor!r})"


def constraints(node: dict) -> list:
    found = []
    for keyword, marker in _BOUNDS.items():
        if keyword in node:
            found.append(marker(_number(keyword, node[keyword])))
    if "multipleOf" in node:
        divisor = _number("multipleOf", node["multipleOf"])
        if divisor <= 0:
            raise ValueError(f"`multipleOf` must be greater than 0, not {divisor!r}")
        if isinstance(divisor, int):
            found.append(MultipleOf(divisor))
        elif divisor.is_integer() and divisor < 2 ** 53:
            found.append(MultipleOf(int(divisor)))
        else:
            found.append(Predicate(DecimalMultipleOf(divisor)))
    return found


def part(node: dict, integer_only: bool) -> Validator:
    """The JSON numbers (or integers) that the numeric keywords of `node` admit."""
    found = constraints(node)
    ints = intersection(Annotated[int, *found], NOT_BOOL) if found else INT
    floats = integral_floats(*found) if integer_only else (
        Validator(Annotated[float, *found]) if found else Validator(float))
    return union(ints, floats)

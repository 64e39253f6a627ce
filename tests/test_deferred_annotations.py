"""Annotations read after the class statement: classes naming classes defined
after them (dataclasses, typed dicts, named tuples, generic classes), written
as strings, under `from __future__ import annotations`, and, from Python
3.14, as plain annotations that the interpreter evaluates only when asked."""

import sys

import pytest

from kestrune import Validator
from support import HINTS_SEE_TYPE_PARAMETERS, found, module_from

LAZY = sys.version_info >= (3, 14)

# Each style writes the annotations between << >> its own way.
STYLES = {
    "strings": ("", lambda annotation: repr(annotation)),
    "future import": ("from __future__ import annotations\n", lambda annotation: annotation),
    "deferred": ("", lambda annotation: annotation),
}
style_params = [
    pytest.param(name, marks=pytest.mark.skipif(
        name == "deferred" and not LAZY, reason="annotations are evaluated eagerly before 3.14"))
    for name in STYLES
]

ORDERS = """\
import dataclasses, typing
T = typing.TypeVar("T")

@dataclasses.dataclass
class Order:
    lines: <<list[Line]>>
    customer: <<Customer | None>>

class Customer(typing.TypedDict):
    name: str
    address: <<Address>>

class Address(typing.NamedTuple):
    city: str
    code: <<int>>

@dataclasses.dataclass
class Line:
    sku: str
    count: int

@dataclasses.dataclass
class Box(typing.Generic[T]):
    item: <<T>>
    inner: <<list[Box[T]]>>
    tag: <<Tag | None>>

@dataclasses.dataclass
class Tag:
    label: str
"""


def module_in_style(name, style, source):
    prelude, write = STYLES[style]
    parts = source.split("<<")
    text = parts[0]
    for part in parts[1:]:
        annotation, rest = part.split(">>", 1)
        text += write(annotation) + rest
    return module_from(f"deferred_{name}_{style.replace(' ', '_')}", prelude + text)


@pytest.mark.parametrize("style", style_params)
def test_classes_naming_classes_defined_after_them(style):
    m = module_in_style("orders", style, ORDERS)
    validator = Validator(m.Order)
    good = m.Order([m.Line("a", 1)], {"name": "Ann", "address": m.Address("Oslo", 150)})
    assert validator.is_valid(good)
    assert validator.is_valid(m.Order([], None))
    bad = m.Order([m.Line("a", "1")], {"name": "Ann", "address": m.Address("Oslo", "150")})
    assert found(validator, bad) == {
        (("lines", 0, "count"), "int_type"),
        (("customer", "address", "code"), "int_type"),
        (("customer", "address", 1), "int_type"),
    }
    assert found(validator, m.Order([m.Line("a", 1)], {"name": "Ann"})) == {
        (("customer", "address"), "missing_key"),
    }


@pytest.mark.parametrize("style", style_params)
def test_generic_class_naming_itself_and_a_later_class(style):
    m = module_in_style("boxes", style, ORDERS)
    validator = Validator(m.Box[int])
    assert validator.is_valid(m.Box(1, [m.Box(2, [], m.Tag("t"))], None))
    assert found(validator, m.Box(1, [m.Box("2", [], None)], m.Tag(3))) == {
        (("inner", 0, "item"), "int_type"),
        (("tag", "label"), "string_type"),
    }
    assert Validator(m.Box[str]).is_valid(m.Box("a", [m.Box("b", [], None)], None))


@pytest.mark.skipif(sys.version_info < (3, 12), reason="class C[T] needs Python 3.12")
@pytest.mark.parametrize("style", style_params)
def test_type_parameter_syntax_with_later_classes(style):
    if style != "deferred" and not HINTS_SEE_TYPE_PARAMETERS:
        pytest.skip("this interpreter's typing.get_type_hints cannot see type parameters")
    m = module_in_style("pairs", style, """\
import dataclasses, typing

@dataclasses.dataclass
class Pair[A, B]:
    left: <<A>>
    right: <<list[B] | Leaf>>

class Page[T](typing.TypedDict):
    items: <<list[T]>>
    next: <<Page[T] | None>>
    leaf: <<Leaf>>

@dataclasses.dataclass
class Leaf:
    name: str
""")
    pair = Validator(m.Pair[int, str])
    assert pair.is_valid(m.Pair(1, ["a"]))
    assert pair.is_valid(m.Pair(1, m.Leaf("x")))
    assert not pair.is_valid(m.Pair(1, [2]))
    assert not pair.is_valid(m.Pair("1", ["a"]))
    page = Validator(m.Page[int])
    leaf = m.Leaf("x")
    assert page.is_valid({"items": [1], "next": {"items": [2], "next": None, "leaf": leaf},
                          "leaf": leaf})
    assert not page.is_valid({"items": [1], "next": {"items": ["2"], "next": None, "leaf": leaf},
                              "leaf": leaf})

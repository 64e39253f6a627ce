"""repr of validators: the annotation text that rebuilds the schema."""

import enum
import typing
from typing import Annotated

import pytest
import typing_extensions

import kestrune
from kestrune import Ge, Validator, anything, complement, intersection, nothing, recursive, union
from kestrune import from_json_schema
from support import json_clique



class Point:
    pass


class Other:
    pass


class Pair(typing.NamedTuple):
    x: int
    y: str


class Color(enum.Enum):
    RED = 1


class Nameless(type):
    @property
    def __name__(cls):
        raise RuntimeError("no name")

    def __repr__(cls):
        raise RuntimeError("no repr")


class Hidden(metaclass=Nameless):
    pass


class BadRepr:
    def __repr__(self):
        raise ValueError("nope")


@pytest.mark.parametrize(
    "make, text",
    [
        (lambda: Validator(typing.Any), "Any"),
        (lambda: anything, "anything"),
        (lambda: Validator(object), "anything"),
        (lambda: nothing, "nothing"),
        (lambda: Validator(None), "None"),
        (lambda: Validator(type(None)), "None"),
        (lambda: union(bool, int, float, str, bytes), "bool | int | float | str | bytes"),
        (lambda: union([int], None), "None | list[int]"),
        (lambda: union({"a": int}, {"b": str}), "union({'a': int}, {'b': str})"),
        (lambda: union("b", "a"), "Literal['a'] | Literal['b']"),
        (lambda: union(10, 9), "Literal[10] | Literal[9]"),
        (lambda: union(int, "b", 10, "a", [int, int]),
         "union(int, Literal['a'], Literal['b'], Literal[10], [int, int])"),
        (lambda: Validator(3), "Literal[3]"),
        (lambda: Validator("x" * 100), "Literal['" + "x" * 79 + "...]"),
        (lambda: Validator(BadRepr()), "Literal[<unrepresentable>]"),
        (lambda: Validator([]), "[]"),
        (lambda: Validator([int, str]), "[int, str]"),
        (lambda: Validator([int, str, ...]), "[int, str, ...]"),
        (lambda: Validator([int, ...]), "list[int]"),
        (lambda: Validator(list), "list[anything]"),
        (lambda: Validator(tuple), "tuple[anything, ...]"),
        (lambda: Validator(set), "set[anything]"),
        (lambda: Validator(frozenset), "frozenset[anything]"),
        (lambda: Validator(dict), "dict[anything, anything]"),
        (lambda: Validator({}), "{}"),
        (lambda: Validator({"b?": str, "a": int}), "{'a': int, 'b?': str}"),
        (lambda: Validator({str: int}), "dict[str, int]"),
        (lambda: Validator({"a": int, str: int}), "{'a': int, str: int}"),
        (lambda: Validator({str: int, int: str}), "{int: str, str: int}"),
        (lambda: Validator({"it's": int}), "{'it's': int}"),
        (lambda: complement(int), "complement(int)"),
        (lambda: complement(union(int, str)), "complement(int | str)"),
        (lambda: intersection([int], complement([])), "intersection(list[int], complement([]))"),
        (lambda: Validator(Point), "Point"),
        (lambda: Validator(Color), "Color"),
        (lambda: Validator(Hidden), "<unrepresentable>"),
        (lambda: Validator(Annotated[tuple, Ge((5,))]), "Annotated[tuple[anything, ...], Ge((5,))]"),
        (lambda: intersection(Point, [int, int]), "Point"),
        (lambda: Validator(Pair), "Pair"),  # its attributes and its positions
        (lambda: recursive(lambda p: intersection(Point, [p])), "Point"),  # the body never shows X
        (lambda: intersection(Point, [int, int], complement(None)), "intersection(Point, complement(None))"),
        (lambda: intersection(Point, Other, [int]), "intersection(list[int], Point, Other)"),
        (lambda: intersection(Point, [int], {"a": int}), "intersection(Point, {'a': int})"),
        (lambda: recursive(lambda p: union(int, [p, ...])), "recursive(lambda X: int | list[X])"),
        (lambda: recursive(lambda p: {"next?": p}), "recursive(lambda X: {'next?': X})"),
    ],
)
def test_rendering(make, text):
    assert repr(make()) == text


def test_variable_names_follow_the_open_bindings():
    v = recursive(
        lambda x: {
            "x?": x,
            "y?": recursive(
                lambda y: {
                    "x?": x,
                    "y?": y,
                    "z?": recursive(
                        lambda z: {"z?": z, "t?": recursive(lambda t: {"t?": t, "x?": x, "z?": z})}
                    ),
                }
            ),
        }
    )
    assert repr(v) == (
        "recursive(lambda X: {'x?': X, 'y?': recursive(lambda Y: {'x?': X, 'y?': Y, "
        "'z?': recursive(lambda Z: {'t?': recursive(lambda T3: {'t?': T3, 'x?': X, 'z?': Z}), "
        "'z?': Z})})})"
    )


def test_a_definition_reached_from_outside_is_written_out_with_the_next_free_name():
    inner = recursive(lambda y: [y])
    v = recursive(lambda x: [x, inner, inner])
    assert repr(v) == (
        "recursive(lambda X: [X, recursive(lambda Y: list[Y]), recursive(lambda Y: list[Y])])"
    )
    assert repr(union(None, inner)) == "None | recursive(lambda X: list[X])"


def test_depth_cut_bounds_the_text_of_chained_definitions():
    chain = Validator(int)
    for _ in range(120):
        chain = recursive(lambda p, prev=chain: [p, prev])
    text = repr(chain)
    # Back edges sit at even depths 0, 2, ..., 200; the body below the last is cut.
    assert text.count("recursive(lambda") == 101
    assert text.count("<...>") == 1
    assert "int" not in text


def test_a_web_of_definitions_renders_in_bounded_text():
    """Definitions that all name one another write each other out nested: the text
    would grow exponentially with their number, so it is cut at a bound of nodes."""
    small = repr(from_json_schema(json_clique(4)))
    assert "<...>" not in small and small.count("recursive(lambda") >= 4
    for n in (10, 64):
        text = repr(from_json_schema(json_clique(n)))
        assert "<...>" in text
        assert len(text) < 4_000_000, len(text)


# ----- forms whose readers come with the typing-forms work -----


def _constraints():
    return pytest.importorskip("annotated_types")


@pytest.mark.parametrize(
    "spec, text",
    [
        (lambda at: typing.Annotated[int, at.Ge(0), at.Lt(10)], "Annotated[int, Ge(0), Lt(10)]"),
        (lambda at: typing.Annotated[str, at.MinLen(1), at.MaxLen(3)], "Annotated[str, MinLen(1), MaxLen(3)]"),
        (lambda at: typing.Annotated[float, at.MultipleOf(0.5)], "Annotated[float, MultipleOf(0.5)]"),
        (lambda at: typing.Annotated[int, at.Predicate(bool)], "Annotated[int, Predicate(...)]"),
        (lambda at: typing.Annotated[str, at.Ge("a'b")], "Annotated[str, Ge(\"a'b\")]"),
        (lambda at: tuple[()], "tuple[()]"),
        (lambda at: tuple[int, str, ...], "tuple[int, str, ...]"),
        (lambda at: typing.Literal["b", "a"], "Literal['a'] | Literal['b']"),
        (lambda at: list[int] | None, "None | list[int]"),
    ],
)
def test_rendering_of_typing_forms(spec, text):
    at = _constraints()
    v = Validator(spec(at))
    assert repr(v) == text


def test_dataclass_renders_as_its_name():
    import dataclasses

    @dataclasses.dataclass
    class Pair:
        a: int
        b: str

    assert repr(Validator(Pair)) == "Pair"


# ----- round trip -----

NAMESPACE = {name: getattr(typing, name) for name in typing.__all__}
NAMESPACE.update({name: getattr(kestrune, name) for name in kestrune.__all__})


def _chain(k):
    v = Validator(int)
    for _ in range(k):
        v = recursive(lambda p, prev=v: [p, prev])
    return v


CORPUS = [
    # Scalars, bounds and constants.
    lambda: Validator(None),
    lambda: Validator(bool),
    lambda: Validator(int),
    lambda: Validator(float),
    lambda: Validator(str),
    lambda: Validator(bytes),
    lambda: Validator(typing.Any),
    lambda: anything,
    lambda: nothing,
    lambda: Validator(3),
    lambda: Validator("text"),
    lambda: Validator(b"raw"),
    lambda: Validator(2.5),
    lambda: Validator(True),
    lambda: union("b", "a", 10, 9),
    lambda: Validator(Annotated[tuple, Ge((5,))]),
    # Sequences and records.
    lambda: Validator([]),
    lambda: Validator([int, str]),
    lambda: Validator([int, str, ...]),
    lambda: Validator([None, [bytes, float]]),
    lambda: Validator([int]),
    lambda: Validator(tuple),
    lambda: Validator(set),
    lambda: Validator(frozenset),
    lambda: Validator({}),
    lambda: Validator({"a": int, "b?": str}),
    lambda: Validator({"": int, "a??": bytes}),
    lambda: Validator({"a": int, str: float}),
    lambda: Validator({int: str, str: int}),
    lambda: Validator({str: int}),
    lambda: Validator(dict),
    # Combinators.
    lambda: complement(int),
    lambda: complement([int, str]),
    lambda: complement({"a": int}),
    lambda: intersection(int, str),
    lambda: intersection([int, str], [int, bool]),
    lambda: union(int, str),
    lambda: union(None, complement(int)),
    lambda: union(int, complement(str), intersection(float, bytes)),
    lambda: union(complement(bytes), [int, str]),
    lambda: union(None, intersection(int, str)),
    lambda: union(complement(int), complement(str)),
    lambda: intersection(bool, complement(None)),
    lambda: intersection({"a": int}, {"b?": str}),
    # Dicts joined by "|" would merge into one: such unions are calls.
    lambda: union({"a": int}, {"b": str}),
    lambda: union({"a": int}, [int], None),
    lambda: union([int], [str, int], dict[str, int]),
    lambda: union({"k": typing.Literal[1]}, {"k": typing.Literal[2]}, {"k": typing.Literal[3]}),
    lambda: recursive(lambda p: union({"next": p}, [p], None)),
    lambda: union(None, [int, str]),
    lambda: recursive(lambda p: union(None, [p, p])),
    lambda: Validator([[int, str], [], [typing.Any, None]]),
    lambda: Validator({"a": {"b": [int, str, ...]}}),
    # Recursion.
    lambda: recursive(lambda p: {"value": int, "next?": p}),
    lambda: recursive(lambda p: [int, p, ...]),
    lambda: recursive(lambda p: union(complement(str), [p, p])),
    lambda: recursive(lambda p: union(None, [p])),
    lambda: recursive(lambda x: {"a?": x, "b?": recursive(lambda y: {"x?": y, "y?": x})}),
    lambda: recursive(lambda x: [x, recursive(lambda y: [y, y])]),
    lambda: recursive(lambda p: {"kids": [p, p], "leaf?": bytes}),
    lambda: recursive(lambda p: intersection({"a?": p}, complement({}))),
    lambda: _chain(5),
]


@pytest.mark.parametrize("make", CORPUS)
def test_round_trip(make):
    v = make()
    text = repr(v)
    rebuilt = Validator(eval(text, dict(NAMESPACE)))
    assert rebuilt == v, text
    assert repr(rebuilt) == text


# Forms that render but do not rebuild, and why.
@pytest.mark.parametrize(
    "make, failure",
    [
        # A literal longer than 80 characters is clipped with "...".
        (lambda: Validator("x" * 100), SyntaxError),
        # A constant whose repr is not an expression (an enumeration member).
        (lambda: Validator(Color.RED), SyntaxError),
        # A field name is inserted without escaping, so a quote breaks the text.
        (lambda: Validator({"it's": int}), SyntaxError),
        # A class is shown by its name, which names nothing in the evaluation namespace.
        (lambda: Validator(Point), NameError),
        # A constant without an evaluable repr.
        (lambda: Validator(BadRepr()), SyntaxError),
    ],
)
def test_forms_that_do_not_round_trip(make, failure):
    with pytest.raises(failure):
        eval(repr(make()), dict(NAMESPACE))

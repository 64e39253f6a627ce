"""The module-level combinators: argument handling, normal form and failures."""

import pytest

from kestrune import Validator, anything, complement, intersection, nothing, recursive, union


@pytest.mark.parametrize(
    "left, right",
    [
        (lambda: union(), lambda: nothing),
        (lambda: intersection(), lambda: anything),
        (lambda: union(int), lambda: Validator(int)),
        (lambda: intersection([int]), lambda: Validator([int])),
        (lambda: union(int, str), lambda: union(str, int)),
        (lambda: union(int, union(str, bytes)), lambda: union(int, str, bytes)),
        (lambda: union(int, int), lambda: Validator(int)),
        (lambda: union(int, nothing), lambda: Validator(int)),
        (lambda: union(int, anything), lambda: anything),
        (lambda: intersection(int, nothing), lambda: nothing),
        (lambda: complement(complement(int)), lambda: Validator(int)),
        (lambda: complement(anything), lambda: nothing),
        (lambda: complement(nothing), lambda: anything),
        (lambda: union([int, str], complement([int, str])), lambda: anything),
        (lambda: intersection({"a": int}, complement({"a": int})), lambda: nothing),
    ],
)
def test_lattice_laws_hold_at_the_surface(left, right):
    assert left() == right()
    assert hash(left()) == hash(right())


def test_disjoint_kinds_are_not_folded():
    assert intersection(int, str) != nothing
    assert repr(intersection(int, str)) == "intersection(int, str)"
    assert repr(union(bool, int)) == "bool | int"


def test_arguments_are_read_left_to_right_and_the_first_failure_wins():
    with pytest.raises(NotImplementedError) as caught:
        union(int, {1, 2}, (int,))
    assert str(caught.value) == "a set literal is not a schema; write a set as set[T]"
    with pytest.raises(NotImplementedError, match="a tuple literal is not a schema"):
        intersection((int,), {1})


@pytest.mark.parametrize(
    "call, message",
    [
        (lambda: union(x=int), "union() got an unexpected keyword argument 'x'"),
        (lambda: intersection(int, y=str), "intersection() got an unexpected keyword argument 'y'"),
        (lambda: complement(), "complement() missing 1 required positional argument: 'schema'"),
        (lambda: complement(int, str), "complement() takes 1 positional arguments but 2 were given"),
        (lambda: recursive(lambda p: [p], len), "recursive() takes 1 positional arguments but 2 were given"),
        (lambda: recursive(3), "'int' object is not callable"),
    ],
)
def test_argument_errors(call, message):
    with pytest.raises(TypeError) as caught:
        call()
    assert str(caught.value) == message


def test_builder_exception_is_raised_unchanged():
    error = KeyError("inner")

    def builder(_):
        raise error

    with pytest.raises(KeyError) as caught:
        recursive(builder)
    assert caught.value is error


def test_recursive_accepts_and_refuses():
    v = recursive(lambda p: union(None, [p]))
    assert v.is_valid([[], [None]])
    assert not v.is_valid([[1]])
    with pytest.raises(ValueError, match="^recursive schema is not contractive"):
        recursive(lambda p: p)


def test_size_bound_is_enforced_on_the_result():
    v = Validator(int)
    for _ in range(15):
        v = union([v, v])
    with pytest.raises(ValueError, match="^schema is too large: this validator spans 131071 nodes"):
        union([v, v])


def test_signatures():
    assert union.__text_signature__ == "(*schemas)"
    assert intersection.__text_signature__ == "(*schemas)"
    assert complement.__text_signature__ == "(schema, /)"
    assert recursive.__text_signature__ == "(builder, /)"

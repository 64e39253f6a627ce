"""The Validator type: construction, equality, hashing, copies and
the shared argument parser."""

import copy
import inspect
import weakref

import pytest

from kestrune import Validator, anything, complement, intersection, nothing, union

SAMPLES = [
    anything,
    nothing,
    Validator(int),
    Validator({"name": str, "age?": int}),
    Validator([int, str, ...]),
    union(int, str, None),
    intersection(int, complement(bool)),
    Validator("a") | 3,
]


@pytest.mark.parametrize("v", SAMPLES, ids=range(len(SAMPLES)))
def test_rebuilding_copying_and_hashing_preserve_equality(v):
    for other in (Validator(v), copy.copy(v), copy.deepcopy(v, {}), v.__deepcopy__(None)):
        assert other is not v
        assert other == v
        assert hash(other) == hash(v)
    assert hash(v) != -1


def test_equality_is_structural_and_only_with_validators():
    assert Validator(int) == Validator(int)
    assert Validator(int) != Validator(str)
    assert (Validator(int) == 3) is False
    assert (Validator(int) != 3) is True
    assert Validator(int).__eq__(3) is NotImplemented
    for op in ("__lt__", "__le__", "__gt__", "__ge__"):
        assert getattr(Validator(int), op)(Validator(int)) is NotImplemented
    with pytest.raises(TypeError):
        Validator(int) < Validator(int)


def test_spelled_any_is_equal_to_anything():
    import typing

    assert Validator(typing.Any) == Validator(object) == anything
    assert hash(Validator(typing.Any)) == hash(anything)
    assert repr(Validator(typing.Any)) == "Any"
    assert repr(Validator(object)) == "anything"


def test_type_behaviour():
    v = Validator(int)
    assert Validator.__module__ == "kestrune"
    assert Validator.__qualname__ == "Validator"
    assert Validator.__text_signature__ == "(schema, /)"
    with pytest.raises(TypeError):

        class Sub(Validator):  # noqa: F841
            pass

    with pytest.raises(AttributeError):
        v.x = 1
    ref = weakref.ref(v)
    assert ref() is v


def test_membership_and_ensure():
    v = Validator(int)
    assert 3 in v
    assert "3" not in v
    value = [1, 2]
    assert Validator([int]).ensure(value) is value
    assert v.validate(3) is None


METHOD_SIGNATURES = {
    "validate": "($self, obj, /, *, fail_fast=False, max_errors=None)",
    "is_valid": "($self, obj, /)",
    "ensure": "($self, obj, /)",
    "validate_json": "($self, data, /, *, fail_fast=False, max_errors=None)",
    "load": "($self, data, /, *, fail_fast=False, max_errors=None)",
    "is_valid_json": "($self, data, /)",
    "is_empty": "($self)",
    "is_subtype_of": "($self, other, /)",
    "relation_to": "($self, other, /)",
    "is_equivalent": "($self, other, /)",
    "__reduce__": "($self)",
    "__copy__": "($self)",
    "__deepcopy__": "($self, _memo)",
    "open": "($self)",
    "close": "($self)",
    "simplify": "($self)",
}


def test_method_table_order_and_signatures():
    own = [name for name in Validator.__dict__ if name in METHOD_SIGNATURES]
    assert own == list(METHOD_SIGNATURES)
    for name, signature in METHOD_SIGNATURES.items():
        assert getattr(Validator, name).__text_signature__ == signature
        assert "C++" not in (getattr(Validator, name).__doc__ or "")


v = Validator(int)

ARGUMENT_ERRORS = [
    (lambda: Validator(), "Validator.__new__() missing 1 required positional argument: 'schema'"),
    (lambda: Validator(int, str), "Validator.__new__() takes 1 positional arguments but 2 were given"),
    (
        lambda: Validator(schema=int),
        "Validator.__new__() got some positional-only arguments passed as keyword arguments: 'schema'",
    ),
    (lambda: v.validate(), "Validator.validate() missing 1 required positional argument: 'obj'"),
    (lambda: v.validate(1, True), "Validator.validate() takes 1 positional arguments but 2 were given"),
    (
        lambda: v.validate(obj=1),
        "Validator.validate() got some positional-only arguments passed as keyword arguments: 'obj'",
    ),
    (lambda: v.validate(1, strict=True), "Validator.validate() got an unexpected keyword argument 'strict'"),
    (lambda: v.is_valid(1, 2), "Validator.is_valid() takes 1 positional arguments but 2 were given"),
    (lambda: v.is_valid(), "Validator.is_valid() missing 1 required positional argument: 'obj'"),
    (lambda: v.ensure(x=1), "Validator.ensure() got an unexpected keyword argument 'x'"),
    (lambda: v.is_subtype_of(), "Validator.is_subtype_of() missing 1 required positional argument: 'other'"),
    (lambda: v.is_valid_json(), "Validator.is_valid_json() missing 1 required positional argument: 'data'"),
    (lambda: v.__deepcopy__(), "Validator.__deepcopy__() missing 1 required positional argument: '_memo'"),
    (lambda: v.__deepcopy__({}, _memo={}), "Validator.__deepcopy__() got multiple values for argument '_memo'"),
    (lambda: union(x=int), "union() got an unexpected keyword argument 'x'"),
    (lambda: complement(), "complement() missing 1 required positional argument: 'schema'"),
    (lambda: complement(int, str), "complement() takes 1 positional arguments but 2 were given"),
    (lambda: v.validate(1, fail_fast=None), "'None' is not an instance of 'bool'"),
    (lambda: v.validate(1, fail_fast="yes"), "'str' object is not an instance of 'bool'"),
]


@pytest.mark.parametrize("call, message", ARGUMENT_ERRORS, ids=[m for _, m in ARGUMENT_ERRORS])
def test_argument_errors(call, message):
    with pytest.raises(TypeError) as info:
        call()
    assert str(info.value) == message


def test_fail_fast_type_error_carries_a_note():
    with pytest.raises(TypeError) as info:
        anything.validate(1, fail_fast=1)
    assert str(info.value) == "'int' object is not an instance of 'bool'"
    assert info.value.__notes__ == ["while processing 'fail_fast'"]


def test_deepcopy_memo_may_be_a_keyword():
    assert Validator(int).__deepcopy__(_memo={}) == Validator(int)


def test_no_argument_methods_use_the_interpreters_checks():
    with pytest.raises(TypeError):
        v.__copy__(1)
    with pytest.raises(TypeError):
        v.__reduce__(1)


def test_shared_between_threads_including_the_first_check():
    import threading
    from typing import Annotated, Literal

    from kestrune import Regex

    barrier = threading.Barrier(8)
    results = []
    v = Validator({"name": Annotated[str, Regex("[a-z]+")], "kind": Literal["a", "b"], "n?": [int]})

    def worker(i):
        barrier.wait()  # every thread makes the validator's first check at once
        ok = all(v.is_valid({"name": "abc", "kind": "a", "n": list(range(i))}) for _ in range(200))
        bad = not v.is_valid({"name": "ABC", "kind": "a"})
        try:
            v.validate({"name": 1, "kind": "c"})
            raised = False
        except Exception as error:  # noqa: BLE001 - the class is checked below
            raised = type(error).__name__ == "ValidationError" and len(error.errors) == 2
        results.append(ok and bad and raised)

    threads = [threading.Thread(target=worker, args=(i,)) for i in range(8)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert results == [True] * 8

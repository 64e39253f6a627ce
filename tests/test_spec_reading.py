"""Reading specs: classes, None, Any, constants, validators, list and dict
literals, refusals and the nesting guard."""

import re
import typing

import pytest

from kestrune import Ge, Validator, anything, union
from support import misjudged

try:
    import typing_extensions
except ImportError:  # pragma: no cover - the test requirements install it
    typing_extensions = None


class Color:
    pass


# (spec, members, non-members)
MEMBERSHIP = [
    (None, [None], [0, False, "None"]),
    (type(None), [None], [0]),
    (bool, [True, False], [0, 1, None]),
    (int, [0, -5, True, 10**40], [1.0, "1", None]),
    (float, [1.0, float("nan")], [1, True, "1.0"]),
    (str, ["", "x"], [b"x", 1]),
    (bytes, [b"", b"x"], ["x", bytearray(b"x")]),
    (list, [[], [1, "a"]], [(), {}]),
    (tuple, [(), (1,)], [[]]),
    (set, [set(), {1}], [frozenset(), []]),
    (frozenset, [frozenset(), frozenset({1})], [set()]),
    (dict, [{}, {"a": 1, 2: 3}], [[]]),
    (object, [None, 1, object()], []),
    (typing.Any, [None, 1], []),
    (3, [3], [3.0, True, "3"]),
    ("int", ["int"], [int, "str"]),
    (1.5, [1.5], [1]),
    (b"x", [b"x"], ["x"]),
    ([], [[]], [[1], ()]),
    ([int], [[], [1, 2], [True]], [[1, "a"], (1,)]),
    ([int, str], [[1, "a"]], [[1], [1, "a", "b"], ["a", 1]]),
    ([int, str, ...], [[1], [1, "a", "b"]], [[], [1, 2]]),
    ({}, [{}], [{"a": 1}]),
    ({"a": int}, [{"a": 1}], [{}, {"a": 1, "b": 2}, {"a": "x"}]),
    ({"a?": int}, [{}, {"a": 1}], [{"a": None}]),
    ({"": int}, [{"": 1}], [{}, {"?": 1}]),
    ({"?": str}, [{}, {"": "x"}], [{"?": "x"}]),
    ({"a??": int}, [{}, {"a?": 1}], [{"a": 1}]),
    ({str: int}, [{}, {"a": 1}], [{1: 1}, {"a": "b"}]),
    (Color, [Color()], [Color]),
]


@pytest.mark.parametrize("spec, members, non_members", MEMBERSHIP, ids=[repr(m[0]) for m in MEMBERSHIP])
def test_membership(spec, members, non_members):
    v = Validator(spec)
    assert misjudged(v, members, non_members) == ([], [])


EQUAL_SPELLINGS = [
    (None, type(None)),
    (typing.Any, object),
    ([int], [int, ...]),
    ({str: int}, {str: int, str: int}),
    (union(int, str), union(str, int)),
    (typing.List, list),
    (typing.Dict, dict),
]


@pytest.mark.parametrize("a, b", EQUAL_SPELLINGS)
def test_equal_spellings(a, b):
    assert Validator(a) == Validator(b)
    assert hash(Validator(a)) == hash(Validator(b))


def test_validator_spec_is_imported():
    v = Validator({"a": [int], "b?": 3})
    assert Validator(v) == v
    assert Validator([v]) == Validator([{"a": [int], "b?": 3}])


def test_constants_pool_deduplicates_by_exact_type():
    # 1, 1.0 and True are three constants; 0.0 and -0.0 one.
    assert not Validator(1).is_valid(True)
    assert not Validator(1).is_valid(1.0)
    assert Validator(union(0.0, -0.0)) == Validator(0.0)
    assert Validator(-0.0).is_valid(0.0)


NOT_IMPLEMENTED = [
    ((int, str), "a tuple literal is not a schema; write a fixed-length tuple as tuple[A, B] (the list literal [A, B] is the fixed-length list)"),
    ({int}, "a set literal is not a schema; write a set as set[T]"),
    (frozenset({int}), "a frozen set literal is not a schema; write a frozen set as frozenset[T]"),
    ([...], "`...` may appear only as the last element of a list schema"),
    ([..., int], "`...` may appear only as the last element of a list schema"),
    ([int, ..., str], "`...` may appear only as the last element of a list schema"),
]


@pytest.mark.parametrize("spec, message", NOT_IMPLEMENTED, ids=[m for _, m in NOT_IMPLEMENTED])
def test_forms_without_a_set_are_refused(spec, message):
    with pytest.raises(NotImplementedError) as info:
        Validator(spec)
    assert str(info.value) == message


def test_typing_constructs_and_forward_references_are_refused():
    T = typing.TypeVar("T")
    with pytest.raises(NotImplementedError) as info:
        Validator(T)
    assert str(info.value).startswith("~T is a typing construct, not a value")
    with pytest.raises(NotImplementedError) as info:
        Validator(typing.ForwardRef("X"))
    assert str(info.value).startswith("ForwardRef('X') is a forward reference")
    with pytest.raises(NotImplementedError) as info:
        Validator(typing.Final)
    assert "is a typing construct" in str(info.value)


def test_protocols_must_be_runtime_checkable():
    class Plain(typing.Protocol):
        def f(self): ...

    @typing.runtime_checkable
    class Checked(typing.Protocol):
        def f(self): ...

    with pytest.raises(NotImplementedError, match="^a Protocol must be @runtime_checkable to be used as a schema$"):
        Validator(Plain)

    class Has:
        def f(self):
            return 1

    assert Validator(Checked).is_valid(Has())
    assert not Validator(Checked).is_valid(1)


@pytest.mark.skipif(typing_extensions is None, reason="typing_extensions is not installed")
def test_typing_extensions_counterparts():
    assert Validator(typing_extensions.Any) == anything
    assert repr(Validator(typing_extensions.Any)) == "Any"
    never = Validator(typing_extensions.Never)
    assert not never.is_valid(typing_extensions.Never)
    assert not never.is_valid(None)
    assert Validator(typing_extensions.NoReturn) == never


CONSTRUCT = (
    " is a typing construct, not a value: a type variable, ParamSpec, TypeVarTuple, or special form "
    "(such as Final or ClassVar) cannot be a schema; use a concrete type"
)


def _protocol(module, checkable):
    cls = type("P", (module.Protocol,), {"f": lambda self: 1})
    return module.runtime_checkable(cls) if checkable else cls


# Every name the reader recognises in both modules, used as a spec: the
# reading its typing object has (the repr of the validator, or the refusal
# with the module shown as "M."), which the typing_extensions spelling must
# have too on every interpreter, whether or not typing has the name there.
COUNTERPARTS = [
    ("Any", lambda M: M.Any, "Any"),
    ("Never", lambda M: M.Never, "nothing"),
    ("NoReturn", lambda M: M.NoReturn, "nothing"),
    ("Union", lambda M: M.Union[int, str], "int | str"),
    ("Optional", lambda M: M.Optional[int], "None | int"),
    ("Literal", lambda M: M.Literal["a", 1], "Literal['a'] | Literal[1]"),
    ("Required", lambda M: M.Required[int], "int"),
    ("NotRequired", lambda M: M.NotRequired[list[int]], "list[int]"),
    ("ReadOnly", lambda M: M.ReadOnly[int], "int"),
    ("ReadOnly", lambda M: list[M.ReadOnly[int]], "list[int]"),
    ("ReadOnly", lambda M: typing.TypedDict("T", {"a": M.ReadOnly[M.NotRequired[int]]}), "{'a?': int, str: anything}"),
    ("Required", lambda M: typing.TypedDict("T", {"a": M.Required[int]}, total=False), "{'a': int, str: anything}"),
    ("Unpack", lambda M: tuple[int, M.Unpack[tuple[str, ...]]], "tuple[int, str, ...]"),
    ("Annotated", lambda M: M.Annotated[int, Ge(0)], "Annotated[int, Ge(0)]"),
    ("TypeAliasType", lambda M: M.TypeAliasType("A", list[int]), "list[int]"),
    ("TypedDict", lambda M: M.TypedDict("T", {"a": int, "b": M.NotRequired[str]}), "{'a': int, 'b?': str, str: anything}"),
    ("NamedTuple", lambda M: M.NamedTuple("N", [("a", int)]), "N"),
    ("Protocol", lambda M: _protocol(M, True), "P"),
    ("Protocol", lambda M: _protocol(M, False), (NotImplementedError, "a Protocol must be @runtime_checkable to be used as a schema")),
    ("ForwardRef", lambda M: list[M.ForwardRef("int")], (NotImplementedError, (
        "ForwardRef('int') is a forward reference, and a schema is built from the types themselves: resolve "
        "the annotation first with M.get_type_hints(..., include_extras=True), or write the type rather than its name"))),
    ("TypeVar", lambda M: M.TypeVar("T"), (NotImplementedError, "~T" + CONSTRUCT)),
    ("ParamSpec", lambda M: M.ParamSpec("P"), (NotImplementedError, "~P" + CONSTRUCT)),
    # (shown by its repr, "~Ts" from Python 3.15)
    ("TypeVarTuple", lambda M: M.TypeVarTuple("Ts"),
     (NotImplementedError, repr(typing.TypeVarTuple("Ts")) + CONSTRUCT)),
    ("ReadOnly", lambda M: M.ReadOnly, (NotImplementedError, "M.ReadOnly" + CONSTRUCT)),  # a _SpecialForm
    ("Required", lambda M: M.Required, (NotImplementedError, "M.Required" + CONSTRUCT)),
    ("Final", lambda M: M.Final, (NotImplementedError, "M.Final" + CONSTRUCT)),
    ("NoExtraItems", lambda M: typing_extensions.TypedDict("T", {"a": int}, extra_items=M.NoExtraItems),
     "{'a': int, str: anything}"),
]


def _reading(spec):
    try:
        return repr(Validator(spec))
    except Exception as error:  # the refusal is the reading
        return type(error), re.sub(r"\btyping(_extensions)?\.", "M.", str(error))


@pytest.mark.skipif(typing_extensions is None, reason="typing_extensions is not installed")
@pytest.mark.parametrize("module", ["typing", "typing_extensions"])
@pytest.mark.parametrize("name, make, reading", COUNTERPARTS, ids=[f"{n}-{i}" for i, (n, _, _) in enumerate(COUNTERPARTS)])
def test_counterparts_read_as_the_typing_object_does(module, name, make, reading):
    spelling = typing if module == "typing" else typing_extensions
    if not hasattr(spelling, name):
        pytest.skip(f"{module} has no {name} on this interpreter")
    assert _reading(make(spelling)) == reading


def test_never_and_noreturn_are_empty():
    for spec in (typing.Never, typing.NoReturn):
        v = Validator(spec)
        assert not v.is_valid(spec)
        assert not v.is_valid(None)


def test_newtype_reads_its_supertype():
    UserId = typing.NewType("UserId", int)
    assert Validator(UserId) == Validator(int)


def test_enum_members_are_constants_and_enum_classes_instances():
    import enum

    class E(enum.Enum):
        A = 1
        B = 2

    assert Validator(E.A).is_valid(E.A)
    assert not Validator(E.A).is_valid(E.B)
    assert not Validator(E.A).is_valid(1)
    assert Validator(E).is_valid(E.B)
    assert not Validator(E).is_valid(1)


DICT_ERRORS = [
    ({"a": int, "a?": int}, ValueError, 'the key "a" is declared twice in this record: a name and the same name with a trailing `?` are one field, so write it once with the type and the optionality it has'),
    ({'a"b?': int, 'a"b': str}, ValueError, 'the key "a\\"b" is declared twice in this record: a name and the same name with a trailing `?` are one field, so write it once with the type and the optionality it has'),
    ({"\ud800": int}, ValueError, "a record key must be valid Unicode; a field name cannot contain a lone surrogate"),
]


@pytest.mark.parametrize("spec, error, message", DICT_ERRORS)
def test_dict_literal_errors(spec, error, message):
    with pytest.raises(error) as info:
        Validator(spec)
    assert str(info.value) == message


def test_nesting_guard():
    spec = int
    for _ in range(128):
        spec = [spec]
    # 129 nested reads are read; the result is one level too deep to keep.
    with pytest.raises(ValueError, match="reaches 129 levels of nesting"):
        Validator(spec)
    with pytest.raises(NotImplementedError) as info:
        Validator([spec])
    assert str(info.value).startswith(
        "schema nesting is too deep to compile: the frontend descended 129 levels"
    )
    # The counter is restored after a failure.
    Validator([int])


def test_dict_mutated_while_read_is_an_internal_failure():
    class Mutating:
        def __init__(self, target):
            self.target = target

        @property
        def __metadata__(self):
            self.target["late"] = int
            raise AttributeError

    spec = {}
    spec["a"] = Mutating(spec)
    spec["b"] = int
    with pytest.raises(BaseException) as info:
        Validator(spec)
    assert not isinstance(info.value, Exception)
    assert str(info.value) == "dictionary changed size during iteration"


def test_host_exceptions_while_reading_propagate():
    class Boom:
        @property
        def __metadata__(self):
            raise KeyError("boom")

    with pytest.raises(KeyError):
        Validator(Boom())

"""The `kestrune._kestrune` extension module: validators, combinators and errors."""

import sys
from collections.abc import Callable, Sequence
from types import GenericAlias
from typing import (
    Any,
    Final,
    Generic,
    Literal,
    TypedDict,
    TypeGuard,
    final,
    overload,
    type_check_only,
)

from typing_extensions import TypeForm, TypeVar, deprecated

if sys.version_info >= (3, 13):
    from typing import TypeIs
else:
    from typing_extensions import TypeIs

__all__ = [
    "__version__",
    "_debug_build",
    "ValidationError",
    "Validator",
    "union",
    "intersection",
    "complement",
    "recursive",
    "anything",
    "nothing",
    "MAX_SCHEMA_DEPTH",
    "MAX_DEFINITIONS",
    "MAX_SCHEMA_NODES",
]

_S = TypeVar("_S")

@type_check_only
class _Within:
    """A validator's members are instances of its type, not necessarily all of
    them (`Annotated[int, Ge(0)]`): `is_valid` narrows where it returns True."""

@type_check_only
class _Exact(_Within):
    """A validator's members are the instances of its type (`list[int]`):
    `is_valid` narrows both ways."""

# What a validator's members are, for the type checker: the type a schema
# denotes where the schema is a type expression (`Validator(list[int])`,
# `Validator(int | None)`, `Validator(Annotated[int, Ge(0)])`), else Any (dict
# literals, constants, combinators, JSON Schemas). A bare `Validator` is a
# `Validator[Any]`.
_T = TypeVar("_T", default=Any)
# Whether a refusal also rules the type out: _Exact for a validator made from
# a class or a generic alias of one, _Within for any other type expression,
# whose members may be fewer (Annotated constraints). `Validator[T]` is
# `Validator[T, _Within]`, which both kinds are.
_K = TypeVar("_K", bound=_Within, default=_Within, covariant=True)
_K2 = TypeVar("_K2", bound=_Within)

__version__: str
_debug_build: Final[bool]

MAX_SCHEMA_DEPTH: Final[int]
"""The deepest nesting of schema nodes a validator may have (128)."""
MAX_DEFINITIONS: Final[int]
"""The most recursive definitions a validator may hold (128)."""
MAX_SCHEMA_NODES: Final[int]
"""The most schema nodes a validator may hold (100000)."""

@type_check_only
class _ErrorItem(TypedDict):
    """One failure of a ValidationError: plain data, ready for `json.dumps`."""

    code: str
    path: tuple[str | int, ...]
    message: str
    expected: str
    value: str

class ValidationError(Exception):
    """Raised when a value is not a member of a schema's set.

    `str(error)` summarises every failure, one message line each:
    "at name: expected str, got 1 [string_type]". The structured form is in
    the attributes below; they are built on first access and cached. A
    ValidationError created by hand (not raised by a validator) has empty
    strings and empty tuples there.
    """

    errors: tuple[_ErrorItem, ...]
    """Every failure, in order, as a dict with the keys code, path, message,
    expected and value (`json.dumps(error.errors)` is the JSON form)."""
    code: str
    """The first failure's error code, such as "string_type" or "missing_key"."""
    path: tuple[str | int, ...]
    """Where the first failure sits: dict keys and attribute names as str,
    list and tuple positions as int; () for the checked value itself."""
    message: str
    """The first failure's message line, such as
    "at name: expected str, got 1 [string_type]"."""
    expected: str
    """What a member would have been at the first failure, in words."""
    value: str
    """The display of the first failure's offending value (clipped to 80
    characters), or "missing" for an absent key or attribute."""
    omitted: int
    """How many failures were found past `max_errors` and left out of
    `errors` (0 when none were). `str(error)` then starts
    "N validation errors (K not shown):", N counting both."""

@final
class Validator(Generic[_T, _K]):
    """A compiled, immutable schema validator.

    Build one with `Validator(schema)` or a combinator (`union`,
    `intersection`, `complement`, `recursive`). Check values with `validate`,
    `is_valid`, `ensure` and `in`, and JSON documents with `validate_json`,
    `load` and `is_valid_json`. A validator never changes, is safe to share
    between threads, and its repr is the annotation that rebuilds it.
    """

    @overload
    def __new__(cls, schema: str, /) -> Validator[str]: ...
    # A class is also a callable type form (below); this overload takes it first.
    @overload
    def __new__(cls, schema: type[_S], /) -> Validator[_S, _Exact]: ...
    @overload
    def __new__(cls, schema: Validator[_S, _K2], /) -> Validator[_S, _K2]: ...
    # A Callable[[A], R] schema tests only that a value is callable. A checker
    # that cannot read TypeForm sees Any here, so every schema that is not a
    # class, a str or a validator stops at this overload as a Validator[Any].
    @overload
    def __new__(cls, schema: TypeForm[Callable[..., Any]], /) -> Validator[Any]: ...
    @overload
    def __new__(cls, schema: TypeForm[_S], /) -> Validator[_S]: ...
    @overload
    def __new__(cls, schema: object, /) -> Validator[Any]: ...
    def validate(
        self, obj: object, /, *, fail_fast: bool = False, max_errors: int | None = None
    ) -> None:
        """Raise ValidationError when `obj` is not a member; return None when it is.

        The check never copies, converts or coerces `obj`. Every independent
        failure is reported unless `fail_fast` is true. `max_errors=N` (a
        positive int) keeps the first N failures, in the usual order; the
        error's `omitted` counts the rest.
        """

    @overload
    def is_valid(self: Validator[_S, _Exact], obj: object, /) -> TypeIs[_S]:
        """Whether `obj` is a member; builds no error.

        For the type checker, True narrows `obj` to the validator's type; False
        narrows it away from that type only for a validator made from a class
        or a generic alias of one, whose members are all of its instances.
        """

    @overload
    def is_valid(self: Validator[_S, _Within], obj: object, /) -> TypeGuard[_S]: ...

    def ensure(self, obj: object, /) -> _T:
        """Validate `obj` and return it unchanged; raise ValidationError when it is not a member."""

    def validate_json(
        self, data: str | bytes, /, *, fail_fast: bool = False, max_errors: int | None = None
    ) -> None:
        """Validate a JSON document.

        Raises ValidationError (code "json_invalid" for malformed JSON) and
        TypeError when `data` is neither str nor bytes. `fail_fast` and
        `max_errors` as in `validate`; with `fail_fast`, an array checked as
        a list is read only up to its first failing element, so malformed
        JSON after it goes unnoticed.
        """

    def load(
        self, data: str | bytes, /, *, fail_fast: bool = False, max_errors: int | None = None
    ) -> _T:
        """Parse and validate a JSON document; return the parsed value when it is a member."""

    def is_valid_json(self, data: object, /) -> bool:
        """Whether `data` is a str or bytes JSON document that parses and is a member."""

    def is_empty(self) -> bool:
        """Whether the schema's set is provably empty (False also when no proof was found)."""

    def is_subtype_of(self, other: object, /) -> bool:
        """Whether this schema's set is provably included in `other`'s."""

    def relation_to(self, other: object, /) -> Literal["subset", "not_subset", "undecided"]:
        """Inclusion of this schema's set in `other`'s, in three answers."""

    def is_equivalent(self, other: object, /) -> bool:
        """Whether the two schemas provably denote the same set."""

    def counterexample(self, other: object, /) -> tuple[Any] | None:
        """`(value,)` for a value this schema admits and `other` refuses (both
        memberships tested), or None when none was found."""

    def __reduce__(self) -> str | tuple[Callable[..., Validator], tuple[Any, ...]]:
        """Pickle as the call that made this validator; it compiles again on arrival."""

    @classmethod
    def __class_getitem__(cls, item: Any, /) -> GenericAlias:
        """`Validator[list[int]]` at run time: a generic alias for annotations."""

    def __copy__(self) -> Validator[_T, _K]: ...
    def __deepcopy__(self, _memo: object) -> Validator[_T, _K]: ...
    def open(self) -> Validator:
        """A new validator whose every record admits undeclared keys."""

    def close(self) -> Validator:
        """A new validator whose every record admits only its declared keys."""

    @deprecated(
        "Validator.simplify is deprecated and is removed in the next minor version: a schema "
        "is built in the lattice normal form, so `repr` already shows it, and "
        "`is_empty`/`is_subtype_of`/`is_equivalent` decide what this folds and more."
    )
    def simplify(self) -> Validator:
        """Deprecated: an equivalent validator in negation normal form."""

    def __contains__(self, obj: object, /) -> bool: ...
    def __or__(self, other: object, /) -> Validator: ...
    def __ror__(self, other: object, /) -> Validator: ...
    def __eq__(self, other: object, /) -> bool: ...
    def __ne__(self, other: object, /) -> bool: ...
    def __hash__(self) -> int: ...

def union(*schemas: object) -> Validator:
    """The union of the schemas: a value in at least one of their sets (`nothing` for none)."""

def intersection(*schemas: object) -> Validator:
    """The intersection of the schemas: a value in every one of their sets (`anything` for none)."""

def complement(schema: object, /) -> Validator:
    """Every value not in the schema's set."""

def recursive(builder: Callable[[Validator], object], /) -> Validator:
    """A recursive schema: `builder` gets a placeholder for the schema and returns its body."""

anything: Final[Validator]
"""The validator every value is a member of."""
nothing: Final[Validator]
"""The validator no value is a member of."""

# Private: not part of the module's surface (absent from `__all__`).

def _schema_tree(validator: Validator, /) -> tuple[Any, list[Any]]:
    """The validator's compiled normal form as nested tuples (read by the JSON Schema export)."""

def _pattern_tree(pattern: str, /, flags: int = 0) -> tuple[Any, ...]:
    """The regex engine's syntax tree of a pattern as nested tuples (read by the JSON Schema export)."""

def _rebuilt_by(
    validator: Validator, callable: Callable[..., Validator], args: tuple[Any, ...], /
) -> Validator:
    """A copy of validator that pickles as the call callable(*args)."""

def _recursive_group(
    builder: Callable[[Callable[[], Validator]], Sequence[Any]], /
) -> tuple[Validator, ...]:
    """Schemas that name one another, tied in one fixpoint: builder(placeholder) draws a
    placeholder per schema of the group and returns their bodies in the order drawn
    (read by the JSON Schema import)."""

def _read_json_schema(
    document: Any, kit: tuple[Any, ...], dialects: tuple[str, ...], ref_alone: bool, /
) -> Validator | None:
    """The validator the JSON Schema import builds for document, built with the import's
    kit of builders, or None for a document this reader leaves to the import (one with
    a `$schema` other than dialects, say)."""

def _json_values_only(validator: Validator, /) -> bool:
    """Whether the validator's shape shows that it admits JSON values only (False proves
    nothing; read by the JSON Schema import)."""

"""Fuzz target: membership of hostile objects.

Values and schemas are built from the input around hostile classes
(hostile.py) whose hooks raise ordinary or fatal exceptions, mutate the
containers under check, or answer oddly. Each value is checked with
`is_valid`, `in`, `validate` (aggregating and fail-fast) and `ensure`, and the
outcome of every call must be one the library documents:

- an answer (a bool, None or the value itself, or a ValidationError whose
  attributes all read without error): an ordinary exception from user code
  never escapes a check;
- a fatal exception (not an Exception, or MemoryError or RecursionError) that
  a hook raised during that call, unchanged;
- after a hook mutated a dictionary under check, the library's internal
  failure ("dictionary changed size during iteration" or "dictionary keys
  changed during iteration").

When no hook raised a fatal exception or mutated anything, the five calls
agree on membership.
"""

import dataclasses
from typing import Annotated, Literal, TypedDict

from byte_source import ByteSource
from hostile import Log, make_hostile_class
from kestrune import Ge, MaxLen, MinLen, Predicate, ValidationError, Validator, complement, recursive, union

INTERNAL_MESSAGES = {"dictionary changed size during iteration", "dictionary keys changed during iteration"}


class Record(TypedDict):
    a: int
    b: list[str]


@dataclasses.dataclass
class Point:
    x: int
    y: str


def positive_sum(items):
    return sum(items) >= 0


JSON = recursive(lambda j: None | bool | int | float | str | list[j] | dict[str, j])

FIXED_SPECS = [
    int, str, bool, float, None, bytes, object, list[int], tuple[int, ...], tuple[int, str], set[int],
    frozenset[str], dict[str, int], {"a": int, "b?": list[int]}, Record, Point, Literal["a", 1, None],
    Literal[1, 2, 3], Annotated[int, Ge(0)], Annotated[list, MinLen(1), MaxLen(3)], Annotated[str, MaxLen(3)],
    Annotated[list[int], Predicate(positive_sum)], JSON, complement(str), union(int, list[str], {"a": int}),
    [int, str], dict[int, list[int]],
]


def hostile_spec(source, hostile_cls, constant):
    choice = source.randrange(8)
    if choice == 0:
        return hostile_cls
    if choice == 1:
        return Literal[constant]
    if choice == 2:
        return list[hostile_cls]
    if choice == 3:
        return union(int, hostile_cls, None)
    if choice == 4:
        return {"a": hostile_cls, "b?": int}
    if choice == 5:
        return dict[str, hostile_cls]
    if choice == 6:
        return Annotated[hostile_cls, Predicate(bool)]
    return Literal["a", constant, 1]


def value(source, classes, victims, depth=0):
    kind = source.randrange(12 if depth < 3 else 5)
    if kind == 0:
        return source.choice([0, 1, -1, 2**70, "a", "", None, True, 1.5, b"x"])
    if kind <= 4:
        cls = source.choice(classes)
        base = cls.__mro__[1]
        if base is int:
            return cls(source.randint(-2, 2))
        if base is str:
            return cls(source.choice(["a", "b", ""]))
        if base is list:
            items = cls([value(source, classes, victims, depth + 1) for _ in range(source.randrange(3))])
            victims.append(items)
            return items
        if base is dict:
            items = cls({source.choice(["a", "b", "x"]): value(source, classes, victims, depth + 1)
                         for _ in range(source.randrange(3))})
            victims.append(items)
            return items
        return cls()
    if kind <= 6:
        items = [value(source, classes, victims, depth + 1) for _ in range(source.randrange(4))]
        victims.append(items)
        return items
    if kind == 7:
        return tuple(value(source, classes, victims, depth + 1) for _ in range(source.randrange(3)))
    if kind <= 9:
        items = {}
        for _ in range(source.randrange(4)):
            key = source.choice(["a", "b", "c"]) if source.byte() & 3 else value(source, classes, victims, depth + 1)
            items[key] = value(source, classes, victims, depth + 1)
        victims.append(items)
        return items
    if kind == 10:
        items = {value(source, classes, victims, depth + 1) for _ in range(source.randrange(3))}
        victims.append(items)
        return items
    return Point(value(source, classes, victims, depth + 1), value(source, classes, victims, depth + 1))


def interpreter_recursion(error):
    """A RecursionError the interpreter raised in a hook that recursed (one
    hostile container's hooks reach another's), fatal like any other."""
    return type(error) is RecursionError and str(error).startswith("maximum recursion depth exceeded")


def outcome(call, log):
    """("answer", result) or ("invalid", error) or ("fatal", error); fails on
    anything the library does not document."""
    log.fatal.clear()
    log.mutations = 0
    try:
        result = call()
    except ValidationError as error:
        # The attributes are built on first access and run no user code.
        assert isinstance(error.errors, tuple) and error.errors
        str(error)
        error.code, error.path, error.message, error.expected, error.value
        return "invalid", error
    except BaseException as error:
        if isinstance(error, Exception) and not isinstance(error, (MemoryError, RecursionError)):
            raise AssertionError(f"an ordinary exception escaped a check: {error!r}") from error
        if any(error is raised for raised in log.fatal) or interpreter_recursion(error):
            return "fatal", error
        if type(error).__name__ == "InternalError" and log.mutations and str(error) in INTERNAL_MESSAGES:
            return "fatal", error
        raise AssertionError(f"an exception no hook raised escaped a check: {error!r}") from error
    return "answer", result


def membership(validator, candidate, log):
    """Every entry point's answer, or None when one of them ended fatally or
    a hook mutated something (answers may then differ)."""
    answers = []
    calls = [
        lambda: validator.is_valid(candidate),
        lambda: candidate in validator,
        lambda: validator.validate(candidate),
        lambda: validator.validate(candidate, fail_fast=True),
        lambda: validator.ensure(candidate),
    ]
    steady = True
    for index, call in enumerate(calls):
        kind, result = outcome(call, log)
        steady = steady and kind != "fatal" and log.mutations == 0
        if kind == "fatal":
            continue
        if index < 2:
            assert kind == "answer" and type(result) is bool, result
            answers.append(result)
        elif index < 4:
            assert kind == "invalid" or result is None, result
            answers.append(kind == "answer")
        else:
            assert kind == "invalid" or result is candidate, result
            answers.append(kind == "answer")
    if steady:
        assert len(set(answers)) == 1, answers
    return answers


def test_one_input(data: bytes):
    source = ByteSource(data)
    log = Log()
    victims = []
    classes = [make_hostile_class(source, log, victims, base) for base in
               [source.choice([object, int, str, list, dict]) for _ in range(source.randint(1, 3))]]
    try:
        constant = classes[0]()
        specs = [FIXED_SPECS[source.randrange(len(FIXED_SPECS))],
                 hostile_spec(source, source.choice(classes), constant)]
        validators = []
        for spec in specs:
            try:
                validators.append(Validator(spec))
            except Exception:  # noqa: BLE001 - a hostile constant may refuse to be read
                pass
        candidates = [value(source, classes, victims) for _ in range(source.randint(1, 3))]
    except Exception:  # noqa: BLE001 - building the inputs ran hostile hooks
        return
    except BaseException as error:
        if any(error is raised for raised in log.fatal) or interpreter_recursion(error):
            return
        if type(error).__name__ == "InternalError" and log.mutations and str(error) in INTERNAL_MESSAGES:
            return
        raise
    for validator in validators:
        for candidate in candidates:
            membership(validator, candidate, log)

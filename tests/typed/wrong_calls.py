"""Calls the stubs must reject: each line marked E is an error under mypy --strict."""

from typing import Annotated

from kestrune import Ge, ValidationError, Validator, complement, recursive

v = Validator(int)
v.validate(obj=1)  # E: positional-only
v.validate(1, True)  # E: fail_fast is keyword-only
v.validate(1, fail_fast="yes")  # E: fail_fast is a bool
v.is_valid()  # E: obj is required
v.validate_json(3)  # E: data is str or bytes
flag: str = v.is_valid(1)  # E: returns bool
answer: str = v.ensure("x")  # E: ensure returns the schema's type
loaded: list[str] = Validator(list[int]).load("[]")  # E: load returns the schema's type
seen: object = "x"
if v.is_valid(seen):
    seen.upper()  # E: narrowed to int, which has no upper
natural = Validator(Annotated[int, Ge(0)])
amount: int | str = -1
if not natural.is_valid(amount):
    amount.upper()  # E: refused, yet still possibly an int (-1)
maybe: int = Validator(int | None).ensure(1)  # E: ensure returns int | None
Validator("int").ensure("int") + 1  # E: the schema "int" is that string, so ensure returns str
numbers = Validator(list[int])
texts: Validator[list[str]] = numbers  # E: a validator of another type
if v.relation_to(int) == "sub":  # E: not one of the three answers
    pass
v.fail_fast  # E: no such attribute
ValidationError("x").cod  # E: no such attribute
complement(int, str)  # E: exactly one schema
recursive(3)  # E: builder is callable
Validator(schema=int)  # E: positional-only
v.simplify()  # E: deprecated


class Narrower(Validator):  # E: Validator is final
    pass

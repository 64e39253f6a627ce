"""Generated recursive schemas and values, and everything the entry points say
of them.

`cases(count, seed)` yields (label, validator, value) triples made by a seeded
`random.Random`, so the same seed gives the same cases on every interpreter.
Schemas recurse only through containers; values are JSON-like, so every entry
point (the Python-value ones and the JSON ones) can be asked about each.
`outcomes(validator, value)` is what every entry point answers, as plain data.
"""

import json
import random
from typing import Annotated, Literal

from kestrune import Ge, MinLen, ValidationError, complement, intersection, recursive, union

LEAVES = ["int", "str", "None", "bool", "lit_a", "lit_b", "lit_1", "ge0"]
KEYS = ["k", "c", "x"]


def _leaf(rng):
    return (rng.choice(LEAVES),)


def _description(rng, depth, guarded):
    """A schema description; `s` (the recursion) only under a container."""
    shapes = ["leaf", "list", "dict", "record", "tagged", "min1"]
    if depth > 0:
        shapes += ["union", "union", "inter", "not"]
    shape = rng.choice(shapes if depth < 3 else ["leaf", "list", "record"])
    inner = lambda: ("s",) if rng.random() < 0.6 else _description(rng, depth + 1, True)
    if shape == "leaf":
        return _leaf(rng)
    if shape == "list":
        return ("list", inner())
    if shape == "min1":
        return ("min1", inner())
    if shape == "dict":
        return ("dict", inner())
    if shape == "record":
        fields = {}
        for key in rng.sample(KEYS, rng.randint(1, 3)):
            name = key + ("?" if rng.random() < 0.3 else "")
            fields[name] = inner()
        return ("record", tuple(sorted(fields.items())))
    if shape == "tagged":
        return ("tagged", rng.choice(["a", "b"]), inner())
    if shape == "union":
        return ("union",) + tuple(_description(rng, depth + 1, guarded) for _ in range(rng.randint(2, 3)))
    if shape == "inter":
        return ("inter",) + tuple(_description(rng, depth + 1, guarded) for _ in range(2))
    return ("not", _description(rng, depth + 1, guarded))


def _spec(d, s):
    tag = d[0]
    if tag == "s":
        return s
    if tag == "int":
        return int
    if tag == "str":
        return str
    if tag == "None":
        return None
    if tag == "bool":
        return bool
    if tag == "lit_a":
        return Literal["a"]
    if tag == "lit_b":
        return Literal["b"]
    if tag == "lit_1":
        return Literal[1]
    if tag == "ge0":
        return Annotated[int, Ge(0)]
    if tag == "list":
        return list[_spec(d[1], s)]
    if tag == "min1":
        return Annotated[list[_spec(d[1], s)], MinLen(1)]
    if tag == "dict":
        return dict[str, _spec(d[1], s)]
    if tag == "record":
        return {name: _spec(sub, s) for name, sub in d[1]}
    if tag == "tagged":
        return {"kind": Literal[d[1]], "children": list[_spec(d[2], s)]}
    if tag == "union":
        return union(*[_spec(sub, s) for sub in d[1:]])
    if tag == "inter":
        return intersection(*[_spec(sub, s) for sub in d[1:]])
    if tag == "not":
        return complement(_spec(d[1], s))
    raise AssertionError(tag)


def _value(rng, depth, limit=4):
    roll = rng.random()
    if depth > limit or roll < 0.35:
        return rng.choice([0, 1, -1, True, None, "a", "b", "x", 2.5])
    if roll < 0.6:
        return [_value(rng, depth + 1, limit) for _ in range(rng.randint(0, 3))]
    keys = rng.sample(KEYS + ["kind", "children"], rng.randint(0, 3))
    value = {key: _value(rng, depth + 1, limit) for key in keys}
    if rng.random() < 0.4:
        value["kind"] = rng.choice(["a", "b"])
        value["children"] = [_value(rng, depth + 1, limit) for _ in range(rng.randint(0, 2))]
    return value


def cases(count, seed):
    rng = random.Random(seed)
    made = 0
    while made < count:
        description = ("union",) + tuple(_description(rng, 1, False) for _ in range(rng.randint(2, 3)))
        try:
            validator = recursive(lambda s: _spec(description, s))
        except (ValueError, NotImplementedError):
            continue
        for limit in (2, 4, 4, 8):
            yield repr(description), validator, _value(rng, 0, limit)
        made += 1


def _errors(call):
    try:
        result = call()
    except ValidationError as error:
        return {"errors": [[e["code"], list(e["path"]), e["expected"], e["value"]] for e in error.errors]}
    return {"result": repr(result)}


def outcomes(validator, value):
    document = json.dumps(value)
    return {
        "is_valid": validator.is_valid(value),
        "in": value in validator,
        "validate": _errors(lambda: validator.validate(value)),
        "validate_fail_fast": _errors(lambda: validator.validate(value, fail_fast=True)),
        "ensure": _errors(lambda: validator.ensure(value) is value),
        "is_valid_json": validator.is_valid_json(document),
        "validate_json": _errors(lambda: validator.validate_json(document)),
        "load": _errors(lambda: validator.load(document, fail_fast=True)),
    }

"""JSON values as `json.loads` returns them, compared the way JSON Schema compares them.

JSON has one number type: `1` and `1.0` are the same value, while `true` is
not the number 1 (Python's `True == 1` must not leak in). Arrays and objects
compare element by element and member by member.
"""

import math
from typing import Annotated, Any

from kestrune._kestrune import MAX_SCHEMA_DEPTH, Validator, intersection, recursive, union
from kestrune.markers import MaxLen, MinLen, MultipleOf, Predicate

from kestrune._jsonschema.problems import KeywordError, shown


def _json_value(value: Any) -> Any:
    return None | bool | int | float | str | list[value] | dict[str, value]


# Every value `json.loads` returns: what an imported schema's `true` or `{}`
# admits; and the arrays and objects of JSON values.
JSON_VALUES = recursive(_json_value)
_json_values: Any = JSON_VALUES
JSON_ARRAYS = Validator(list[_json_values])
JSON_OBJECTS = Validator({str: JSON_VALUES})


def json_equal(a: Any, b: Any) -> bool:
    """Equality of two JSON values: numbers by value, never a boolean with a number."""
    if isinstance(a, bool) or isinstance(b, bool):
        return isinstance(a, bool) and isinstance(b, bool) and a == b
    if isinstance(a, (int, float)) and isinstance(b, (int, float)):
        return a == b
    if isinstance(a, list) and isinstance(b, list):
        return len(a) == len(b) and all(json_equal(x, y) for x, y in zip(a, b))
    if isinstance(a, dict) and isinstance(b, dict):
        return a.keys() == b.keys() and all(json_equal(a[k], b[k]) for k in a)
    return type(a) is type(b) and a == b


def json_key(value: Any) -> Any:
    """A hashable key such that two JSON values have equal keys exactly when they are equal.

    The key is flat (a text spelling the value canonically, and the values of other
    types met inside it, in order) and built without recursion: a value may nest
    deeper than the interpreter's stack, and hashing nested tuples recurses in C."""
    texts: list[str] = []  # the spellings of the values finished so far
    others: list[Any] = []
    pending: list[tuple[Any, bool]] = [(value, False)]
    while pending:
        item, children_done = pending.pop()
        if isinstance(item, (list, dict)):
            members = list(item.values()) if isinstance(item, dict) else item
            if not children_done:
                pending.append((item, True))
                pending.extend((member, False) for member in reversed(members))
                continue
            inner = texts[len(texts) - len(members):]
            del texts[len(texts) - len(members):]
            if isinstance(item, list):
                texts.append("[" + ",".join(inner) + "]")
            else:
                texts.append("{" + ",".join(sorted(f"{_string(k)}:{t}"
                                                   for k, t in zip(item, inner))) + "}")
        else:
            texts.append(_scalar_text(item, others))
    return texts[0], tuple(others)


def _string(text: Any) -> str:
    return repr(text) if isinstance(text, str) else f"<{type(text).__name__} {id(text)}>"


def _scalar_text(value: Any, others: list[Any]) -> str:
    if value is None:
        return "null"
    if isinstance(value, bool):
        return "true" if value else "false"
    if isinstance(value, float) and value.is_integer():
        value = int(value)  # 1 and 1.0 are one number
    if isinstance(value, int):
        return hex(value)  # hex: no limit on the digits of a long integer
    if isinstance(value, float):
        return repr(value)
    if isinstance(value, str):
        return repr(value)
    others.append((type(value).__name__, value))
    return "?"


class EqualsJson:
    """Predicate: the value equals one JSON constant (used where a record key cannot be declared)."""

    __slots__ = ("constant",)

    def __init__(self, constant: Any) -> None:
        self.constant = constant

    def __call__(self, value: Any) -> bool:
        return json_equal(value, self.constant)

    def __repr__(self) -> str:
        return f"EqualsJson({self.constant!r})"


def fixed_list(elements: list[Any]) -> Validator:
    """Lists of exactly these element schemas, one per position."""
    if not elements:
        return Validator([])
    if len(elements) == 1:
        element: Any = elements[0]
        return Validator(Annotated[list[element], MinLen(1), MaxLen(1)])
    return Validator(list(elements))


def record_spec(fields: dict[str, tuple[Any, bool]]) -> dict[Any, Any] | None:
    """The dict literal of a record with these (name -> (schema, required)) fields, or None
    when a required name ends in `?` (a dict literal cannot declare that one)."""
    spec: dict[Any, Any] = {}
    for name, (schema, required) in fields.items():
        if required:
            if name.endswith("?"):
                return None
            spec[name] = schema
        else:
            spec[name + "?"] = schema
    return spec


def const_schema(value: Any, *where: Any) -> Validator:
    """The set holding exactly the JSON value `value`, built structurally so that the
    relation queries can compare it: literals, fixed lists and closed records. `where`
    is the keyword and the path to the value, for errors."""
    return _const(value, where, 0)


def _const(value: Any, where: tuple[Any, ...], depth: int) -> Validator:
    if value is None or isinstance(value, (bool, str)):
        return Validator(value)
    if isinstance(value, int):
        try:
            as_float = float(value)
        except OverflowError:
            return Validator(value)
        return union(value, as_float) if as_float == value else Validator(value)
    if isinstance(value, float):
        if not math.isfinite(value):
            raise KeywordError(where, f"holds {value!r}, which is not a JSON number")
        if value.is_integer():
            return union(int(value), value)
        return Validator(value)
    if isinstance(value, (list, dict)) and depth >= MAX_SCHEMA_DEPTH:
        raise KeywordError(where, f"nests arrays and objects more than {MAX_SCHEMA_DEPTH} "
                                  "levels deep, past the depth of a schema")
    if isinstance(value, list):
        return fixed_list([_const(v, (*where, i), depth + 1) for i, v in enumerate(value)])
    if isinstance(value, dict):
        if not all(isinstance(k, str) for k in value):
            raise KeywordError(where, f"holds {shown(value)}, whose names are not all strings")
        spec = record_spec({k: (_const(v, (*where, k), depth + 1), True)
                            for k, v in value.items()})
        if spec is None:
            return Validator(Annotated[dict, Predicate(EqualsJson(value))])
        return Validator(spec)
    raise KeywordError(where, f"holds {shown(value)}, which is not a JSON value")


def integral_floats(*constraints: Any) -> Validator:
    """Floats with an integral value (JSON Schema's `integer` admits `1.0`)."""
    return Validator(Annotated[float, MultipleOf(1.0), *constraints])


def union_of(*schemas: Validator) -> Validator:
    """`union(*schemas)`, which of one validator is that validator: no call then."""
    return schemas[0] if len(schemas) == 1 else union(*schemas)


def intersection_of(*schemas: Validator) -> Validator:
    """`intersection(*schemas)`, which of one validator is that validator: no call then."""
    return schemas[0] if len(schemas) == 1 else intersection(*schemas)

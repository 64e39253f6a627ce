"""JSON values as `json.loads` returns them, compared the way JSON Schema compares them.

JSON has one number type: `1` and `1.0` are the same value, while `true` is
not the number 1 (Python's `True == 1` must not leak in). Arrays and objects
compare element by element and member by member.
"""

from typing import Annotated, Any

from kestrune._kestrune import Validator, recursive, union
from kestrune.markers import MaxLen, MinLen, MultipleOf, Predicate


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
    """A hashable key such that two JSON values have equal keys exactly when they are equal."""
    if isinstance(value, bool):
        return ("b", value)
    if isinstance(value, (int, float)):
        return ("n", value)  # 1 and 1.0 hash and compare alike
    if isinstance(value, list):
        return ("a", tuple(json_key(v) for v in value))
    if isinstance(value, dict):
        return ("o", frozenset((k, json_key(v)) for k, v in value.items()))
    return (type(value).__name__, value)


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


def const_schema(value: Any) -> Validator:
    """The set holding exactly the JSON value `value`, built structurally so that the
    relation queries can compare it: literals, fixed lists and closed records."""
    if value is None or isinstance(value, (bool, str)):
        return Validator(value)
    if isinstance(value, int):
        try:
            as_float = float(value)
        except OverflowError:
            return Validator(value)
        return union(value, as_float) if as_float == value else Validator(value)
    if isinstance(value, float):
        if value.is_integer():
            return union(int(value), value)
        return Validator(value)
    if isinstance(value, list):
        return fixed_list([const_schema(v) for v in value])
    if isinstance(value, dict):
        spec = record_spec({k: (const_schema(v), True) for k, v in value.items()})
        if spec is None:
            return Validator(Annotated[dict, Predicate(EqualsJson(value))])
        return Validator(spec)
    raise ValueError(f"const {value!r} is not a JSON value")


def integral_floats(*constraints: Any) -> Validator:
    """Floats with an integral value (JSON Schema's `integer` admits `1.0`)."""
    return Validator(Annotated[float, MultipleOf(1.0), *constraints])

"""`type: string` and the string keywords: lengths (in code points) and `pattern`."""

from typing import Annotated, Any

from kestrune._kestrune import Validator
from kestrune.markers import MaxLen, MinLen

from kestrune._jsonschema.ecma_patterns_in import pattern_marker
from kestrune._jsonschema.formats import format_markers

KEYWORDS = ("minLength", "maxLength", "pattern")


def length(keyword: str, value: Any) -> int:
    if isinstance(value, float) and value.is_integer():
        value = int(value)
    if isinstance(value, bool) or not isinstance(value, int) or value < 0:
        raise ValueError(f"`{keyword}` must be a non-negative integer, not {value!r}")
    count: int = value
    return count


def part(node: dict[str, Any], assert_formats: bool = False) -> Validator:
    """The strings that the string keywords of `node` admit (with `format` among them
    when `assert_formats`)."""
    markers: list[Any] = []
    if "minLength" in node:
        markers.append(MinLen(length("minLength", node["minLength"])))
    if "maxLength" in node:
        markers.append(MaxLen(length("maxLength", node["maxLength"])))
    if "pattern" in node:
        if not isinstance(node["pattern"], str):
            raise ValueError(f"`pattern` must be a string, not {node['pattern']!r}")
        markers.append(pattern_marker(node["pattern"]))
    if assert_formats and "format" in node:
        markers.extend(format_markers(node["format"]))
    return Validator(Annotated[str, *markers]) if markers else Validator(str)

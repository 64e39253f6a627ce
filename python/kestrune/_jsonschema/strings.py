"""`type: string` and the string keywords: lengths (in code points) and `pattern`."""

from typing import TYPE_CHECKING, Annotated, Any

from kestrune._kestrune import Validator
from kestrune.markers import MaxLen, MinLen

from kestrune._jsonschema.ecma_patterns_in import pattern_schema
from kestrune._jsonschema.formats import content_markers, format_markers
from kestrune._jsonschema.problems import KeywordError, shown

if TYPE_CHECKING:
    from kestrune._jsonschema.importer import Importer


# The keywords read as assertions on strings when the importer asserts formats (the
# content keywords are left in a schema object only by draft 7, which asserts them).
ASSERTED = ("format", "contentEncoding", "contentMediaType")

# Lengths past this are no bound on any value a machine holds: read as no bound.
_NO_BOUND = 2 ** 63 - 1


def length(keyword: str, value: Any) -> int:
    """A length keyword's count; a count too large for any value is clamped, which
    admits the same values."""
    if isinstance(value, float) and value.is_integer():
        value = int(value)
    if isinstance(value, bool) or not isinstance(value, int) or value < 0:
        raise KeywordError(keyword, f"must be a non-negative integer, not {shown(value)}")
    count: int = min(value, _NO_BOUND)
    return count


def part(node: dict[str, Any], ctx: "Importer", base: str, admitted: set[str]) -> Validator:
    """The strings that the string keywords of `node` admit (with `format` and draft 7's
    content keywords among them when the importer asserts formats)."""
    markers: list[Any] = []
    if "minLength" in node:
        markers.append(MinLen(length("minLength", node["minLength"])))
    if "maxLength" in node:
        markers.append(MaxLen(length("maxLength", node["maxLength"])))
    searched = None  # the strings the pattern alone admits
    if "pattern" in node:
        ctx.reading("pattern")
        marker, searched = pattern_schema(node["pattern"], ("pattern",), ctx.backtracking_patterns)
        markers.append(marker)
    if ctx.assert_formats and "format" in node:
        markers.extend(format_markers(node["format"], ctx.where))
    if ctx.assert_formats and ("contentEncoding" in node or "contentMediaType" in node):
        markers.extend(content_markers(node.get("contentEncoding"), node.get("contentMediaType"),
                                       ctx.where))
    if searched is not None and len(markers) == 1:
        return searched  # built already
    return Validator(Annotated[str, *markers]) if markers else Validator(str)

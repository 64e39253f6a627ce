"""`type: array` and the array keywords.

`prefixItems` and `items` become list shapes: an array shorter than the
prefix is one of the fixed-length lists of its first elements, a longer one is
the prefix followed by any number of `items`. `minItems`/`maxItems` are
lengths. `contains` (with `minContains`/`maxContains`) and `uniqueItems`
count or compare elements, which no list shape says: they are predicates.
"""

from typing import TYPE_CHECKING, Annotated, Any

from kestrune._kestrune import Validator, anything, union
from kestrune.markers import MaxLen, MinLen, Predicate

from kestrune._jsonschema.json_values import fixed_list, json_key, union_of
from kestrune._jsonschema.limits import MAX_PREFIX_ITEMS, check_count
from kestrune._jsonschema.problems import KeywordError, shown
from kestrune._jsonschema.strings import length

if TYPE_CHECKING:
    from kestrune._jsonschema.importer import Importer


class UniqueItems:
    """Predicate: no two elements are equal JSON values."""

    __slots__ = ()

    def __call__(self, value: Any) -> bool:
        keys = [json_key(v) for v in value]
        return len(set(keys)) == len(keys)

    def __repr__(self) -> str:
        return "UniqueItems()"


class Contains:
    """Predicate: between `least` and `most` elements belong to `schema`."""

    __slots__ = ("schema", "least", "most")

    def __init__(self, schema: Any, least: int, most: int | None) -> None:
        self.schema, self.least, self.most = schema, least, most

    def __call__(self, value: Any) -> bool:
        count = sum(1 for v in value if self.schema.is_valid(v))
        return count >= self.least and (self.most is None or count <= self.most)

    def __repr__(self) -> str:
        return f"Contains({self.schema!r}, {self.least}, {self.most})"


def _shape(prefix: list[Any], tail: Any, least: int, most: int | None) -> Validator:
    """Lists whose elements follow `prefix` position by position and `tail` after it
    (no tail: no element after the prefix), with a length in [least, most]."""
    shapes = []
    for n in range(len(prefix)):
        if least <= n and (most is None or n <= most):
            shapes.append(fixed_list(prefix[:n]))
    if most is None or len(prefix) <= most:
        if tail is None:
            if least <= len(prefix):
                shapes.append(fixed_list(prefix))
        elif not prefix:
            shapes.append(Validator(list) if tail == anything else Validator(list[tail]))
        else:
            shapes.append(Validator([*prefix, tail, ...]))
    return union_of(*shapes)


def part(node: dict[str, Any], ctx: "Importer", base: str, admitted: set[str]) -> Validator:
    """The arrays that the array keywords of `node` admit."""
    items = node.get("items")
    if isinstance(items, list):  # the draft 7 spelling of prefixItems / items
        prefix_keyword, prefix_nodes = "items", items
        tail_keyword, tail_node = "additionalItems", node.get("additionalItems", True)
    else:
        prefix_keyword, prefix_nodes = "prefixItems", node.get("prefixItems", [])
        tail_keyword, tail_node = "items", node.get("items", True)
    ctx.reading(prefix_keyword)
    if not isinstance(prefix_nodes, list):
        raise KeywordError(prefix_keyword, f"must be a list of schemas, not {shown(prefix_nodes)}")
    check_count(prefix_keyword, prefix_nodes, MAX_PREFIX_ITEMS, "schemas")
    prefix = [ctx.sub(sub, base, prefix_keyword, i) for i, sub in enumerate(prefix_nodes)]
    ctx.reading(tail_keyword)
    tail = None if tail_node is False else ctx.sub(tail_node, base, tail_keyword)
    least = length("minItems", node["minItems"]) if "minItems" in node else 0
    most = length("maxItems", node["maxItems"]) if "maxItems" in node else None
    shape = _shape(prefix, tail, least, most)
    markers: list[Any] = []
    if least:
        markers.append(MinLen(least))
    if most is not None:
        markers.append(MaxLen(most))
    # Checked even where they are not read (without `contains`, or with `items`
    # not a list).
    at_least = length("minContains", node["minContains"]) if "minContains" in node else 1
    at_most = length("maxContains", node["maxContains"]) if "maxContains" in node else None
    if "additionalItems" in node and tail_keyword != "additionalItems":
        ctx.reading("additionalItems")
        ctx.sub(node["additionalItems"], base, "additionalItems")
    if "contains" in node:
        ctx.reading("contains")
        schema = ctx.opaque(node["contains"], base, "contains")
        if at_least or at_most is not None:
            markers.append(Predicate(Contains(schema, at_least, at_most)))
    unique = node.get("uniqueItems", False)
    if not isinstance(unique, bool):
        raise KeywordError("uniqueItems", f"must be a boolean, not {shown(unique)}")
    if unique:
        markers.append(Predicate(UniqueItems()))
    return Validator(Annotated[shape, *markers]) if markers else shape

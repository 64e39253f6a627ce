"""The JSON Schema keywords this package knows, one row each.

A row says what the keyword's value holds (no subschema, one, a list or a map
of them, ...), which JSON type's values it narrows (None: it speaks of every
value), whether its subschemas apply to the value itself rather than to a part
of it, why it is refused when it cannot be imported, which constraint
marker it reads as (and the exporter writes it from), and the drafts that
know it (the others ignore it). The reference walker, the importer and the
exporter take what they need from here; a JSON type's keywords are read
together by that type's `part(node, ctx, base, admitted)` (the importer's
`READERS`).

The keywords holding subschemas are visited in the order of this table, which
decides, among two `$id` or anchors that say the same, the one that counts.
"""

import enum
from dataclasses import dataclass
from typing import Any, Iterator


class Shape(enum.Enum):
    """What a keyword's value holds."""

    NONE = "no subschema"
    SCHEMA = "one schema"
    LIST = "a list of schemas"
    MAP = "an object whose values are schemas"
    SCHEMA_OR_LIST = "one schema, or a list of them"
    MAP_OF_SCHEMA_OR_NAMES = "an object whose values are schemas or lists of names"


@dataclass(frozen=True)
class Keyword:
    name: str
    json_type: str | None = None   # the JSON type whose values alone it narrows
    shape: Shape = Shape.NONE
    in_place: bool = False         # its subschemas apply to the value itself, not to a part
    refused: str | None = None     # why it cannot be imported
    marker: str | None = None      # the constraint marker it reads as and is written from
    since: str | None = None       # the first draft that knows it (None: every draft)
    until: str | None = None       # the last draft that knows it (None: every draft since)



TABLE: tuple[Keyword, ...] = (
    # Holding subschemas, in the order they are visited.
    Keyword("additionalProperties", "object", Shape.SCHEMA),
    Keyword("propertyNames", "object", Shape.SCHEMA, since="6"),
    Keyword("contains", "array", Shape.SCHEMA, since="6"),
    Keyword("not", None, Shape.SCHEMA, in_place=True),
    Keyword("if", None, Shape.SCHEMA, in_place=True, since="7"),
    Keyword("then", None, Shape.SCHEMA, in_place=True, since="7"),
    Keyword("else", None, Shape.SCHEMA, in_place=True, since="7"),
    Keyword("additionalItems", "array", Shape.SCHEMA, until="2019-09"),
    Keyword("unevaluatedItems", None, Shape.SCHEMA, since="2019-09"),
    Keyword("unevaluatedProperties", None, Shape.SCHEMA, since="2019-09"),
    Keyword("contentSchema", None, Shape.SCHEMA, since="2019-09"),
    Keyword("allOf", None, Shape.LIST, in_place=True),
    Keyword("anyOf", None, Shape.LIST, in_place=True),
    Keyword("oneOf", None, Shape.LIST, in_place=True),
    Keyword("prefixItems", "array", Shape.LIST, since="2020-12"),
    Keyword("$defs", None, Shape.MAP, since="2019-09"),
    Keyword("definitions", None, Shape.MAP),
    Keyword("properties", "object", Shape.MAP),
    Keyword("patternProperties", "object", Shape.MAP),
    Keyword("dependentSchemas", "object", Shape.MAP, in_place=True, since="2019-09"),
    Keyword("items", "array", Shape.SCHEMA_OR_LIST),
    Keyword("dependencies", "object", Shape.MAP_OF_SCHEMA_OR_NAMES, in_place=True),
    # Holding values.
    Keyword("type"),
    Keyword("const", since="6"),
    Keyword("enum"),
    Keyword("$ref"),
    Keyword("$dynamicRef", since="2020-12"),
    Keyword("$recursiveRef", since="2019-09"),
    Keyword("minimum", "number", marker="Ge"),
    Keyword("maximum", "number", marker="Le"),
    Keyword("exclusiveMinimum", "number", marker="Gt"),
    Keyword("exclusiveMaximum", "number", marker="Lt"),
    Keyword("multipleOf", "number", marker="MultipleOf"),
    Keyword("minLength", "string", marker="MinLen"),
    Keyword("maxLength", "string", marker="MaxLen"),
    Keyword("pattern", "string", marker="Regex"),
    # An annotation, unless the importer asserts formats: then read with the string keywords.
    Keyword("format"),
    # Draft 7's view of a string's content, asserted with the formats; annotations later.
    Keyword("contentEncoding", until="7", since="7"),
    Keyword("contentMediaType", until="7", since="7"),
    Keyword("minItems", "array", marker="MinLen"),
    Keyword("maxItems", "array", marker="MaxLen"),
    Keyword("minContains", "array", since="2019-09"),
    Keyword("maxContains", "array", since="2019-09"),
    Keyword("uniqueItems", "array"),
    Keyword("required", "object"),
    Keyword("minProperties", "object", marker="MinLen"),
    Keyword("maxProperties", "object", marker="MaxLen"),
    Keyword("dependentRequired", "object", since="2019-09"),
)

BY_NAME: dict[str, Keyword] = {row.name: row for row in TABLE}

# The vocabularies of draft 2020-12 (a metaschema's `$vocabulary` lists those its
# dialect uses) and the keywords of the table in each. Draft 2019-09 has the
# same, but for `unevaluated*` in its applicator vocabulary and `format` in one
# named "format".
VOCABULARIES: dict[str, tuple[str, ...]] = {
    "core": ("$ref", "$dynamicRef", "$recursiveRef", "$defs", "definitions"),
    "applicator": ("additionalProperties", "propertyNames", "contains", "not", "if", "then",
                   "else", "additionalItems", "allOf", "anyOf", "oneOf", "prefixItems",
                   "properties", "patternProperties", "dependentSchemas", "items",
                   "dependencies"),
    "unevaluated": ("unevaluatedItems", "unevaluatedProperties"),
    "validation": tuple(row.name for row in TABLE if row.marker is not None) + (
        "type", "const", "enum", "minContains", "maxContains", "uniqueItems", "required",
        "dependentRequired"),
    "format-annotation": ("format",),
    "content": ("contentSchema", "contentEncoding", "contentMediaType"),
    "meta-data": (),
}
assert sorted(k for names in VOCABULARIES.values() for k in names) == sorted(BY_NAME)

# The keywords that narrow each JSON type ("number" also narrows integers).
TYPED: dict[str, tuple[str, ...]] = {
    json_type: tuple(row.name for row in TABLE if row.json_type == json_type)
    for json_type in dict.fromkeys(row.json_type for row in TABLE if row.json_type is not None)
}

# The JSON type each keyword of `TYPED` narrows.
NARROWS: dict[str, str] = {name: json_type for json_type, names in TYPED.items() for name in names}

# The refused keywords, in the order a schema object is checked for them (the first
# found is the one reported).
REFUSED: dict[str, str] = {row.name: row.refused for row in TABLE if row.refused is not None}

_WALKED = tuple(row for row in TABLE if row.shape is not Shape.NONE)
_IN_PLACE = tuple(row for row in _WALKED if row.in_place)
# The place of each keyword holding subschemas in the order they are visited.
_WALKED_AT: dict[str, int] = {row.name: at for at, row in enumerate(_WALKED)}


def written(marker: str, json_type: str) -> str:
    """The keyword that says what the constraint marker `marker` says of `json_type`'s values."""
    for row in TABLE:
        if row.marker == marker and row.json_type == json_type:
            return row.name
    raise KeyError((marker, json_type))


def _held(row: Keyword, value: Any) -> Iterator[tuple[tuple[str, ...], Any]]:
    """(path below the keyword, subschema) for each subschema a keyword's value holds."""
    shape = row.shape
    if shape is Shape.SCHEMA_OR_LIST:
        shape = Shape.LIST if isinstance(value, list) else Shape.SCHEMA
        if value is None:
            return
    if shape is Shape.SCHEMA:
        yield (), value
    elif shape is Shape.LIST:
        if isinstance(value, list):
            for i, sub in enumerate(value):
                yield (str(i),), sub
    elif isinstance(value, dict):
        for name, sub in value.items():
            if shape is Shape.MAP or isinstance(sub, (dict, bool)):
                yield (name,), sub


def subschemas(node: dict[str, Any]) -> Iterator[tuple[tuple[str, ...], Any]]:
    """(keyword path, subschema) for each direct subschema of a schema object."""
    # The object's own keys looked up, fewer than the table's rows in most objects.
    present = [_WALKED_AT[k] for k in node if k in _WALKED_AT]
    if len(present) > 1:
        present.sort()
    for at in present:
        row = _WALKED[at]
        for path, sub in _held(row, node[row.name]):
            yield (row.name, *path), sub


def in_place_subschemas(node: dict[str, Any]) -> Iterator[Any]:
    """The subschemas of a schema object that apply to the value it checks (`if` is
    read, and so applies, only beside `then` or `else`)."""
    conditional = "if" in node and ("then" in node or "else" in node)
    for row in _IN_PLACE:
        if row.name in node and (conditional or row.name not in ("if", "then", "else")):
            for _, sub in _held(row, node[row.name]):
                yield sub

"""`type: object` and the object keywords.

`properties`, `required` and `additionalProperties` are a record: declared
fields (optional unless required) and one catch-all clause for the other keys
(none when `additionalProperties` is false). A `patternProperties` entry that
matches a declared name is folded into that field's schema at import time.
The keys a record cannot govern by pattern (`patternProperties` for
undeclared keys, `propertyNames`) are checked by predicates beside the record.
`minProperties`/`maxProperties` are lengths; `dependentRequired` and
`dependentSchemas` are unions of "the key is absent" and "the key is present
and ...", both records.
"""

from typing import TYPE_CHECKING, Annotated, Any, Callable

from kestrune._kestrune import Validator, anything, intersection, nothing, union
from kestrune.markers import MaxLen, MinLen, Predicate

from kestrune._jsonschema.ecma_patterns_in import pattern_schema
from kestrune._jsonschema.json_values import JSON_VALUES, intersection_of, record_spec, union_of
from kestrune._jsonschema.problems import KeywordError, shown
from kestrune._jsonschema.strings import length

if TYPE_CHECKING:
    from kestrune._jsonschema.importer import Importer


class UndeclaredKeys:
    """Predicate: each key that is not a declared property has a value that every
    `patternProperties` schema whose pattern it contains admits, or, when no pattern
    matches, the `additionalProperties` schema."""

    __slots__ = ("declared", "patterns", "additional")

    def __init__(self, declared: Any, patterns: list[tuple[str, Callable[[str], Any], Any]],
                 additional: Any) -> None:
        self.declared = frozenset(declared)
        self.patterns = patterns  # [(pattern text, search, schema)]
        self.additional = additional

    def __call__(self, value: Any) -> bool:
        for key, member in value.items():
            if key in self.declared:
                continue
            matched = False
            for _, search, schema in self.patterns:
                if search(key):
                    matched = True
                    if not schema.is_valid(member):
                        return False
            if not matched and self.additional is not None and not self.additional.is_valid(member):
                return False
        return True

    def __repr__(self) -> str:
        return f"UndeclaredKeys({[p for p, _, _ in self.patterns]!r})"


class PatternKeys:
    """Predicate: each key that is not a declared property contains a match of one
    of the patterns. Beside a record whose catch-all admits exactly the values of
    the one `patternProperties` schema, with `additionalProperties` false, this is
    all that is left of `UndeclaredKeys` to check."""

    __slots__ = ("declared", "patterns")

    def __init__(self, declared: Any, patterns: list[tuple[str, Callable[[str], Any]]]) -> None:
        self.declared = frozenset(declared)
        self.patterns = patterns  # [(pattern text, search)]

    def __call__(self, value: Any) -> bool:
        declared = self.declared
        for key in value:
            if key in declared:
                continue
            for _, search in self.patterns:
                if search(key):
                    break
            else:
                return False
        return True

    def __repr__(self) -> str:
        return f"PatternKeys({[p for p, _ in self.patterns]!r})"


class PropertyNames:
    """Predicate: every key belongs to the `propertyNames` schema."""

    __slots__ = ("schema",)

    def __init__(self, schema: Any) -> None:
        self.schema = schema

    def __call__(self, value: Any) -> bool:
        return all(self.schema.is_valid(key) for key in value)

    def __repr__(self) -> str:
        return f"PropertyNames({self.schema!r})"


class HasKeys:
    """Predicate: these keys are present (for names a dict literal cannot require)."""

    __slots__ = ("names",)

    def __init__(self, names: Any) -> None:
        self.names = tuple(names)

    def __call__(self, value: Any) -> bool:
        return all(name in value for name in self.names)

    def __repr__(self) -> str:
        return f"HasKeys({self.names!r})"


def _names(where: tuple[Any, ...], value: Any) -> list[str]:
    if not isinstance(value, list) or not all(isinstance(n, str) for n in value):
        raise KeywordError(where, f"must be a list of strings, not {shown(value)}")
    return value


def _members(keyword: str, node: dict[str, Any]) -> dict[str, Any]:
    """The value of an object-valued keyword (empty when absent)."""
    value = node.get(keyword, {})
    if not isinstance(value, dict) or not all(isinstance(k, str) for k in value):
        raise KeywordError(keyword, f"must be an object, not {shown(value)}")
    return value


def record(fields: dict[str, tuple[Any, bool]], rest: Any) -> Validator:
    """A record with `fields` (name -> (schema, required)) and `rest` for every other
    key (None: no other key)."""
    spec = record_spec(fields)
    extra = []
    if spec is None:
        required = [n for n, (_, r) in fields.items() if r]
        spec = record_spec({n: (s, False) for n, (s, r) in fields.items()}) or {}
        extra.append(Predicate(HasKeys(required)))
    if rest is not None:
        spec[str] = rest
    return Validator(Annotated[Validator(spec), *extra]) if extra else Validator(spec)


def undeclared_values(patterns: list[tuple[str, Callable[[str], Any], Any]],
                      additional: Any) -> Validator:
    """The schema of an undeclared member's value beside `patternProperties`: the
    union of every pattern's schema and the `additionalProperties` one (any JSON
    value without it), which each such value is in whatever its key. The record
    states that much, so that it speaks of JSON values only and reports a value
    no schema admits at its key; which schema governs which key is the
    `UndeclaredKeys` predicate's to check."""
    if additional is None:
        return JSON_VALUES
    return union_of(*[schema for _, _, schema in patterns], additional)


def undeclared_keys(fields: Any, patterns: list[tuple[str, Callable[[str], Any], Any]],
                    additional: Any, opaque_patterns: list[tuple[str, Callable[[str], Any], Any]],
                    opaque_additional: Any) -> "PatternKeys | UndeclaredKeys":
    """The predicate on the undeclared keys beside the record of `undeclared_values`:
    with one pattern and `additionalProperties` false that record checks every
    such value against the pattern's schema already, and the keys alone are left."""
    if len(patterns) == 1 and additional == nothing:
        return PatternKeys(fields, [(p, search) for p, search, _ in patterns])
    return UndeclaredKeys(fields, opaque_patterns, opaque_additional)


def _absent_or(name: str, then: Any) -> Validator:
    """Objects without the key `name`, or with it and in `then`."""
    absent = record({name: (nothing, False)}, anything)
    present = intersection(record({name: (anything, True)}, anything), then)
    return union(absent, present)


def part(node: dict[str, Any], ctx: "Importer", base: str, admitted: set[str]) -> Validator:
    """The objects that the object keywords of `node` admit."""
    ctx.reading("properties")
    properties = _members("properties", node)
    ctx.reading("required")
    required = _names(("required",), node.get("required", []))
    ctx.reading("patternProperties")
    patterns: list[tuple[str, Callable[[str], Any], Any]] = []  # (pattern text, search, schema)
    for p, sub in _members("patternProperties", node).items():
        _, search = pattern_schema(p, ("patternProperties", p), ctx.backtracking_patterns)
        patterns.append((p, search.is_valid, ctx.sub(sub, base, "patternProperties", p)))
    ctx.reading("additionalProperties")
    additional = ctx.sub(node["additionalProperties"], base, "additionalProperties") \
        if "additionalProperties" in node else None
    if patterns:  # the same schemas, for the predicate on undeclared keys
        opaque_patterns: list[tuple[str, Callable[[str], Any], Any]] = [
            (p, search, ctx.opaque(node["patternProperties"][p], base)) for p, search, _ in patterns]
        opaque_additional = ctx.opaque(node["additionalProperties"], base) \
            if "additionalProperties" in node else None

    def value_of(name: str, declared: Any) -> Validator:
        governing = [s for _, search, s in patterns if search(name)]
        if declared is None and not governing:
            governing = [additional if additional is not None else JSON_VALUES]
        return intersection_of(*([declared] if declared is not None else []), *governing)

    ctx.reading("properties")
    fields = {name: (value_of(name, ctx.sub(sub, base, "properties", name)), name in required)
              for name, sub in properties.items()}
    ctx.reading("required")
    for name in required:
        if name not in fields:
            fields[name] = (value_of(name, None), True)

    parts: list[Any] = []
    markers: list[Any] = []
    if patterns:
        parts.append(record(fields, undeclared_values(patterns, additional)))
        markers.append(Predicate(undeclared_keys(fields, patterns, additional, opaque_patterns,
                                                 opaque_additional)))
    elif additional == nothing:
        parts.append(record(fields, None))
    else:
        parts.append(record(fields, additional if additional is not None else JSON_VALUES))

    if "propertyNames" in node:
        ctx.reading("propertyNames")
        names = ctx.sub(node["propertyNames"], base, "propertyNames")
        if names == nothing:
            markers.append(MaxLen(0))
        elif names != anything and names != JSON_VALUES:  # every key is a JSON value
            markers.append(Predicate(PropertyNames(ctx.opaque(node["propertyNames"], base))))
    if "minProperties" in node:
        markers.append(MinLen(length("minProperties", node["minProperties"])))
    if "maxProperties" in node:
        markers.append(MaxLen(length("maxProperties", node["maxProperties"])))

    ctx.reading("dependentRequired")
    for name, needed in _members("dependentRequired", node).items():
        needed = _names(("dependentRequired", name), needed)
        parts.append(_absent_or(name, record({n: (anything, True) for n in needed}, anything)))
    ctx.reading("dependentSchemas")
    for name, sub in _members("dependentSchemas", node).items():
        parts.append(_absent_or(name, ctx.sub(sub, base, "dependentSchemas", name)))
    ctx.reading("dependencies")
    for name, dependency in _members("dependencies", node).items():  # the draft 7 spelling
        if isinstance(dependency, list):
            needed = _names(("dependencies", name), dependency)
            parts.append(_absent_or(name, record({n: (anything, True) for n in needed}, anything)))
        else:
            parts.append(_absent_or(name, ctx.sub(dependency, base, "dependencies", name)))

    result = intersection_of(*parts)
    return Validator(Annotated[result, *markers]) if markers else result

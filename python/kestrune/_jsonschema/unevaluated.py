"""`unevaluatedProperties` and `unevaluatedItems`: the members no other keyword looked at.

Which members of a value the keywords beside them evaluated depends on the
value: `anyOf`, `oneOf`, `if`/`then`/`else`, `dependentSchemas` and the
references contribute what their subschemas evaluated, and only the
subschemas the value is valid against count. Where no such keyword is beside
them, the evaluated members are fixed (the declared and pattern properties,
the prefix items), and the keyword is the catch-all it reads as: `reduced`
rewrites it so (`additionalProperties`, `items` or `additionalItems`), which
keeps the schema a structure the relation queries understand. Otherwise it is
a predicate that walks the in-place subschemas for the value, as the rules
say: `Unevaluated`.
"""

import threading
from typing import TYPE_CHECKING, Any, Callable, Iterable

from kestrune._jsonschema.dialects import Dialect, view
from kestrune._jsonschema.ecma_patterns_in import pattern_schema
from kestrune._jsonschema.keywords import in_place_subschemas

if TYPE_CHECKING:
    from kestrune._jsonschema.importer import Importer

# The keywords whose subschemas contribute what they evaluated (besides `$ref`).
_REFERENCES = ("$ref", "$dynamicRef", "$recursiveRef")


def _fixed(node: dict[str, Any]) -> bool:
    """Whether what `node` evaluates of a value does not depend on the value."""
    return not any(k in node for k in (*_REFERENCES, "if")) \
        and next(in_place_subschemas(node), None) is None


def reduced(node: dict[str, Any], dialect: Dialect) -> dict[str, Any]:
    """`node` with each `unevaluated*` keyword that is a plain catch-all rewritten as
    that catch-all (or dropped where every member is evaluated already)."""
    if not _fixed(node) or any(not isinstance(node.get(k, True), (dict, bool))
                               for k in ("unevaluatedProperties", "unevaluatedItems")):
        return node
    out = dict(node)
    if "unevaluatedProperties" in out:
        rest = out.pop("unevaluatedProperties")
        out.setdefault("additionalProperties", rest)
    if "unevaluatedItems" in out and not ("contains" in out and dialect.rank >= 2020):
        rest = out.pop("unevaluatedItems")
        items = out.get("items")
        if dialect.rank >= 2020 and not isinstance(items, list):
            out.setdefault("items", rest)
        elif isinstance(items, list):
            out.setdefault("additionalItems", rest)
        elif "items" not in out:
            out["items"] = rest
    return out


# The answers given during one check of a value, by (checker, member of the value):
# within it a member is judged by each schema once, however many `unevaluated*`
# keywords below the first ask (each asks about the whole part below it), which
# keeps the work polynomial in the depth of the value rather than doubling per
# level. The members are held with the answers, so that their ids are not
# reused while the check lasts.
_checking = threading.local()


def _remembered(checker: Any, value: Any, answer: Callable[[], bool]) -> bool:
    answers = getattr(_checking, "answers", None)
    if answers is None:
        return answer()
    key = (id(checker), id(value))
    found = answers.get(key)
    if found is None or found[0] is not value:
        found = answers[key] = (value, answer())
    return bool(found[1])


class Unevaluated:
    """Predicate: the members of an object (or array) that the schema's other keywords
    did not evaluate belong to the `unevaluated*` schema."""

    __slots__ = ("importer", "node", "base", "scope", "items", "_schemas", "_searches")

    def __init__(self, importer: "Importer", node: dict[str, Any], base: str, scope: list[str],
                 items: bool) -> None:
        self.importer, self.node, self.base, self.scope = importer, node, base, scope
        self.items = items
        self._schemas: dict[tuple[int, str, tuple[str, ...]], Any] = {}
        self._searches: dict[int, list[Any]] = {}  # each schema's patternProperties, compiled

    def _valid(self, sub: Any, base: str, scope: list[str], value: Any) -> bool:
        if sub is True or sub is False:
            return sub
        key = (id(sub), base, tuple(scope))
        schema = self._schemas.get(key)
        if schema is None:
            from kestrune._jsonschema.importer import LazySchema
            schema = self._schemas[key] = LazySchema(self.importer, sub, base, scope)
        return _remembered(schema, value, lambda: bool(schema.is_valid(value)))

    def __call__(self, value: Any) -> bool:
        if self.items != isinstance(value, list) or not isinstance(value, (list, dict)):
            return True
        outermost = getattr(_checking, "answers", None) is None
        if outermost:
            _checking.answers = {}
        try:
            return _remembered(self, value, lambda: self._check(value))
        finally:
            if outermost:
                _checking.answers = None

    def _check(self, value: Any) -> bool:
        keyword = "unevaluatedItems" if self.items else "unevaluatedProperties"
        rest = self.node[keyword]
        seen = self._evaluated(self.node, self.base, self.scope, value, keyword)
        members: Iterable[tuple[Any, Any]] = \
            value.items() if isinstance(value, dict) else enumerate(value)
        return all(self._valid(rest, self.base, self.scope, member)
                   for key, member in members if key not in seen)

    def _evaluated(self, node: Any, base: str, scope: list[str], value: Any,
                   own: str | None = None) -> set[Any]:
        """The members of `value` that `node` (valid for it) evaluates, its own
        `unevaluated*` keyword `own` left out."""
        if not isinstance(node, dict):  # a boolean schema evaluates nothing
            return set()
        index = self.importer.index
        base = index.bases.get(id(node), base)
        if not scope or scope[-1] != base:
            scope = [*scope, base]
        dialect = index.dialect(node)
        node = view(node, dialect)
        seen: set[Any] = set()
        if self.items:
            seen |= self._items(node, base, scope, value, dialect, own)
        else:
            seen |= self._properties(node, value, own)
        for keyword in ("allOf", "anyOf", "oneOf"):
            for sub in node.get(keyword, ()):
                if self._valid(sub, base, scope, value):
                    seen |= self._evaluated(sub, base, scope, value)
        if "if" in node:
            if self._valid(node["if"], base, scope, value):
                seen |= self._evaluated(node["if"], base, scope, value)
                branch = node.get("then")
            else:
                branch = node.get("else")
            if branch is not None and self._valid(branch, base, scope, value):
                seen |= self._evaluated(branch, base, scope, value)
        if isinstance(value, dict):
            for name, sub in node.get("dependentSchemas", {}).items():
                if name in value and self._valid(sub, base, scope, value):
                    seen |= self._evaluated(sub, base, scope, value)
        for keyword in _REFERENCES:
            if isinstance(node.get(keyword), str):
                if keyword == "$ref":
                    target, target_base = index.resolve(node[keyword], base)
                else:
                    target, target_base = index.dynamic_target(keyword, node[keyword], base, scope)
                if self._valid(target, target_base, scope, value):
                    seen |= self._evaluated(target, target_base, scope, value)
        return seen

    def _properties(self, node: dict[str, Any], value: dict[str, Any], own: str | None) -> set[str]:
        if "additionalProperties" in node or ("unevaluatedProperties" in node
                                              and own != "unevaluatedProperties"):
            return set(value)
        seen = {name for name in node.get("properties", {}) if name in value}
        patterns = node.get("patternProperties", {})
        if patterns:
            searches = self._searches.get(id(node))
            if searches is None:
                searches = self._searches[id(node)] = [
                    pattern_schema(p, ("patternProperties", p),
                                   self.importer.backtracking_patterns)[1] for p in patterns]
            seen |= {name for name in value if any(s.is_valid(name) for s in searches)}
        return seen

    def _items(self, node: dict[str, Any], base: str, scope: list[str], value: list[Any],
               dialect: Dialect, own: str | None) -> set[int]:
        everything = set(range(len(value)))
        items = node.get("items")
        if ("unevaluatedItems" in node and own != "unevaluatedItems") \
                or (items is not None and not isinstance(items, list)) \
                or (isinstance(items, list) and "additionalItems" in node):
            return everything
        prefix = items if isinstance(items, list) else node.get("prefixItems", [])
        seen = set(range(min(len(prefix), len(value))))
        if "contains" in node and dialect.rank >= 2020:
            seen |= {i for i, member in enumerate(value)
                     if self._valid(node["contains"], base, scope, member)}
        return seen

    def __repr__(self) -> str:
        return f"Unevaluated({'items' if self.items else 'properties'})"

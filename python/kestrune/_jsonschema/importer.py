"""Reading a JSON Schema document (drafts 2020-12, 2019-09, 7, 6 and 4, each by
its own rules: see `dialects`) into a `Validator` over the values `json.loads`
returns.

A schema object is the intersection of what its keywords say. The keywords
that concern one JSON type (bounds, lengths, items, properties, ...) narrow
that type only, so the typed part of a schema is a union of one refined part
per admitted type: `{"minimum": 1}` admits every string. The other keywords
are the set operations they name: `allOf` an intersection, `anyOf` a union,
`not` a complement, `oneOf` "in exactly one", `if`/`then`/`else` the union of
"if and then" with "not if and else", `const`/`enum` unions of constants.
A `$ref` is the schema it points to; a schema reached again from inside
itself is a recursive definition, and the recursive schemas that reach one
another are tied together, one definition each. A `$dynamicRef` or `$recursiveRef` is the
schema it points to on the path by which the reading reached it (the
resources entered on the way, which the reading tracks when the document
has such references); `unevaluatedProperties` and `unevaluatedItems` are the
catch-all they amount to where that does not depend on the value, and
checks otherwise (see `unevaluated`).

What cannot be read is refused with a `ValueError` naming the keyword: a
`$ref` to a document neither the caller's registry nor retrieve function
gives, a `$schema` naming none of the drafts (custom vocabularies), every
malformed keyword value and every document past a bound of `limits`: each
message names the keyword and the JSON pointer of its value. The importer
keeps the subschemas it is reading on a stack that is only popped when one
is finished, so that after a failure the top of the stack is where it
happened.
"""

import functools
import threading
from typing import Annotated, Any, Callable

from kestrune._kestrune import (MAX_DEFINITIONS, Validator, _json_values_only, _read_json_schema,
                                _recursive_group, anything, complement, intersection, nothing,
                                recursive, union)
from kestrune.markers import Ge, Le, MaxLen, MinLen, MultipleOf, Predicate

from kestrune._jsonschema import arrays, numbers, objects, strings
from kestrune._jsonschema.dialects import BY_URI, DEFAULT, DIALECTS, Dialect, chosen, view
from kestrune._jsonschema.ecma_patterns_in import pattern_schema
from kestrune._jsonschema.json_values import (JSON_ARRAYS, JSON_OBJECTS, JSON_VALUES,
                                               const_schema, intersection_of, union_of)
from kestrune._jsonschema.keywords import NARROWS, REFUSED, TYPED, subschemas
from kestrune._jsonschema.limits import (MAX_DYNAMIC_BINDINGS, MAX_ENUM, MAX_ONE_OF,
                                         MAX_SUBSCHEMA_DEPTH, check_count, measure)
from kestrune._jsonschema.problems import DocumentError, KeywordError, located, shown
from kestrune._jsonschema.references import Index, Retrieve
from kestrune._jsonschema.unevaluated import Unevaluated, reduced


# Shared subschemas made definitions, at most: the rest of the bound on definitions is
# left to the recursive ones. Past it a shared subschema is copied where it is met.
SHARED_DEFINITIONS = MAX_DEFINITIONS // 2

NULL = Validator(None)
BOOLEANS = Validator(bool)

TYPES = ("null", "boolean", "integer", "number", "string", "array", "object")

# The reader of each JSON type's keywords, `part(node, importer, base, admitted types)`,
# and the values of that type when none of its keywords is present (None: ask the
# reader anyway). "number" reads integers too, alone when "number" is not admitted.
Reader = Callable[[dict[str, Any], "Importer", str, set[str]], Validator]
READERS: dict[str, tuple[Reader, Validator | None]] = {
    "number": (numbers.part, None),
    "string": (strings.part, Validator(str)),
    "array": (arrays.part, JSON_ARRAYS),
    "object": (objects.part, JSON_OBJECTS),
}


def refusal(keyword: str, reason: str) -> KeywordError:
    return KeywordError(keyword, f"cannot be imported: {reason}")


class Importer:
    """One document being read: its index and the schemas built so far."""

    def __init__(self, document: Any, *, assert_formats: bool,
                 backtracking_patterns: bool = False, dialect: Dialect = DEFAULT,
                 registry: Any = None, retrieve: Retrieve | None = None) -> None:
        self.index = Index(document, dialect, registry, retrieve)
        self.assert_formats = assert_formats
        self.backtracking_patterns = backtracking_patterns
        # The recursive subschemas, each with the number of its group (those that
        # reach one another).
        self.recursive_targets, self.not_contractive = self.index.recursive()
        self.active: dict[int, Validator] = {}   # placeholders of the definitions being built
        # The groups being read, innermost last: (group number, placeholder drawer,
        # [(member, base, key)] in the order drawn).
        self.groups: list[tuple[int, Callable[[], Validator], list[tuple[Any, str, Any]]]] = []
        # The validators built so far, one layer per definition being built (innermost
        # last) above the finished ones: a validator built while a definition is open
        # may hold its placeholder, so it is forgotten when that definition closes, and
        # shared by every subschema met again until then.
        # Each entry is [validator, whether it was met again].
        self.built: list[dict[int, list[Any]]] = [{}]
        self.shared_definitions = 0
        self.leaves: dict[Any, Validator] = {}  # by content, see `_leaf_content`
        # [schema object, keyword being read in it] of each subschema being read.
        self.open: list[list[Any]] = []
        # The base URIs of the resources entered on the way to the schema being read,
        # outermost first (kept when the document has dynamic references).
        self.scope: list[str] = []
        self.bindings: dict[int, set[Any]] = {}  # the ways each schema was read
        # Held while a LazySchema builds its validator after the import.
        self.lazy_builds = threading.RLock()

    def schema(self, node: Any, base: str) -> Validator:
        """The validator of one (sub)schema, with `base` the base URI in force around it."""
        if node is True:
            return JSON_VALUES
        if node is False:
            return nothing
        if not isinstance(node, dict):
            raise KeywordError((), f"must be a schema (an object or a boolean), not {shown(node)}")
        node, base, links = self._follow_links(node, base)
        result = self._read(node, base)
        if not self.index.dynamic:
            for link in links:  # met again, a link is what it leads to
                self.built[-1][link] = [result, True]
        return result

    def _read(self, node: Any, base: str) -> Validator:
        if not isinstance(node, dict):
            return self.schema(node, base)
        base = self.index.bases.get(id(node), base)
        key: Any = id(node)
        entered = False
        if self.index.dynamic:
            # The targets of dynamic references depend on the resources entered on
            # the way here: a schema is read once per way of resolving them.
            entered = not self.scope or self.scope[-1] != base
            if entered:
                self.scope.append(base)
            key = (key, *self._binding())
            ways = self.bindings.setdefault(id(node), set())
            ways.add(key)
            if len(ways) > MAX_DYNAMIC_BINDINGS:
                raise KeywordError((), f"cannot be imported: it is reached by more than "
                                       f"{MAX_DYNAMIC_BINDINGS} ways of resolving the document's "
                                       "dynamic references, each a copy of it")
        try:
            if key in self.active:
                return self.active[key]
            if (self.groups and not self.index.dynamic
                    and self.recursive_targets.get(id(node)) == self.groups[-1][0]):
                return self._draw(node, base, key)  # its body is read after the one being read
            for layer in self.built:
                if key in layer:
                    return self._met_again(node, layer[key])
            if len(self.open) >= MAX_SUBSCHEMA_DEPTH:
                raise KeywordError((), f"cannot be imported: subschemas (with the references "
                                       f"followed to reach them) nest more than "
                                       f"{MAX_SUBSCHEMA_DEPTH} levels deep here")
            self.open.append([node, None])
            if id(node) in self.recursive_targets:
                result = self._recursive(node, base, key)
            else:
                content = self._leaf_content(node)
                read = self.leaves.get(content) if content is not None else None
                if read is None:
                    read = self._keywords(node, base)
                    if content is not None:
                        self.leaves[content] = read
                result = read
            self.open.pop()  # only when it is finished: a failure leaves it on top
            entry = self.built[-1][key] = [result, False]
            if id(node) in self.index.shared:  # it will be met again: a definition from the first
                result = self._met_again(node, entry)
            return result
        finally:
            if entered:
                self.scope.pop()

    def _leaf_content(self, node: dict[str, Any]) -> Any:
        """A key for the validator of a schema object that holds no subschema and no
        reference, which is a function of its dialect and its keywords' values alone:
        an equal one read before gives its validator, as documents repeat
        `{"type": "string"}` and the like many times over. None for the others."""
        if self.index.held.get(id(node)) != [] or (self.assert_formats and "format" in node):
            return None
        content = leaf_content(node)
        return None if content is None else (id(self.index.dialect(node)), content)

    def _binding(self) -> tuple[Any, ...]:
        """What decides the dynamic references' targets in the current scope: for each
        name a `$dynamicRef` may look up, the outermost resource defining it, and
        where a `$recursiveRef` leads."""
        index = self.index
        bound = tuple(next((u for u in self.scope if (u, name) in index.dynamic_anchors), None)
                      for name in sorted(index.dynamic_names))
        recursive_to = None
        for uri in reversed(self.scope):
            root = index.resources.get(uri)
            if not isinstance(root, dict) or root.get("$recursiveAnchor") is not True:
                break
            recursive_to = uri
        return bound, recursive_to

    def _follow_links(self, node: dict[str, Any], base: str) -> tuple[Any, str, list[int]]:
        """Where a chain of links leads: a schema that is a `$ref` and nothing else is
        the schema it points to, so a chain of them is followed in a loop, however
        long, to the first schema that says more (or that is read already, or is
        recursive). Returns that schema, the base URI in it, and the ids of the
        links passed."""
        links: list[int] = []
        # With dynamic references each resource passed counts: links are read one by one.
        while (not self.index.dynamic and isinstance(node, dict)
               and isinstance(node.get("$ref"), str)
               and len(view(node, self.index.dialect(node))) == 1
               and id(node) not in self.recursive_targets and id(node) not in self.active
               and not any(id(node) in layer for layer in self.built)):
            base = self.index.bases.get(id(node), base)
            self.open.append([node, "$ref"])  # where a reference that fails is reported
            target, base = self.index.resolve(node["$ref"], base)
            self.open.pop()
            links.append(id(node))
            node = target
        return node, base, links

    def _link_target(self, node: Any, base: str) -> Any:
        """What a schema that is a `$ref` and nothing else (a chain of them) says, as
        the keywords its draft reads, for telling `oneOf` alternatives apart before
        they are read; the schema itself when it is no such link, and None when the
        chain cannot be followed here (the reading reports why) or leads to a draft
        that does not know `const`. Nothing of the reading's state is touched."""
        try:
            for _ in range(MAX_SUBSCHEMA_DEPTH):
                if not isinstance(node, dict):
                    return node
                dialect = self.index.dialect(node)
                if not dialect.knows("const"):
                    return None
                seen = view(node, dialect)
                if not (isinstance(seen.get("$ref"), str) and len(seen) == 1):
                    return seen
                base = self.index.bases.get(id(node), base)
                node, base = self.index.resolve(seen["$ref"], base)
        except (KeywordError, DocumentError):
            pass
        return None

    def _met_again(self, node: dict[str, Any], entry: list[Any]) -> Validator:
        """The validator of a subschema met again (or held in several places of the
        document). One that holds subschemas of its own becomes a definition the
        first time it is met again, so that every schema
        naming it from then on refers to the one definition rather than copying it:
        a document whose objects are shared (as YAML anchors or code make them)
        then grows by one definition per shared object instead of doubling per level."""
        built: Validator = entry[0]
        if not entry[1]:
            if id(node) not in self.recursive_targets and self.shared_definitions < SHARED_DEFINITIONS \
                    and ("$ref" in node or any(True for _ in subschemas(node))):
                inline = built
                built = entry[0] = recursive(lambda _: inline)
                self.shared_definitions += 1
            entry[1] = True
        return built

    def sub(self, value: Any, base: str, *tokens: Any) -> Validator:
        """The validator of the subschema `value`, found at `tokens` (the keyword first)
        in the schema object being read."""
        if not isinstance(value, (dict, bool)):
            raise KeywordError(tokens, f"must be a schema (an object or a boolean), "
                                       f"not {shown(value)}")
        return self.schema(value, base)

    def reading(self, keyword: str) -> None:
        """Notes the keyword being read, which a failure of the core while building its
        part is charged to."""
        if self.open:
            self.open[-1][1] = keyword

    def where(self, error: Exception) -> str:
        """The message for a failure, at the schema object on top of the stack."""
        node, keyword = self.open[-1] if self.open else (None, None)
        tokens = self.index.tokens(node) if node is not None else ()
        if isinstance(error, KeywordError) and error.tokens:
            return located(error.tokens[0], tokens + error.tokens, error.detail)
        if isinstance(error, KeywordError):
            detail = error.detail
        elif isinstance(error, RecursionError):
            detail = "cannot be imported: its subschemas nest too deeply for the stack left"
        else:
            detail = f"cannot be imported: {error}"
        if keyword is not None:
            return located(keyword, tokens + (keyword,), detail)
        return located(self.index.keyword(node) if node is not None else None, tokens, detail)

    def opaque(self, value: Any, base: str, *tokens: Any) -> "Validator | LazySchema":
        """A validator of the subschema `value` (at `tokens`, as for `sub`) for a
        predicate to call. Inside a recursive definition the validator built in place
        would hold the definition's placeholder, which a predicate (opaque to the schema)
        never sees resolved: the predicate then gets a `LazySchema` that builds the
        finished validator on first use."""
        built = self.sub(value, base, *tokens)  # in place, so that errors show at import
        return LazySchema(self, value, base, list(self.scope)) if self.active else built

    def _recursive(self, node: dict[str, Any], base: str, key: Any) -> Validator:
        """The validator of a recursive subschema, read with every recursive subschema
        of its group that reading it meets: each gets a placeholder when it is first
        met, its body is read once (in the order met), and all are tied in one
        fixpoint, one definition each. The others' validators are kept for where they
        are met again. In a document with dynamic references a schema is read in the
        scope it is met in, so there each recursive subschema is a group of its own."""
        members: list[tuple[Any, str, Any]] = []

        def bodies(draw: Callable[[], Validator]) -> list[Validator]:
            self.groups.append((self.recursive_targets[id(node)], draw, members))
            self.built.append({})
            try:
                self._draw(node, base, key)
                read: list[Validator] = []
                while len(read) < len(members):  # reading a body may draw more
                    member, member_base, _ = members[len(read)]
                    if read:
                        self.open.append([member, None])
                    if id(member) in self.not_contractive:
                        raise KeywordError(
                            "$ref", "cannot be imported here: the schema refers back to itself "
                            "without an array or object in between, so it admits no value by a "
                            "finite check")
                    read.append(self._keywords(member, member_base))
                    if len(read) > 1:
                        self.open.pop()
                return read
            finally:
                self.built.pop()
                self.groups.pop()
                for _, _, member_key in members:
                    self.active.pop(member_key, None)
        validators = _recursive_group(bodies)
        for (_, _, member_key), validator in zip(members[1:], validators[1:]):
            self.built[-1][member_key] = [validator, False]
        return validators[0]

    def _draw(self, node: dict[str, Any], base: str, key: Any) -> Validator:
        """The placeholder of a member of the innermost group being read, met now."""
        _, draw, members = self.groups[-1]
        placeholder = self.active[key] = draw()
        members.append((node, self.index.bases.get(id(node), base), key))
        return placeholder

    def _keywords(self, node: dict[str, Any], base: str) -> Validator:
        self._check_dialect(node)
        dialect = self.index.dialect(node)
        written, node = node, view(node, dialect)
        if "unevaluatedProperties" in node or "unevaluatedItems" in node:
            node = reduced(node, dialect)
        for keyword, reason in REFUSED.items():
            if keyword in node:
                raise refusal(keyword, reason)

        parts = []
        typed = self._typed(node, base, dialect)
        if typed is not None:
            parts.append(typed)
        if "const" in node:
            self.reading("const")
            parts.append(const_schema(node["const"], "const"))
        if "enum" in node:
            self.reading("enum")
            values = node["enum"]
            if not isinstance(values, list):
                raise KeywordError("enum", f"must be a list, not {shown(values)}")
            check_count("enum", values, MAX_ENUM, "values")
            parts.append(union(*[const_schema(v, "enum", i) for i, v in enumerate(values)]))
        for keyword in ("allOf", "anyOf", "oneOf"):
            if keyword in node:
                self.reading(keyword)
                subs = node[keyword]
                if not isinstance(subs, list) or not subs:
                    raise KeywordError(keyword, f"must be a non-empty list of schemas, "
                                                f"not {shown(subs)}")
                tagged = keyword == "oneOf" and dialect.knows("const") \
                    and tagged_apart([self._link_target(s, base) for s in subs])
                if keyword == "oneOf" and not tagged:
                    check_count(keyword, subs, MAX_ONE_OF, "schemas")
                schemas = [self.sub(s, base, keyword, i) for i, s in enumerate(subs)]
                if keyword == "allOf":
                    parts.extend(schemas)
                elif keyword == "anyOf":
                    parts.append(union(*schemas))
                elif tagged:  # exactly one is any one
                    parts.append(union(*schemas))
                else:
                    parts.append(exactly_one(schemas))
        if "not" in node:
            self.reading("not")
            parts.append(complement(self.sub(node["not"], base, "not")))
        for keyword in ("if", "then", "else"):  # checked even where they are not read
            if keyword in node and not isinstance(node[keyword], (dict, bool)):
                raise KeywordError(keyword, f"must be a schema (an object or a boolean), "
                                            f"not {shown(node[keyword])}")
        for keyword in ("$defs", "definitions"):
            if keyword in node:
                self.reading(keyword)
                self._definitions(keyword, node[keyword])
        if "if" in node and ("then" in node or "else" in node):  # alone, `if` admits everything
            self.reading("if")
            condition = self.sub(node["if"], base, "if")
            then = self.sub(node.get("then", True), base, "then")
            otherwise = self.sub(node.get("else", True), base, "else")
            parts.append(union(intersection(condition, then),
                               intersection(complement(condition), otherwise)))
        if "$ref" in node:
            self.reading("$ref")
            parts.append(self._ref(node["$ref"], base))
        for keyword in ("$dynamicRef", "$recursiveRef"):
            if keyword in node:
                self.reading(keyword)
                parts.append(self._dynamic_ref(keyword, node[keyword], base, dialect))
        for keyword in ("unevaluatedProperties", "unevaluatedItems"):
            if keyword in node:  # left where what is evaluated depends on the value
                self.reading(keyword)
                self.sub(node[keyword], base, keyword)
                check = Unevaluated(self, written, base, list(self.scope),
                                    keyword == "unevaluatedItems")
                parts.append(Validator(Annotated[JSON_VALUES, Predicate(check)]))
        return intersection_of(*parts)

    def _definitions(self, keyword: str, value: Any) -> None:
        """Checks the shape of `$defs`; a definition is read where a `$ref` reaches it."""
        if not isinstance(value, dict):
            raise KeywordError(keyword, f"must be an object, not {shown(value)}")
        for name, definition in value.items():
            if not isinstance(definition, (dict, bool)):
                raise KeywordError((keyword, name), f"must be a schema (an object or a boolean), "
                                                    f"not {shown(definition)}")

    def _check_dialect(self, node: dict[str, Any]) -> None:
        if "$schema" not in node:
            return
        dialect = node["$schema"]  # the index holds which schemas it governs
        if isinstance(dialect, str) and dialect in BY_URI:
            return
        found = self.index.custom_dialect(dialect) if isinstance(dialect, str) else "no URI"
        if not isinstance(found, Dialect):
            raise refusal("$schema", f"the dialect {shown(dialect)} is none of the drafts "
                                     f"{', '.join(DIALECTS)}: {found}")

    def _ref(self, ref: Any, base: str) -> Validator:
        if not isinstance(ref, str):
            raise KeywordError("$ref", f"must be a string, not {shown(ref)}")
        target, target_base = self.index.resolve(ref, base)
        return self.schema(target, target_base)

    def _dynamic_ref(self, keyword: str, ref: Any, base: str, dialect: Dialect) -> Validator:
        if not isinstance(ref, str):
            raise KeywordError(keyword, f"must be a string, not {shown(ref)}")
        if keyword == "$recursiveRef" and dialect.name != "2019-09":
            raise refusal(keyword, "it is a keyword of draft 2019-09 only: pass draft=\"2019-09\" "
                                   "or name that draft in `$schema`")
        target, target_base = self.index.dynamic_target(keyword, ref, base, self.scope)
        return self.schema(target, target_base)

    def _typed(self, node: dict[str, Any], base: str, dialect: Dialect) -> Validator | None:
        """The union of one refined part per JSON type the schema admits, or None when
        neither `type` nor a type-specific keyword narrows anything."""
        self.reading("type")
        declared = node["type"] if "type" in node else None
        if "type" in node and declared is None:
            raise KeywordError("type", f"must name JSON types among {TYPES}, not None")
        if isinstance(declared, str):
            declared = [declared]
        if declared is not None:
            if not isinstance(declared, list) \
                    or any(not isinstance(t, str) or t not in TYPES for t in declared):
                raise KeywordError("type", f"must name JSON types among {TYPES}, "
                                           f"not {shown(node['type'])}")
        has = dict.fromkeys(TYPED, False)
        for keyword in node:
            json_type = NARROWS.get(keyword)
            if json_type is not None:
                has[json_type] = True
        has["string"] = has["string"] or (self.assert_formats
                                          and any(k in node for k in strings.ASSERTED))
        if declared is None and not any(has.values()):
            return None
        admitted = set(TYPES) if declared is None else set(declared)
        parts: list[Validator] = []
        if "null" in admitted:
            parts.append(NULL)
        if "boolean" in admitted:
            parts.append(BOOLEANS)
        for json_type, (part, plain) in READERS.items():
            if json_type in admitted or (json_type == "number" and "integer" in admitted):
                piece = part(node, self, base, admitted) if has[json_type] or plain is None \
                    else plain
                if json_type == "number" and "number" not in admitted \
                        and not dialect.integral_floats_are_integers:
                    piece = intersection(piece, numbers.INTEGERS)
                parts.append(piece)
        return union_of(*parts)


class LazySchema:
    """A subschema's validator, built when a predicate first asks, after the import
    (and every recursive definition in it) is complete."""

    __slots__ = ("_importer", "_node", "_base", "_scope", "_validator")

    def __init__(self, importer: Importer, node: Any, base: str, scope: list[str]) -> None:
        self._importer, self._node, self._base, self._scope = importer, node, base, scope
        self._validator: Validator | None = None

    def is_valid(self, value: Any) -> bool:
        validator = self._validator
        if validator is None:
            # Building reads and writes the importer's state (the definitions
            # open, the validators built), which every LazySchema of one import
            # shares: one build at a time.
            with self._importer.lazy_builds:
                validator = self._validator
                if validator is None:
                    importer = self._importer
                    importer.scope, outer = self._scope, importer.scope
                    try:
                        validator = self._validator = importer.schema(self._node, self._base)
                    finally:
                        importer.scope = outer
        return validator.is_valid(value)

    def __repr__(self) -> str:
        return "LazySchema(...)" if self._validator is None else repr(self._validator)


def tagged_apart(subs: list[Any]) -> bool:
    """Whether no two of the `oneOf` schemas `subs` (each as `Importer._link_target`
    gives it: a `$ref` alone stands for what it points to) admit one value, because
    each admits only objects that require one property, the same in all, to be a
    string or number of its own `const` or `enum`: then exactly one of them is
    any one of them."""
    seen: set[tuple[str, Any]] = set()
    tag = None
    for sub in subs:
        if not isinstance(sub, dict) or "$ref" in sub or sub.get("type") not in ("object", ["object"]):
            return False
        properties, required = sub.get("properties"), sub.get("required")
        if not isinstance(properties, dict) or not isinstance(required, list):
            return False
        names = [name for name in required if isinstance(properties.get(name), dict)
                 and "$ref" not in properties[name]
                 and ("const" in properties[name] or isinstance(properties[name].get("enum"), list))]
        if tag is None and names:
            tag = names[0]
        if tag not in names:
            return False
        prop = properties[tag]
        constants = [prop["const"]] if "const" in prop else prop["enum"]
        for constant in constants:
            if isinstance(constant, bool) or not isinstance(constant, (str, int, float)):
                return False
            key = ("s" if isinstance(constant, str) else "n", constant)
            if key in seen:
                return False
            seen.add(key)
    return tag is not None


# The keywords whose targets depend on more than the schema object holding them.
_REFERENCES = ("$ref", "$dynamicRef", "$recursiveRef", "$schema")


def leaf_content(node: dict[str, Any]) -> tuple[Any, ...] | None:
    """A hashable key equal for two schema objects exactly when they hold the same
    keywords with values of the same types (`1`, `1.0` and `true` apart), or None
    when a value is more than a scalar or a list of scalars, or the object
    refers elsewhere."""
    key: list[Any] = []
    for keyword, value in node.items():
        if keyword in _REFERENCES:
            return None
        if isinstance(value, list):
            if not all(isinstance(v, _SCALARS) for v in value):
                return None
            value = (list, *[(type(v), v) for v in value])
        elif not isinstance(value, _SCALARS):
            return None
        key.append((keyword, type(value), value))
    return tuple(key)


_SCALARS = (str, int, float, bool, type(None))


def exactly_one(schemas: list[Validator]) -> Validator:
    """The values in exactly one of the schemas."""
    return union(*[intersection(s, *[complement(o) for j, o in enumerate(schemas) if j != i])
                   for i, s in enumerate(schemas)])


def from_json_schema(document: Any, *, draft: str | None = None, registry: Any = None,
                     retrieve: Retrieve | None = None, assert_formats: bool = False,
                     backtracking_patterns: bool = False,
                     fetched: dict[str, Any] | None = None) -> Validator:
    """A validator for the JSON values (as `json.loads` returns them) that the JSON
    Schema `document` admits.

    Each schema is read by the rules of the draft its `$schema` names (the
    nearest one up), else of `draft` ("2020-12", "2019-09", "7", "6" or "4"),
    else of draft 2020-12, which also reads the older spellings that mean the
    same there (`definitions`, `dependencies`, `items` as a list with
    `additionalItems`).

    A `$ref` to another document is resolved by `registry` (a mapping of URIs
    to documents) or `retrieve` (a function from a URI to its document; a
    `KeyError`, `LookupError`, `OSError` or `ValueError` from it means it has
    none). Nothing is fetched from the network or read from disk: a reference
    neither gives is refused. A `$schema` naming no draft is looked up the same
    way: a meta-schema found there decides, by its `$vocabulary`, which
    keywords are read.

    `format` is an annotation, as the drafts' default says; with
    `assert_formats=True` the formats of `formats.FORMATS` (dates and times,
    durations, e-mail addresses, host names, IP addresses, URIs and IRIs, URI
    templates, JSON pointers, regular expressions, UUIDs) are checked, and so
    are draft 7's `contentEncoding` and `contentMediaType`. Any other format
    stays an annotation, as the drafts read an unknown one, and an
    `UnknownFormatWarning` says so (make it an error with `warnings` to refuse
    such a document).

    Every `pattern` and `patternProperties` key is searched with kestrune's own
    engine, in time linear in the string. A pattern that engine cannot run
    (look-around, back-references, word boundaries) is refused unless
    `backtracking_patterns=True`, which searches it with Python's `re` instead:
    `re` backtracks, so one such pattern can take time exponential in the
    length of a string. Never set it for a document you do not trust.

    Raises `ValueError` naming the keyword and the JSON pointer of its value for
    what cannot be imported (a malformed keyword, a construct no set of values
    expresses, a document past the importer's bounds on size and nesting), and
    `TypeError` when `document` is neither an object nor a boolean.
    """
    return import_document(document, draft=draft, registry=registry, retrieve=retrieve,
                           assert_formats=assert_formats,
                           backtracking_patterns=backtracking_patterns, fetched=fetched)


@functools.lru_cache(maxsize=256)
def searched(pattern: str) -> tuple[Any, Validator]:
    """`pattern_schema` of a `pattern` keyword, kept for the next documents that write the
    same pattern (the translation is a function of the text alone; the validators are
    immutable). A pattern that is refused raises, and is not kept."""
    return pattern_schema(pattern, ("pattern",))


# What the fast reader (`_read_json_schema`) builds with: the importer's own
# validators and builders, in the order the reader lists them.
_KIT = (JSON_VALUES, nothing, anything, NULL, BOOLEANS, numbers._NUMBERS, numbers._INTEGRAL_NUMBERS,
        READERS["string"][1], JSON_ARRAYS, JSON_OBJECTS, recursive, _recursive_group, searched,
        const_schema, MinLen, MaxLen,
        lambda node, admitted: numbers.part(node, None, "", admitted),  # type: ignore[arg-type]
        Ge, Le, MultipleOf(1.0))


# The drafts that read every keyword the fast reader knows alike (drafts 7 and 6 hide the
# keywords beside a `$ref`: the reader leaves such objects to us): by the draft in force,
# the `$schema` values the reader may meet.
_READ_ALIKE = {name: tuple(uri for draft in group for uri in DIALECTS[draft].uris)
               for group in (("2020-12", "2019-09"), ("7", "6")) for name in group}


def import_document(document: Any, *, draft: str | None = None, registry: Any = None,
                    retrieve: Retrieve | None = None, assert_formats: bool = False,
                    backtracking_patterns: bool = False, fetched: dict[str, Any] | None = None,
                    fast: bool = True) -> Validator:
    """`from_json_schema`, where `fast=False` keeps the document from the fast reader
    (which builds the same validator for the documents it takes)."""
    if not isinstance(document, (dict, bool)):
        raise TypeError(f"a JSON Schema document is an object or a boolean, not {type(document).__name__}")
    dialect = chosen(draft)
    imported = None
    # The fast reader resolves references inside the document only (it leaves any
    # other to us), so the registry and the retrieve function are never asked there.
    alike = _READ_ALIKE.get(dialect.name)
    if fast and alike is not None and not assert_formats and not backtracking_patterns:
        # None: a document it leaves to us.
        imported = _read_json_schema(document, _KIT, alike, dialect.ref_alone)
    if imported is not None:
        return _json_part(Validator(imported))
    importer = None
    try:
        measure(document)
        importer = Importer(document, assert_formats=assert_formats,
                            backtracking_patterns=backtracking_patterns, dialect=dialect,
                            registry=registry, retrieve=retrieve)
        imported = Validator(importer.schema(document, ""))
        if fetched is not None:
            fetched.update(importer.index.fetched)
    except DocumentError as error:
        raise ValueError(str(error)) from None
    except (ValueError, RecursionError) as error:
        if importer is None:
            raise
        raise ValueError(importer.where(error)) from None
    return _json_part(imported)


def _json_part(imported: Validator) -> Validator:
    # A `not` is read as a complement within every Python value, and the
    # defaults of the type keywords as any value; a JSON Schema speaks of
    # JSON values only. Taking the JSON part commutes with the set
    # operations, so it is taken once, here, unless the schema's shape shows
    # that it holds JSON values only (a check then costs no second walk; the
    # shape is read once per distinct part, however often parts are shared).
    # `true` and the untyped containers are JSON values already.
    if _json_values_only(imported):
        return imported
    return intersection(JSON_VALUES, imported)

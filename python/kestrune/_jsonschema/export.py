"""``json_schema``: a validator written as a JSON Schema (draft 2020-12) document.

The export reads the validator's compiled normal form (``_schema_tree``) and
writes, node by node, a document that accepts exactly the JSON values the
validator accepts, under one reading that JSON Schema forces on us: a JSON
number is a number, so an integral float such as ``1.0`` is judged as the
integer it equals. Formally, for every value ``v`` that ``json.loads`` can
return (no ``NaN`` or infinities)::

    document accepts v  ==  validator.is_valid(v with each integral float
                                               replaced by the equal int)

so the two agree on every value holding no integral float. The keywords used
follow the kinds of the normal form:

* ``None``, ``bool``, ``str`` -> ``"type"``; ``int`` -> ``anyOf`` of
  ``integer`` and ``boolean`` (an ``int`` schema admits ``True`` and
  ``False``); ``float`` -> ``number`` that is not ``integer``;
* literals -> ``const`` / ``enum``; unions, intersections, complements ->
  ``anyOf``, ``allOf``, ``not``; recursive definitions -> ``$defs``/``$ref``;
* lists -> ``prefixItems``, ``items``, ``minItems``; records -> ``properties``,
  ``required``, ``additionalProperties`` (keys that a catch-all clause names
  one by one become ``properties`` of their own);
* containers named by their class: ``Sequence[T]``, ``Collection[T]`` and
  ``Iterable[T]`` -> arrays of ``T`` (the latter two also objects whose keys
  are ``T``) and the strings whose characters are ``T`` (every string when
  ``T`` admits every ``str``, only ``""`` when it admits none);
  ``MutableSequence[T]`` -> arrays; ``Mapping[K, V]`` and
  ``MutableMapping[K, V]`` -> objects, as ``dict[K, V]``;
* bounds, ``MultipleOf``, lengths and patterns -> ``minimum`` ...,
  ``multipleOf``, ``minLength``/``minItems``/``minProperties`` ...,
  ``pattern`` (see ``ecma_patterns_out``).

Forms with no JSON counterpart (``bytes``, sets, tuples, instances of
classes, attribute objects, predicates, literals of other types, the
container forms no JSON value belongs to) raise
``ValueError`` naming the form and where it sits (``$`` is the whole value,
``$.name`` a record field, ``$[0]`` a list position, ``$[*]`` every element
and ``${*}`` every value of undeclared keys). With ``widen=True`` each is
replaced by the JSON form it is usually written as (tuple and set -> array,
``bytes`` -> string, an attribute object -> object with those properties,
``deque`` and ``Iterator`` -> array, ``AbstractSet``/``MutableSet`` -> array of
unique items, ``OrderedDict``, ``defaultdict``, ``Counter``, ``ChainMap`` ->
object, ``type[C]`` and ``re.Pattern``/``re.Match`` -> any value, the strings
of a ``Sequence`` of some characters -> any string,
an enumeration -> ``enum`` of its values, a predicate -> dropped, any other
instance -> any value) and the replacement carries a ``"$comment"`` that
starts with ``"widened: "``. Widening stays a widening only outside
complements, so a form to widen under a complement is refused even then.
"""

from __future__ import annotations

import enum
import functools
import json
import math
import operator
from typing import Any, Callable

from kestrune._kestrune import Validator, _schema_tree
from kestrune._jsonschema.ecma_patterns_out import ENDS_WITH_LINE_FEED, json_schema_pattern
from kestrune._jsonschema.keywords import BY_NAME, Shape, written

# A JSON Schema document or subschema, and one node of the schema tree.
Doc = dict[str, Any]
Tree = tuple[Any, ...]

DIALECT = "https://json-schema.org/draft/2020-12/schema"
# The dialects a document can be written in, by the name the caller gives.
DIALECTS = {"2020-12": DIALECT, "7": "http://json-schema.org/draft-07/schema#"}
_NOTHING: Doc = {"not": {}}
_TYPE_NAMES = (
    (type(None), "null"),
    (bool, "boolean"),
    (int, "integer"),
    (float, "number"),
    (str, "string"),
    (list, "array"),
    (dict, "object"),
)


def json_schema(spec_or_validator: Any, *, widen: bool = False,
                draft: str = "2020-12") -> dict[str, Any]:
    """A JSON Schema document (draft 2020-12, or draft 7 with ``draft="7"``) accepting
    the JSON values the schema accepts.

    ``spec_or_validator`` is a ``Validator`` or any spec ``Validator`` accepts.
    Raises ``ValueError`` for a form with no JSON counterpart (unless
    ``widen=True``) and for a pattern that has no exact ECMA-262 spelling.
    """
    if str(draft) not in DIALECTS:
        raise ValueError(f"draft must be one of {', '.join(map(repr, DIALECTS))}, not {draft!r}")
    validator = (
        spec_or_validator
        if isinstance(spec_or_validator, Validator)
        else Validator(spec_or_validator)
    )
    root, definitions = _schema_tree(validator)
    writer = _Writer(definitions, widen)
    document: Doc = {"$schema": DIALECT}
    body = writer.node(root, "$", True)
    writer.check_widened_definitions()
    document.update(body)
    if writer.defs:
        document["$defs"] = {name: writer.defs[name] for name in sorted(writer.defs)}
    if str(draft) == "7":
        document = _draft7(document)
        document["$schema"] = DIALECTS["7"]
    return document


def _draft7(doc: Any) -> Any:
    """A draft 2020-12 (sub)schema as written in draft 7: `$defs` are `definitions`,
    `prefixItems` with `items` are `items` as a list with `additionalItems`, and a
    `$ref`, which hides its siblings there, moves into an `allOf` beside them."""
    if not isinstance(doc, dict):
        return doc
    out: Doc = {}
    for key, value in doc.items():
        row = BY_NAME.get(key)
        shape = row.shape if row is not None else Shape.NONE
        if shape is Shape.SCHEMA_OR_LIST:
            shape = Shape.LIST if isinstance(value, list) else Shape.SCHEMA
        if shape is Shape.SCHEMA:
            value = _draft7(value)
        elif shape is Shape.LIST:
            value = [_draft7(sub) for sub in value]
        elif shape in (Shape.MAP, Shape.MAP_OF_SCHEMA_OR_NAMES):
            value = {name: _draft7(sub) for name, sub in value.items()}
        elif key == "$ref" and value.startswith("#/$defs/"):
            value = "#/definitions/" + value[len("#/$defs/"):]
        out[key] = value
    if "$defs" in out:
        out["definitions"] = out.pop("$defs")
    if "prefixItems" in out:
        prefix = out.pop("prefixItems")
        if "items" in out:
            out["additionalItems"] = out.pop("items")
        out["items"] = prefix
    if "$ref" in out and len(out) > 1:
        ref = {"$ref": out.pop("$ref")}
        out = {**out, "allOf": [ref, *out["allOf"]]} if "allOf" in out else {**out, "allOf": [ref]}
    return out


def _step_field(path: str, name: str) -> str:
    if name.isidentifier():
        return f"{path}.{name}"
    return f"{path}[{json.dumps(name)}]"


class _Writer:
    def __init__(self, definitions: list[Tree], widen: bool) -> None:
        self.definitions = definitions
        self.widen = widen
        self.defs: dict[str, Doc] = {}
        self.started: set[int] = set()
        # A definition is written once; where it holds a widened form, it must
        # not be reached both inside and outside complements.
        self.widenings = 0
        self.widened_definitions: set[int] = set()
        self.polarities: dict[int, set[bool]] = {}
        self.first_paths: dict[int, str] = {}

    # -- refusals and widenings -------------------------------------------

    def no_counterpart(self, form: str, path: str, positive: bool, hint: str) -> None:
        """Raises unless the export widens here."""
        if not self.widen:
            raise ValueError(
                f"{form} has no JSON counterpart (at {path}); pass widen=True to export it as {hint}"
            )
        if not positive:
            raise ValueError(
                f"{form} has no JSON counterpart (at {path}), and under a complement it cannot "
                "be widened: the document would narrow instead"
            )
        self.widenings += 1

    def check_widened_definitions(self) -> None:
        for index in sorted(self.widened_definitions):
            if len(self.polarities[index]) == 2:
                raise ValueError(
                    f"the recursive definition at {self.first_paths[index]} holds a form widened "
                    "for JSON and is also reached under a complement, where it cannot be widened"
                )

    @staticmethod
    def widened(doc: Doc, form: str, hint: str) -> Doc:
        out = dict(doc)
        out["$comment"] = f"widened: {form} exported as {hint}"
        return out

    # -- nodes ----------------------------------------------------------------

    def node(self, tree: Tree, path: str, positive: bool) -> Doc:
        method: Callable[[Tree, str, bool], Doc] = getattr(self, "kind_" + tree[0])
        return method(tree, path, positive)

    def kind_Anything(self, tree: Tree, path: str, positive: bool) -> Doc:
        return {}

    def kind_Nothing(self, tree: Tree, path: str, positive: bool) -> Doc:
        return dict(_NOTHING)

    def kind_None(self, tree: Tree, path: str, positive: bool) -> Doc:
        return {"type": "null"}

    def kind_Bool(self, tree: Tree, path: str, positive: bool) -> Doc:
        return {"type": "boolean"}

    def kind_Int(self, tree: Tree, path: str, positive: bool) -> Doc:
        return {"anyOf": [{"type": "integer"}, {"type": "boolean"}]}

    def kind_Float(self, tree: Tree, path: str, positive: bool) -> Doc:
        return {"type": "number", "not": {"type": "integer"}}

    def kind_Str(self, tree: Tree, path: str, positive: bool) -> Doc:
        return {"type": "string"}

    def kind_Bytes(self, tree: Tree, path: str, positive: bool) -> Doc:
        self.no_counterpart("bytes", path, positive, "a string")
        return self.widened({"type": "string"}, "bytes", "a string")

    def kind_Literal(self, tree: Tree, path: str, positive: bool) -> Doc:
        return self.literals([tree[1]], path, positive)

    def literals(self, constants: list[Any], path: str, positive: bool) -> Doc:
        values: list[Any] = []
        notes: list[str] = []
        for constant in constants:
            kind = type(constant)
            if constant is None or kind in (bool, int, str):
                values.append(constant)
            elif kind is float:
                # An integral or non-finite float is never a JSON value of its
                # own: 1.0 reads as the integer 1, which this literal rejects.
                if math.isfinite(constant) and not constant.is_integer():
                    values.append(constant)
            else:
                form = f"the literal {constant!r} ({kind.__qualname__})"
                hint = "its value" if isinstance(constant, enum.Enum) else "any value"
                self.no_counterpart(form, path, positive, hint)
                if isinstance(constant, enum.Enum) and _is_json_scalar(constant.value):
                    values.append(constant.value)
                    notes.append(f"{form} as its value")
                else:
                    return self.widened({}, form, "any value")
        if not values:
            doc = dict(_NOTHING)
        elif len(values) == 1:
            doc = {"const": values[0]}
        else:
            doc = {"enum": values}
        if notes:
            doc["$comment"] = "widened: " + "; ".join(notes)
        return doc

    def kind_Sequence(self, tree: Tree, path: str, positive: bool) -> Doc:
        _, is_tuple, prefix, tail = tree
        doc: Doc = {"type": "array"}
        if prefix:
            doc["prefixItems"] = [
                self.node(item, f"{path}[{i}]", positive) for i, item in enumerate(prefix)
            ]
            doc["minItems"] = len(prefix)
        if tail is None:
            doc["items"] = False
        elif tail[0] != "Anything":
            doc["items"] = self.node(tail, f"{path}[*]", positive)
        if is_tuple:
            self.no_counterpart("tuple", path, positive, "an array")
            return self.widened(doc, "tuple", "an array")
        return doc

    def kind_Set(self, tree: Tree, path: str, positive: bool) -> Doc:
        _, is_frozen, element = tree
        form = "frozenset" if is_frozen else "set"
        self.no_counterpart(form, path, positive, "an array of unique items")
        doc = {"type": "array", "uniqueItems": True}
        if element[0] != "Anything":
            doc["items"] = self.node(element, f"{path}[*]", positive)
        return self.widened(doc, form, "an array of unique items")

    def kind_Record(self, tree: Tree, path: str, positive: bool) -> Doc:
        _, fields, clauses = tree
        doc: Doc = {"type": "object"}
        properties: Doc = {}
        required: list[str] = []
        declared: set[str] = set()
        for name, node, is_required in fields:
            declared.add(name)
            properties[name] = self.node(node, _step_field(path, name), positive)
            if is_required:
                required.append(name)
        # Over JSON objects every key is a string, so each clause governs the
        # strings its key schema admits: a finite set of names or all strings
        # but a finite set. An undeclared key is admitted when some clause
        # admits both it and its value.
        governed: list[tuple[_StringKeys, Tree]] = []
        named: set[str] = set()
        for key, value in clauses:
            keys = _string_keys(key, path)
            if keys.is_empty():
                continue
            governed.append((keys, value))
            named |= keys.names
        for name in sorted(named - declared):
            values = [value for keys, value in governed if keys.admits(name)]
            properties[name] = self.any_of(values, _step_field(path, name), positive)
        rest = [value for keys, value in governed if keys.cofinite]
        if properties:
            doc["properties"] = properties
        if required:
            doc["required"] = required
        additional = self.any_of(rest, path + "{*}", positive)
        if additional != {}:
            doc["additionalProperties"] = False if additional == _NOTHING else additional
        return doc

    def any_of(self, trees: list[Tree], path: str, positive: bool) -> Doc:
        docs = [self.node(tree, path, positive) for tree in trees]
        if any(doc == {} for doc in docs):
            return {}
        if not docs:
            return dict(_NOTHING)
        if len(docs) == 1:
            return docs[0]
        return {"anyOf": docs}

    def kind_Union(self, tree: Tree, path: str, positive: bool) -> Doc:
        constants = [item[1] for item in tree[1] if item[0] == "Literal"]
        others = [item for item in tree[1] if item[0] != "Literal"]
        docs = [self.node(item, path, positive) for item in others]
        if constants:
            docs.append(self.literals(constants, path, positive))
        if len(docs) == 1:
            return docs[0]
        flat: list[Doc] = []
        for doc in docs:
            flat.extend(doc["anyOf"] if list(doc) == ["anyOf"] else [doc])
        return {"anyOf": flat}

    def kind_Intersection(self, tree: Tree, path: str, positive: bool) -> Doc:
        docs = [self.node(item, path, positive) for item in tree[1]]
        docs = [doc for doc in docs if doc != {} or "$comment" in doc]
        if not docs:
            return {}
        if len(docs) == 1:
            return docs[0]
        return {"allOf": docs}

    def kind_Complement(self, tree: Tree, path: str, positive: bool) -> Doc:
        return {"not": self.node(tree[1], path, not positive)}

    def kind_Instance(self, tree: Tree, path: str, positive: bool) -> Doc:
        cls = tree[1]
        types = _json_types_of_instances(cls)
        if types is not None:
            return _type_doc(types)
        form = f"instance of {_class_name(cls)}"
        if isinstance(cls, type) and issubclass(cls, enum.Enum):
            values = [member.value for member in cls]
            if all(_is_json_scalar(v) for v in values):
                self.no_counterpart(form, path, positive, "the enumeration's values")
                return self.widened({"enum": values}, form, "the enumeration's values")
        self.no_counterpart(form, path, positive, "any value")
        return self.widened({}, form, "any value")

    def kind_Object(self, tree: Tree, path: str, positive: bool) -> Doc:
        fields = tree[1]
        names = ", ".join(name for name, _, _ in fields)
        form = f"an object with attributes ({names})"
        self.no_counterpart(form, path, positive, "an object with those properties")
        doc: Doc = {"type": "object"}
        properties: Doc = {}
        required: list[str] = []
        for name, node, is_required in fields:
            properties[name] = self.node(node, _step_field(path, name), positive)
            if is_required:
                required.append(name)
        if properties:
            doc["properties"] = properties
        if required:
            doc["required"] = required
        return self.widened(doc, form, "an object with those properties")

    def kind_BackEdge(self, tree: Tree, path: str, positive: bool) -> Doc:
        index = tree[1]
        name = f"d{index}"
        self.polarities.setdefault(index, set()).add(positive)
        if index not in self.started:
            self.started.add(index)
            self.first_paths[index] = path
            before = self.widenings
            self.defs[name] = self.node(self.definitions[index], path, positive)
            if self.widenings > before:
                self.widened_definitions.add(index)
        return {"$ref": f"#/$defs/{name}"}

    def kind_Container(self, tree: Tree, path: str, positive: bool) -> Doc:
        # The JSON values of a container form: the arrays and objects its
        # views admit, and (for the forms a str belongs to) the strings
        # whose characters are items. The other forms admit no JSON value
        # and are widened to the JSON form they are usually written as.
        _, form, items = tree
        written = f"{form}[{', '.join(_tree_text(item) for item in items)}]"
        array: Doc = {"type": "array"}
        if items[0][0] != "Anything":
            array["items"] = self.node(items[0], f"{path}[*]", positive)
        if form in _MAPPING_FORMS or form == "Counter":
            value = ("Int",) if form == "Counter" else items[1]
            obj = self.kind_Record(("Record", [], [(items[0], value)]), path, positive)
            if form in ("Mapping", "MutableMapping"):
                return obj
            self.no_counterpart(written, path, positive, "an object")
            return self.widened(obj, written, "an object")
        if form == "MutableSequence":
            return array
        if form in ("Sequence", "Collection", "Iterable"):
            parts = [array]
            if form != "Sequence":
                # A dict is a collection of its keys.
                keys: Tree = ("Record", [], [(items[0], ("Anything", False))])
                parts.append(self.kind_Record(keys, path, positive))
            parts.append(self.strings_of(items[0], written, path, positive))
            return _any(parts)
        if form in ("AbstractSet", "MutableSet"):
            self.no_counterpart(written, path, positive, "an array of unique items")
            return self.widened({**array, "uniqueItems": True}, written, "an array of unique items")
        if form in ("deque", "Iterator"):
            self.no_counterpart(written, path, positive, "an array")
            return self.widened(array, written, "an array")
        self.no_counterpart(written, path, positive, "any value")
        return self.widened({}, written, "any value")

    def strings_of(self, item: Tree, written: str, path: str, positive: bool) -> Doc:
        """The strings a form admits as sequences of their characters."""
        kinds = _string_admission(item)
        if kinds == "all":
            return {"type": "string"}
        if kinds == "none":
            return {"const": ""}
        self.no_counterpart(f"the strings {written} admits", path, positive, "any string")
        return self.widened({"type": "string"}, f"the strings {written} admits", "any string")

    def kind_Placeholder(self, tree: Tree, path: str, positive: bool) -> Doc:
        raise ValueError(f"an unresolved recursive placeholder (at {path}) cannot be exported")

    def kind_Refinement(self, tree: Tree, path: str, positive: bool) -> Doc:
        _, base, constraints = tree
        facets = _Facets(base[0])
        notes: list[str] = []
        for name, payload in constraints:
            if name == "Predicate":
                form = f"the predicate {_callable_name(payload)}"
                self.no_counterpart(form, path, positive, "its base (the predicate dropped)")
                notes.append(f"{form} dropped")
                continue
            facets.narrow(name, payload, path)
        doc = self.refined(base, facets, path, positive)
        if notes:
            doc = dict(doc)
            doc["$comment"] = "widened: " + "; ".join(notes)
        return doc

    def refined(self, base: Tree, facets: _Facets, path: str, positive: bool) -> Doc:
        kind = base[0]
        if kind == "Int":
            parts: list[Doc] = []
            if facets.number is not None:
                parts.append({"type": "integer", **facets.number})
            bools = facets.passing_bools()
            if bools:
                parts.append(_bools_doc(bools))
            return self.join(_any(parts), facets)
        if kind == "Float":
            if facets.number is None:
                return dict(_NOTHING)
            doc = {"type": "number", "not": {"type": "integer"}, **facets.number}
            return self.join(doc, facets)
        if kind == "Bool":
            bools = facets.passing_bools()
            return _bools_doc(bools) if bools else dict(_NOTHING)
        if kind == "Str":
            if facets.string is None:
                return dict(_NOTHING)
            return self.join({"type": "string", **facets.string}, facets)
        base_doc = self.node(base, path, positive)
        kinds = {"array": facets.array, "object": facets.object}
        base_type = base_doc.get("type")
        if base_type in kinds and "$comment" not in base_doc:
            own = kinds[base_type]
            if own is None:
                return dict(_NOTHING)
            if not set(own) & set(base_doc):
                return {**base_doc, **own}
            return {"allOf": [base_doc, {"type": base_type, **own}]}
        return {"allOf": [base_doc, facets.document()]}

    @staticmethod
    def join(doc: Doc, facets: _Facets) -> Doc:
        if not facets.extra:
            return doc
        return {"allOf": [doc, *facets.extra]}


# The container forms whose items are a key and a value.
_MAPPING_FORMS = ("Mapping", "MutableMapping", "OrderedDict", "defaultdict", "ChainMap")


def _string_admission(item: Tree) -> str:
    """Whether an item schema admits every one-character string ("all"),
    none ("none"), or some ("some")."""
    kind = item[0]
    if kind in ("Anything", "Str"):
        return "all"
    if kind in ("Nothing", "None", "Bool", "Int", "Float", "Bytes", "Sequence", "Set", "Record"):
        return "none"
    if kind == "Literal":
        return "none" if not isinstance(item[1], str) else "some"
    if kind == "Union":
        answers = {_string_admission(operand) for operand in item[1]}
        if "all" in answers:
            return "all"
        return "none" if answers == {"none"} else "some"
    return "some"


_LEAF_TEXTS = {"None": "None", "Bool": "bool", "Int": "int", "Float": "float", "Str": "str",
               "Bytes": "bytes", "Anything": "Any"}


def _tree_text(tree: Tree) -> str:
    """A short text of an item for messages."""
    kind: str = tree[0]
    if kind == "Instance":
        return _class_name(tree[1])
    return _LEAF_TEXTS.get(kind, kind.lower())


def _any(parts: list[Doc]) -> Doc:
    if not parts:
        return dict(_NOTHING)
    if len(parts) == 1:
        return parts[0]
    return {"anyOf": parts}


def _bools_doc(bools: list[bool]) -> Doc:
    if len(bools) == 2:
        return {"type": "boolean"}
    return {"const": bools[0]}


def _is_json_scalar(value: object) -> bool:
    if value is None or type(value) in (bool, int, str):
        return True
    return type(value) is float and math.isfinite(value) and not value.is_integer()


def _class_name(cls: object) -> str:
    module = getattr(cls, "__module__", None)
    name = getattr(cls, "__qualname__", None) or repr(cls)
    return name if module in (None, "builtins") else f"{module}.{name}"


def _callable_name(function: object) -> str:
    name = getattr(function, "__qualname__", None)
    return name if isinstance(name, str) else repr(function)


def _json_types_of_instances(cls: Any) -> list[str] | None:
    """The JSON type names whose values are all instances of ``cls``, or None.

    Answered only for classes whose instance test looks at the value's class
    alone (plain classes and the standard abstract base classes), and only
    when some JSON value is an instance; None means "no JSON counterpart".
    """
    import abc

    if type(cls) not in (type, abc.ABCMeta):
        return None
    try:
        names = [name for kind, name in _TYPE_NAMES if issubclass(kind, cls)]
    except TypeError:
        return None
    return names or None


def _type_doc(names: list[str]) -> Doc:
    """The document of the JSON values of the given type names ("number" standing for floats)."""
    if len(names) == len(_TYPE_NAMES):
        return {}
    plain = [n for n in names if n not in ("integer", "number")]
    if "integer" in names and "number" in names:
        plain.append("number")
    elif "integer" in names:
        plain.append("integer")
    parts: list[Doc] = []
    if plain:
        parts.append({"type": plain[0]} if len(plain) == 1 else {"type": plain})
    if "number" in names and "integer" not in names:
        parts.append({"type": "number", "not": {"type": "integer"}})
    return _any(parts)


class _StringKeys:
    """A set of strings: ``names`` when finite, all strings but ``names`` when cofinite."""

    def __init__(self, names: set[str], cofinite: bool) -> None:
        self.names = names
        self.cofinite = cofinite

    def is_empty(self) -> bool:
        return not self.cofinite and not self.names

    def admits(self, name: str) -> bool:
        return (name in self.names) != self.cofinite

    def union(self, other: _StringKeys) -> _StringKeys:
        if self.cofinite and other.cofinite:
            return _StringKeys(self.names & other.names, True)
        if self.cofinite:
            return _StringKeys(self.names - other.names, True)
        if other.cofinite:
            return _StringKeys(other.names - self.names, True)
        return _StringKeys(self.names | other.names, False)

    def complement(self) -> _StringKeys:
        return _StringKeys(set(self.names), not self.cofinite)

    def intersection(self, other: _StringKeys) -> _StringKeys:
        return self.complement().union(other.complement()).complement()


_ALL_STRINGS = _StringKeys(set(), True)
_NO_STRINGS = _StringKeys(set(), False)


def _string_keys(tree: Tree, path: str) -> _StringKeys:
    """The strings a catch-all clause's key schema admits."""
    kind = tree[0]
    if kind in ("Anything", "Str"):
        return _ALL_STRINGS
    if kind in ("Nothing", "None", "Bool", "Int", "Float", "Bytes", "Sequence", "Set", "Record"):
        return _NO_STRINGS
    if kind == "Literal":
        constant = tree[1]
        return _StringKeys({constant}, False) if type(constant) is str else _NO_STRINGS
    if kind == "Instance":
        try:
            return _ALL_STRINGS if issubclass(str, tree[1]) else _NO_STRINGS
        except TypeError:
            pass
    if kind == "Union":
        out = _NO_STRINGS
        for item in tree[1]:
            out = out.union(_string_keys(item, path))
        return out
    if kind == "Intersection":
        out = _ALL_STRINGS
        for item in tree[1]:
            out = out.intersection(_string_keys(item, path))
        return out
    if kind == "Complement":
        return _string_keys(tree[1], path).complement()
    raise ValueError(
        f"a catch-all key of kind {kind} (at {path}) has no JSON Schema spelling: "
        "only key types, literals and their combinations are exported"
    )


_LIVE_KINDS = {
    "Int": ("number",),
    "Float": ("number",),
    "Bool": (),
    "Str": ("string",),
    "Sequence": ("array",),
    "Record": ("object",),
}
# What each constraint marker is written as: the keyword (from the keyword table), the
# test it makes of a boolean, and which of two bounds to keep.
_BOUND_KEYWORDS = {
    marker: (written(marker, "number"), test, pick)
    for marker, test, pick in (("Ge", operator.ge, max), ("Gt", operator.gt, max),
                               ("Le", operator.le, min), ("Lt", operator.lt, min))
}
_LENGTH_KEYWORDS = {
    marker: (tuple(written(marker, kind) for kind in ("string", "array", "object")), pick)
    for marker, pick in (("MinLen", max), ("MaxLen", min))
}
_MULTIPLE_OF = written("MultipleOf", "number")
_PATTERN = written("Regex", "string")


class _Facets:
    """What a list of constraints admits, JSON kind by JSON kind.

    ``number``, ``string``, ``array``, ``object``: the keywords that narrow
    that kind, or None when no value of the kind passes; ``bools``: the
    booleans that pass (checked with the constraint's own comparison, as the
    validator does); ``extra``: further documents every value must match
    (a second pattern or divisor). ``null`` never passes a constraint.
    """

    def __init__(self, base_kind: str) -> None:
        # Only the kinds the base admits matter (a JSON value of another kind
        # is rejected by the base whatever the constraints say).
        live = _LIVE_KINDS.get(base_kind, ("number", "string", "array", "object"))
        self.number: Doc | None = {} if "number" in live else None
        self.string: Doc | None = {} if "string" in live else None
        self.array: Doc | None = {} if "array" in live else None
        self.object: Doc | None = {} if "object" in live else None
        self.bool_tests: list[Callable[[bool], Any]] = []
        self.extra: list[Doc] = []
        self.floats_only = base_kind == "Float"

    def passing_bools(self) -> list[bool]:
        return [b for b in (False, True) if all(_holds(test, b) for test in self.bool_tests)]

    def only(self, **keep: bool) -> None:
        for kind in ("number", "string", "array", "object"):
            if not keep.get(kind):
                setattr(self, kind, None)

    def narrow(self, name: str, payload: Any, path: str) -> None:
        if name in _BOUND_KEYWORDS:
            keyword, test, pick = _BOUND_KEYWORDS[name]
            bound = payload
            self.bool_tests.append(functools.partial(_compare, test, bound))
            if type(bound) is str:
                # Strings compare with a string bound; every other JSON value
                # raises when compared with it.
                if self.string is not None:
                    raise ValueError(
                        f"the bound {name}({bound!r}) (at {path}) orders strings, and JSON "
                        "Schema has no keyword for the order of strings"
                    )
                self.only()
                return
            if type(bound) not in (bool, int, float):
                if any(f is not None for f in (self.number, self.string, self.array, self.object)):
                    raise ValueError(
                        f"the bound {name}({bound!r}) (at {path}) is not a JSON number: JSON "
                        "Schema bounds compare numbers only"
                    )
                return
            self.only(number=True)
            if self.number is None:
                return
            number = _json_bound(bound, name)
            if number == "all":
                return
            if number == "none":
                self.number = None
                return
            old = self.number.get(keyword)
            self.number[keyword] = number if old is None else pick(old, number)
        elif name in _LENGTH_KEYWORDS:
            keywords, pick = _LENGTH_KEYWORDS[name]
            self.bool_tests.append(lambda b: False)
            self.only(string=True, array=True, object=True)
            for kind, keyword in zip(("string", "array", "object"), keywords):
                facet = getattr(self, kind)
                if facet is None:
                    continue
                old = facet.get(keyword)
                facet[keyword] = payload if old is None else pick(old, payload)
        elif name == "MultipleOf":
            self.bool_tests.append(functools.partial(_remainder_is_zero, payload))
            self.only(number=True)
            if self.number is None:
                return
            divisor = _json_divisor(payload, path, self.floats_only)
            if _MULTIPLE_OF in self.number:
                self.extra.append({_MULTIPLE_OF: divisor})
            else:
                self.number[_MULTIPLE_OF] = divisor
        elif name == "Regex":
            try:
                pattern, guarded = json_schema_pattern(payload)
            except ValueError as error:
                raise ValueError(f"{error} (at {path})") from None
            self.bool_tests.append(lambda b: False)
            self.only(string=True)
            if self.string is None:
                return
            if guarded:
                self.string["not"] = {_PATTERN: ENDS_WITH_LINE_FEED}
            if _PATTERN in self.string:
                self.extra.append({_PATTERN: pattern})
            else:
                self.string[_PATTERN] = pattern
        else:
            raise ValueError(f"the constraint {name} (at {path}) has no JSON Schema spelling")

    def document(self) -> Doc:
        """The document of the constraints over every JSON value."""
        parts: list[Doc] = []
        for kind, type_name in (
            ("number", "number"),
            ("string", "string"),
            ("array", "array"),
            ("object", "object"),
        ):
            facet = getattr(self, kind)
            if facet is not None:
                parts.append({"type": type_name, **facet})
        bools = self.passing_bools()
        if bools:
            parts.append(_bools_doc(bools))
        doc = _any(parts)
        if self.extra:
            doc = {"allOf": [doc, *self.extra]}
        return doc


def _compare(test: Callable[[Any, Any], Any], bound: Any, value: bool) -> Any:
    return test(value, bound)


def _remainder_is_zero(divisor: Any, value: bool) -> Any:
    return value % divisor == 0


def _holds(test: Callable[[bool], Any], value: bool) -> bool:
    try:
        return bool(test(value))
    except Exception:
        return False


def _json_bound(bound: Any, name: str) -> Any:
    """The bound as a JSON number, or "all"/"none" for a bound every/no number passes."""
    if type(bound) is bool:
        return int(bound)
    if type(bound) is int:
        return bound
    if type(bound) is float:
        if math.isnan(bound):
            return "none"
        if math.isinf(bound):
            above = name in ("Ge", "Gt")
            return ("none" if bound > 0 else "all") if above else ("all" if bound > 0 else "none")
    return bound


def _json_divisor(divisor: Any, path: str, floats_only: bool) -> int | float:
    """The divisor as JSON Schema's ``multipleOf`` for the same test, or a refusal.

    An int divisor is taken by both sides with ``%``. A float one is taken
    by the jsonschema package by division: exact (so the same verdict) for a
    power of two no greater than 1; when only floats are checked, an integral
    float divisor is the int it equals (a float's remainder is the same).
    """
    if type(divisor) in (bool, int) and divisor != 0:
        return abs(int(divisor))
    if type(divisor) is float and math.isfinite(divisor) and divisor != 0:
        mantissa, exponent = math.frexp(abs(divisor))
        if mantissa == 0.5 and exponent <= 1:
            return abs(divisor)
        if floats_only and divisor.is_integer():
            return abs(int(divisor))
    raise ValueError(
        f"MultipleOf({divisor!r}) (at {path}) has no exact JSON Schema spelling: JSON Schema "
        "validators test a float divisor by division, which rounds differently from the "
        "remainder the validator takes; use an integer divisor or a power of two no greater "
        "than 1"
    )

"""Where a `$ref` points: base URIs, embedded resources, anchors and JSON pointers.

Only references that resolve inside the document are followed; a reference to
anything else (another document on a server or on disk) is refused. The index
also tells which subschemas are reached again from inside themselves, through
references: those become recursive definitions.
"""

from typing import Any, Iterator
from urllib.parse import unquote, urldefrag, urljoin

# Keywords whose value is one subschema, a list of them, or a map of them.
SINGLE = ("additionalProperties", "propertyNames", "contains", "not", "if", "then", "else",
          "additionalItems", "unevaluatedItems", "unevaluatedProperties", "contentSchema")
LISTS = ("allOf", "anyOf", "oneOf", "prefixItems")
MAPS = ("$defs", "definitions", "properties", "patternProperties", "dependentSchemas")


def subschemas(node: dict[str, Any]) -> Iterator[tuple[tuple[str, ...], Any]]:
    """(keyword path, subschema) for each direct subschema of a schema object."""
    for kw in SINGLE:
        if kw in node:
            yield (kw,), node[kw]
    for kw in LISTS:
        if isinstance(node.get(kw), list):
            for i, sub in enumerate(node[kw]):
                yield (kw, str(i)), sub
    for kw in MAPS:
        if isinstance(node.get(kw), dict):
            for name, sub in node[kw].items():
                yield (kw, name), sub
    items = node.get("items")
    if isinstance(items, list):
        for i, sub in enumerate(items):
            yield ("items", str(i)), sub
    elif items is not None:
        yield ("items",), items
    dependencies = node.get("dependencies")
    if isinstance(dependencies, dict):
        for name, sub in dependencies.items():
            if isinstance(sub, (dict, bool)):
                yield ("dependencies", name), sub


def join(base: str, reference: str) -> str:
    """`reference` resolved against `base` (RFC 3986), including bases such as URNs,
    which the standard library resolves only for schemes it knows."""
    if reference.startswith("#"):
        return urldefrag(base)[0] + reference
    if ":" in reference.split("/", 1)[0]:
        return reference  # absolute
    return urljoin(base, reference)


def with_id(base: str, node: Any) -> str:
    """The base URI in force inside `node`."""
    if isinstance(node, dict) and isinstance(node.get("$id"), str):
        uri, fragment = urldefrag(join(base, node["$id"]))
        return uri
    return base


class Index:
    """The resources (schemas with an `$id`), anchors and base URIs of one document."""

    def __init__(self, document: Any) -> None:
        self.document = document
        self.resources: dict[str, Any] = {}
        self.anchors: dict[tuple[str, str], tuple[Any, str]] = {}
        self.bases: dict[int, str] = {}
        self._walk(document, "")

    def _walk(self, node: Any, base: str) -> None:
        if not isinstance(node, dict):
            return
        if isinstance(node.get("$id"), str):
            uri, fragment = urldefrag(join(base, node["$id"]))
            if fragment:  # the draft 7 spelling of a plain-name anchor: {"$id": "#name"}
                self.anchors[(uri, fragment)] = (node, uri)
            else:
                self.resources.setdefault(uri, node)
            base = uri
        elif node is self.document:
            self.resources.setdefault(base, node)
        self.bases[id(node)] = base
        for kw in ("$anchor", "$dynamicAnchor"):
            if isinstance(node.get(kw), str):
                self.anchors.setdefault((base, node[kw]), (node, base))
        for _, sub in subschemas(node):
            self._walk(sub, base)

    def resolve(self, ref: str, base: str) -> tuple[Any, str]:
        """(target schema, base URI inside it) for `ref` written where `base` is in force."""
        uri, fragment = urldefrag(join(base, ref))
        if uri not in self.resources:
            raise ValueError(
                f"`$ref` {ref!r} points outside this document ({uri or 'no base URI'}), "
                "and only references inside the document are followed")
        if not fragment:
            node = self.resources[uri]
            return node, self.bases.get(id(node), uri)
        if fragment.startswith("/"):
            return self._pointer(self.resources[uri], uri, fragment, ref)
        found = self.anchors.get((uri, fragment))
        if found is None:
            raise ValueError(f"`$ref` {ref!r} names the anchor {fragment!r}, which this document does not define")
        return found

    def _pointer(self, node: Any, base: str, pointer: str, ref: str) -> tuple[Any, str]:
        for token in pointer[1:].split("/"):
            token = unquote(token).replace("~1", "/").replace("~0", "~")
            if isinstance(node, dict) and token in node:
                node = node[token]
            elif isinstance(node, list) and token.isdigit() and int(token) < len(node):
                node = node[int(token)]
            else:
                raise ValueError(f"`$ref` {ref!r} points at nothing in this document")
            base = self.bases.get(id(node), base)
        return node, self.bases.get(id(node), with_id(base, node))

    def references(self, node: Any, base: str) -> Iterator[tuple[Any, str]]:
        """Each (target, base) that a `$ref` anywhere inside `node` reaches."""
        if not isinstance(node, dict):
            return
        base = with_id(base, node)
        if isinstance(node.get("$ref"), str):
            try:
                yield self.resolve(node["$ref"], base)
            except ValueError:
                pass  # reported when the reference is read
        for _, sub in subschemas(node):
            yield from self.references(sub, base)

    def recursive_targets(self) -> set[int]:
        """The ids of the subschemas that reach themselves through references."""
        edges: dict[int, list[int]] = {}
        nodes: dict[int, tuple[Any, str]] = {id(self.document): (self.document, "")}
        pending: list[tuple[Any, str]] = [(self.document, "")]
        while pending:
            node, base = pending.pop()
            targets = []
            for target, target_base in self.references(node, base):
                targets.append(id(target))
                if id(target) not in nodes:
                    nodes[id(target)] = (target, target_base)
                    pending.append((target, target_base))
            edges[id(node)] = targets
        # Every node within a target's subtree is reached structurally: a target is
        # recursive when a reference inside it leads back to it, directly or through others.
        cyclic: set[int] = set()
        for start in edges:
            seen: set[int] = set()
            stack = list(edges[start])
            while stack:
                n = stack.pop()
                if n == start:
                    cyclic.add(start)
                    break
                if n not in seen:
                    seen.add(n)
                    stack.extend(edges.get(n, ()))
        return cyclic

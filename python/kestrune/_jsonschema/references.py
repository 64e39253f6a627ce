"""Where a `$ref` points: base URIs, embedded resources, anchors and JSON pointers.

Only references that resolve inside the document are followed; a reference to
anything else (another document on a server or on disk) is refused. The index
also tells which subschemas are reached again from inside themselves, through
references: those become recursive definitions.
"""

from typing import Any
from urllib.parse import unquote, urldefrag, urljoin

from kestrune._jsonschema.keywords import in_place_subschemas, subschemas
from kestrune._jsonschema.problems import DocumentError, KeywordError, shown


def join(base: str, reference: str) -> str:
    """`reference` resolved against `base` (RFC 3986), including bases such as URNs,
    which the standard library resolves only for schemes it knows."""
    if reference.startswith("#"):
        return urldefrag(base)[0] + reference
    if ":" in reference.split("/", 1)[0]:
        return reference  # absolute
    return urljoin(base, reference)


def with_id(base: str, node: Any) -> str:
    """The base URI in force inside `node` (an `$id` that is no URI reference changes
    nothing: where it matters, the index refuses it)."""
    if isinstance(node, dict) and isinstance(node.get("$id"), str):
        try:
            uri, fragment = urldefrag(join(base, node["$id"]))
        except ValueError:
            return base
        return uri
    return base


DRAFT_2020_12 = ("https://json-schema.org/draft/2020-12/schema",
                 "https://json-schema.org/draft/2020-12/schema#")
DRAFT_7 = ("http://json-schema.org/draft-07/schema", "http://json-schema.org/draft-07/schema#",
           "https://json-schema.org/draft-07/schema", "https://json-schema.org/draft-07/schema#")


class Index:
    """The resources (schemas with an `$id`), anchors, base URIs and dialects of one
    document."""

    def __init__(self, document: Any) -> None:
        self.document = document
        self.resources: dict[str, Any] = {}
        self.anchors: dict[tuple[str, str], tuple[Any, str]] = {}
        self.bases: dict[int, str] = {}
        # Where each subschema is: the id of the schema holding it, the path from there,
        # and the keyword holding it (None for the root).
        self.places: dict[int, tuple[int | None, tuple[str, ...], str | None]] = {}
        self.resolved: dict[tuple[str, str], tuple[Any, str]] = {}
        # The subschema objects held in more than one place of the document.
        self.shared: set[int] = set()
        # The subschemas under a draft 7 `$schema`: the dialect a schema declares holds
        # for the schemas written inside it, up to one that declares its own.
        self.draft7: set[int] = set()
        self._walk(document)

    def _walk(self, document: Any) -> None:
        """Visits every subschema once, parents before children and in document order."""
        pending: list[tuple[Any, str, int | None, tuple[str, ...], str | None, bool]] = \
            [(document, "", None, (), None, False)]
        while pending:
            node, base, parent, tokens, keyword, draft7 = pending.pop()
            if not isinstance(node, dict):
                continue
            if id(node) in self.places:
                self.shared.add(id(node))
                continue
            self.places[id(node)] = (parent, tokens, keyword)
            dialect = node.get("$schema")
            if isinstance(dialect, str) and (dialect in DRAFT_7 or dialect in DRAFT_2020_12):
                draft7 = dialect in DRAFT_7
            if draft7:
                self.draft7.add(id(node))
            if isinstance(node.get("$id"), str):
                try:
                    uri, fragment = urldefrag(join(base, node["$id"]))
                except ValueError as error:  # urllib's: an invalid host, for one
                    raise DocumentError("$id", self.tokens(node) + ("$id",),
                                        f"{shown(node['$id'])} is not a URI reference: {error}")
                if fragment:  # the draft 7 spelling of a plain-name anchor: {"$id": "#name"}
                    self.anchors[(uri, fragment)] = (node, uri)
                else:
                    self.resources.setdefault(uri, node)
                base = uri
            elif node is document:
                self.resources.setdefault(base, node)
            self.bases[id(node)] = base
            for kw in ("$anchor", "$dynamicAnchor"):
                if isinstance(node.get(kw), str):
                    self.anchors.setdefault((base, node[kw]), (node, base))
            children = [(sub, base, id(node), path, path[0], draft7)
                        for path, sub in subschemas(node)]
            pending.extend(reversed(children))

    def tokens(self, node: Any) -> tuple[str, ...]:
        """The path from the document's root to a subschema."""
        parts = []
        key: int | None = id(node)
        while key is not None and key in self.places:
            key, tokens, _ = self.places[key]
            parts.append(tokens)
        return tuple(token for tokens in reversed(parts) for token in tokens)

    def keyword(self, node: Any) -> str | None:
        """The keyword holding a subschema (None for the document itself)."""
        return self.places[id(node)][2] if id(node) in self.places else None

    def resolve(self, ref: str, base: str) -> tuple[Any, str]:
        """(target schema, base URI inside it) for `ref` written where `base` is in force.
        Each reference is resolved once: the analyses and the reading all ask."""
        found = self.resolved.get((ref, base))
        if found is None:
            found = self.resolved[(ref, base)] = self._resolve(ref, base)
        return found

    def _resolve(self, ref: str, base: str) -> tuple[Any, str]:
        uri, fragment = urldefrag(join(base, ref))
        if uri not in self.resources:
            raise KeywordError("$ref", f"{shown(ref)} points outside this document "
                                       f"({shown(uri) if uri else 'no base URI'}), and only "
                                       "references inside the document are followed")
        if not fragment:
            node = self.resources[uri]
            return node, self.bases.get(id(node), uri)
        if fragment.startswith("/"):
            return self._pointer(self.resources[uri], uri, fragment, ref)
        found = self.anchors.get((uri, fragment))
        if found is None:
            raise KeywordError("$ref", f"{shown(ref)} names the anchor {shown(fragment)}, which this "
                                       "document does not define")
        return found

    def _pointer(self, node: Any, base: str, pointer: str, ref: str) -> tuple[Any, str]:
        start = id(node)
        tokens: tuple[str, ...] = ()
        for token in pointer[1:].split("/"):
            token = unquote(token).replace("~1", "/").replace("~0", "~")
            if isinstance(node, dict) and token in node:
                node = node[token]
            elif isinstance(node, list) and token.isdigit() and int(token) < len(node):
                node = node[int(token)]
            else:
                raise KeywordError("$ref", f"{shown(ref)} points at nothing in this document")
            tokens += (token,)
            base = self.bases.get(id(node), base)
        if not isinstance(node, (dict, bool)):
            raise KeywordError("$ref", f"{shown(ref)} points at {shown(node)}, which is not a schema")
        if isinstance(node, dict):
            self.places.setdefault(id(node), (start, tokens, "$ref"))
        return node, self.bases.get(id(node), with_id(base, node))

    def recursive(self) -> tuple[dict[int, int], set[int]]:
        """(recursive, not contractive): the ids of the subschemas that reach themselves
        through references, each mapped to the number of its group (the strongly
        connected component it lies in: the recursive subschemas of one group reach
        one another), and the ids of those among them that do so through references and
        the keywords of `in_place_subschemas` alone, without an array or object in
        between (a recursive definition of one of them admits nothing by a finite
        check). One pass over the document: the graph of every subschema with an edge
        to each direct subschema and to the target of its `$ref`, and its strongly
        connected components. A subschema on a cycle there that a reference targets
        is recursive (a cycle of Python objects alone is left to the depth bound)."""
        edges: dict[int, list[int]] = {}
        unguarded: dict[int, list[int]] = {}
        targets: set[int] = set()
        pending: list[tuple[Any, str]] = [(self.document, "")]
        while pending:
            node, base = pending.pop()
            if not isinstance(node, dict) or id(node) in edges:
                continue
            base = with_id(base, node)
            children = [(sub, base) for _, sub in subschemas(node)]
            ahead = [id(sub) for sub in in_place_subschemas(node) if isinstance(sub, dict)]
            if isinstance(node.get("$ref"), str):
                try:
                    target = self.resolve(node["$ref"], base)
                except ValueError:
                    pass  # reported when the reference is read
                else:
                    children.append(target)
                    targets.add(id(target[0]))
                    ahead.append(id(target[0]))
            edges[id(node)] = [id(sub) for sub, _ in children if isinstance(sub, dict)]
            unguarded[id(node)] = ahead
            pending.extend(reversed(children))
        recursive = {node: group for node, group in _on_cycles(edges).items() if node in targets}
        return recursive, (_on_cycles(unguarded).keys() & recursive.keys()) if recursive else set()


def _on_cycles(edges: dict[int, list[int]]) -> dict[int, int]:
    """The nodes of a graph that lie on a cycle, each with the number of its strongly
    connected component."""
    cyclic: dict[int, int] = {}
    for number, component in enumerate(_strongly_connected(edges)):
        if len(component) > 1 or component[0] in edges.get(component[0], ()):
            cyclic.update((node, number) for node in component)
    return cyclic


def _strongly_connected(edges: dict[int, list[int]]) -> list[list[int]]:
    """The strongly connected components of a graph (Tarjan's algorithm, without
    recursion: linear in the nodes and edges however long the paths)."""
    index: dict[int, int] = {}
    low: dict[int, int] = {}
    on_stack: set[int] = set()
    stack: list[int] = []
    components: list[list[int]] = []
    for root in edges:
        if root in index:
            continue
        index[root] = low[root] = len(index)
        stack.append(root)
        on_stack.add(root)
        work = [(root, iter(edges.get(root, ())))]
        while work:
            node, successors = work[-1]
            for successor in successors:
                if successor not in index:
                    index[successor] = low[successor] = len(index)
                    stack.append(successor)
                    on_stack.add(successor)
                    work.append((successor, iter(edges.get(successor, ()))))
                    break
                if successor in on_stack:
                    low[node] = min(low[node], index[successor])
            else:
                work.pop()
                if work:
                    parent = work[-1][0]
                    low[parent] = min(low[parent], low[node])
                if low[node] == index[node]:
                    component = []
                    while True:
                        member = stack.pop()
                        on_stack.discard(member)
                        component.append(member)
                        if member == node:
                            break
                    components.append(component)
    return components

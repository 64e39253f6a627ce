"""Where a `$ref` points: base URIs, embedded resources, anchors and JSON pointers.

References resolve inside the document, or in the documents the caller
supplies (a registry or a retrieve function); a reference to anything else (a
document on a server or on disk) is refused. The index
also tells which subschemas are reached again from inside themselves, through
references: those become recursive definitions.
"""

from typing import Any, Callable, Mapping
from urllib.parse import unquote, urldefrag, urljoin

from kestrune._jsonschema.dialects import BY_URI, DEFAULT, Dialect, view, with_vocabularies
from kestrune._jsonschema.keywords import in_place_subschemas, subschemas
from kestrune._jsonschema.limits import measure
from kestrune._jsonschema.problems import DocumentError, KeywordError, shown


def join(base: str, reference: str) -> str:
    """`reference` resolved against `base` (RFC 3986), including bases such as URNs,
    which the standard library resolves only for schemes it knows."""
    if reference.startswith("#"):
        return urldefrag(base)[0] + reference
    if ":" in reference.split("/", 1)[0]:
        return reference  # absolute
    return urljoin(base, reference)


def with_id(base: str, node: Any, dialect: Dialect = DEFAULT) -> str:
    """The base URI in force inside `node` (an `$id` that is no URI reference changes
    nothing: where it matters, the index refuses it)."""
    given = node.get(dialect.id_keyword) if isinstance(node, dict) else None
    if isinstance(given, str) and not (dialect.ref_alone and "$ref" in node):
        try:
            uri, fragment = urldefrag(join(base, given))
        except ValueError:
            return base
        return uri
    return base


Retrieve = Callable[[str], Any]

DYNAMIC_REFERENCES = ("$dynamicRef", "$recursiveRef")


class Index:
    """The resources (schemas with an `$id`), anchors, base URIs and dialects of one
    document, and of the documents its references reach through `registry` (a
    mapping of URIs to documents) or `retrieve` (a function from a URI to its
    document): the caller's only, never the network or the file system."""

    def __init__(self, document: Any, dialect: Dialect = DEFAULT,
                 registry: Mapping[str, Any] | None = None,
                 retrieve: Retrieve | None = None) -> None:
        self.document = document
        self.resources: dict[str, Any] = {}
        self.anchors: dict[tuple[str, str], tuple[Any, str]] = {}
        # The `$dynamicAnchor`s by (resource URI, name), and the schemas holding a
        # `$dynamicRef` or `$recursiveRef`: their targets depend on the dynamic scope.
        self.dynamic_anchors: dict[tuple[str, str], tuple[Any, str]] = {}
        self.dynamic = False
        self.dynamic_names: set[str] = set()  # the anchor names `$dynamicRef`s end with
        self.bases: dict[int, str] = {}
        # Where each subschema is: the id of the schema holding it, the path from there,
        # and the keyword holding it (None for the root).
        self.places: dict[int, tuple[int | None, tuple[str, ...], str | None]] = {}
        self.resolved: dict[tuple[str, str], tuple[Any, str]] = {}
        # The subschema objects held in more than one place of the document.
        self.shared: set[int] = set()
        # The direct subschemas of each subschema visited, in the order of `subschemas`.
        self.held: dict[int, list[Any]] = {}
        self.refers = False  # whether a subschema visited holds a reference
        # The dialect of each subschema whose dialect is not the default: the dialect a
        # schema declares holds for the schemas written inside it, up to one that
        # declares its own.
        self.dialects: dict[int, Dialect] = {}
        self.default = dialect
        self.registry = {urldefrag(uri)[0]: doc for uri, doc in (registry or {}).items()}
        self.retrieve = retrieve
        # The other documents read, by URI: what the validator needs to be made again.
        self.fetched: dict[str, Any] = {}
        self.custom: dict[str, Dialect | str] = {}  # the dialects of meta-schemas, by URI
        self._walk(document, "")

    def dialect(self, node: Any) -> Dialect:
        return self.dialects.get(id(node), DEFAULT)

    def _walk(self, document: Any, base: str) -> None:
        """Visits every subschema once, parents before children and in document order."""
        pending: list[tuple[Any, str, int | None, tuple[str, ...], str | None, Dialect]] = \
            [(document, base, None, (), None, self.declared(document, self.default))]
        while pending:
            node, base, parent, tokens, keyword, dialect = pending.pop()
            if not isinstance(node, dict):
                continue
            if id(node) in self.places:
                self.shared.add(id(node))
                continue
            self.places[id(node)] = (parent, tokens, keyword)
            dialect = self.declared(node, dialect)
            if dialect is not DEFAULT:
                self.dialects[id(node)] = dialect
            given = node.get(dialect.id_keyword)
            if isinstance(given, str) and not (dialect.ref_alone and "$ref" in node):
                try:
                    uri, fragment = urldefrag(join(base, given))
                except ValueError as error:  # urllib's: an invalid host, for one
                    raise DocumentError(dialect.id_keyword,
                                        self.tokens(node) + (dialect.id_keyword,),
                                        f"{shown(given)} is not a URI reference: {error}")
                if fragment:  # the draft 7 spelling of a plain-name anchor: {"$id": "#name"}
                    self.anchors[(uri, fragment)] = (node, uri)
                else:
                    self.resources.setdefault(uri, node)
                base = uri
            elif node is document:
                self.resources.setdefault(base, node)
            self.bases[id(node)] = base
            if "$anchor" in node or "$dynamicAnchor" in node:
                for kw in ("$anchor", "$dynamicAnchor"):
                    if isinstance(node.get(kw), str):
                        self.anchors.setdefault((base, node[kw]), (node, base))
                if isinstance(node.get("$dynamicAnchor"), str):
                    self.dynamic_anchors.setdefault((base, node["$dynamicAnchor"]), (node, base))
            if not self.refers and ("$ref" in node or "$dynamicRef" in node
                                    or "$recursiveRef" in node):
                self.refers = True
            if ("$dynamicRef" in node or "$recursiveRef" in node) \
                    and any(dialect.knows(k) for k in DYNAMIC_REFERENCES if k in node):
                self.dynamic = True
                if isinstance(node.get("$dynamicRef"), str):
                    self.dynamic_names.add(node["$dynamicRef"].rpartition("#")[2])
            children = [(sub, base, id(node), path, path[0], dialect)
                        for path, sub in subschemas(node)]
            self.held[id(node)] = [child[0] for child in children]
            pending.extend(reversed(children))

    def _document(self, uri: str, keyword: str) -> Any:
        """The document at `uri` from the registry or the retrieve function (None when
        neither has it), checked and measured."""
        if uri in self.fetched:
            return self.fetched[uri]
        if uri in self.registry:
            document = self.registry[uri]
        elif self.retrieve is not None:
            try:
                document = self.retrieve(uri)
            except (KeyError, LookupError, OSError, ValueError):
                return None
        else:
            return None
        if not isinstance(document, (dict, bool)):
            raise KeywordError(keyword, f"the document retrieved for {shown(uri)} is "
                                        f"{shown(document)}, not a schema")
        measure(document)
        self.fetched[uri] = document
        return document

    def _fetch(self, uri: str) -> bool:
        """Reads the document at `uri`, if the caller gives it; whether it did."""
        document = self._document(uri, "$ref")
        if document is None:
            return False
        if isinstance(document, dict) and id(document) not in self.places:
            self._walk(document, uri)
        self.resources.setdefault(uri, document)
        return True

    def declared(self, node: Any, outer: Dialect) -> Dialect:
        """The dialect in force inside `node`, with `outer` in force around it: a draft
        its `$schema` names, or the vocabularies of a meta-schema the caller gives."""
        uri = node.get("$schema") if isinstance(node, dict) else None
        if not isinstance(uri, str):
            return outer
        found = BY_URI.get(uri) or self.custom_dialect(uri)
        return found if isinstance(found, Dialect) else outer

    def custom_dialect(self, uri: str) -> Dialect | str:
        """The dialect of the meta-schema at `uri`, or why there is none here."""
        key = urldefrag(uri)[0]
        if key not in self.custom:
            self.custom[key] = "no draft, and no meta-schema the caller gives"
            meta = self._document(key, "$schema")
            if isinstance(meta, dict):
                written_in = meta.get("$schema")
                base = BY_URI.get(written_in, self.default) if isinstance(written_in, str) \
                    else self.default
                self.custom[key] = with_vocabularies(base, uri, meta.get("$vocabulary"))
        return self.custom[key]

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

    def resolve(self, ref: str, base: str, keyword: str = "$ref") -> tuple[Any, str]:
        """(target schema, base URI inside it) for `ref` written where `base` is in force.
        Each reference is resolved once: the analyses and the reading all ask."""
        found = self.resolved.get((ref, base))
        if found is None:
            found = self.resolved[(ref, base)] = self._resolve(ref, base, keyword)
        return found

    def _resolve(self, ref: str, base: str, keyword: str) -> tuple[Any, str]:
        uri, fragment = urldefrag(join(base, ref))
        if uri not in self.resources and not (uri and self._fetch(uri)):
            raise KeywordError(keyword, f"{shown(ref)} points outside this document "
                                       f"({shown(uri) if uri else 'no base URI'}), to a document "
                                       "neither the registry nor the retrieve function gives")
        if not fragment:
            node = self.resources[uri]
            return node, self.bases.get(id(node), uri) if isinstance(node, dict) else uri
        if fragment.startswith("/"):
            return self._pointer(self.resources[uri], uri, fragment, ref, keyword)
        found = self.anchors.get((uri, fragment))
        if found is None:
            raise KeywordError(keyword, f"{shown(ref)} names the anchor {shown(fragment)}, which "
                                        "this document does not define")
        return found

    def _pointer(self, node: Any, base: str, pointer: str, ref: str,
                 keyword: str) -> tuple[Any, str]:
        start = id(node)
        tokens: tuple[str, ...] = ()
        for token in pointer[1:].split("/"):
            token = unquote(token).replace("~1", "/").replace("~0", "~")
            if isinstance(node, dict) and token in node:
                node = node[token]
            elif isinstance(node, list) and token.isdigit() and int(token) < len(node):
                node = node[int(token)]
            else:
                raise KeywordError(keyword, f"{shown(ref)} points at nothing in this document")
            tokens += (token,)
            base = self.bases.get(id(node), base)
        if not isinstance(node, (dict, bool)):
            raise KeywordError(keyword,
                               f"{shown(ref)} points at {shown(node)}, which is not a schema")
        if isinstance(node, dict):
            self.places.setdefault(id(node), (start, tokens, "$ref"))
        return node, self.bases.get(id(node), with_id(base, node, self.dialect(node)))

    def recursive(self) -> tuple[dict[int, int], set[int]]:
        """(recursive, not contractive): the ids of the subschemas that reach themselves
        through references, each mapped to the number of its group (the strongly
        connected component it lies in: the recursive subschemas of one group reach
        one another), and the ids of those among them that do so through references and
        the keywords of `in_place_subschemas` alone, without an array or object in
        between (a recursive definition of one of them admits nothing by a finite
        check). One pass over the document: the graph of every subschema with an edge
        to each direct subschema and to each schema its references may reach, and its strongly
        connected components. A subschema on a cycle there that a reference targets
        is recursive (a cycle of Python objects alone is left to the depth bound)."""
        if not self.refers:  # no cycle without a reference to follow
            return {}, set()
        edges: dict[int, list[int]] = {}
        nodes: dict[int, dict[str, Any]] = {}
        referred: dict[int, list[int]] = {}  # what each node's references may reach
        targets: set[int] = set()
        pending: list[tuple[Any, str]] = [(self.document, "")] \
            if isinstance(self.document, dict) else []
        while pending:  # only objects are pushed: booleans have no edges
            node, base = pending.pop()
            key = id(node)
            if key in edges:
                continue
            nodes[key] = node
            base = with_id(base, node, self.dialect(node))
            held = self.held.get(key)
            if held is None:  # reached by a pointer into what the walk does not visit
                held = [sub for _, sub in subschemas(node)]
            children = [(sub, base) for sub in held if isinstance(sub, dict)]
            if "$ref" in node or "$dynamicRef" in node or "$recursiveRef" in node:
                found = [target for target in self._may_refer(node, base)
                         if isinstance(target[0], dict)]
                children += found
                referred[key] = [id(target) for target, _ in found]
                targets.update(referred[key])
            edges[key] = [id(sub) for sub, _ in children]
            pending.extend(reversed(children))
        if not targets:
            return {}, set()
        cyclic = _on_cycles(edges)
        recursive = {node: group for node, group in cyclic.items() if node in targets}
        if not recursive:
            return {}, set()
        # A cycle through in-place subschemas alone is a cycle of the whole graph.
        unguarded: dict[int, list[int]] = {}
        for key in cyclic:
            node = nodes[key]
            try:
                read = view(node, self.dialect(node))
            except ValueError:
                read = node  # malformed: reported where the schema is read
            unguarded[key] = [id(sub) for sub in in_place_subschemas(read)
                              if isinstance(sub, dict) and id(sub) in cyclic]
            unguarded[key] += [target for target in referred.get(key, ()) if target in cyclic]
        return recursive, _on_cycles(unguarded).keys() & recursive.keys()

    def _may_refer(self, node: dict[str, Any], base: str) -> list[tuple[Any, str]]:
        """The schemas a reference of `node` may point to (with the base URI in each):
        the target of its `$ref`, and every schema a `$dynamicRef` or `$recursiveRef`
        may reach, whatever the dynamic scope."""
        found = []
        dialect = self.dialect(node)
        for keyword in ("$ref", "$dynamicRef", "$recursiveRef"):
            if isinstance(node.get(keyword), str) and dialect.reads(keyword):
                try:
                    found.append(self.resolve(node[keyword], base, keyword))
                except ValueError:
                    pass  # reported when the reference is read
        if isinstance(node.get("$dynamicRef"), str) and dialect.reads("$dynamicRef"):
            name = urldefrag(node["$dynamicRef"])[1]
            found += [target for (_, anchor), target in self.dynamic_anchors.items()
                      if anchor == name]
        if isinstance(node.get("$recursiveRef"), str) and dialect.reads("$recursiveRef"):
            found += [(root, uri) for uri, root in self.resources.items()
                      if isinstance(root, dict) and root.get("$recursiveAnchor") is True]
        return found

    def dynamic_target(self, keyword: str, ref: str, base: str,
                       scope: list[str]) -> tuple[Any, str]:
        """(target schema, base URI inside it) of a `$dynamicRef` or `$recursiveRef`
        written where `base` is in force, evaluated with the resources of `scope`
        (outermost first) entered. A `$dynamicRef` to a `$dynamicAnchor` goes to the
        outermost resource of the scope that defines the same dynamic anchor; a
        `$recursiveRef` to a schema with `$recursiveAnchor: true`, to the outermost
        resource of the run of such resources that ends the scope. Otherwise each is
        a `$ref`."""
        target = self.resolve(ref, base, keyword)
        node = target[0]
        if keyword == "$dynamicRef":
            name = urldefrag(join(base, ref))[1]
            if not isinstance(node, dict) or node.get("$dynamicAnchor") != name:
                return target
            for uri in scope:
                found = self.dynamic_anchors.get((uri, name))
                if found is not None:
                    return found
            return target
        if not isinstance(node, dict) or node.get("$recursiveAnchor") is not True:
            return target
        for uri in reversed(scope):
            root = self.resources.get(uri)
            if not isinstance(root, dict) or root.get("$recursiveAnchor") is not True:
                break
            target = (root, uri)
        return target


def _on_cycles(edges: dict[int, list[int]]) -> dict[int, int]:
    """The nodes of a graph that lie on a cycle, each with the number of its strongly
    connected component."""
    # A node without successors lies on no cycle: it is left out of the search.
    edges = {node: [s for s in successors if edges.get(s)]
             for node, successors in edges.items() if successors}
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

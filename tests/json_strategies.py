"""Generated schemas and JSON documents shared by the JSON test files: the
documents are compared with json.loads, the schemas cover every container
shape, with and without checks that run user code."""

from typing import Annotated, Literal

from hypothesis import strategies as st

from kestrune import MaxLen, MinLen, Predicate, complement, intersection, recursive, union


def documented_difference(value):
    """Whether json.loads produced an infinite float or a str with a lone
    leading surrogate (a trailing one is kept alike)."""
    stack = [value]
    while stack:
        item = stack.pop()
        if isinstance(item, float) and item in (float("inf"), float("-inf")):
            return True
        if isinstance(item, str) and any(0xD800 <= ord(c) <= 0xDBFF for c in item):
            return True
        if isinstance(item, list):
            stack.extend(item)
        elif isinstance(item, dict):
            stack.extend(item)
            stack.extend(item.values())
    return False


KEYS = ["a", "b", "c"]

checked_leaf_specs = [
    int, float, str, bool, None, object, Literal["a"], Literal[1], Literal["a", "b", 3],
    Annotated[str, MaxLen(1)],
]
leaf_specs = st.sampled_from(checked_leaf_specs + [Annotated[int, Predicate(lambda v: v % 2 == 0)]])


def container_specs(children, predicates=True):
    record_fields = st.dictionaries(
        st.sampled_from(KEYS).flatmap(lambda k: st.sampled_from([k, k + "?"])), children,
        min_size=0, max_size=3).map(lambda d: {k: v for k, v in d.items() if k.rstrip("?") not in
                                               {x for x in d if x != k and x.rstrip("?") == k.rstrip("?")}})
    closed = record_fields
    opened = record_fields.map(lambda d: {**d, str: object})
    with_clause = st.tuples(record_fields, children).map(lambda p: {**p[0], str: p[1]})
    two_clauses = st.tuples(children, children).map(lambda p: {Literal["a"]: p[0], str: p[1]})
    return st.one_of(
        children.map(lambda s: list[s]),
        children.map(lambda s: tuple[s, ...]),
        st.tuples(children, children).map(lambda p: tuple[p[0], p[1]]),
        children.map(lambda s: dict[str, s]),
        closed, opened, with_clause, two_clauses,
        st.lists(children, min_size=2, max_size=3).map(lambda ops: union(*ops)),
        st.lists(children, min_size=2, max_size=2).map(lambda ops: intersection(*ops)),
        children.map(complement),
        children.map(lambda s: Annotated[list[s], MinLen(1), MaxLen(2)]),
        children.map(lambda s: Annotated[dict[str, s], MaxLen(1)]),
        children.map(lambda s: Annotated[list[s], Predicate(lambda v: len(v) != 3)] if predicates
                     else Annotated[list[s], MaxLen(3)]),
    )


plain_specs = st.recursive(leaf_specs, container_specs, max_leaves=6)
# Schemas none of whose checks runs user code.
checked_specs = st.recursive(st.sampled_from(checked_leaf_specs),
                             lambda children: container_specs(children, predicates=False), max_leaves=6)


def recursive_specs(inner=plain_specs):
    # Recursion through a container, beside any of the shapes above.
    return st.tuples(inner, st.sampled_from(["list", "dict", "record", "tagged"])).map(
        lambda p: recursive(lambda s: union(p[0], {
            "list": list[s], "dict": dict[str, s], "record": {"a": s, "b?": int},
            "tagged": {"k": Literal["t"], "c": list[s]}}[p[1]])))


specs = st.one_of(plain_specs, plain_specs, recursive_specs())

json_values = st.recursive(
    st.none() | st.booleans() | st.integers(-3, 3) | st.sampled_from([1.5, -0.0, 2e300])
    | st.sampled_from(["a", "b", "", "xy", "é"]),
    lambda children: st.lists(children, max_size=4)
    | st.dictionaries(st.sampled_from(KEYS + ["k", "t", "\u0061"]), children, max_size=4),
    max_leaves=16,
)


def double_a_key(document, value_text):
    """The document with a member added before the first object's end: a key it
    already has (when it has one) given another value."""
    start = document.find("{")
    end = document.find("}", start)
    if start < 0 or end < 0:
        return document
    key = document.find('"', start)
    if key < 0 or key > end:
        return document
    key_end = document.find('"', key + 1)
    name = document[key:key_end + 1]
    return document[:end] + f", {name}: {value_text}" + document[end:]


mutations = st.one_of(
    st.just(lambda d, n, c: d),
    st.just(lambda d, n, c: d[:n]),
    st.just(lambda d, n, c: d[:n] + c + d[n:]),
    st.just(lambda d, n, c: double_a_key(d, c if c in ("1", '"x"', "[]", "{}") else "1")),
    st.just(lambda d, n, c: d.replace(":", ": " + c + ",", 1) if c == "" else d),
)
noise = st.sampled_from(["", "x", ",", "]", "}", '"', "\\", "\x00", " ", "1", '"x"', "[]", "{}",
                         '"\\u0061"'])

"""Recursive definitions: recursive(...) fixpoints and recursive type aliases."""

import sys
import threading

import pytest
import typing_extensions

from kestrune import ValidationError, Validator, complement, intersection, recursive, union
from support import misjudged


NOT_CONTRACTIVE = (
    "recursive schema is not contractive: the recursive reference must occur under a structural "
    "constructor (a list, tuple, set, dict, record, or object)"
)
ALIAS_NOT_CONTRACTIVE = (
    "recursive type alias is not contractive: the alias names itself outside any structural "
    "constructor, so it denotes no set. Put the self-reference under a list, tuple, set, dict, "
    "record, or object"
)
UNRESOLVED = (
    "schema holds an unresolved recursive placeholder: the validator a recursive(...) builder "
    "receives stands for the schema being defined and is only meaningful inside that call. Build "
    "the schema that uses it inside the builder, and use the validator recursive(...) returns "
    "outside."
)


def codes(validator, value):
    with pytest.raises(ValidationError) as caught:
        validator.validate(value)
    return [item["code"] for item in caught.value.errors]


# ----- contractiveness -----


@pytest.mark.parametrize(
    "body",
    [
        lambda p: p,
        lambda p: union(p, int),
        lambda p: complement(p),
        lambda p: intersection(p, [int]),
        lambda p: union(None, complement(p)),
        # Unguarded through an inner definition that names the outer placeholder.
        lambda p: recursive(lambda q: union(p, [q])),
    ],
    ids=["bare", "union", "complement", "intersection", "nested-complement", "via-inner"],
)
def test_non_contractive_bodies_are_refused(body):
    with pytest.raises(ValueError) as caught:
        recursive(body)
    assert str(caught.value) == NOT_CONTRACTIVE


def test_refinement_does_not_guard():
    from annotated_types import Ge

    with pytest.raises(ValueError, match="not contractive"):
        recursive(lambda p: typing_extensions.Annotated[p, Ge(0)])


@pytest.mark.parametrize(
    "body, members, non_members",
    [
        (lambda p: union(None, [p]), [None, [], [[], [None]]], [1, [1], [[1]]]),
        (lambda p: [p], [[], [[[]]]], [None, [1], [[1]]]),
        (lambda p: [int, p, ...], [[1], [1, [2], [3, [4]]]], [[], [1, 2]]),
        (lambda p: {"value": int, "next?": p}, [{"value": 1}, {"value": 1, "next": {"value": 2}}],
         [{"value": 1, "next": None}, {"next": {"value": 1}}]),
        (lambda p: {str: union(int, p)}, [{}, {"a": 1, "b": {"c": {}}}], [{"a": "x"}, {"a": {1: 2}}]),
        (lambda p: union(str, [p, p]), ["a", ["a", ["b", "c"]]], [["a"], [1, "a"]]),
    ],
    ids=["option-list", "nested-empty-lists", "prefix-tail", "linked-record", "mapping-tree", "pairs"],
)
def test_contractive_bodies_build_and_check_membership(body, members, non_members):
    v = recursive(body)
    assert misjudged(v, members, non_members) == ([], [])


def test_recursive_validator_equals_itself_through_every_door():
    v = recursive(lambda p: union(None, [p]))
    assert Validator(v) == v
    assert union(v, v) == v
    assert v == recursive(lambda q: union([q], None))
    assert hash(v) == hash(recursive(lambda q: union([q], None)))
    assert v != recursive(lambda q: union(int, [q]))


def test_nested_fixpoints_may_name_the_outer_placeholder():
    tree = recursive(lambda t: {"kids": [recursive(lambda k: union(t, [k]))]})
    assert tree.is_valid({"kids": [[{"kids": []}, []]]})
    assert not tree.is_valid({"kids": [[1]]})


# ----- the placeholder's lifetime -----


def test_builder_exception_propagates_and_leaves_no_state_behind():
    kept = []

    def failing(p):
        kept.append(p)
        raise KeyError("boom")

    with pytest.raises(KeyError):
        recursive(failing)
    # The failed call's id is no longer active: its placeholder is unresolved now.
    with pytest.raises(ValueError) as caught:
        Validator([kept[0]])
    assert str(caught.value) == UNRESOLVED
    # And a later call on the same thread works.
    assert recursive(lambda p: union(None, [p])).is_valid([[None]])


def test_placeholder_after_the_call_is_unresolved_but_fine_inside():
    kept = []

    def body(p):
        kept.append(p)
        inside = Validator([p])  # finalises: the placeholder is active here
        return union(None, inside)

    v = recursive(body)
    assert v.is_valid([[None]])
    p = kept[0]
    assert repr(p) == "<...>"
    for build in (lambda: Validator([p]), lambda: union(None, [p]), lambda: complement([p])):
        with pytest.raises(ValueError) as caught:
            build()
        assert str(caught.value) == UNRESOLVED
    # The placeholder validator itself exists and refuses every value.
    assert codes(p, 1) == ["unresolved_recursion"]


def test_placeholder_on_another_thread_is_unresolved():
    outcome = {}

    def body(p):
        def other():
            try:
                Validator([p])
            except ValueError as error:
                outcome["error"] = str(error)

        thread = threading.Thread(target=other)
        thread.start()
        thread.join()
        return [p]

    recursive(body)
    assert outcome["error"] == UNRESOLVED


def test_not_callable_and_argument_errors():
    cases = [
        (lambda: recursive(3), "'int' object is not callable"),
        (lambda: recursive(), "recursive() missing 1 required positional argument: 'builder'"),
        (lambda: recursive(len, len), "recursive() takes 1 positional arguments but 2 were given"),
    ]
    for call, message in cases:
        with pytest.raises(TypeError) as caught:
            call()
        assert str(caught.value) == message


def test_body_reading_errors_propagate():
    with pytest.raises(NotImplementedError, match="a set literal is not a schema"):
        recursive(lambda p: [p, {int}])


def test_definition_bound_counts_fixpoints():
    chain = Validator(int)
    for _ in range(128):
        chain = recursive(lambda p, prev=chain: [p, prev])
    with pytest.raises(ValueError, match="has 129 of them, past the limit of 128"):
        recursive(lambda p: [p, chain])


def _definitions_past_the_bound():
    chain = Validator(int)
    for _ in range(128):
        chain = recursive(lambda p, prev=chain: [p, prev])
    recursive(lambda p: [p, chain])


def _doubled_past_the_size_bound():
    v = Validator(int)
    for _ in range(17):
        v = union([v, v])


def _nested_past_the_depth_bound():
    v = Validator(int)
    for _ in range(130):
        v = Validator([v])


@pytest.mark.parametrize("build, limit", [
    (lambda: recursive(lambda p: p), "not_contractive"),
    (_definitions_past_the_bound, "definitions"),
    (_doubled_past_the_size_bound, "nodes"),
    (_nested_past_the_depth_bound, "depth"),
])
def test_the_refusing_rule_travels_with_the_error(build, limit):
    # The JSON Schema importer words its own refusal from it, never from the text.
    with pytest.raises(ValueError) as caught:
        build()
    assert type(caught.value) is ValueError
    assert caught.value._kestrune_limit == limit


# ----- the walk over recursive schemas -----


def test_deep_tree_of_100000_nodes_is_answered_by_the_walk_guards():
    v = recursive(lambda p: union(None, [p]))
    deep = None
    for _ in range(100_000):
        deep = [deep]
    assert not v.is_valid(deep)
    assert codes(v, deep) == ["recursion_limit"]


def test_wide_tree_of_100000_nodes_is_a_member():
    v = recursive(lambda p: union(int, [p, p]))
    level = list(range(65_536))
    while len(level) > 1:
        level = [[level[i], level[i + 1]] for i in range(0, len(level), 2)]
    assert v.is_valid(level[0])
    level[0][0][1][0] = "x"
    assert not v.is_valid(level[0])


@pytest.mark.parametrize("body", [lambda p: union(None, [p]), lambda p: [p]], ids=["option", "plain"])
def test_cyclic_value_reports_recursion_loop(body):
    cyclic = []
    cyclic.append(cyclic)
    v = recursive(body)
    assert not v.is_valid(cyclic)
    assert codes(v, cyclic) == ["recursion_loop"]


# ----- type aliases -----


def aliases(**values_of):
    """Type aliases, one per keyword, each with the value its function makes of
    all of them (so a value may name any of them). From Python 3.12 they come
    from `type` statements, whose values are evaluated on first use (a
    TypeAliasType's value cannot be set afterwards from 3.14); before, they are
    typing_extensions.TypeAliasTypes given their values after creation."""
    names = list(values_of)
    if sys.version_info >= (3, 12):
        namespace = {"values_of": values_of}
        exec("".join(f"type {n} = values_of[{n!r}]({', '.join(names)})\n" for n in names),
             namespace)
        return [namespace[n] for n in names]
    made = [typing_extensions.TypeAliasType(n, None) for n in names]
    for n, each in zip(names, made):
        object.__setattr__(each, "__value__", values_of[n](*made))
    return made


def alias(name, value_of):
    """A type alias whose value may name the alias itself."""
    return aliases(**{name: value_of})[0]


def test_self_referencing_alias_is_one_definition():
    x = alias("X", lambda x: [x])
    assert Validator(x) == recursive(lambda p: [p])
    tree = alias("Tree", lambda t: {"value": int, "kids": [t]})
    assert Validator(tree) == recursive(lambda p: {"value": int, "kids": [p]})
    assert Validator(tree).is_valid({"value": 1, "kids": [{"value": 2, "kids": []}]})


def test_non_recursive_alias_creates_no_definition():
    x = alias("X", lambda _: str)
    y = alias("Y", lambda _: [x, int])
    assert Validator(y) == Validator([str, int])
    assert Validator([x, x]) == Validator([str, str])


def test_mutually_recursive_aliases_become_one_definition():
    a, b = aliases(A=lambda a, b: {"next?": b}, B=lambda a, b: {"back?": a})
    assert Validator(a) == recursive(lambda p: {"next?": {"back?": p}})
    assert Validator(b) == recursive(lambda p: {"back?": {"next?": p}})


@pytest.mark.parametrize(
    "make",
    [
        lambda: alias("X", lambda x: x),
        lambda: alias("X", lambda x: alias("Y", lambda _: x)),
    ],
    ids=["self", "through-another-alias"],
)
def test_non_contractive_alias_is_refused(make):
    with pytest.raises(ValueError) as caught:
        Validator(make())
    assert str(caught.value) == ALIAS_NOT_CONTRACTIVE


def test_failed_alias_read_leaves_the_alias_stack_as_it_was():
    x = alias("X", lambda _: [int, {str}])
    with pytest.raises(NotImplementedError, match="set literal"):
        Validator(x)
    del x.__value__[1]  # the alias keeps its one value, a list
    assert Validator(x) == Validator([int])
    assert Validator([x, x]) == Validator([[int], [int]])


@pytest.mark.skipif(sys.version_info < (3, 12), reason="the type statement needs Python 3.12")
def test_type_statement_aliases():
    namespace = {}
    exec(
        "type X = [X]\n"
        "type Loop = Loop\n"
        "type A = {'next?': B}\n"
        "type B = {'back?': A}\n",
        namespace,
    )
    assert Validator(namespace["X"]) == recursive(lambda p: [p])
    assert Validator(namespace["A"]) == recursive(lambda p: {"next?": {"back?": p}})
    with pytest.raises(ValueError) as caught:
        Validator(namespace["Loop"])
    assert str(caught.value) == ALIAS_NOT_CONTRACTIVE


@pytest.mark.skipif(sys.version_info < (3, 12), reason="the type statement needs Python 3.12")
def test_type_statement_aliases_with_typing_forms():
    namespace = {}
    exec("type X = list[X] | None\ntype S = str\ntype Y = S | int\ntype Bad = Bad | int\n", namespace)
    assert Validator(namespace["X"]) == recursive(lambda p: union(None, [p]))
    assert Validator(namespace["Y"]) == union(str, int)
    with pytest.raises(ValueError) as caught:
        Validator(namespace["Bad"])
    assert str(caught.value) == ALIAS_NOT_CONTRACTIVE

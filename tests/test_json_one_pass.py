"""is_valid_json reads the document as it checks it: answers equal to those of
the value-tree walk and of is_valid on json.loads, duplicate keys decided by
their last member, early answers, and the nesting and recursion limits."""

import json
from typing import Annotated, Literal

import pytest
from hypothesis import HealthCheck, given, settings
from hypothesis import strategies as st

from kestrune import (MaxLen, MinLen, Predicate, ValidationError, Validator, anything,
                      intersection, recursive, union)

from json_strategies import documented_difference, json_values, mutations, noise, specs

ALWAYS = Predicate(lambda value: True)


def tree_path(spec):
    """The same set, with a root that the one-pass reading hands whole to the
    value-tree walk (an intersection is looked at once per operand)."""
    return intersection(spec, Annotated[object, ALWAYS])


def test_the_tree_path_wrapper_keeps_an_intersection_at_the_root():
    wrapped = tree_path({"a": int})
    assert repr(wrapped).startswith("intersection(") or " & " in repr(wrapped)
    assert wrapped.is_valid_json('{"a": 1}') and not wrapped.is_valid_json('{"a": "x"}')


def python_answer(validator, document):
    try:
        value = json.loads(document)
    except (ValueError, RecursionError):
        return None
    if documented_difference(value):
        return None
    return validator.is_valid(value)


@settings(max_examples=400, deadline=None, derandomize=True,
          suppress_health_check=[HealthCheck.too_slow, HealthCheck.data_too_large])
@given(specs, json_values, mutations, st.integers(0, 40), noise)
def test_one_pass_answers_as_the_tree_walk_and_json_loads(spec, value, mutate, cut, inserted):
    validator = Validator(spec)
    tree = Validator(tree_path(spec))
    document = mutate(json.dumps(value), cut, inserted)
    ours = validator.is_valid_json(document)
    assert ours == tree.is_valid_json(document), document
    assert validator.is_valid_json(document.encode()) == ours
    expected = python_answer(validator, document)
    if expected is not None:
        assert ours == expected, document
        if ours:
            assert validator.validate_json(document) is None
        else:
            with pytest.raises(ValidationError):
                validator.validate_json(document)


# --- Duplicate keys ---------------------------------------------------------------

RECORD = {"a": int, "b?": list[int]}
FAILING = ", ".join(f'"k{i}": "x"' for i in range(20))
PASSING = ", ".join(f'"k{i}": {i}' for i in range(20))


@pytest.mark.parametrize("spec, document, member", [
    # The last member of a key decides, whatever the earlier ones were.
    (RECORD, '{"a": "x", "a": 1}', True),
    (RECORD, '{"a": 1, "a": "x"}', False),
    (RECORD, '{"a": "x", "a": "y", "a": 1}', True),
    (RECORD, '{"a": 1, "a": "x", "a": 2}', True),
    (RECORD, '{"b": [1, "x", 3], "a": 1, "b": []}', True),
    (RECORD, '{"b": [1, "x", 3], "a": 1, "b": [2, "y"]}', False),
    (RECORD, '{"a": "x", "\\u0061": 1}', True),
    # Only a key of the same object replaces: not one nested deeper, not text.
    ({"a": int, "z?": object}, '{"a": "x", "z": {"a": 1}}', False),
    ({"a": int, "z?": object}, '{"a": "x", "z": "\\", \\"a\\": 1"}', False),
    ({"a": int, "z?": object}, '{"a": "x", "z": {"a": 1}, "a": 2}', True),
    # Failures deep inside a member, replaced or not.
    ({"s": list[{"id": int}]}, '{"s": [{"id": "x", "id": 1}]}', True),
    ({"s": list[{"id": int}]}, '{"s": [{"id": 1}, {"id": "x"}], "s": [{"id": 2}]}', True),
    ({"s": list[{"id": int}]}, '{"s": [{"id": 1}, {"id": "x"}], "t": [[{"s": 1}]]}', False),
    # Undeclared keys under a clause.
    ({"a": int, str: int}, '{"k": "x", "a": 1, "k": 2}', True),
    ({"a": int, str: int}, '{"k": 2, "a": 1, "k": "x"}', False),
    (dict[str, list[int]], '{"k": [1, "x"], "j": [], "k": [1]}', True),
    # Two clauses: a member is decided on its value tree.
    ({Literal["k"]: int, str: str}, '{"k": "x", "j": "y", "k": 1}', True),
    ({Literal["k"]: int, str: str}, '{"k": [1], "j": "y"}', False),
    # Many failing members, each given again later.
    (dict[str, int], "{" + FAILING + ", " + PASSING + "}", True),
    (dict[str, int], "{" + FAILING + ", " + PASSING + ', "k7": "y"}', False),
    ({f"k{i}": int for i in range(20)}, "{" + FAILING + ", " + PASSING + "}", True),
    # A key no clause admits fails whatever follows.
    ({"a": int, Literal["k"]: int}, '{"a": 1, "j": 1, "j": 2}', False),
    ({"a": int}, '{"a": 1, "j": 1}', False),
    # Refinements of objects count the keys of the dict they load as.
    (Annotated[dict[str, int], MinLen(2)], '{"k": 1, "k": 2}', False),
])
def test_duplicate_keys(spec, document, member):
    validator = Validator(spec)
    assert validator.is_valid_json(document) is member
    assert Validator(tree_path(spec)).is_valid_json(document) is member
    assert validator.is_valid(json.loads(document)) is member


# --- Answers before the end of the document -----------------------------------------


class Calls:
    def __init__(self):
        self.values = []

    def __call__(self, value):
        self.values.append(value)
        return True


@pytest.mark.parametrize("document, member, checked", [
    # The first element outside the schema ends the walk: later ones are not
    # looked at, and a grammar error after it changes nothing.
    ('[1, "x", 2, 3]', False, [1]),
    ('[1, "x", 2, 3', False, [1]),
    ('[1, "x", 2, }', False, [1]),
    ('["x", 1]', False, []),
    # Valid members up to a grammar error are checked; the answer is false.
    ('[1, 2, ]', False, [1, 2]),
    ("[1, 2]  x", False, [1, 2]),
    ("[1, 2]", True, [1, 2]),
])
def test_a_list_stops_at_its_first_failing_element(document, member, checked):
    calls = Calls()
    validator = Validator(list[Annotated[int, Predicate(calls)]])
    assert validator.is_valid_json(document) is member
    assert calls.values == checked


@pytest.mark.parametrize("document, member, checked", [
    # A failing member is final once the rest of its object holds no member
    # of the same key: the members after it are not checked.
    ('{"a": "x", "b": 1, "c": 2}', False, []),
    ('{"b": 1, "a": "x", "c": 2}', False, [1]),
    ('{"b": 1, "a": "x", "c": [1, 2', False, [1]),
    ('{"b": 1, "a": "x", "b": 2, "a": 3}', True, [1, 2]),
    # Nested objects: the inner record fails, so the list, so the outer member.
    ('{"o": [{"a": "x", "b": 5}], "b": 6}', False, []),
    ('{"o": [{"a": "x", "b": 5}], "b": 6, "o": []}', True, [6]),
])
def test_a_record_answers_at_a_failing_member_not_given_again(document, member, checked):
    calls = Calls()
    validator = Validator({"a?": int, "b?": Annotated[int, Predicate(calls)], "c?": object,
                           "o?": list[{"a": int, "b?": int}]})
    assert validator.is_valid_json(document) is member
    assert calls.values == checked


TEXTS = ["plain", "caf\u00e9", "\u00ff\u0100", "\u65e5\u672c", "\U0001f600 ok", "tab\there", 'q"uote']


@pytest.mark.parametrize("text", TEXTS)
@pytest.mark.parametrize("escape", [False, True])
def test_strings_read_in_place_as_json_loads_reads_them(text, escape):
    # The walk reads a string's text only where a rule needs it (a literal, a
    # length, a key): then it must be the text json.loads gives, of the same
    # width, whether written raw or escaped, given as str or as bytes.
    validators = [Validator(Literal[text]), Validator(Annotated[str, MaxLen(len(text))]),
                  Validator(Annotated[str, MinLen(len(text) + 1)]), Validator({text: int}),
                  Validator(Literal[text + "!", "x"]),
                  Validator(Annotated[str, Predicate(lambda s: s == text and s.isascii() == text.isascii())])]
    document = json.dumps(text, ensure_ascii=escape)
    keyed = json.dumps({text: 1}, ensure_ascii=escape)
    for validator in validators:
        for given in (document, keyed):
            expected = validator.is_valid(json.loads(given))
            assert validator.is_valid_json(given) is expected, (validator, given)
            assert validator.is_valid_json(given.encode()) is expected, (validator, given)
    assert Validator(Literal[text]).is_valid_json(document)
    assert Validator({text: int}).is_valid_json(keyed)


OPEN = {"id": int, "name?": str, str: object}


@pytest.mark.parametrize("document, member", [
    ('{"xy": "a", "id": 1, "zzzz": [1, {"id": "x"}]}', True),
    # A key of a field's length but another name, and one that only decodes
    # to a field's name, are read as keys, not passed by their length.
    ('{"ab": 1, "id": 1}', True),
    ('{"i\\u0064": "x", "id": 1}', True),
    ('{"id": 1, "i\\u0064": "x"}', False),
    ('{"\\u0069d": 1}', True),
    ('{"nam\\u0065": 3, "id": 1}', False),
    # Members passed unread still have their grammar checked, and numbers
    # their range.
    ('{"id": 1, "other": [1, 2,]}', False),
    ('{"other": {"a" 1}, "id": 1}', False),
    ('{"id": 1, "other": "\\x"}', False),
    ('{"other": tru, "id": 1}', False),
    ('{"id": 1, "other": 01}', False),
    ('{"id": 1, "other": -}', False),
    ('{"id": 1, "other": 1e999}', False),
    ('{"other": 1 "id": 1}', False),
    ('{"other": 1, "id": 1', False),
    ('{"other": 1}', False),
    # Runs of members passed one after another, up to a key that may name a
    # field or the object's end, each separator and value still checked.
    ('{"other": 1, "extra": [1, {"id": "x"}], "x": null, "id": 1, "y": {}, "zzz": "w"}', True),
    ('{"id": 1, "other": 1, "extra": [1,], "x": 2}', False),
    ('{"id": 1, "other": 1, "extra": 2 "x": 3}', False),
    ('{"id": 1, "other": 1, "extra" 2}', False),
    ('{"id": 1, "other": 1, "extra": 2,}', False),
    ('{"id": 1, "other": 1, "extra": 2, 3: 4}', False),
    ('{"id": 1, "other": 1, "extra": 2', False),
    ('{"other": 1, "extra": 2, "id": "x", "zz": 3}', False),
    ('{"other": 1, "extra": 2, "name": 3, "id": 1}', False),
])
def test_open_record_passes_members_no_field_names(document, member):
    validator = Validator(OPEN)
    assert validator.is_valid_json(document) is member
    assert validator.is_valid_json(document.encode()) is member
    if member:
        assert validator.is_valid(json.loads(document))


LONG = {"x" * n: int for n in (0, 62, 63, 64, 100)}


@pytest.mark.parametrize("keys, member", [
    # Field names of every length, the long ones sharing one length class:
    # a key is a field's only when it is that name, whatever its length.
    ({"": 1, "x" * 62: 1, "x" * 63: 1, "x" * 64: 1, "x" * 100: 1}, True),
    ({"": 1, "x" * 62: 1, "x" * 63: 1, "x" * 64: 1, "x" * 100: 1, "x" * 65: 1}, False),
    ({"": 1, "x" * 62: 1, "x" * 63: 1, "x" * 64: "no", "x" * 100: 1}, False),
    ({"x" * 62: 1, "x" * 63: 1, "x" * 64: 1, "x" * 100: 1}, False),
])
def test_record_keys_of_every_length(keys, member):
    validator = Validator(LONG)
    document = json.dumps(keys)
    assert validator.is_valid_json(document) is member
    assert validator.is_valid(keys) is member


SAME_LENGTH = {f"k{i:02}": int for i in range(12)}  # more names of one length than are compared one by one


@pytest.mark.parametrize("spec, keys, member", [
    (SAME_LENGTH, {f"k{i:02}": i for i in range(12)}, True),
    (SAME_LENGTH, {**{f"k{i:02}": i for i in range(12)}, "k12": 1}, False),
    (SAME_LENGTH, {**{f"k{i:02}": i for i in range(12)}, "k11": "x"}, False),
    ({**SAME_LENGTH, str: str}, {**{f"k{i:02}": i for i in range(12)}, "k99": "x", "kk": 1}, False),
    ({**SAME_LENGTH, str: str}, {**{f"k{i:02}": i for i in range(12)}, "k99": "x", "k7": "y"}, True),
])
def test_record_keys_of_one_length(spec, keys, member):
    validator = Validator(spec)
    document = json.dumps(keys)
    assert validator.is_valid_json(document) is member
    assert validator.is_valid(keys) is member
    if member:
        assert validator.validate_json(document) is None
    else:
        with pytest.raises(ValidationError) as from_json:
            validator.validate_json(document)
        with pytest.raises(ValidationError) as from_value:
            validator.validate(keys)
        assert from_json.value.errors == from_value.value.errors


@pytest.mark.parametrize("document", ['{"a": 1, "b": [2, 3]}', '{"a": 1, "b": [2, "x"]}',
                                      '{"a": "x", "b": [2, 3]}'])
def test_validate_json_calls_user_code_as_validate_does(document):
    # A member is checked in place and a non-member from its parsed objects;
    # a schema that calls user code takes the second way only, so it sees the
    # calls validate makes on the parsed value.
    def run(check):
        calls = Calls()
        validator = Validator({"a": int, "b": list[Annotated[int, Predicate(calls)]]})
        try:
            check(validator)
            errors = None
        except ValidationError as error:
            errors = error.errors
        return errors, calls.values

    assert run(lambda v: v.validate_json(document)) == run(lambda v: v.validate(json.loads(document)))


def test_a_fatal_error_of_the_walk_waits_for_the_grammar():
    def interrupt(value):
        raise KeyboardInterrupt

    validator = Validator(list[Annotated[int, Predicate(interrupt)]])
    with pytest.raises(KeyboardInterrupt):
        validator.is_valid_json("[1, 2]")
    # Not JSON: refused, as when the whole document was parsed first.
    assert validator.is_valid_json("[1, 2") is False
    assert validator.is_valid_json("[1, 2] x") is False


# --- Limits -------------------------------------------------------------------------


def nested_lists(depth, leaf="1"):
    return "[" * depth + leaf + "]" * depth


@pytest.mark.parametrize("spec, prefix, suffix", [
    (anything, "", ""),
    (list, "", ""),
    ({"a": object}, '{"a": ', "}"),           # skipped as an undeclared member's value
    ({"a": list}, '{"a": ', "}"),             # checked member by member
    ({"z?": int, str: object}, '{"a": ', "}"),  # an open record skips it
    ({"z?": int, str: object}, '{"ab": ', "}"),  # a member no field's name can be: passed
    ({"z?": int, str: object}, '{"ab": 1, "cd": ', "}"),  # later in a run of passed members
    ({"a": intersection(list, Annotated[object, ALWAYS])}, '{"a": ', "}"),  # parsed into a tree
    ({"a": Literal[1] | list}, '{"a": ', "}"),  # one candidate for an array
    ({"a": Annotated[list, Predicate(lambda v: True)]}, '{"a": ', "}"),  # handed to the host
])
def test_nesting_limit_counts_the_whole_document(spec, prefix, suffix):
    validator = Validator(spec if spec is not anything else object)
    outer = prefix.count("{") + prefix.count("[")
    assert validator.is_valid_json(prefix + nested_lists(200 - outer) + suffix)
    assert not validator.is_valid_json(prefix + nested_lists(201 - outer) + suffix)


@pytest.mark.parametrize("depth", [126, 127, 128, 129, 150])
@pytest.mark.parametrize("make", [
    lambda: recursive(lambda s: int | list[s]),
    lambda: recursive(lambda s: union(int, {"c": s})),
    lambda: recursive(lambda s: union(int, list[s], Annotated[list[s], MinLen(1)])),
], ids=["list", "record", "overlapping"])
def test_recursion_limit_as_for_python_values(make, depth):
    validator = make()
    lists = nested_lists(depth)
    records = '{"c": ' * depth + "1" + "}" * depth
    for document in (lists, records):
        assert validator.is_valid_json(document) == validator.is_valid(json.loads(document))
        assert Validator(tree_path(validator)).is_valid_json(document) == validator.is_valid_json(document)

"""Reports bounded by max_errors: the first failures of the unbounded report,
and a count of the others."""

import json
import pickle
from typing import Annotated

import pytest

from kestrune import (Ge, MinLen, Predicate, ValidationError, Validator, intersection, recursive,
                      union)

SHARED = ["a", "b"]
Tree = recursive(lambda tree: union(int, list[tree]))

# (validator, value), each value failing in several places.
CASES = [
    (Validator(list[int]), ["a", 1, "b", "c", 2.5]),
    (Validator({"id": int, "tags": [str], "age": Annotated[int, Ge(0)]}),
     {"id": "x", "tags": [1, "ok", 2, 3], "age": -1, "extra": 1}),
    (Validator(list[{"a": int, "b": str}]), [{"a": "x"}, {"a": 1, "b": 2}, {"b": 3}, 4]),
    (Validator({str: list[int]}), {"p": ["x", "y"], "q": [1, "z"], "r": "s"}),
    (Validator(set[int]), {"d", "a", "c", "b"}),
    (Validator(list[set[int]]), [{"a", "b"}, {"c"}, 1]),
    (Validator(list[union(list[int], {"k": int})]), [["x", "y"], {"k": "z"}, ["w"], 3]),
    (Validator(list[intersection(list, Annotated[list, MinLen(2)])]), ["a", [1], "b", [], [1, 2]]),
    (Validator(tuple[int, str, int]), ("a", 1, "b")),
    (Tree, [["x", ["y", SHARED]], SHARED, [SHARED, "z"], SHARED]),
    (Validator(list[Annotated[int, Predicate(lambda n: n > 0)]]), [0, "a", -1, 5, -2]),
]
IDS = ["list", "record", "list of records", "mapping", "set", "list of sets", "unions",
       "intersections", "tuple", "recursive, shared values", "predicate"]


def error_of(call, *args, **kwargs):
    with pytest.raises(ValidationError) as raised:
        call(*args, **kwargs)
    return raised.value


@pytest.mark.parametrize("validator, value", CASES, ids=IDS)
def test_the_first_n_of_the_unbounded_report_and_a_count_of_the_rest(validator, value):
    entries = [(validator.validate, value)]
    if not isinstance(value, (set, tuple)) and "set" not in repr(validator):
        document = json.dumps(value)
        entries += [(validator.validate_json, document), (validator.load, document)]
    for call, argument in entries:
        full = error_of(call, argument)
        total = len(full.errors)
        assert total >= 2 and full.omitted == 0
        for bound in range(1, total + 2):
            bounded = error_of(call, argument, max_errors=bound)
            assert bounded.errors == full.errors[:bound], (call, bound)
            assert bounded.omitted == max(0, total - bound), (call, bound)
            lines = str(bounded).splitlines()
            if bound < total:
                assert lines[0] == f"{total} validation errors ({total - bound} not shown):"
                assert lines[1:] == [e["message"] for e in full.errors[:bound]]
            else:
                assert str(bounded) == str(full)


def test_a_bounded_report_of_a_million_failures():
    document = '[' + '"x",' * 999_999 + '"x"]'
    error = error_of(Validator(list[int]).validate_json, document, max_errors=100)
    assert len(error.errors) == 100 and error.omitted == 999_900
    assert error.errors[-1]["path"] == (99,)
    assert str(error).startswith("1000000 validation errors (999900 not shown):\nat [0]: ")
    assert str(error).count("\n") == 100


def test_fail_fast_reports_one_failure_and_counts_none():
    for bound in (None, 1, 5):
        error = error_of(Validator(list[int]).validate, ["a", "b", "c"], fail_fast=True,
                         max_errors=bound)
        assert (len(error.errors), error.omitted) == (1, 0)
        assert str(error) == "at [0]: expected int, got 'a' [int_type]"


@pytest.mark.parametrize("bound, exception, message", [
    (0, ValueError, "max_errors must be at least 1"),
    (-3, ValueError, "max_errors must be at least 1"),
    (-10**30, ValueError, "max_errors must be at least 1"),
    (True, TypeError, "max_errors must be an int or None, not bool"),
    (2.0, TypeError, "max_errors must be an int or None, not float"),
    ("3", TypeError, "max_errors must be an int or None, not str"),
])
def test_max_errors_is_a_positive_int_or_none(bound, exception, message):
    validator = Validator(int)
    for call, argument in [(validator.validate, 1), (validator.validate_json, "1"),
                           (validator.load, "1")]:
        with pytest.raises(exception, match=message):
            call(argument, max_errors=bound)


def test_a_bound_past_every_count_is_no_bound():
    error = error_of(Validator(list[int]).validate, ["a", "b"], max_errors=10**30)
    assert (len(error.errors), error.omitted) == (2, 0)


def test_omitted_survives_pickling_and_is_zero_on_a_hand_made_error():
    error = error_of(Validator(list[int]).validate, ["a", "b", "c"], max_errors=1)
    clone = pickle.loads(pickle.dumps(error))
    assert (clone.omitted, clone.errors, str(clone)) == (2, error.errors, str(error))
    assert ValidationError("by hand").omitted == 0


@pytest.mark.parametrize("spec, start, rest, path", [
    (list[int], '[1, 2, "x", 3', "]", (2,)),
    (list[list[int]], '[[1], [2, "y"], [[', "]]]", (1, 1)),
    (list[{"a": int}], '[{"a": 1}, {"a": "z", "b": 2}, {', "}]", (1, "a")),
    (list[int | str], '[1, null, ', "1]", (1,)),
    (list[list[list[int]]], '[[], [[1], [2, [], [', ']]]]', (1, 1, 1)),
], ids=["ints", "nested lists", "records", "unions", "element of the wrong kind"])
def test_fail_fast_reads_a_list_only_up_to_its_first_failing_element(spec, start, rest, path):
    validator = Validator(spec)
    whole = error_of(validator.validate_json, start + rest, fail_fast=True)
    assert whole.errors == error_of(validator.validate, json.loads(start + rest),
                                    fail_fast=True).errors
    assert whole.path == path
    # What follows the failing element is never read: not even its grammar.
    cut = error_of(validator.validate_json, start, fail_fast=True)
    assert cut.errors == whole.errors
    # Without it, every element is read, and the document must be JSON to its end.
    assert error_of(validator.validate_json, start).code == "json_invalid"
    assert error_of(validator.validate_json, start + rest + " x").code == "json_invalid"
    assert error_of(validator.validate_json, start + rest, max_errors=1).errors == whole.errors


def test_sets_of_many_failures_keep_the_first_in_their_order():
    strings = {f"s{i}" for i in range(300)}
    tuples = {("x", i, "y") for i in range(200)}
    for validator, value in [(Validator(set[int]), strings),
                             (Validator(list[set[int]]), [strings, {1, "b", "a"}, strings]),
                             (Validator(set[tuple[int, int, int]]), tuples)]:
        full = error_of(validator.validate, value)
        total = len(full.errors)
        for bound in (1, 2, 50, 299, 300, 301, total - 1, total, total + 1):
            bounded = error_of(validator.validate, value, max_errors=bound)
            assert bounded.errors == full.errors[:bound], bound
            assert bounded.omitted == max(0, total - bound), bound
        assert error_of(validator.validate, value, fail_fast=True).errors == full.errors[:1]

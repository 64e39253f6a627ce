"""validate_json reports a non-member from its parsed value tree, without the
objects it loads as: the errors must be those validate reports of json.loads
of the document, and those load reports from its objects."""

import json
from typing import Annotated, Literal

import pytest
from hypothesis import HealthCheck, given, settings
from hypothesis import strategies as st

from kestrune import MaxLen, MinLen, ValidationError, Validator, recursive, union

from json_strategies import (checked_specs, documented_difference, json_values, mutations, noise,
                            recursive_specs)


def outcome(call):
    """None for a member (a loaded value counts as one), else the errors as
    data and as the message."""
    try:
        call()
    except ValidationError as error:
        return error.errors, str(error)
    return None


@settings(max_examples=400, deadline=None, derandomize=True,
          suppress_health_check=[HealthCheck.too_slow, HealthCheck.data_too_large])
@given(st.one_of(checked_specs, checked_specs, recursive_specs(checked_specs)), json_values, mutations,
       st.integers(0, 40), noise, st.booleans())
def test_reports_from_the_tree_equal_those_from_the_objects(spec, value, mutate, cut, inserted, fail_fast):
    validator = Validator(spec)
    document = mutate(json.dumps(value), cut, inserted)
    ours = outcome(lambda: validator.validate_json(document, fail_fast=fail_fast))
    loaded_report = outcome(lambda: validator.load(document, fail_fast=fail_fast))
    if (fail_fast and ours != loaded_report and loaded_report is not None
            and loaded_report[0][0]["code"] == "json_invalid"):
        # With fail_fast, validate_json stops reading an array at its first
        # failing element, so malformed text after it goes unseen; load must
        # parse everything first. The failure reported is a schema one.
        assert len(ours[0]) == 1 and ours[0][0]["code"] != "json_invalid", document
    else:
        assert ours == loaded_report, document
    assert outcome(lambda: validator.validate_json(document.encode(), fail_fast=fail_fast)) == ours
    try:
        loaded = json.loads(document)
    except (ValueError, RecursionError):
        return
    if not documented_difference(loaded):
        assert ours == outcome(lambda: validator.validate(loaded, fail_fast=fail_fast)), document


CLOSED = {"a": int, "b?": list[int]}
OPEN_INTS = {"a": int, str: int}


@pytest.mark.parametrize("spec, document", [
    # Of a key given several times the dict holds the last value, at the
    # place of the first: undeclared members are reported in that order.
    (CLOSED, '{"z": 1, "a": "x", "y": 2, "z": 3, "a": 1}'),
    (OPEN_INTS, '{"q": "1", "a": 0, "p": "2", "q": "3"}'),
    (OPEN_INTS, '{' + ", ".join(f'"k{i % 20}": "{i}"' for i in range(40)) + '}'),
    # Keys with escapes, lone (trailing) surrogates and non-ASCII text.
    (CLOSED, '{"\\u0061": "x", "\\udc00": 1, "\\udc00x": 2, "é": 3}'),
    (dict[str, int], '{"\\udc00": "x", "b": "y"}'),
    # Values the host must see: big integers, floats, literals, lengths of
    # arrays and of strings, shown in union errors.
    (union(Literal[10**30], Literal["a"]), '1000000000000000000000000000001'),
    (Annotated[list[int], MinLen(2), MaxLen(3)], '[1, 2, 3, 4]'),
    (Annotated[str, MaxLen(1)], '"\\ud83d\\ude00x"'),
    (union(list[int], dict[str, int]), '{"a": [1, 2, {"b": "x"}]}'),
    (tuple[int, ...], '[1, 2]'),
    (set[int], '[1]'),
    (recursive(lambda s: union(int, list[s])), '[1, [2, [3, ["x"]]]]'),
])
def test_reports_of_documents_the_tree_must_read_as_the_host(spec, document):
    validator = Validator(spec)
    expected = outcome(lambda: validator.validate(json.loads(document)))
    assert expected is not None
    for fail_fast in (False, True):
        assert (outcome(lambda: validator.validate_json(document, fail_fast=fail_fast))
                == outcome(lambda: validator.validate(json.loads(document), fail_fast=fail_fast)))
    assert outcome(lambda: validator.load(document)) == expected

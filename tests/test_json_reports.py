"""validate_json reports a non-member from its parsed value tree, without the
objects it loads as: the errors must be those validate reports of json.loads
of the document, and those load reports from its objects."""

import json
from typing import Annotated, Literal, TypedDict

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


# Documents shaped like API payloads (lists of records holding records and
# lists, members in any order, keys repeated, missing or undeclared), where
# validate_json reports as it reads: its errors must be those load reports
# from the objects, for every bound on errors.
class User(TypedDict):
    id: int
    screen_name: str


class Status(TypedDict):
    id: int
    text: str
    user: User
    tags: list[Annotated[str, MaxLen(2)]]


PAYLOAD_SPECS = [
    list[Status],
    {"statuses": list[Status], "count?": int},
    list[{"id": int, "user": {"id": int, "screen_name?": str}, "tags?": list[list[int]]}],
    list[list[{"id": int}]],
    {"statuses": list[Status], str: int},
]

payload_scalars = st.one_of(st.integers(-2, 2), st.sampled_from(["", "ab", "abc", "\\u00e9", 1.5, None, True]))


def payload_values(depth):
    if depth == 0:
        return payload_scalars
    inner = payload_values(depth - 1)
    members = st.lists(st.tuples(st.sampled_from(["id", "text", "user", "tags", "screen_name",
                                                  "statuses", "count", "other"]), inner),
                       max_size=6)
    return st.one_of(payload_scalars, st.lists(inner, max_size=3).map(lambda items: ("list", items)),
                     members.map(lambda pairs: ("object", pairs)))


def payload_text(value):
    """JSON text of a generated value, objects written with their repeated keys."""
    if isinstance(value, tuple) and value[0] == "list":
        return "[" + ", ".join(payload_text(v) for v in value[1]) + "]"
    if isinstance(value, tuple) and value[0] == "object":
        return "{" + ", ".join(f'"{k}": {payload_text(v)}' for k, v in value[1]) + "}"
    if isinstance(value, str) and "\\" in value:
        return f'"{value}"'
    return json.dumps(value)


@settings(max_examples=300, deadline=None, derandomize=True,
          suppress_health_check=[HealthCheck.too_slow, HealthCheck.data_too_large])
@given(st.sampled_from(PAYLOAD_SPECS), payload_values(4), st.booleans(),
       st.sampled_from([None, 1, 2, 5]), st.integers(0, 60), noise)
def test_reports_made_while_reading_equal_those_of_the_objects(spec, value, fail_fast, max_errors,
                                                               cut, inserted):
    validator = Validator(spec)
    document = payload_text(value)
    for text in (document, document[:cut] + inserted + document[cut:]):
        ours = outcome(lambda: validator.validate_json(text, fail_fast=fail_fast, max_errors=max_errors))
        loaded = outcome(lambda: validator.load(text, fail_fast=fail_fast, max_errors=max_errors))
        if fail_fast and ours != loaded and loaded is not None and loaded[0][0]["code"] == "json_invalid":
            # A list read from the root down stops at its first failing
            # element under fail_fast; what follows is never read.
            assert len(ours[0]) == 1 and ours[0][0]["code"] != "json_invalid", text
        else:
            assert ours == loaded, text
        if ours is not None and ours == loaded and ours[0][0]["code"] != "json_invalid":
            assert ours == outcome(lambda: validator.validate(
                json.loads(text), fail_fast=fail_fast, max_errors=max_errors)), text


@pytest.mark.parametrize("document", [
    # The first field in order fails, later fields are passed unchecked under
    # fail_fast, then a later member of the failed key passes or fails again.
    '[{"id": "x", "text": 1, "user": {"id": "y"}, "tags": [], "id": 2}]',
    '[{"id": "x", "text": 1, "user": {"id": 1, "screen_name": ""}, "tags": ["abc"], "id": "z"}]',
    '[{"text": 1, "id": "x", "tags": ["abc"], "id": 3, "user": {"id": "q", "screen_name": ""}}]',
    '[{"tags": ["abc"], "id": "x", "text": 1, "id": 3, "user": {"id": 1, "screen_name": ""}}]',
    # A field before the failed one comes later and fails in turn.
    '[{"text": 1, "id": "x", "user": {"id": 1, "screen_name": ""}, "tags": []}]',
])
def test_reports_when_a_later_member_undoes_a_failure(document):
    validator = Validator(list[Status])
    for fail_fast in (False, True):
        for max_errors in (None, 1):
            ours = outcome(lambda: validator.validate_json(document, fail_fast=fail_fast,
                                                           max_errors=max_errors))
            assert ours is not None
            assert ours == outcome(lambda: validator.validate(json.loads(document), fail_fast=fail_fast,
                                                              max_errors=max_errors)), document

"""`from_json_schema` against the `jsonschema` package, on random schemas and values.

The schemas are drawn from the keywords the importer maps, with patterns and
strings chosen where ECMA-262 and Python's `re` agree (ASCII letters and
digits, no line breaks), since `jsonschema` matches with `re`. For each
schema and value, the imported validator's `is_valid` and `is_valid_json`
must give `jsonschema`'s verdict.
"""

import json

import pytest
from hypothesis import HealthCheck, assume, given, settings
from hypothesis import strategies as st

from kestrune import from_json_schema
from support import json_keys

jsonschema = pytest.importorskip("jsonschema")

KEYS = ["a", "b", "ab", "c1"]
TEXT = st.text(alphabet="ab1 Z", max_size=4)

values = st.recursive(
    st.none() | st.booleans() | st.integers(-3, 6) | st.sampled_from([0.0, 1.0, 2.5, -1.5, 4.0])
    | TEXT,
    lambda inner: st.lists(inner, max_size=4) | st.dictionaries(st.sampled_from(KEYS), inner, max_size=3),
    max_leaves=10)

TYPES = ["null", "boolean", "integer", "number", "string", "array", "object"]
PATTERNS = ["a", "^a", "b$", "^[ab]+$", "\\d", "^\\w*$", "a|1", "^.{2}", "Z?b"]
NUMBER = st.integers(-2, 5) | st.sampled_from([0.5, 2.5, 1.0])
COUNT = st.integers(0, 3)


def keywords(schema):
    """One schema object built from a few keywords, each with sub-schemas from `schema`."""
    single = {
        "type": st.sampled_from(TYPES) | st.lists(st.sampled_from(TYPES), min_size=1, max_size=3, unique=True),
        "minimum": NUMBER, "maximum": NUMBER, "exclusiveMinimum": NUMBER, "exclusiveMaximum": NUMBER,
        "multipleOf": st.sampled_from([1, 2, 3, 0.5, 1.5]),
        "minLength": COUNT, "maxLength": COUNT, "pattern": st.sampled_from(PATTERNS),
        "items": schema, "prefixItems": st.lists(schema, min_size=1, max_size=2),
        "minItems": COUNT, "maxItems": COUNT, "uniqueItems": st.booleans(),
        "contains": schema, "minContains": COUNT, "maxContains": COUNT,
        "properties": st.dictionaries(st.sampled_from(KEYS), schema, max_size=2),
        "required": st.lists(st.sampled_from(KEYS), max_size=2, unique=True),
        "additionalProperties": schema,
        "patternProperties": st.dictionaries(st.sampled_from(["^a", "b", "1$"]), schema, max_size=2),
        "propertyNames": schema, "minProperties": COUNT, "maxProperties": COUNT,
        "dependentRequired": st.dictionaries(st.sampled_from(KEYS),
                                             st.lists(st.sampled_from(KEYS), max_size=2, unique=True),
                                             max_size=2),
        "dependentSchemas": st.dictionaries(st.sampled_from(KEYS), schema, max_size=1),
        "const": values, "enum": st.lists(values, min_size=1, max_size=3),
        "allOf": st.lists(schema, min_size=1, max_size=2), "anyOf": st.lists(schema, min_size=1, max_size=2),
        "oneOf": st.lists(schema, min_size=1, max_size=3), "not": schema,
        "if": schema, "then": schema, "else": schema,
        "unevaluatedProperties": schema, "unevaluatedItems": schema,
    }
    return st.dictionaries(st.sampled_from(sorted(single)), st.none(), min_size=1, max_size=3).flatmap(
        lambda chosen: st.fixed_dictionaries({k: single[k] for k in chosen}))


schemas = st.recursive(st.booleans() | st.just({}), keywords, max_leaves=12)


@settings(max_examples=1500, deadline=None, suppress_health_check=[HealthCheck.too_slow])
@given(schemas, st.lists(values, min_size=1, max_size=6))
def test_imported_validators_agree_with_jsonschema(schema, documents):
    agree(schema, documents, jsonschema.Draft202012Validator(schema), from_json_schema(schema))


# The older drafts, reading the same documents: each ignores the keywords it does not
# know (`prefixItems`, `dependentRequired`, `unevaluated*` before 2019-09, `if` before 7).
OLDER = {"2019-09": jsonschema.Draft201909Validator, "7": jsonschema.Draft7Validator,
         "6": jsonschema.Draft6Validator}


@settings(max_examples=600, deadline=None, suppress_health_check=[HealthCheck.too_slow])
@given(st.sampled_from(sorted(OLDER)), schemas, st.lists(values, min_size=1, max_size=6))
def test_older_drafts_agree_with_jsonschema(draft, schema, documents):
    # The jsonschema package's reading of draft 2019-09's `unevaluated*` departs
    # from the draft: it counts the items `contains` matched (a rule of 2020-12
    # only) and reads a schema-valued `additionalProperties` as a map of property
    # names. The test suite's 2019-09 files check those keywords instead.
    used = set(json_keys(schema))
    assume(draft != "2019-09" or not used & {"unevaluatedItems", "unevaluatedProperties"})
    agree(schema, documents, OLDER[draft](schema), from_json_schema(schema, draft=draft))


def agree(schema, documents, reference, ours):
    for document in documents:
        expected = reference.is_valid(document)
        assert ours.is_valid(document) is expected, (schema, document)
        assert ours.is_valid_json(json.dumps(document)) is expected, (schema, document)

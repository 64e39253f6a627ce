"""What an imported schema reports for `oneOf` alternatives reached through
`$ref`s and for `patternProperties`: the failures at the place the value was
meant for, from values and from JSON text alike, while every answer stays the
one JSON Schema gives (checked against the `jsonschema` package)."""

import json

import jsonschema
import pytest

from kestrune import ValidationError, from_json_schema


def report(validator, value):
    """None for a member, else (path, code, expected) of every violation; the same
    from the value's JSON text, and agreeing with both membership answers."""
    found = []
    for validate, given in ((validator.validate, value), (validator.validate_json, json.dumps(value))):
        try:
            validate(given)
            found.append(None)
        except ValidationError as error:
            found.append([(e["path"], e["code"], e["expected"]) for e in error.errors])
    assert found[0] == found[1]
    assert validator.is_valid(value) is (found[0] is None)
    assert validator.is_valid_json(json.dumps(value)) is (found[0] is None)
    return found[0]


def agrees_with_jsonschema(schema, values):
    validator = from_json_schema(schema)
    oracle = jsonschema.validators.validator_for(schema)(schema)
    return [v for v in values if validator.is_valid(v) is not oracle.is_valid(v)]


def kinds(**extra):
    """Three kinds of objects told apart by a required `kind` constant."""
    return {
        "click": {"type": "object", "required": ["kind", "button"], "additionalProperties": False,
                  "properties": {"kind": {"const": "click"}, "button": {"enum": ["left", "right"]}}},
        "key": {"type": "object", "required": ["kind", "code"], "additionalProperties": False,
                "properties": {"kind": {"const": "key"}, "code": {"type": "string", "maxLength": 2}}},
        "scroll": {"type": "object", "required": ["kind"],
                   "properties": {"kind": {"enum": ["scroll", "wheel"]}, "delta": {"type": "number"}}},
        **extra,
    }


REFS = [{"$ref": f"#/$defs/{name}"} for name in ("click", "key", "scroll")]
TAGGED = {"$defs": kinds(), "oneOf": REFS}
INLINE = {"oneOf": list(kinds().values())}
# The same alternatives behind chains of references, and through a draft 7
# reference whose siblings that draft hides.
CHAINED = {"$defs": {**kinds(), "a": {"$ref": "#/$defs/click"}, "b": {"$ref": "#/$defs/a"}},
           "oneOf": [{"$ref": "#/$defs/b"}, *REFS[1:]]}
DRAFT_7 = {"$schema": "http://json-schema.org/draft-07/schema#", "definitions": kinds(),
           "oneOf": [{"$ref": "#/definitions/click", "type": "string"},
                     {"$ref": "#/definitions/key"}, {"$ref": "#/definitions/scroll"}]}

EVENTS = [
    {"kind": "click", "button": "left"}, {"kind": "key", "code": "F7"}, {"kind": "wheel"},
    {"kind": "scroll", "delta": 1.5}, {"kind": "click", "button": "up"},
    {"kind": "key", "code": "F10"}, {"kind": "key", "code": 1}, {"kind": "key", "code": "a", "button": "left"},
    {"kind": "drag"}, {"button": "left"}, {"kind": 1}, {}, [], "click", None, 3,
]


@pytest.mark.parametrize("schema", [TAGGED, CHAINED, DRAFT_7], ids=["refs", "chained", "draft 7"])
@pytest.mark.parametrize("value, expected", [
    ({"kind": "key", "code": "F10"}, [(("code",), "too_long", "length <= 2")]),
    ({"kind": "key", "code": "a", "button": "left"},
     [(("button",), "extra_forbidden", "a declared key")]),
    ({"kind": "click"}, [(("button",), "missing_key", 'required key "button"')]),
    ({"kind": "drag"}, [(("kind",), "union_error", "one of: 'click', 'key', 'scroll', 'wheel'")]),
    ({"button": "left"}, [(("kind",), "missing_key", 'required key "kind"')]),
    ({"kind": "wheel", "delta": 1}, None),
])
def test_one_of_references_with_distinct_tags_report_from_the_alternative_named(schema, value, expected):
    # Alternatives reached by `$ref` whose required tag constants no two share
    # admit no value together, so `oneOf` is their union, found by its tag.
    validator = from_json_schema(schema)
    assert report(validator, value) == expected
    assert report(validator, value) == report(from_json_schema(INLINE), value)


@pytest.mark.parametrize("schema", [
    TAGGED, CHAINED, DRAFT_7,
    # Tags shared by two alternatives: a value in both is in not exactly one.
    {"$defs": kinds(key={"type": "object", "required": ["kind"],
                         "properties": {"kind": {"enum": ["key", "wheel"]}}}), "oneOf": REFS},
    # A referenced alternative that is not only objects admits every non-object.
    {"$defs": kinds(key={"required": ["kind"], "properties": {"kind": {"const": "key"}}}),
     "oneOf": REFS},
    # Draft 4 knows no `const`: there it admits every kind.
    {"$defs": kinds(key={"$schema": "http://json-schema.org/draft-04/schema#", "type": "object",
                         "required": ["kind"], "properties": {"kind": {"const": "key"}}}),
     "oneOf": REFS},
    # The tag behind a reference of its own is not read as a tag.
    {"$defs": {**kinds(), "k": {"const": "key"},
               "key": {"type": "object", "required": ["kind"],
                       "properties": {"kind": {"$ref": "#/$defs/k"}}}}, "oneOf": REFS},
], ids=["refs", "chained", "draft 7", "shared tag", "not only objects", "draft 4", "tag by ref"])
def test_one_of_references_admit_what_json_schema_says(schema):
    assert agrees_with_jsonschema(schema, EVENTS) == []


def test_one_of_references_that_lead_nowhere_are_refused_as_before():
    with pytest.raises(ValueError, match="points at nothing"):
        from_json_schema({"oneOf": [{"$ref": "#/$defs/missing"}, {"type": "object"}]})
    # A reference cycle with nothing else to say is refused when read, not looped over.
    with pytest.raises(ValueError):
        from_json_schema({"$defs": {"a": {"$ref": "#/$defs/b"}, "b": {"$ref": "#/$defs/a"}},
                          "oneOf": [{"$ref": "#/$defs/a"}, {"type": "object"}]})


HEADERS = {"type": "object", "required": ["id"], "properties": {"id": {"type": "integer"}},
           "patternProperties": {"^x-[a-z]+$": {"type": ["string", "number"]}}}


@pytest.mark.parametrize("schema, value, expected", [
    # A member's value that no pattern's schema admits is reported at its key.
    ({**HEADERS, "additionalProperties": False}, {"id": 1, "x-trace": None},
     [(("x-trace",), "union_error", "one of: float, str, the literal 0, the literal 1, int")]),
    ({**HEADERS, "additionalProperties": {"type": "boolean"}}, {"id": 1, "other": None},
     [(("other",), "union_error", "one of: bool, float, str, the literal 0, the literal 1, int")]),
    # A value that some schema admits, under a key whose schema does not,
    # is the predicate's to refuse, at the object.
    ({**HEADERS, "additionalProperties": False}, {"id": 1, "x-Trace": "a"},
     [((), "predicate_failed", "a passing predicate")]),
    ({**HEADERS, "additionalProperties": {"type": "boolean"}}, {"id": 1, "x-trace": True},
     [((), "predicate_failed", "a passing predicate")]),
    # A declared key matching a pattern is governed by both, at its key.
    ({**HEADERS, "properties": {"x-id": {"minLength": 3}}}, {"id": 1, "x-id": "ab"},
     [(("x-id",), "too_short", "length >= 3")]),
    (HEADERS, {"id": 1, "x-trace": "a", "other": None}, None),
])
def test_pattern_properties_report_a_value_no_schema_admits_at_its_key(schema, value, expected):
    assert report(from_json_schema(schema), value) == expected


@pytest.mark.parametrize("schema", [
    HEADERS,
    {**HEADERS, "additionalProperties": False},
    {**HEADERS, "additionalProperties": {"type": "boolean"}},
    # Overlapping patterns: a key both match must satisfy both.
    {"patternProperties": {"^x-": {"type": "string"}, "-id$": {"maxLength": 2}},
     "additionalProperties": {"type": "integer"}},
    {"properties": {"x-a": {"type": "string"}}, "patternProperties": {"^x-": {"minLength": 2}},
     "additionalProperties": False},
])
def test_pattern_properties_admit_what_json_schema_says(schema):
    values = [{"id": 1}, {"id": 1, "x-trace": "a"}, {"id": 1, "x-trace": 2.5}, {"id": 1, "x-trace": None},
              {"id": 1, "x-Trace": "a"}, {"id": 1, "other": True}, {"id": 1, "other": 3},
              {"x-id": "abc"}, {"x-id": "ab"}, {"x-a": "a"}, {"x-a": "ab"}, {"x-a": 1}, {"y": 1},
              {"x-b": "b"}, {}, "x-trace", 3]
    assert agrees_with_jsonschema(schema, values) == []
    # Python values beyond JSON are refused, as everywhere in an imported schema.
    assert not from_json_schema(schema).is_valid({1: "a"})
    assert not from_json_schema(schema).is_valid({"id": 1, "x-trace": b"a"})

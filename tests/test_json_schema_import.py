"""How `from_json_schema` maps keywords, where JSON Schema and Python disagree,
what it refuses, and which relations between imported validators it decides."""

import base64
import json
import re
import warnings

import pytest

from kestrune import UnknownFormatWarning, from_json_schema
from support import json_clique

NUMBER_DIGIT_ARABIC = "\u0663"  # ARABIC-INDIC DIGIT THREE: a digit to Python's re, not to ECMA


# An embedded draft 7 schema, whose `$ref` siblings are ignored, before a
# draft 2020-12 one, whose siblings apply.
DIALECTS = {
    "$schema": "https://json-schema.org/draft/2020-12/schema",
    "$defs": {"n": {"type": "integer"}},
    "properties": {
        "old": {"$schema": "http://json-schema.org/draft-07/schema#", "$ref": "#/$defs/n",
                "minimum": 5},
        "new": {"$ref": "#/$defs/n", "minimum": 5},
    },
}

# (schema, value, JSON Schema's verdict)
CASES = [
    # integer is a mathematical integer: 1.0 is one, a boolean is none
    ({"type": "integer"}, 1, True),
    ({"type": "integer"}, 1.0, True),
    ({"type": "integer"}, -0.0, True),
    ({"type": "integer"}, 1.5, False),
    ({"type": "integer"}, True, False),
    ({"type": "integer", "minimum": 1}, True, False),  # True >= 1 in Python
    ({"type": "integer", "maximum": 0}, False, False),
    ({"type": "integer", "minimum": 1}, 1, True),
    ({"type": "integer", "maximum": 0}, 0, True),
    ({"type": "integer", "minimum": 0, "multipleOf": 2}, 0, True),
    ({"type": "integer", "minimum": 2.5}, 3, True),  # read as Ge(3) on ints
    ({"type": "integer", "minimum": 2.5}, 2, False),
    ({"type": "integer", "exclusiveMaximum": 2.0}, 2, False),
    ({"type": "integer", "exclusiveMinimum": 2.5}, 3.0, True),
    ({"type": "integer", "exclusiveMinimum": 0}, True, False),
    ({"type": "integer", "exclusiveMinimum": 0, "maximum": 1}, 1.0, True),
    ({"type": "integer", "minimum": 5, "maximum": 4}, 5, False),
    ({"maximum": 10 ** 20}, 1e20, True),
    ({"maximum": 10 ** 20}, 10 ** 20 + 1, False),
    ({"type": "integer"}, 10 ** 30, True),
    ({"type": "number"}, False, False),
    ({"type": "number"}, 2.5, True),
    ({"type": "boolean"}, 0, False),
    ({"type": ["integer", "string"], "minimum": 3}, "x", True),  # bounds narrow numbers only
    ({"type": ["integer", "string"], "minimum": 3}, 2, False),
    ({"minimum": 3}, None, True),
    ({"exclusiveMaximum": 3}, 3.0, False),
    # multipleOf: an integral divisor on integral floats, a fractional one in decimal
    ({"multipleOf": 3}, 9.0, True),
    ({"multipleOf": 3}, 10, False),
    ({"multipleOf": 2.0}, 6.0, True),
    ({"multipleOf": 2.0}, 7, False),
    ({"multipleOf": 0.01}, 0.07, True),
    ({"multipleOf": 0.01}, 0.071, False),
    ({"type": "integer", "multipleOf": 0.5}, 3, True),
    # pattern searches, ECMA-262's classes
    ({"pattern": "b"}, "abc", True),
    ({"pattern": "^b"}, "abc", False),
    ({"pattern": "c$"}, "abc\n", False),  # $ is the very end, not before a final newline
    ({"pattern": "^\\d+$"}, "123", True),
    ({"pattern": "^\\d+$"}, NUMBER_DIGIT_ARABIC, False),
    # property escapes of a general category, by either name, inside a class or not
    ({"pattern": "^\\p{Lu}\\p{Letter}+$"}, "\u00c9lan", True),
    ({"pattern": "^\\p{Lu}\\p{Letter}+$"}, "\u00e9lan", False),
    ({"pattern": "^[\\p{gc=Nd}_]+$"}, NUMBER_DIGIT_ARABIC + "_7", True),
    ({"pattern": "^\\P{L}+$"}, "12 !", True),
    ({"pattern": "^\\P{L}+$"}, "12a", False),
    ({"pattern": "^\\w+$"}, "\u00e9t\u00e9", False),
    ({"pattern": "^\\s$"}, "\u00a0", True),
    ({"pattern": "^.$"}, "\u2028", False),
    ({"pattern": "^[^\\d]$"}, "x", True),
    ({"pattern": "^\\u00e9\\x41\\/$"}, "\u00e9A/", True),
    ({"pattern": "[]"}, "x", False),  # the empty class matches nothing
    ({"pattern": "^[^]$"}, "\n", True),  # its complement matches anything
    # lengths count code points
    ({"maxLength": 1}, "\U0001F600", True),
    ({"minLength": 2}, "\U0001F600", False),
    # const and enum compare as JSON: 1 is 1.0, true is not 1, containers deeply
    ({"const": 1}, 1.0, True),
    ({"const": 1}, True, False),
    ({"const": True}, 1, False),
    ({"const": False}, 0, False),
    ({"enum": [0, "a"]}, False, False),
    ({"enum": [0, "a"]}, 0.0, True),
    ({"const": {"a": [1, {"b": None}]}}, {"a": [1.0, {"b": None}]}, True),
    ({"const": {"a": [1]}}, {"a": [True]}, False),
    ({"const": {"a": [1]}}, {"a": [1], "b": 2}, False),
    ({"const": [1, 2]}, [1, 2, 3], False),
    ({"const": {"x?": 1}}, {"x?": 1}, True),
    ({"const": {"x?": 1}}, {}, False),
    # uniqueItems by JSON equality
    ({"uniqueItems": True}, [1, 1.0], False),
    ({"uniqueItems": True}, [1, True], True),
    ({"uniqueItems": True}, [{"a": 1}, {"a": 1.0}], False),
    # arrays
    ({"prefixItems": [{"type": "integer"}], "items": False}, [], True),
    ({"prefixItems": [{"type": "integer"}], "items": False}, [1], True),
    ({"prefixItems": [{"type": "integer"}], "items": False}, [1, 2], False),
    ({"prefixItems": [{"type": "integer"}, {"type": "string"}], "items": {"type": "null"}}, [1, "a", None], True),
    ({"prefixItems": [{"type": "integer"}, {"type": "string"}], "items": {"type": "null"}}, [1, 2], False),
    ({"contains": {"type": "string"}, "maxContains": 1}, ["a", 1, "b"], False),
    ({"items": {"type": "integer"}, "minItems": 2}, [1], False),
    # objects
    ({"properties": {"a": {"type": "integer"}}, "required": ["a"]}, {"a": 1, "z": "any"}, True),
    ({"properties": {"a": {}}, "additionalProperties": False}, {"a": 1, "b": 2}, False),
    ({"additionalProperties": {"type": "integer"}}, {"b": "x"}, False),
    ({"required": ["a?"]}, {"a?": 1}, True),
    ({"required": ["a?"]}, {"a": 1}, False),
    ({"patternProperties": {"^x-": {"type": "string"}}, "additionalProperties": False},
     {"x-a": "1"}, True),
    ({"patternProperties": {"^x-": {"type": "string"}}, "additionalProperties": False},
     {"x-a": 1}, False),
    ({"patternProperties": {"^x-": {"type": "string"}}, "additionalProperties": False},
     {"y": "1"}, False),
    ({"properties": {"x-a": {"minLength": 2}}, "patternProperties": {"^x-": {"type": "string"}}},
     {"x-a": 12}, False),
    ({"propertyNames": {"maxLength": 2}}, {"abc": 1}, False),
    ({"minProperties": 1}, {}, False),
    ({"dependentRequired": {"a": ["b"]}}, {"a": 1}, False),
    ({"dependentRequired": {"a": ["b"]}}, {"b": 1}, True),
    ({"dependentSchemas": {"a": {"required": ["c"]}}}, {"a": 1, "c": 2}, True),
    # combinators
    ({"oneOf": [{"type": "integer"}, {"minimum": 2}]}, 3, False),
    ({"oneOf": [{"type": "integer"}, {"minimum": 2}]}, 1, True),
    ({"not": {"type": "string"}}, "x", False),
    ({"if": {"type": "integer"}, "then": {"minimum": 0}, "else": {"type": "string"}}, -1, False),
    ({"if": {"type": "integer"}, "then": {"minimum": 0}, "else": {"type": "string"}}, None, False),
    # references and recursion
    ({"$defs": {"node": {"type": "object", "properties": {"next": {"$ref": "#/$defs/node"}},
                          "additionalProperties": False}}, "$ref": "#/$defs/node"},
     {"next": {"next": {}}}, True),
    ({"$defs": {"node": {"type": "object", "properties": {"next": {"$ref": "#/$defs/node"}},
                          "additionalProperties": False}}, "$ref": "#/$defs/node"},
     {"next": {"next": 1}}, False),
    ({"$defs": {"a": {"$anchor": "pos", "minimum": 0}}, "items": {"$ref": "#pos"}}, [1, -1], False),
    ({"$defs": {"a~b/c%": {"type": "null"}}, "$ref": "#/$defs/a~0b~1c%25"}, None, True),
    ({"anyOf": [{"type": "null"}, {"type": "array", "items": {"$ref": "#"}}]}, [[None], []], True),
    # a recursive reference under a keyword checked by a predicate
    ({"type": "object", "patternProperties": {"^a": {"$ref": "#"}}, "additionalProperties": False},
     {"a": {"ab": {}}}, True),
    ({"type": "object", "patternProperties": {"^a": {"$ref": "#"}}, "additionalProperties": False},
     {"a": {"b": {}}}, False),
    ({"$defs": {"n": {"type": "array", "contains": {"anyOf": [{"type": "null"}, {"$ref": "#/$defs/n"}]}}},
      "$ref": "#/$defs/n"}, [1, [2, [None]]], True),
    ({"$defs": {"n": {"type": "array", "contains": {"anyOf": [{"type": "null"}, {"$ref": "#/$defs/n"}]}}},
      "$ref": "#/$defs/n"}, [[1]], False),
    ({"type": "object", "propertyNames": {"maxLength": 2}, "additionalProperties": {"$ref": "#"}},
     {"ab": {"cde": {}}}, False),
    # the draft 7 spellings
    ({"definitions": {"s": {"type": "string"}}, "$ref": "#/definitions/s"}, "x", True),
    ({"dependencies": {"a": ["b"], "c": {"required": ["d"]}}}, {"c": 1}, False),
    ({"items": [{"type": "integer"}], "additionalItems": False}, [1, 2], False),
    ({"$schema": "http://json-schema.org/draft-07/schema#",
      "definitions": {"s": {"type": "string"}}, "$ref": "#/definitions/s", "minLength": 5}, "x", True),
    # a dialect holds inside the schema that declares it, not in what is read after it
    (DIALECTS, {"old": 1, "new": 1}, False),
    (DIALECTS, {"old": 1, "new": 5}, True),
    # format is an annotation by default
    ({"format": "email"}, "not an address", True),
    (True, {"anything": [1]}, True),
    (False, None, False),
]


@pytest.mark.parametrize("schema, value, valid", CASES, ids=[str(i) for i in range(len(CASES))])
def test_keyword_mapping(schema, value, valid):
    validator = from_json_schema(schema)
    assert validator.is_valid(value) is valid
    assert validator.is_valid_json(json.dumps(value)) is valid


REFUSALS = [
    ({"$dynamicRef": "#x"}, "$dynamicRef"),
    ({"$recursiveRef": "#"}, "$recursiveRef"),  # a draft 2019-09 keyword, read as 2020-12
    ({"allOf": [{"unevaluatedItems": 3}]}, "unevaluatedItems"),
    ({"$ref": "https://example.com/other.json"}, "$ref"),
    ({"$ref": "other.json#/x"}, "$ref"),
    ({"$ref": "#/$defs/missing"}, "$ref"),
    ({"$ref": "#nowhere"}, "$ref"),
    ({"$schema": "https://example.com/custom-vocabularies"}, "$schema"),
    ({"pattern": "\\p{Script=Greek}"}, "pattern"),
    ({"pattern": "(?<x"}, "pattern"),
    ({"patternProperties": {"[\\D]": {}}}, "patternProperties"),
    ({"$defs": {"a": {"$ref": "#/$defs/b"}, "b": {"$ref": "#/$defs/a"}}, "$ref": "#/$defs/a"}, "$ref"),
    ({"type": "integer", "exclusiveMinimum": True}, "exclusiveMinimum"),
    ({"type": "date"}, "type"),
    ({"multipleOf": 0}, "multipleOf"),
]


@pytest.mark.parametrize("schema, keyword", REFUSALS, ids=[k for _, k in REFUSALS])
def test_refusals_name_the_keyword(schema, keyword):
    with pytest.raises(ValueError, match=re.escape(f"`{keyword}`")):
        from_json_schema(schema)


def test_mutually_recursive_definitions():
    for n in (4, 7):
        validator = from_json_schema(json_clique(n))
        assert validator.is_valid({"p1": {"p2": {"p0": {}}}})
        assert not validator.is_valid({"p1": {"p1": {}}})
        assert not validator.is_valid({"p1": {"p2": 1}})


FORMATS = [
    ("date", "2024-02-29", True), ("date", "2023-02-29", False), ("date", "2024-1-05", False),
    ("date", "x2024-01-05", False), ("date", 20240105, True),  # format narrows strings only
    ("ipv4", "192.168.0.1", True), ("ipv4", "256.1.1.1", False), ("ipv4", "01.1.1.1", False),
    ("ipv4", "1.1.1", False),
    ("uuid", "2eb8aa08-aa98-11ea-b4aa-73b441d16380", True), ("uuid", "2eb8aa08-aa98-11ea-b4aa", False),
]


@pytest.mark.parametrize("name, value, valid", FORMATS)
def test_formats_are_checked_when_asked_for(name, value, valid):
    assert from_json_schema({"format": name}).is_valid(value)  # an annotation by default
    validator = from_json_schema({"format": name}, assert_formats=True)
    assert validator.is_valid(value) is valid
    assert validator.is_valid_json(json.dumps(value)) is valid


def test_an_unknown_format_asserts_nothing_and_is_warned_of():
    """The drafts read a format they do not know as an annotation: asked to assert
    formats, the importer keeps it one, and warns, naming the place and the format
    the name is closest to, so that a misspelt format is not silently unchecked."""
    with pytest.warns(UnknownFormatWarning) as caught:
        validator = from_json_schema({"properties": {"at": {"format": "date-tme"}}},
                                     assert_formats=True)
    assert validator.is_valid({"at": "x"}) and validator.is_valid_json('{"at": "x"}')
    [warning] = caught
    assert warning.filename == __file__  # shown at the caller's line
    assert str(warning.message).startswith(
        "`format` at \"/properties/at/format\" names 'date-tme', which is not checked here "
        "(did you mean 'date-time'?): it asserts nothing")
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        from_json_schema({"format": "date-tme"})  # an annotation anyway: nothing to say
        with pytest.raises(UnknownFormatWarning):  # how a caller makes it an error
            from_json_schema({"format": "date-tme"}, assert_formats=True)
    with pytest.raises(ValueError, match=re.escape("`format` at \"/format\" must be a string")):
        from_json_schema({"format": 3}, assert_formats=True)


CONTENT = {"contentMediaType": "application/json", "contentEncoding": "base64"}


@pytest.mark.parametrize("schema, value, asserted", [
    (CONTENT, base64.b64encode(b'{"a": [1]}').decode(), True),
    (CONTENT, base64.b64encode(b'{"a": [1}').decode(), False),
    (CONTENT, base64.b64encode(b'"\xff"').decode(), False),  # JSON text is UTF-8
    (CONTENT, '{"a": [1]}', False),  # JSON, but not base64
    (CONTENT, "eyJhIjogWzFdfQ", False),  # base64 without its padding
    ({"contentMediaType": "Application/JSON; charset=utf-8"}, "[1, 2]", True),
    ({"contentMediaType": "application/json"}, "[1, 2", False),
    ({"contentEncoding": "BASE64"}, "////", True),
    ({"contentEncoding": "base64"}, "//\u00e9/", False),
])
def test_draft_7_asserts_content_with_the_formats(schema, value, asserted):
    """Draft 7's content keywords are assertions when formats are; annotations
    otherwise, and in the later drafts (whose own suite says so)."""
    for draft, asserts in (("7", True), ("2019-09", False), ("2020-12", False)):
        validator = from_json_schema(schema, draft=draft, assert_formats=True)
        expected = asserted or not asserts
        assert validator.is_valid(value) is expected, draft
        assert validator.is_valid_json(json.dumps(value)) is expected, draft
        assert validator.is_valid(5)
    assert from_json_schema(schema, draft="7").is_valid(value)
    assert from_json_schema({**schema, "$schema": "http://json-schema.org/draft-07/schema#"},
                            assert_formats=True).is_valid(value) is asserted


def test_an_unknown_content_encoding_or_media_type_is_warned_of():
    with pytest.warns(UnknownFormatWarning, match="`contentEncoding` at .* names 'base-64'"):
        validator = from_json_schema({"contentEncoding": "base-64",
                                      "contentMediaType": "application/json"},
                                     draft="7", assert_formats=True)
    assert validator.is_valid("[1]") and not validator.is_valid("[1")


def test_an_empty_range_of_integers_is_nothing():
    assert from_json_schema({"type": "integer", "minimum": 5, "maximum": 4}).is_empty()
    assert from_json_schema({"type": "integer", "exclusiveMinimum": 1, "exclusiveMaximum": 2}).is_empty()


def test_equal_looking_subschemas_are_read_by_their_own_values_and_draft():
    # Schema objects without subschemas are read once per distinct content: 1, 1.0
    # and true are different values there, and a draft 4 part reads `integer` its way.
    validator = from_json_schema({
        "type": "object",
        "properties": {
            "one": {"const": 1}, "true": {"const": True}, "float": {"const": 1.0},
            "count": {"type": "integer"}, "exclusive": {"exclusiveMinimum": 1},
            "old": {"$schema": "http://json-schema.org/draft-04/schema#",
                    "properties": {"count": {"type": "integer"},
                                   "exclusive": {"exclusiveMinimum": True, "minimum": 1}}}}})
    cases = [({"one": 1.0}, True), ({"one": True}, False), ({"true": True}, True),
             ({"true": 1}, False), ({"float": 1}, True), ({"float": True}, False),
             ({"count": 2.0}, True), ({"old": {"count": 2.0}}, False),
             ({"old": {"count": 2}}, True), ({"exclusive": 1}, False),
             ({"old": {"exclusive": 1}}, False), ({"old": {"exclusive": 1.5}}, True)]
    assert [validator.is_valid(value) for value, _ in cases] == [valid for _, valid in cases]


def test_a_document_must_be_a_schema():
    with pytest.raises(TypeError):
        from_json_schema([{"type": "null"}])


V1 = {"type": "object", "additionalProperties": False, "required": ["id"],
      "properties": {"id": {"type": "integer"}, "status": {"enum": ["open", "closed"]}}}


# (old, new, relation of old to new)
RELATIONS = [
    ({"type": "integer"}, {"type": "number"}, "subset"),
    ({"type": "integer", "minimum": 5}, {"type": "integer", "minimum": 0}, "subset"),
    ({"type": "integer", "minimum": 0}, {"type": "integer", "minimum": 5}, "not_subset"),
    ({"type": "integer", "minimum": 1}, {"type": "integer"}, "subset"),
    ({"type": "integer", "minimum": 2.5}, {"type": "integer", "minimum": 3}, "subset"),
    ({"type": "integer"}, {"type": "integer", "minimum": 1}, "not_subset"),
    ({"enum": ["a", "b"]}, {"enum": ["a", "b", "c"]}, "subset"),
    ({"enum": ["a", "b", "c"]}, {"enum": ["a", "b"]}, "not_subset"),
    ({"const": 1}, {"type": "integer"}, "subset"),
    ({"type": "integer", "multipleOf": 4}, {"type": "integer", "multipleOf": 2.0}, "subset"),
    ({"type": "string", "maxLength": 3}, {"type": "string", "maxLength": 5}, "subset"),
    ({"type": "string", "pattern": "^a"}, {"type": "string"}, "subset"),
    ({"type": "array", "items": {"type": "integer"}}, {"type": "array", "items": {"type": "number"}}, "subset"),
    ({"oneOf": [{"type": "null"}, {"type": "string"}]}, {"type": ["null", "string"]}, "subset"),
    (V1, {**V1, "properties": {**V1["properties"], "note": {"type": "string"}}}, "subset"),
    (V1, {**V1, "required": ["id", "status"]}, "not_subset"),
    ({**V1, "additionalProperties": True},
     {**V1, "properties": {**V1["properties"], "note": {"type": "string"}}}, "not_subset"),
    ({"$defs": {"t": {"type": "object", "additionalProperties": False,
                      "properties": {"kids": {"type": "array", "items": {"$ref": "#/$defs/t"}}}}},
      "$ref": "#/$defs/t"},
     {"$defs": {"t": {"type": "object", "additionalProperties": False,
                      "properties": {"kids": {"type": "array", "items": {"$ref": "#/$defs/t"}},
                                     "name": {"type": "string"}}}},
      "$ref": "#/$defs/t"}, "subset"),
]


@pytest.mark.parametrize("old, new, relation", RELATIONS, ids=[str(i) for i in range(len(RELATIONS))])
def test_relations_between_imported_schemas_are_decided(old, new, relation):
    assert from_json_schema(old).relation_to(from_json_schema(new)) == relation


def test_subschemas_built_on_first_use_build_once_across_threads():
    """Inside a recursive definition a predicate's subschema is built when first
    asked; threads asking at once share one importer's state."""
    import threading

    document = {"type": "object", "properties": {
        f"k{i}": {"type": "array", "contains": {"anyOf": [{"const": i}, {"$ref": "#"}]}}
        for i in range(24)}}
    values = [{f"k{i}": [i] for i in range(24)}, {f"k{i}": [{"k0": [0]}] for i in range(24)},
              {"k3": [4]}, {"k5": [{"k1": [2]}]}]
    expected = [from_json_schema(document).is_valid(v) for v in values]
    assert expected == [True, True, False, False]
    validator = from_json_schema(document)
    start = threading.Barrier(8)
    answers = [None] * 8

    def check(n):
        start.wait()
        answers[n] = [validator.is_valid(v) for v in values[n % 2:] + values[:n % 2]]

    threads = [threading.Thread(target=check, args=(n,)) for n in range(8)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    for n, found in enumerate(answers):
        assert found == expected[n % 2:] + expected[:n % 2]

"""`from_json_schema` reads each draft by its own rules, resolves other documents only
through what the caller supplies, and reads the keywords whose meaning depends on
the value or on the path of evaluation (`unevaluated*`, `$dynamicRef`,
`$recursiveRef`); `json_schema` writes draft 7 as well as 2020-12."""

import json
import pickle
import re

import pytest

from kestrune import Validator, from_json_schema, json_schema, recursive

DRAFT_7 = "http://json-schema.org/draft-07/schema#"
DRAFT_2019 = "https://json-schema.org/draft/2019-09/schema"

# (schema, value, {draft: verdict}): one document, read by each draft's rules.
BY_DRAFT = [
    # `$ref` hides its siblings before 2019-09.
    ({"$ref": "#/definitions/n", "maximum": 1, "definitions": {"n": {"type": "integer"}}}, 5,
     {"2020-12": False, "2019-09": False, "7": True, "4": True}),
    # Draft 4's boolean exclusive bounds modify `minimum`.
    ({"minimum": 1, "exclusiveMinimum": True}, 1, {"4": False}),
    ({"minimum": 1, "exclusiveMinimum": True}, 1.5, {"4": True}),
    ({"maximum": 1, "exclusiveMaximum": False}, 1, {"4": True}),
    # Keywords a draft does not know are ignored by it.
    ({"prefixItems": [{"type": "string"}]}, [1], {"2020-12": False, "2019-09": True, "7": True}),
    ({"dependentRequired": {"a": ["b"]}}, {"a": 1}, {"2019-09": False, "7": True}),
    ({"if": {"type": "string"}, "then": {"minLength": 2}}, "a", {"7": False, "6": True}),
    ({"const": 1}, 2, {"6": False, "4": True}),
    # Draft 4's integer is written without a fraction: 1.0 is none.
    ({"type": "integer"}, 1.0, {"6": True, "4": False}),
    ({"type": "integer", "minimum": 2}, 3, {"6": True, "4": True}),
    ({"contains": {"const": 1}}, [2], {"6": False, "4": True}),
    # Draft 4 names a schema's URI `id`, the later drafts `$id`.
    ({"definitions": {"a": {"id": "http://example.com/a.json", "type": "integer"}},
      "allOf": [{"$ref": "http://example.com/a.json"}]}, "x", {"4": False}),
    # Before 2019-09 an `$id` beside `$ref` does not move the base URI.
    ({"$id": "http://example.com/root.json",
      "definitions": {"inner": {"$id": "http://example.com/inner/", "$ref": "b.json"},
                      "b": {"$id": "b.json", "type": "string"}},
      "allOf": [{"$ref": "#/definitions/inner"}]}, 1, {"7": False, "6": False}),
    # The items `contains` matched count as evaluated from 2020-12 on; every
    # property `additionalProperties` checked counts in both drafts.
    ({"contains": True, "unevaluatedItems": False}, [None], {"2020-12": True, "2019-09": False}),
    ({"additionalProperties": {}, "unevaluatedProperties": False}, {"a": None},
     {"2020-12": True, "2019-09": True}),
]


@pytest.mark.parametrize("schema, value, verdicts", BY_DRAFT)
def test_each_draft_reads_by_its_own_rules(schema, value, verdicts):
    for draft, valid in verdicts.items():
        validator = from_json_schema(schema, draft=draft)
        assert validator.is_valid(value) is valid, draft
        assert validator.is_valid_json(json.dumps(value)) is valid, draft


def test_the_dialect_a_schema_names_holds_inside_it_over_the_callers():
    inner = {"$schema": DRAFT_7, "$ref": "#/definitions/n", "maximum": 1,
             "definitions": {"n": {"type": "integer"}}}
    assert from_json_schema(inner, draft="2020-12").is_valid(5)
    outer = {"$schema": DRAFT_2019, "properties": {"old": {**inner, "$ref": "#/$defs/n"}},
             "$defs": {"n": {"type": "integer"}}, "dependentRequired": {"a": ["b"]}}
    validator = from_json_schema(outer, draft="4")
    assert validator.is_valid({"old": 5, "b": 0, "a": 0})
    assert not validator.is_valid({"a": 0})


@pytest.mark.parametrize("draft", ["2020-12", "2019-09", "7", "6", "4", "draft7", "draft2019-09"])
def test_drafts_are_named_with_or_without_the_word(draft):
    assert from_json_schema({"type": "string"}, draft=draft).is_valid("x")


def test_an_unknown_draft_or_keyword_of_another_draft_is_refused():
    with pytest.raises(ValueError, match="draft must be one of"):
        from_json_schema({}, draft="3")
    with pytest.raises(ValueError, match="draft 4"):
        from_json_schema({"exclusiveMinimum": 3}, draft="4")
    with pytest.raises(ValueError, match="`\\$recursiveRef`.*draft 2019-09"):
        from_json_schema({"$recursiveAnchor": True, "items": {"$recursiveRef": "#"}})


def _meta(*vocabularies, **more):
    vocab = "https://json-schema.org/draft/2020-12/vocab/"
    return {"$schema": "https://json-schema.org/draft/2020-12/schema",
            "$vocabulary": {**{vocab + v: True for v in vocabularies}, **more}}


@pytest.mark.parametrize("meta, value, valid", [
    # Without the validation vocabulary `minimum` is an unknown keyword.
    (_meta("core", "applicator"), {"n": 1}, True),
    (_meta("core", "applicator"), {"bad": 1}, False),
    (_meta("core", "applicator", "validation"), {"n": 1}, False),
    # An unknown vocabulary the meta-schema does not require is left out.
    (_meta("core", "applicator", "validation", **{"https://example.com/vocab/x": False}),
     {"n": 1}, False),
])
def test_a_meta_schema_the_caller_gives_chooses_the_vocabularies(meta, value, valid):
    schema = {"$schema": "https://example.com/meta", "properties": {"bad": False,
                                                                    "n": {"minimum": 10}}}
    validator = from_json_schema(schema, registry={"https://example.com/meta": meta})
    assert validator.is_valid(value) is valid


@pytest.mark.parametrize("registry, reason", [
    ({}, "no meta-schema the caller gives"),
    ({"https://example.com/meta": _meta("core", **{"https://example.com/vocab/x": True})},
     "requires the vocabulary 'https://example.com/vocab/x'"),
])
def test_a_dialect_with_unknown_vocabularies_is_refused(registry, reason):
    with pytest.raises(ValueError, match="`\\$schema`.*" + re.escape(reason)):
        from_json_schema({"$schema": "https://example.com/meta"}, registry=registry)


# -- documents the caller supplies ---------------------------------------------

REMOTE = {
    "http://example.com/tree.json": {
        "type": "object",
        "properties": {"value": {"$ref": "leaf.json"},
                       "children": {"type": "array", "items": {"$ref": "#"}}}},
    # Its pointer escapes: `~1` for "/", `~0` for "~", percent-encoding for the rest.
    "http://example.com/leaf.json": {"$defs": {"a/b": {"type": "integer"}, "c~d": {"minimum": 0},
                                               "e%f": {"maximum": 9}},
                                     "allOf": [{"$ref": "#/$defs/a~1b"}, {"$ref": "#/$defs/c~0d"},
                                               {"$ref": "#/$defs/e%25f"}]},
    # Two documents that refer to each other.
    "http://example.com/ping.json": {"type": "object", "properties": {"pong": {"$ref": "pong.json"}}},
    "http://example.com/pong.json": {"type": "object", "properties": {"ping": {"$ref": "ping.json"}},
                                     "required": ["ping"]},
}
TREE = {"value": 1, "children": [{"value": 9, "children": []}, {"value": 0}]}


def test_a_registry_serves_references_with_their_cycles_pointers_and_base_changes():
    tree = from_json_schema({"$ref": "http://example.com/tree.json"}, registry=REMOTE)
    assert tree.is_valid(TREE)
    assert not tree.is_valid({"value": 1, "children": [{"value": 10}]})
    assert not tree.is_valid({"value": -1})
    ping = from_json_schema({"$ref": "http://example.com/ping.json#"}, registry=REMOTE)
    assert ping.is_valid({"pong": {"ping": {"pong": {"ping": {}}}}})
    assert not ping.is_valid({"pong": {"ping": {"pong": {}}}})


def test_retrieve_is_asked_once_per_document_and_a_failure_is_a_refusal():
    asked = []

    def retrieve(uri):
        asked.append(uri)
        return REMOTE[uri]

    validator = from_json_schema({"$ref": "http://example.com/tree.json"}, retrieve=retrieve)
    assert validator.is_valid(TREE)
    assert sorted(asked) == ["http://example.com/leaf.json", "http://example.com/tree.json"]
    with pytest.raises(ValueError, match="`\\$ref`.*neither the registry nor the retrieve"):
        from_json_schema({"$ref": "http://example.com/missing.json"}, retrieve=retrieve)


@pytest.mark.parametrize("ref", ["http://example.com/tree.json", "file:///etc/hostname",
                                 "other.json"])
def test_without_a_registry_nothing_outside_the_document_is_read(ref):
    with pytest.raises(ValueError, match="`\\$ref`.*points outside this document"):
        from_json_schema({"$ref": ref})


def test_a_validator_pickles_with_the_documents_it_read_not_the_function():
    validator = from_json_schema({"$ref": "http://example.com/tree.json"},
                                 retrieve=lambda uri: REMOTE[uri], draft="2020-12")
    again = pickle.loads(pickle.dumps(validator))
    assert again.is_valid(TREE) and not again.is_valid({"value": "x"})


# -- annotations and dynamic references ----------------------------------------

CLOSED = {"properties": {"a": {"type": "integer"}}, "unevaluatedProperties": False}
OPEN_BY_BRANCH = {"properties": {"a": {}},
                  "anyOf": [{"properties": {"b": {"type": "string"}}, "required": ["b"]},
                            {"properties": {"c": {"type": "integer"}}}],
                  "unevaluatedProperties": False}
ITEMS_BY_BRANCH = {"prefixItems": [{"type": "integer"}],
                   "if": {"prefixItems": [True, {"type": "string"}]},
                   "unevaluatedItems": False}


@pytest.mark.parametrize("schema, value, valid", [
    (CLOSED, {"a": 1}, True),
    (CLOSED, {"a": 1, "b": 2}, False),
    # Only the branches the value is valid against evaluate: "c" needs the second.
    (OPEN_BY_BRANCH, {"a": 1, "b": "x"}, True),
    (OPEN_BY_BRANCH, {"a": 1, "c": 2}, True),
    (OPEN_BY_BRANCH, {"a": 1, "c": "x"}, False),
    (OPEN_BY_BRANCH, {"a": 1, "b": 1, "c": 1}, False),
    # `if` evaluates, without `then` or `else`, where it holds.
    (ITEMS_BY_BRANCH, [1, "x"], True),
    (ITEMS_BY_BRANCH, [1, 2], False),
    (ITEMS_BY_BRANCH, [1], True),
])
def test_unevaluated_members_follow_what_the_valid_subschemas_evaluated(schema, value, valid):
    validator = from_json_schema(schema)
    assert validator.is_valid(value) is valid
    assert validator.is_valid_json(json.dumps(value)) is valid


def test_a_plain_unevaluated_catch_all_stays_a_structure_and_the_rest_stays_sound():
    closed = from_json_schema(CLOSED)
    assert closed.is_equivalent(from_json_schema({"properties": {"a": {"type": "integer"}},
                                                  "additionalProperties": False}))
    by_branch = from_json_schema(OPEN_BY_BRANCH)
    assert by_branch.relation_to(from_json_schema({"type": "string"})) != "subset"
    assert by_branch.relation_to(from_json_schema(True)) in ("subset", "undecided")


EXTENSIBLE_TREE = {
    "$id": "http://example.com/tree", "$dynamicAnchor": "node", "type": "object",
    "properties": {"children": {"type": "array", "items": {"$dynamicRef": "#node"}}}}
STRICT_TREE = {"$id": "http://example.com/strict", "$dynamicAnchor": "node",
               "$ref": "tree", "unevaluatedProperties": False}


def test_a_dynamic_reference_resolves_to_the_outermost_anchor_of_the_path():
    strict = from_json_schema(STRICT_TREE, registry={"http://example.com/tree": EXTENSIBLE_TREE})
    loose = from_json_schema(EXTENSIBLE_TREE)
    deep_extra = {"children": [{"children": [{"extra": 1}]}]}
    assert loose.is_valid(deep_extra) and not strict.is_valid(deep_extra)
    assert strict.is_valid({"children": [{"children": []}]})


def test_a_recursive_reference_extends_through_the_anchored_resources():
    tree = {"$id": "http://example.com/tree", "$recursiveAnchor": True, "type": "object",
            "properties": {"children": {"type": "array", "items": {"$recursiveRef": "#"}}}}
    strict = {"$id": "http://example.com/strict", "$recursiveAnchor": True,
              "$ref": "tree", "unevaluatedProperties": False}
    validator = from_json_schema(strict, draft="2019-09",
                                 registry={"http://example.com/tree": tree})
    assert validator.is_valid({"children": [{"children": []}]})
    assert not validator.is_valid({"children": [{"children": [], "extra": 1}]})


# -- writing draft 7 -----------------------------------------------------------

def test_json_schema_writes_draft_7_spellings():
    tree = recursive(lambda t: {"value": int, "next?": t})
    validator = Validator(list[tree])
    document = json_schema(validator, draft="7")
    assert document["$schema"] == DRAFT_7
    text = json.dumps(document)
    assert "$defs" not in text and "prefixItems" not in text and "definitions" in document
    pair = json_schema(Validator([int, str, ...]), draft="7")
    assert isinstance(pair["items"], list) and "additionalItems" in pair
    back = from_json_schema(document, draft="7")
    value = [{"value": 1, "next": {"value": 2}}]
    assert back.is_valid(value) and not back.is_valid([{"value": 1, "next": {}}])
    with pytest.raises(ValueError, match="draft must be one of"):
        json_schema(int, draft="4")

"""`from_json_schema` on documents nobody vetted: every malformed keyword, every
depth, every extreme number and every oversized part is refused with one
`ValueError` naming the keyword and the JSON pointer of its value, before the
work it would cost; patterns run on the library's own engine."""

import json
import re

import pytest

from kestrune import ValidationError, from_json_schema
from kestrune._jsonschema.arrays import UniqueItems
from kestrune._jsonschema.formats import FORMATS
from kestrune._jsonschema.unevaluated import Unevaluated
from kestrune._jsonschema.limits import (MAX_DOCUMENT_VALUES, MAX_DYNAMIC_BINDINGS, MAX_ENUM,
                                         MAX_ONE_OF, MAX_PATTERN, MAX_PATTERN_POSITIONS,
                                         MAX_PREFIX_ITEMS, MAX_SUBSCHEMA_DEPTH)


def refusal(document, **options):
    with pytest.raises(ValueError) as caught:
        from_json_schema(document, **options)
    assert type(caught.value) is ValueError
    return str(caught.value)


# (keyword, a value of the wrong type or out of range): each is refused.
MALFORMED = [
    ("type", "date"), ("type", None), ("type", 3), ("type", ["string", 1]), ("type", [[]]),
    ("enum", "abc"), ("enum", {"a": 1}), ("enum", [float("nan")]),
    ("const", float("inf")), ("const", {1: 2}), ("const", (1, 2)),
    ("allOf", []), ("allOf", {}), ("allOf", [3]), ("anyOf", "x"), ("oneOf", [None]),
    ("not", 1), ("not", None), ("if", [], ), ("then", "s"), ("else", 0), ("$defs", []),
    ("$defs", {"a": 1}), ("definitions", "x"),
    ("$ref", 5), ("$ref", "#/enum"), ("$ref", "#/$defs/missing"), ("$ref", "http://[x"),
    ("$schema", 7), ("$schema", ["x"]), ("$schema", None),
    ("minimum", "1"), ("minimum", float("inf")), ("maximum", float("-inf")),
    ("exclusiveMinimum", float("nan")), ("exclusiveMaximum", True), ("multipleOf", 0),
    ("multipleOf", -2), ("multipleOf", float("inf")), ("multipleOf", None),
    ("minLength", -1), ("maxLength", 1.5), ("minLength", "3"), ("maxLength", None),
    ("pattern", 3), ("pattern", None), ("pattern", "\\u{110000}"), ("pattern", "\\u{zz}"),
    ("pattern", "(?<=a)b"), ("pattern", "x{4294967296}"), ("pattern", "\\p{Script=Greek}"),
    ("prefixItems", ""), ("prefixItems", {}), ("prefixItems", [1]), ("items", None),
    ("items", 0), ("items", [None]), ("additionalItems", "no"), ("contains", []),
    ("minItems", -3), ("maxItems", "2"), ("minContains", None), ("maxContains", 0.5),
    ("uniqueItems", "yes"), ("uniqueItems", 1), ("uniqueItems", None),
    ("properties", []), ("properties", {"a": 1}), ("properties", "x"), ("required", "a"),
    ("required", [1]), ("additionalProperties", None), ("patternProperties", ["a"]),
    ("patternProperties", {"(?=a)": {}}), ("patternProperties", {"a": None}),
    ("propertyNames", 3), ("minProperties", -1), ("maxProperties", []),
    ("dependentRequired", ""), ("dependentRequired", {"a": "b"}), ("dependentRequired", {"a": [1]}),
    ("dependentSchemas", []), ("dependentSchemas", {"a": 2}), ("dependencies", "x"),
    ("dependencies", {"a": 3}),
]

# (wrapper around a schema object, the pointer of that object in the document)
CONTEXTS = [
    (lambda s: s, ""),
    (lambda s: {"properties": {"a/b": s}}, "/properties/a~1b"),
    (lambda s: {"items": {"allOf": [True, s]}}, "/items/allOf/1"),
    (lambda s: {"$defs": {"d": s}, "$ref": "#/$defs/d"}, "/$defs/d"),
    (lambda s: {"type": "array", "prefixItems": [{"not": s}]}, "/prefixItems/0/not"),
]


@pytest.mark.parametrize("context, at", CONTEXTS, ids=[at or "root" for _, at in CONTEXTS])
@pytest.mark.parametrize("keyword, value", MALFORMED, ids=[f"{k}={v!r}" for k, v in MALFORMED])
def test_a_malformed_keyword_is_refused_with_its_pointer(keyword, value, context, at):
    message = refusal(context({keyword: value}))
    assert message.startswith(f'`{keyword}` at "{at}/{keyword}'), message


def test_the_pointer_reaches_inside_a_keyword_value():
    assert refusal({"allOf": [{}, {}, 7]}).startswith('`allOf` at "/allOf/2" must be a schema')
    assert refusal({"dependentRequired": {"a": ["b", 2]}}).startswith(
        '`dependentRequired` at "/dependentRequired/a" must be a list of strings')
    assert refusal({"enum": [1, [2, float("nan")]]}).startswith('`enum` at "/enum/1/1" holds nan')
    assert refusal({"patternProperties": {"~x(?!y)": {}}}).startswith(
        '`patternProperties` at "/patternProperties/~0x(?!y)" \'~x(?!y)\' cannot be imported: '
        "a look-ahead at position 2")
    assert refusal({"$ref": "#/$defs/a", "$defs": {"a": {"$ref": "#/x"}}}).startswith(
        '`$ref` at "/$defs/a/$ref" \'#/x\' points at nothing')


def test_a_long_value_is_shown_short():
    message = refusal({"properties": {"n" * 10 ** 6: {"minimum": "x" * 10 ** 6}}})
    assert len(message) < 500 and "..." in message


def test_a_document_that_is_not_an_object_or_a_boolean_is_a_type_error():
    for document in ([{"type": "null"}], None, "{}", 1):
        with pytest.raises(TypeError):
            from_json_schema(document)


def nested(keyword, depth, leaf=True):
    node = leaf
    for _ in range(depth):
        node = {keyword: [node]} if keyword in ("allOf", "anyOf", "prefixItems") else \
            {keyword: {"a": node}} if keyword in ("properties", "$defs") else {keyword: node}
    return node


def chained_references(length):
    """Definitions each referring to the next: no structural depth, all of it by `$ref`."""
    defs = {f"d{i}": {"$ref": f"#/$defs/d{i + 1}"} for i in range(length)}
    defs[f"d{length}"] = {"type": "integer"}
    return {"$defs": defs, "$ref": "#/$defs/d0"}


@pytest.mark.parametrize("keyword", ["not", "items", "allOf", "anyOf", "prefixItems", "properties",
                                     "contains", "additionalProperties"])
@pytest.mark.parametrize("depth", [250, 1000, 10_000])
def test_deep_nesting_is_refused(keyword, depth):
    message = refusal(nested(keyword, depth))
    assert message.startswith(f"`{keyword}` at \"/{keyword}/"), message
    assert ("nest" in message or "deep" in message), message


def test_nesting_within_the_bound_is_read():
    assert from_json_schema(nested("not", 100)).is_valid(1)
    assert from_json_schema(nested("items", 60)).is_valid([[[]]])
    assert from_json_schema(chained_references(MAX_SUBSCHEMA_DEPTH - 8)).is_valid(3)
    # Links that are a `$ref` and nothing else are followed in a loop: no depth.
    long_chain = from_json_schema(chained_references(10_000))
    assert long_chain.is_valid(3) and not long_chain.is_valid("3")


def test_a_deep_constant_is_refused():
    message = refusal({"const": nested("a", 10_000, 1)})
    assert message.startswith('`const` at "/const/a/a/a'), message
    message = refusal({"enum": [0, nested("a", 200, 1)]})
    assert message.startswith('`enum` at "/enum/1/a/a'), message


def test_a_document_sharing_or_cycling_through_one_object_is_bounded():
    node = {"type": "array"}
    node["items"] = node
    assert "nest" in refusal(node)
    shared = {"type": "integer"}
    assert from_json_schema({"anyOf": [shared] * 1000}).is_valid(3)


BOUNDS = [
    ({"enum": list(range(MAX_ENUM + 1))}, '`enum` at "/enum" has 10001 values'),
    ({"oneOf": [{"const": i} for i in range(MAX_ONE_OF + 1)]}, '`oneOf` at "/oneOf" has 65'),
    ({"prefixItems": [True] * (MAX_PREFIX_ITEMS + 1)}, '`prefixItems` at "/prefixItems" has 257'),
    ({"items": {"pattern": "a" * (MAX_PATTERN + 1)}}, '`pattern` at "/items/pattern" is a pattern '
                                                      "of 16385 code points"),
    ({"pattern": "a" * (MAX_PATTERN_POSITIONS + 1)}, '`pattern` at "/pattern" \'aaaaaaaaaa'),
    ({"pattern": "x(ab){2048}"}, '`pattern` at "/pattern" \'x(ab){2048}\' cannot be imported: '
                                 "it spells 4097 positions"),
    ({"pattern": "a{4294967296}"}, '`pattern` at "/pattern" \'a{4294967296}\' cannot be imported: '
                                   "it spells 4294967296 positions"),
    ({"patternProperties": {"b" * (MAX_PATTERN + 1): {}}},
     '`patternProperties` at "/patternProperties/bbbb'),
    ({"examples": [0] * MAX_DOCUMENT_VALUES}, 'the schema at "" holds more than 1000000 values'),
]


@pytest.mark.parametrize("document, start", BOUNDS, ids=[s.split()[0] for _, s in BOUNDS])
def test_bounds_are_checked_first(document, start):
    assert refusal(document).startswith(start)


def test_at_the_bounds_documents_are_read():
    assert from_json_schema({"enum": list(range(MAX_ENUM))}).is_valid(MAX_ENUM - 1)
    assert from_json_schema({"pattern": "a" * MAX_PATTERN_POSITIONS}).is_valid(
        "b" + "a" * MAX_PATTERN_POSITIONS)
    assert from_json_schema({"pattern": "x(ab){2047}"}).is_valid("x" + "ab" * 2047)
    # A class spelled out in full is one position, however long its text.
    every_letter = "[" + "".join(chr(c) for c in range(0x4E00, 0x4E00 + MAX_PATTERN - 4)) + "]"
    assert from_json_schema({"pattern": f"^{every_letter}$"}).is_valid("\u4e01")
    assert from_json_schema({"prefixItems": [{"type": "integer"}] * 8}).is_valid([1, 2])


# (schema, value, JSON Schema's verdict): extremes that are still numbers are read.
EXTREMES = [
    ({"maxLength": 10 ** 30}, "abc", True),
    ({"minLength": 10 ** 30}, "abc", False),
    ({"minItems": 2 ** 64}, [], False),
    ({"maximum": 10 ** 400}, 10 ** 399, True),
    ({"minimum": -(10 ** 400)}, 1e308, True),
    ({"exclusiveMaximum": 1e308}, 1e308, False),
    ({"multipleOf": 10 ** 30}, 10 ** 31, True),
    ({"multipleOf": 5e-324}, 1.0, True),
    ({"const": 10 ** 400}, 10 ** 400, True),
]


@pytest.mark.parametrize("schema, value, valid", EXTREMES, ids=[str(i) for i in range(len(EXTREMES))])
def test_extreme_numbers_are_read(schema, value, valid):
    assert from_json_schema(schema).is_valid(value) is valid


# Patterns: searched on the library's engine, in time linear in the string.
SEARCHES = [
    ("^(a+)+$", "a" * 10 ** 5, True),
    ("^(a+)+$", "a" * 10 ** 5 + "!", False),
    ("^(a|aa)+$", "a" * 10 ** 5 + "!", False),
    ("\\d", "x\u0663", False),  # ECMA's \d is ASCII
    ("b", "abc", True),
    ("^b", "abc", False),
    ("c$", "abc\n", False),
    ("^\\w+$", "\u00e9t\u00e9", False),
    ("\\u{1F600}", "x\U0001f600", True),
]


@pytest.mark.parametrize("pattern, key, found", SEARCHES, ids=[str(i) for i in range(len(SEARCHES))])
def test_pattern_properties_keys_are_searched_by_the_engine(pattern, key, found):
    validator = from_json_schema({"patternProperties": {pattern: {"type": "integer"}}})
    assert validator.is_valid({key: "not an integer"}) is not found
    assert validator.is_valid_json(json.dumps({key: "x"})) is not found
    declared = from_json_schema({"properties": {key: {}}, "patternProperties": {pattern: False}})
    assert declared.is_valid({key: 1}) is not found
    assert from_json_schema({"pattern": pattern}).is_valid(key) is found


# (pattern, the construct named in the refusal)
UNRUN = [
    ("(?=a)b", "a look-ahead at position 0"),
    ("a(?!b)", "a look-ahead at position 1"),
    ("x(?<=a)b", "a look-behind at position 1"),
    ("(?<!a)b", "a look-behind at position 0"),
    ("(a)\\1", "a back-reference at position 3"),
    ("(?<n>a)\\k<n>", "a back-reference at position 7"),
    ("\\bword", "a word boundary at position 0"),
    ("a\\B", "a word boundary at position 1"),
]


@pytest.mark.parametrize("pattern, construct", UNRUN, ids=[c for _, c in UNRUN])
@pytest.mark.parametrize("keyword", ["pattern", "patternProperties"])
def test_patterns_the_engine_does_not_run_are_refused(pattern, construct, keyword):
    document = {"pattern": pattern} if keyword == "pattern" else {"patternProperties": {pattern: {}}}
    message = refusal({"items": document})
    pointer = "/items/pattern" if keyword == "pattern" else \
        "/items/patternProperties/" + pattern.replace("~", "~0").replace("/", "~1")
    assert message.startswith(f'`{keyword}` at {json.dumps(pointer)} {pattern!r} cannot be '
                              f"imported: {construct}, which kestrune's engine does not run"), message
    assert "backtracking_patterns=True" in message


BACKTRACKING = [
    ("^(?!foo)", "bar", True), ("^(?!foo)", "foobar", False),
    ("a\\b", "a\u00e9", True),  # \b is an ASCII word boundary
    ("(a)\\1", "xaa", True), ("(?=a)b", "ab", False), ("(?=a)a", "ba", True), ("(a)\\1", "xaax", True), ("(a)\\1", "xa", False),
    ("\\bcat\\b", "a cat.", True), ("\\bcat\\b", "concat", False), ("(?<!x)y", "xy", False),
]


@pytest.mark.parametrize("pattern, text, found", BACKTRACKING)
def test_backtracking_patterns_are_searched_with_re_when_asked_for(pattern, text, found):
    validator = from_json_schema({"pattern": pattern}, backtracking_patterns=True)
    assert validator.is_valid(text) is found
    assert validator.is_valid_json(json.dumps(text)) is found
    keyed = from_json_schema({"patternProperties": {pattern: False}}, backtracking_patterns=True)
    assert keyed.is_valid({text: 1}) is not found


def test_a_core_bound_is_charged_to_the_keyword_being_read():
    # Each anyOf doubles the union: the core's bound on the size of a schema refuses it.
    big = {"anyOf": [{"const": [i, j]} for i in range(400) for j in range(60)]}
    message = refusal({"items": big})
    assert re.match(r'`anyOf` at "/items/anyOf" cannot be imported: schema is too large', message), \
        message


def test_unique_items_compares_values_nested_deeper_than_the_stack():
    # The comparison itself, on values far deeper than any validator admits
    # (an imported schema holds JSON values, which nest at most as deep as
    # the recursion limit), neither raises RecursionError nor overflows.
    unique = UniqueItems()
    deep = 1
    for _ in range(100_000):
        deep = [deep]
    assert unique([deep, 1])
    assert not unique([deep, deep])
    assert not unique([deep, [deep][0]])
    validator = from_json_schema({"uniqueItems": True})
    nested = 1
    for _ in range(100):
        nested = [nested]
    assert validator.is_valid([nested, 1])
    assert not validator.is_valid([nested, nested])
    assert not validator.is_valid([[1, {"a": 1, "b": [2]}], [1.0, {"b": [2.0], "a": 1}]])
    assert validator.is_valid([["a,b"], ["a", "b"], [True], [1], [10 ** 5000], [10 ** 5000 + 1]])


def test_a_web_of_definitions_past_the_definitions_bound_is_refused_with_it():
    def web(n):
        names = [f"d{i}" for i in range(n)]
        definitions = {name: {"type": "object", "additionalProperties": False,
                              "properties": {other: {"$ref": f"#/$defs/{other}"}
                                             for other in names}}
                       for name in names}
        return {"$defs": definitions, "$ref": "#/$defs/d0"}
    # One definition per schema of the web: 128 of them fit the bound (objects
    # that admitted any other member would add the definition of JSON values).
    assert from_json_schema(web(128)).is_valid({"d127": {"d5": {}}})
    with pytest.raises(ValueError, match=re.escape(
            'at "/$defs/d0/') + ".* cannot be imported: " + re.escape(
            "schema holds too many recursive definitions: this validator has 129 of them, "
            "past the limit of 128.")):
        from_json_schema(web(129))


@pytest.mark.parametrize("served, message", [
    ([1, 2], "is [1, 2], not a schema"),
    ({"enum": list(range(MAX_DOCUMENT_VALUES))}, f"more than {MAX_DOCUMENT_VALUES} values"),
])
def test_a_retrieved_document_is_checked_and_bounded_as_the_document_is(served, message):
    error = refusal({"$ref": "https://example.com/served.json"}, retrieve=lambda uri: served)
    assert message in error, error


def test_documents_retrieved_in_a_cycle_are_read_once_each():
    asked = []

    def retrieve(uri):
        asked.append(uri)
        other = "b" if uri.endswith("a.json") else "a"
        return {"type": "array", "items": {"$ref": f"{other}.json"}}

    validator = from_json_schema({"$ref": "https://example.com/a.json"}, retrieve=retrieve)
    assert validator.is_valid([[[[]]]]) and not validator.is_valid([[1]])
    assert sorted(asked) == ["https://example.com/a.json", "https://example.com/b.json"]


def test_nested_unevaluated_checks_judge_each_member_once(monkeypatch):
    """Each level's `unevaluatedProperties` asks about the whole tree below it; the
    answers are shared within each level's check, or the work would double per level."""
    tree = {"$id": "https://example.com/tree", "$dynamicAnchor": "node", "type": "object",
            "properties": {"children": {"type": "array", "items": {"$dynamicRef": "#node"}}}}
    strict = {"$id": "https://example.com/strict", "$dynamicAnchor": "node", "$ref": "tree",
              "unevaluatedProperties": False}
    validator = from_json_schema(strict, registry={"https://example.com/tree": tree})
    checks = []
    check = Unevaluated._check
    monkeypatch.setattr(Unevaluated, "_check", lambda self, value: checks.append(1) or
                        check(self, value))
    doc = {"children": []}
    for _ in range(40):
        doc = {"children": [doc, {"children": []}]}
    assert validator.is_valid(doc)
    # 81 objects, each judged at most once per level above it (doubling per level
    # would be past 2**40).
    assert len(checks) <= 81 * 41, len(checks)
    doc["children"][0]["children"][0]["extra"] = 1
    assert not validator.is_valid(doc) and not validator.is_valid_json(json.dumps(doc))


@pytest.mark.parametrize("name", sorted(FORMATS))
def test_every_format_judges_any_text_without_failing(name):
    """`validate` asks every constraint of a format, its predicates too, about texts
    its grammar refuses: each answers, none raises (which would be reported as a
    failing predicate beside the real reason)."""
    validator = from_json_schema({"format": name}, assert_formats=True)
    for text in ["", "x", "ab:cd:ef", "9999-99-99T99:99:99+99:99", "[", "@[IPv6:", "//[",
                 "\udc80", "%", "{", "a" * 300]:
        try:
            validator.validate(text)
        except ValidationError as error:
            codes = [e["code"] for e in error.errors]
            assert "predicate_error" not in codes, (text, error.errors)


def test_paths_that_multiply_dynamic_targets_are_bounded():
    """Each level offers two resources, each binding one more dynamic anchor: the
    schema at the bottom has 2**levels ways of resolving its references."""
    levels = 12
    defs = {}
    for i in range(levels):
        for side in "AB":
            node = {"$id": f"{side}{i}",
                    "$defs": {"d": {"$dynamicAnchor": f"n{i}", "minimum": 2 * i + (side == "B")}}}
            if i + 1 < levels:
                node["properties"] = {"a": {"$ref": f"A{i + 1}"}, "b": {"$ref": f"B{i + 1}"}}
            else:
                node["allOf"] = [{"$dynamicRef": f"A{k}#n{k}"} for k in range(levels)]
            defs[f"{side}{i}"] = node
    document = {"$id": "https://example.com/root", "$defs": defs,
                "properties": {"a": {"$ref": "A0"}, "b": {"$ref": "B0"}}}
    message = refusal(document)
    assert f"more than {MAX_DYNAMIC_BINDINGS} ways" in message, message

"""Fuzz target: JSON Schema documents through `from_json_schema`, and the
validators it returns over JSON values.

The input bytes drive a generator that assembles a document from keyword
fragments: each keyword of draft 2020-12 (and draft 7's spellings) with a
well-formed value most of the time and a wrong-typed or extreme one otherwise
(nulls, strings for numbers, infinities, huge integers, long and backtracking
patterns, escapes past U+10FFFF, counts past 2**32, deep nesting, references
that lead nowhere or in circles). The document goes through its JSON text and
`json.loads`, as a document read from a file would.

Properties: importing raises nothing but `ValueError`, whose message names a
keyword or the schema and the JSON pointer of the faulty value (`TypeError`
is only for a document that is neither an object nor a boolean, which the
generator never makes); a validator that comes out gives the same answer for a
value as for that value's JSON text, and `validate` raises `ValidationError`
exactly for the values `is_valid` refuses.
"""

import json

from byte_source import ByteSource
from kestrune import ValidationError, from_json_schema

TYPES = ["null", "boolean", "integer", "number", "string", "array", "object"]

# Values put where a keyword expects something else, or at the edge of what it expects.
ODD = [None, True, False, "", "yes", 0, -1, 1.5, -0.0, 2 ** 64, -(2 ** 70), 10 ** 400, 1e308,
       float("inf"), float("-inf"), float("nan"), [], [None], {}, {"a": 1}, "#", "#/$defs/x",
       "\u0000", "\ud800"]

PATTERN_PIECES = ["a", "b", ".", "^", "$", "*", "+", "?", "|", "(", ")", "[", "]", "{", "}", "-",
                  "(?:", "(?=", "(?!", "(?<=", "(?<!", "(?<n>", "\\k<n>", "\\1", "\\b", "\\B",
                  "\\d", "\\D", "\\w", "\\s", "\\S", "\\p{L}", "\\u0041", "\\u{1F600}",
                  "\\u{110000}", "\\u{}", "\\u{zz}", "\\x4", "\\cJ", "\\", "{2}", "{2,}", "{1,3}",
                  "{4294967296}", "{99999}", "[^a]", "[a-]", "[z-a]", "[\\d-z]", "[\\b]", "\\0",
                  "(a+)+", "(a|a)*", "\ud800", "\u00e9", "\U0001f600"]

KEYWORDS = ["type", "enum", "const", "allOf", "anyOf", "oneOf", "not", "if", "then", "else",
            "$ref", "$defs", "definitions", "$id", "$anchor", "$schema", "minimum", "maximum",
            "exclusiveMinimum", "exclusiveMaximum", "multipleOf", "minLength", "maxLength",
            "pattern", "format", "prefixItems", "items", "additionalItems", "minItems", "maxItems",
            "contains", "minContains", "maxContains", "uniqueItems", "properties", "required",
            "additionalProperties", "patternProperties", "propertyNames", "minProperties",
            "maxProperties", "dependentRequired", "dependentSchemas", "dependencies",
            "unevaluatedItems", "description"]

NAMES = ["a", "b", "x?", "", "~/", "$ref", "items", "\u00e9", "a" * 40]


def pattern(source):
    if source.byte() % 16 == 0:
        return source.choice(["a" * 200_000, "(a+)+$", "^(a|aa)+$", "(?=a)" * 50, "(" * 3000 + ")" * 3000])
    return "".join(source.choice(PATTERN_PIECES) for _ in range(source.randint(0, 6)))


def number(source):
    return source.choice([0, 1, -1, 2, 3, 0.5, 2.5, 1e-9, 10 ** 20, 2 ** 53 + 1, 1e300, 7])


def count(source):
    return source.choice([0, 1, 2, 3, 5, 2 ** 31, 2 ** 63, 10 ** 30])


def json_value(source, depth=0):
    kind = source.byte() % 10
    if kind < 5 or depth > 3:
        return source.choice([None, True, False, 0, 1, -3, 2.5, 1.0, "", "a", "ab", "\u00e9",
                              "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaab", 10 ** 20])
    if kind < 8:
        return [json_value(source, depth + 1) for _ in range(source.randint(0, 3))]
    return {source.choice(NAMES): json_value(source, depth + 1) for _ in range(source.randint(0, 3))}


def shortened(value):
    """The value with every string and member name cut to 8 code points, for the
    patterns that `re` searches by backtracking."""
    if isinstance(value, str):
        return value[:8]
    if isinstance(value, list):
        return [shortened(v) for v in value]
    if isinstance(value, dict):
        return {k[:8]: shortened(v) for k, v in value.items()}
    return value


def schemas(source, depth):
    return [schema(source, depth + 1) for _ in range(source.randint(0, 3))]


def named_schemas(source, depth):
    return {source.choice(NAMES): schema(source, depth + 1) for _ in range(source.randint(0, 3))}


def reference(source):
    return source.choice(["#", "#/$defs/a", "#/$defs/b", "#/definitions/a", "#/properties/a",
                          "#/enum", "#/$defs/a/not", "#anchor", "#/$defs/missing",
                          "https://example.com/s.json", "http://[x", "item.json", "#/%"])


def well_formed(source, keyword, depth):
    """A value of the kind `keyword` expects."""
    if keyword == "type":
        return source.choice(TYPES) if source.byte() & 1 else source.sample(TYPES, source.randint(1, 3))
    if keyword == "enum":
        return [json_value(source) for _ in range(source.randint(0, 4))]
    if keyword == "const":
        return json_value(source)
    if keyword in ("allOf", "anyOf", "oneOf", "prefixItems"):
        return schemas(source, depth)
    if keyword in ("not", "if", "then", "else", "contains", "additionalProperties", "propertyNames",
                   "additionalItems", "unevaluatedItems"):
        return schema(source, depth + 1)
    if keyword == "items":
        return schemas(source, depth) if source.byte() % 4 == 0 else schema(source, depth + 1)
    if keyword in ("$defs", "definitions", "properties", "dependentSchemas"):
        return named_schemas(source, depth)
    if keyword == "$ref":
        return reference(source)
    if keyword == "$id":
        return source.choice(["https://example.com/s.json", "item.json", "#anchor", "urn:x"])
    if keyword == "$anchor":
        return "anchor"
    if keyword == "$schema":
        return source.choice(["https://json-schema.org/draft/2020-12/schema",
                              "http://json-schema.org/draft-07/schema#", "urn:other"])
    if keyword in ("minimum", "maximum", "exclusiveMinimum", "exclusiveMaximum", "multipleOf"):
        return number(source)
    if keyword in ("minLength", "maxLength", "minItems", "maxItems", "minContains", "maxContains",
                   "minProperties", "maxProperties"):
        return count(source)
    if keyword == "pattern":
        return pattern(source)
    if keyword == "format":
        return source.choice(["date", "ipv4", "uuid", "email"])
    if keyword == "uniqueItems":
        return source.byte() & 1 == 1
    if keyword == "required":
        return [source.choice(NAMES) for _ in range(source.randint(0, 3))]
    if keyword == "patternProperties":
        return {pattern(source): schema(source, depth + 1) for _ in range(source.randint(0, 2))}
    if keyword in ("dependentRequired", "dependencies"):
        return {source.choice(NAMES): ([source.choice(NAMES)] if source.byte() & 1
                                       else schema(source, depth + 1))
                for _ in range(source.randint(0, 2))}
    return "text"


def schema(source, depth=0):
    kind = source.byte() % 16
    if kind == 0 or depth > 6:
        return source.byte() & 1 == 1
    if kind == 1 and depth < 2:  # a long chain of one keyword
        keyword = source.choice(["not", "items", "allOf", "properties", "$ref"])
        inner = {"type": "integer"}
        for _ in range(source.choice([100, 130, 300])):
            inner = {"allOf": [inner]} if keyword == "allOf" else \
                {"properties": {"a": inner}} if keyword == "properties" else \
                {"$defs": {"a": inner}, "$ref": "#/$defs/a"} if keyword == "$ref" else {keyword: inner}
        return inner
    node = {}
    for _ in range(source.randint(1, 4)):
        keyword = source.choice(KEYWORDS)
        node[keyword] = source.choice(ODD) if source.byte() % 5 == 0 else well_formed(source, keyword, depth)
    return node


def test_one_input(data: bytes):
    source = ByteSource(data)
    flags = source.byte()
    document = schema(source)
    if isinstance(document, dict) and flags & 1 and isinstance(document.get("$defs", {}), dict):
        document.setdefault("$defs", {})["a"] = schema(source, 1)
    text = json.dumps(document)  # as read from a file: NaN and Infinity included
    document = json.loads(text)
    try:
        validator = from_json_schema(document, assert_formats=flags & 2 == 2,
                                     backtracking_patterns=flags & 4 == 4)
    except ValueError as error:
        message = str(error)
        assert message.startswith(("`", "the schema at ")) and ' at "' in message, message
        return
    for _ in range(4):
        value = json_value(source)
        if flags & 4:
            value = shortened(value)
        valid = validator.is_valid(value)
        assert validator.is_valid_json(json.dumps(value)) is valid, (document, value)
        try:
            validator.validate(value)
        except ValidationError:
            assert not valid, (document, value)
        else:
            assert valid, (document, value)

"""json_schema: validators exported as JSON Schema (draft 2020-12) documents.

Tables of forms and their documents, of refused forms and of widened ones;
patterns checked against this library's engine, Python's re (what the
jsonschema package searches with) and ECMA-262 (node, when present); and a
seeded differential run: for random schemas and JSON values, the jsonschema
package accepts a value under the exported document exactly when the
validator accepts it, integral floats being read as the integers they equal.
"""

import collections.abc
import dataclasses
import enum
import json
import math
import numbers
import random
import re
import shutil
import subprocess
from fractions import Fraction
from typing import Annotated, Any, Literal

import jsonschema
import pytest
import schema_forms

from kestrune import (
    Ge,
    Gt,
    Le,
    Lt,
    MaxLen,
    MinLen,
    MultipleOf,
    Predicate,
    Regex,
    Validator,
    anything,
    complement,
    intersection,
    json_schema,
    nothing,
    recursive,
    union,
)
from kestrune import _kestrune
from kestrune._jsonschema.dialects import RANKS
from kestrune._jsonschema.ecma_patterns_out import ENDS_WITH_LINE_FEED, json_schema_pattern
from kestrune._jsonschema.keywords import BY_NAME, subschemas

from random_patterns import flagged, random_pattern, strings_for

INT = {"anyOf": [{"type": "integer"}, {"type": "boolean"}]}
FLOAT = {"type": "number", "not": {"type": "integer"}}
NOTHING = {"not": {}}


class Color(enum.Enum):
    RED = "red"
    GREEN = "green"


@dataclasses.dataclass
class Point:
    x: int
    y: int


def body(spec, **options):
    document = json_schema(spec, **options)
    assert document.pop("$schema") == "https://json-schema.org/draft/2020-12/schema"
    return document


EXPORTED = [
    (None, {"type": "null"}),
    (bool, {"type": "boolean"}),
    (int, INT),
    (float, FLOAT),
    (str, {"type": "string"}),
    (Any, {}),
    (nothing, NOTHING),
    (Literal["a"], {"const": "a"}),
    (Literal["a", 1, True, 0.5], {"enum": ["a", 1, True, 0.5]}),
    # The float 1.0 never reaches a JSON validator as a float of its own.
    (Literal[1.0], NOTHING),
    (int | None, {"anyOf": [{"type": "null"}, *INT["anyOf"]]}),
    (list[str], {"type": "array", "items": {"type": "string"}}),
    (list, {"type": "array"}),
    ([int, str], {"type": "array", "prefixItems": [INT, {"type": "string"}], "minItems": 2,
                  "items": False}),
    ({"name": str, "age?": int},
     {"type": "object", "properties": {"age": INT, "name": {"type": "string"}},
      "required": ["name"], "additionalProperties": False}),
    (dict[str, float], {"type": "object", "additionalProperties": FLOAT}),
    (dict, {"type": "object"}),
    (dict[Literal["a", "b"], str],
     {"type": "object", "properties": {"a": {"type": "string"}, "b": {"type": "string"}},
      "additionalProperties": False}),
    # Clauses admit an undeclared key when any of them admits key and value.
    ({"a": int, Literal["b"]: int, str: float},
     {"type": "object", "properties": {"a": INT, "b": {"anyOf": [FLOAT, INT]}}, "required": ["a"],
      "additionalProperties": FLOAT}),
    (Validator({"a": int}).open(),
     {"type": "object", "properties": {"a": INT}, "required": ["a"]}),
    (dict[int, str], {"type": "object", "additionalProperties": False}),
    (Annotated[int, Ge(0), Lt(10)],
     {"anyOf": [{"type": "integer", "minimum": 0, "exclusiveMaximum": 10}, {"type": "boolean"}]}),
    (Annotated[int, Gt(0)], {"anyOf": [{"type": "integer", "exclusiveMinimum": 0}, {"const": True}]}),
    (Annotated[int, Ge(2), MultipleOf(3)], {"type": "integer", "minimum": 2, "multipleOf": 3}),
    (Annotated[int, MultipleOf(2)],
     {"anyOf": [{"type": "integer", "multipleOf": 2}, {"const": False}]}),
    (Annotated[float, Gt(0.5), Le(2)], {**FLOAT, "exclusiveMinimum": 0.5, "maximum": 2}),
    (Annotated[float, MultipleOf(0.25)], {**FLOAT, "multipleOf": 0.25}),
    (Annotated[float, MultipleOf(96.0)], {**FLOAT, "multipleOf": 96}),
    (Annotated[float, Lt(math.inf)], FLOAT),
    (Annotated[float, Gt(math.inf)], NOTHING),
    (Annotated[str, MinLen(1), MaxLen(3)], {"type": "string", "minLength": 1, "maxLength": 3}),
    (Annotated[str, Regex("a+")],
     {"type": "string", "pattern": "^(?:a+)$", "not": {"pattern": "\\n$"}}),
    (Annotated[str, Regex("a\n?")], {"type": "string", "pattern": "^(?:a\\u000A?)(?![\\u0000-\U0010ffff])"}),
    (Annotated[list[int], MinLen(1)], {"type": "array", "items": INT, "minItems": 1}),
    (Annotated[Validator([int, str]), MinLen(1)],
     {"allOf": [{"type": "array", "prefixItems": [INT, {"type": "string"}], "minItems": 2,
                 "items": False},
                {"type": "array", "minItems": 1}]}),
    (Annotated[dict[str, int], MaxLen(2)],
     {"type": "object", "additionalProperties": INT, "maxProperties": 2}),
    (complement(str), {"not": {"type": "string"}}),
    (intersection(int, complement(Literal[3])), {"allOf": [INT, {"not": {"const": 3}}]}),
    (object, {}),
    # Instance tests that look at the class alone have JSON counterparts.
    (numbers.Number, {"type": ["boolean", "number"]}),
    (numbers.Integral, {"type": ["boolean", "integer"]}),
    (collections.abc.Sequence, {"type": ["string", "array"]}),
    (collections.abc.Mapping, {"type": "object"}),
    (recursive(lambda t: None | list[t]),
     {"$ref": "#/$defs/d0",
      "$defs": {"d0": {"anyOf": [{"type": "null"}, {"type": "array", "items": {"$ref": "#/$defs/d0"}}]}}}),
]


@pytest.mark.parametrize("spec, expected", EXPORTED, ids=[repr(s) for s, _ in EXPORTED])
def test_exported_document(spec, expected):
    assert body(spec) == expected
    # The same document from the compiled validator, and one that is JSON.
    assert body(Validator(spec)) == expected
    assert json.loads(json.dumps(json_schema(spec))) == json_schema(spec)


REFUSED = [
    (bytes, "bytes has no JSON counterpart (at $); pass widen=True to export it as a string"),
    ({"a": set[int]}, "set has no JSON counterpart (at $.a)"),
    ({"t": tuple[int, str]}, "tuple has no JSON counterpart (at $.t)"),
    (list[frozenset[str]], "frozenset has no JSON counterpart (at $[*])"),
    (dict[str, bytes], "bytes has no JSON counterpart (at ${*})"),
    ({"odd key": [int, bytes]}, 'bytes has no JSON counterpart (at $["odd key"][1])'),
    (Color, "instance of test_json_schema_export.Color has no JSON counterpart (at $)"),
    (Literal[Color.RED], "the literal <Color.RED: 'red'> (Color) has no JSON counterpart (at $)"),
    (Point, "instance of test_json_schema_export.Point has no JSON counterpart (at $)"),
    (Annotated[int, Predicate(schema_forms.is_even)],
     "the predicate is_even has no JSON counterpart (at $)"),
    (complement(bytes), "bytes has no JSON counterpart (at $)"),
    (Annotated[str, Ge("a")], "the bound Ge('a') (at $) orders strings"),
    (Annotated[int, Ge(Fraction(1, 3))], "the bound Ge(Fraction(1, 3)) (at $) is not a JSON number"),
    (Annotated[float, MultipleOf(0.1)], "MultipleOf(0.1) (at $) has no exact JSON Schema spelling"),
    (Annotated[int, MultipleOf(384.0)], "MultipleOf(384.0) (at $) has no exact JSON Schema spelling"),
    ({"s": Annotated[str, Regex("a^b")]},
     "pattern 'a^b': an anchor or word boundary inside the pattern has no exact JSON Schema "
     "(ECMA-262) spelling (at $.s)"),
]


@pytest.mark.parametrize("spec, message", REFUSED, ids=[repr(s) for s, _ in REFUSED])
def test_refused_forms(spec, message):
    with pytest.raises(ValueError) as raised:
        json_schema(spec)
    assert message in str(raised.value)


WIDENED = [
    (bytes, {"type": "string", "$comment": "widened: bytes exported as a string"}),
    ({"t": tuple[int, str]},
     {"type": "object", "properties": {"t": {
         "type": "array", "prefixItems": [INT, {"type": "string"}], "minItems": 2, "items": False,
         "$comment": "widened: tuple exported as an array"}},
      "required": ["t"], "additionalProperties": False}),
    (set[str], {"type": "array", "uniqueItems": True, "items": {"type": "string"},
                "$comment": "widened: set exported as an array of unique items"}),
    (Color, {"enum": ["red", "green"], "$comment": "widened: instance of "
             "test_json_schema_export.Color exported as the enumeration's values"}),
    (Literal[Color.RED, "x"], {"enum": ["red", "x"], "$comment": "widened: the literal "
                               "<Color.RED: 'red'> (Color) as its value"}),
    (Annotated[int, Ge(0), Predicate(schema_forms.is_even)],
     {"anyOf": [{"type": "integer", "minimum": 0}, {"type": "boolean"}],
      "$comment": "widened: the predicate is_even dropped"}),
    (Point, {"allOf": [
        {"$comment": "widened: instance of test_json_schema_export.Point exported as any value"},
        {"type": "object", "properties": {"x": INT, "y": INT}, "required": ["x", "y"],
         "$comment": "widened: an object with attributes (x, y) exported as an object with those "
                     "properties"}]}),
]


@pytest.mark.parametrize("spec, expected", WIDENED, ids=[repr(s) for s, _ in WIDENED])
def test_widened_forms(spec, expected):
    assert body(spec, widen=True) == expected


def test_widening_under_a_complement_is_refused():
    with pytest.raises(ValueError, match=r"under a complement it cannot be widened"):
        json_schema(complement(list[bytes]), widen=True)
    # A recursive definition is written once, so one reached both ways
    # cannot hold a widened form.
    widened_inside = recursive(lambda t: None | list[t] | tuple[int, ...])
    with pytest.raises(ValueError, match=r"the recursive definition at \$\.a holds a form widened"):
        json_schema({"a": widened_inside, "b": complement(widened_inside)}, widen=True)
    assert json_schema({"a": widened_inside}, widen=True)["$defs"]["d0"]["anyOf"][2] == {
        "type": "array", "items": INT, "$comment": "widened: tuple exported as an array"}
    # Refusals that are not about a missing JSON form stay refusals.
    with pytest.raises(ValueError, match=r"an anchor or word boundary"):
        json_schema(Annotated[str, Regex("a$a")], widen=True)


def test_private_schema_tree_is_not_public():
    from kestrune import _kestrune

    assert "_schema_tree" not in _kestrune.__all__
    tree = _kestrune._schema_tree(Validator({"a": Annotated[int, Ge(0)], "b?": list[str]}))
    assert tree == (
        ("Record", [("a", ("Refinement", ("Int",), [("Ge", 0)]), True),
                    ("b", ("Sequence", False, [], ("Str",)), False)], []),
        [],
    )
    with pytest.raises(TypeError):
        _kestrune._schema_tree(int)


# -- patterns ------------------------------------------------------------------

PATTERNS = [
    ("abc", "^(?:abc)$"),
    ("^a|b$", "^(?:(?:a|b))$"),
    ("(ab)*c?", "^(?:(?:ab)*c?)$"),
    ("x{2,3}y{2,}z{0,1}", "^(?:x{2,3}y{2,}z?)$"),
    ("a+?b*?", "^(?:a+b*)$"),
    ("[a-c_]", "^(?:[_a-c])$"),
    ("a.b", "^(?:a[\\u0000-\\u0009\\u000B-\\uD7FF\\uE000-\U0010ffff]b)$"),
    ("[^\\s\\S]", "^(?:[^\\u0000-\U0010ffff])$"),
    ("é{2}-", "^(?:\\u00E9{2}\\u002D)$"),
    ("😀+", "^(?:😀+)$"),
    # Case-insensitive characters and classes become the sets the engine matches.
    ("(?i)ab", "^(?:[Aa][Bb])$"),
    ("a(?i:s)", "^(?:a[Ss\\u017F])$"),
    ("(?i)[a-c]x", "^(?:[A-Ca-c][Xx])$"),
    ("(?i)ß", "^(?:[\\u00DF\\u1E9E])$"),
    # Languages with a string ending in a line feed keep the look-ahead end.
    ("(?s:.)", "^(?:[\\u0000-\\uD7FF\\uE000-\U0010ffff])(?![\\u0000-\U0010ffff])"),
    ("a\\n?", "^(?:a\\u000A?)(?![\\u0000-\U0010ffff])"),
]


@pytest.mark.parametrize("pattern, expected", PATTERNS)
def test_pattern_text(pattern, expected):
    assert json_schema_pattern(pattern) == (expected, expected.endswith("$"))


PATTERN_REFUSALS = [
    ("a^", "an anchor or word boundary inside the pattern"),
    ("(?:a$)*", "an anchor or word boundary inside the pattern"),
]


def test_pattern_tree_is_the_engines_reading():
    tree = _kestrune._pattern_tree
    assert tree("a|bc|") == ("alt", (("set", ((97, 97),)),
                                     ("concat", (("set", ((98, 98),)), ("set", ((99, 99),)))),
                                     ("empty",)))
    assert tree("x{2,}?", re.IGNORECASE) == ("repeat", 2, None, ("set", ((88, 88), (120, 120))))
    assert tree(r"\A.$") == ("concat", (("assert", "at_start"),
                                        ("set", ((0, 9), (11, 0x10FFFF))),
                                        ("assert", "end_or_final_newline")))
    # The engine's own refusals, worded as a Regex marker's.
    with pytest.raises(ValueError, match="look-ahead"):
        tree("(?=a)")
    with pytest.raises(NotImplementedError, match="re.ASCII cannot"):
        tree("a", re.ASCII)


@pytest.mark.parametrize("pattern, message", PATTERN_REFUSALS)
def test_pattern_refusals(pattern, message):
    with pytest.raises(ValueError, match=re.escape(message)):
        json_schema_pattern(pattern)


ENGINE_PATTERNS = [
    "a\n?", r"[^x]*", r"\d+", r"\w*", r"\s", r"\D\W\S", r"[^\d\s]+", r"[\w-]+", "[^a]", ".", "(?s).*", "a|bc|",
    r"^\d{2}$", r"[^\W\d]+", "(ab)*c?", "é+", "😀.", r"\S{1,2}", r"(?x) a b # c", r"\A[a-z]\Z",
    "[😀-😂]x?", r"[\u2028\n]", "(a|)+b", "(?i)[^k]s", r"(?i)[\w-]ß", "(?i:σ)+", "(?i)x|y",
    r"(?i)\w+",
]
ENGINE_STRINGS = [
    "", "a", "aa", "ab", "b", "bc", "c", "abc", "x", "12", "1", "١٢", "٣", "a_1", "a-b", "é", "éé",
    "😀", "😀a", "😁", " ", "\n", "a\n", "\u2028", "\u00a0", "\t", "__", "ababc", "ΣΣ", "x\u0301",
    "b\n", "\ud800", "a\udc00", "K\u017F", "\u212aS", "ks", "ss", "ẞ", "xß", "Σς", "σΣ", "X",
    # U+0345 case-folds to a word character but is none itself, under IGNORECASE too.
    "\u0345", "x\u0345",
]


def node_verdicts(pairs):
    """ECMA-262 verdicts (RegExp with the u flag, searched) from node."""
    script = (
        "const pairs = JSON.parse(require('fs').readFileSync(0, 'utf8'));"
        "process.stdout.write(JSON.stringify(pairs.map(([p, s]) => new RegExp(p, 'u').test(s))));"
    )
    # Lone surrogates travel as JSON escapes, which JavaScript strings keep.
    out = subprocess.run(["node", "-e", script], input=json.dumps(pairs), capture_output=True,
                         text=True, check=True)
    return json.loads(out.stdout)


def test_patterns_mean_the_same_in_every_engine():
    pairs, expected, guards = [], [], []
    for pattern in ENGINE_PATTERNS:
        member = Validator(Annotated[str, Regex(pattern)]).is_valid
        translated, guarded = json_schema_pattern(pattern)
        for text in ENGINE_STRINGS:
            verdict = member(text)
            searched = bool(re.search(translated, text))
            refused = guarded and bool(re.search(ENDS_WITH_LINE_FEED, text))
            assert (searched and not refused) == verdict, (pattern, text, translated)
            pairs.append([translated, text])
            pairs.append([ENDS_WITH_LINE_FEED, text])
            expected.append(verdict)
            guards.append(guarded)
    if shutil.which("node") is None:
        pytest.skip("node is not installed: the ECMA-262 reading is unchecked")
    found = node_verdicts(pairs)
    searched, refused = found[0::2], found[1::2]
    assert [s and not (g and r) for s, r, g in zip(searched, refused, guards)] == expected


def test_random_patterns_mean_the_same_in_every_engine():
    """Seeded random patterns of the engine's differential test, with its
    flags and anchors, on strings made from their own letters."""
    rng = random.Random(1213)
    groups, checked, case_insensitive = [], 0, 0
    while len(groups) < 300:
        pattern = flagged(rng, random_pattern(rng))
        try:
            validator = Validator(Annotated[str, re.compile(pattern)])
        except (ValueError, NotImplementedError, re.error):
            continue
        root = _kestrune._schema_tree(validator)[0]
        if root[0] != "Refinement":
            continue
        stored = root[2][0][1]
        case_insensitive += stored.startswith("(?") and "i" in stored[2:stored.index(")")]
        translated, guarded = json_schema_pattern(stored)
        strings = strings_for(rng, pattern, 30) + ["a\n", "\n", "K", "\u212a", "ſ", "ß"]
        verdicts = [validator.is_valid(s) for s in strings]
        for s, verdict in zip(strings, verdicts):
            searched = bool(re.search(translated, s))
            refused = guarded and bool(re.search(ENDS_WITH_LINE_FEED, s))
            assert (searched and not refused) == verdict, (pattern, s, translated)
            checked += 1
        groups.append([translated, ENDS_WITH_LINE_FEED if guarded else None, strings, verdicts])
    assert checked == 300 * 36 and case_insensitive > 20
    if shutil.which("node") is None:
        pytest.skip("node is not installed: the ECMA-262 reading is unchecked")
    script = (
        "const groups = JSON.parse(require('fs').readFileSync(0, 'utf8')); const bad = [];"
        "for (const [p, guard, strings, oks] of groups) {"
        " const r = new RegExp(p, 'u'); const g = guard && new RegExp(guard, 'u');"
        " strings.forEach((s, i) => { if ((r.test(s) && !(g && g.test(s))) !== oks[i])"
        " bad.push([p.slice(0, 80), s]); }); }"
        "process.stdout.write(JSON.stringify(bad));"
    )
    out = subprocess.run(["node", "-e", script], input=json.dumps(groups), capture_output=True,
                         text=True, check=True)
    assert json.loads(out.stdout) == []


# -- differential against the jsonschema package -----------------------------

JSON_SCALARS = [None, True, False, 0, 1, -1, 2, 3, 7, 10, -7, 2**70, 0.5, -2.5, 1.5, 2.25, 1e-3,
                "", "a", "b", "ab", "x", "xyz", "12", "é", "😀", " ", "a\n", "٣", "A", "aB", "K"]
INTEGRAL_FLOATS = [0.0, -0.0, 1.0, 2.0, 3.0, -7.0, 10.0, 1e20]
PATTERN_CHOICES = ["a+", "[ab]*", r"\d+", r"\w{1,3}", r"[^a]", ".", "a|xyz|", r"\S+", "x?y?z?",
                   r"[\d_]+é?", "(ab)*", "(?i)a+b?", "(?i)[^k]"]


def intify(value):
    """The value with every integral float replaced by the int it equals."""
    if type(value) is float and value.is_integer():
        return int(value)
    if type(value) is list:
        return [intify(v) for v in value]
    if type(value) is dict:
        return {k: intify(v) for k, v in value.items()}
    return value


def json_value(rng, depth=0):
    choice = rng.random()
    if depth >= 3 or choice < 0.45:
        return rng.choice(JSON_SCALARS + INTEGRAL_FLOATS)
    if choice < 0.7:
        return [json_value(rng, depth + 1) for _ in range(rng.randint(0, 3))]
    keys = rng.sample(["a", "b", "c", "v", "next", "z", "xyz"], rng.randint(0, 3))
    return {k: json_value(rng, depth + 1) for k in keys}


def as_json(value):
    """`value` when it is a JSON value (what json.loads can return), else None."""
    if value is None or type(value) in (bool, int, str):
        return value
    if type(value) is float:
        return value if math.isfinite(value) else None
    if type(value) is list:
        items = [as_json(v) for v in value]
        return items if all(i is not None or v is None for i, v in zip(items, value)) else None
    if type(value) is dict and all(type(k) is str for k in value):
        items = {k: as_json(v) for k, v in value.items()}
        return items if all(items[k] is not None or value[k] is None for k in value) else None
    return None


# typing caches Annotated forms by equality, so a marker equal to another
# spelling (Ge(True) and Ge(1), MultipleOf(2.0) and MultipleOf(2)) would come
# back for the other spelling in later tests: the generators and tables use
# none such.
def json_leaf(rng):
    choice = rng.randrange(12)
    if choice == 0:
        return rng.choice([int, bool, float, str, None, Any, anything, nothing])
    if choice == 1:
        return Literal[tuple(rng.sample(["a", "b", "", 0, 1, -1, True, False, 0.5, None, 2**70], 2))]
    if choice == 2:
        marks = [rng.choice([Ge, Gt, Le, Lt])(rng.choice([-1, 0, 1, 2, 0.5, 1.5]))
                 for _ in range(rng.randint(1, 2))]
        return Annotated[(rng.choice([int, float, bool]), *marks)]
    if choice == 3:
        return Annotated[rng.choice([int, float]), MultipleOf(rng.choice([2, 3, 0.5, 0.25]))]
    if choice == 4:
        marks = [MinLen(rng.randint(0, 2))] + ([MaxLen(rng.randint(1, 3))] if rng.random() < 0.6 else [])
        return Annotated[(rng.choice([str, list[int], dict[str, int]]), *marks)]
    if choice == 5:
        marks = [Regex(rng.choice(PATTERN_CHOICES)) for _ in range(rng.randint(1, 2))]
        return Annotated[(str, *marks)]
    if choice == 6:
        return Annotated[union(int, str, list), MinLen(1)]
    if choice == 7:
        return rng.choice([numbers.Number, numbers.Integral, numbers.Real, collections.abc.Sequence,
                           collections.abc.Mapping, collections.abc.Sized, collections.abc.Hashable])
    return rng.choice([int, str, float, None])


def json_form(rng, depth=0):
    """A random schema whose every form has a JSON counterpart."""
    if depth >= 3 or rng.random() < 0.3:
        return json_leaf(rng)
    choice = rng.randrange(11)
    inner = lambda: json_form(rng, depth + 1)  # noqa: E731
    if choice == 0:
        return list[inner()]
    if choice == 1:
        return [inner() for _ in range(rng.randint(1, 2))]
    if choice == 2:
        names = rng.sample(["a", "b", "c"], rng.randint(1, 3))
        spec = {(n if rng.random() < 0.6 else n + "?"): inner() for n in names}
        extra = rng.random()
        if extra < 0.2:
            spec[str] = inner()
        elif extra < 0.35:
            spec[Literal["z", "b"]] = inner()
            if rng.random() < 0.5:
                spec[str] = inner()
        return spec
    if choice == 3:
        return dict[rng.choice([str, Literal["a", "xyz"]]), inner()]
    if choice == 4:
        return union(inner(), inner())
    if choice == 5:
        return intersection(inner(), inner())
    if choice == 6:
        return complement(inner())
    if choice == 7:
        return Validator(rng.choice([{"a": inner()}, dict[str, inner()]])).open()
    if choice == 8:
        x = inner()
        return rng.choice([
            recursive(lambda t: union(x, list[t])),
            recursive(lambda t: {"v": x, "next?": t}),
            recursive(lambda t: None | bool | int | float | str | list[t] | dict[str, t]),
        ])
    return json_leaf(rng)


READERS = {"2020-12": jsonschema.Draft202012Validator, "7": jsonschema.Draft7Validator}


# Keywords a written document may hold beside those of the keyword table.
NOT_IN_TABLE = {"$schema", "$comment"}


def assert_table_keywords(document, draft):
    """Every keyword of every schema object in `document` is one the keyword table
    knows in `draft` (so the exporter writes only what the importer reads)."""
    rank = RANKS[draft]
    stack = [document]
    while stack:
        node = stack.pop()
        if not isinstance(node, dict):
            continue
        for name in node:
            row = BY_NAME.get(name)
            if row is None:
                assert name in NOT_IN_TABLE, (draft, name, node)
                continue
            assert RANKS.get(row.since, 0) <= rank <= RANKS.get(row.until, 9999), \
                (draft, name, node)
        stack.extend(sub for _, sub in subschemas(node))


def check_agreement(validator, values, counts):
    """The document written in each draft, read by that draft's jsonschema validator,
    accepts exactly the values the validator accepts."""
    for draft, reader in READERS.items():
        document = json.loads(json.dumps(json_schema(validator, draft=draft)))
        reader.check_schema(document)
        assert_table_keywords(document, draft)
        accepts = reader(document).is_valid
        for value in values:
            assert accepts(value) == validator.is_valid(intify(value)), \
                (draft, validator, document, value)
            counts["values"] += 1
    counts["schemas"] += 1


def test_export_agrees_with_jsonschema_on_random_schemas():
    rng = random.Random(2022)
    counts = {"schemas": 0, "values": 0, "refused": 0}
    for _ in range(600):
        validator = Validator(json_form(rng))
        values = [json_value(rng) for _ in range(30)] + JSON_SCALARS + INTEGRAL_FLOATS
        check_agreement(validator, values, counts)
    assert counts["schemas"] == 600
    # The library's own random forms, where they have a JSON counterpart,
    # with their candidate members as JSON.
    for _ in range(600):
        form = schema_forms.form(rng)
        try:
            validator = Validator(form.spec)
            json_schema(validator)
        except (ValueError, NotImplementedError):
            counts["refused"] += 1
            continue
        candidates = [as_json(m) for m in form.members]
        values = [c for c, m in zip(candidates, form.members) if c is not None or m is None]
        values += [json_value(rng) for _ in range(10)]
        check_agreement(validator, values, counts)
    print(f"\nexport differential: {counts}")
    assert counts["schemas"] > 700


# -- export then import ----------------------------------------------------------

# Kinds whose JSON reading differs from their Python reading (numbers, through
# the integral floats) or whose set holds values no JSON document has
# (anything, complements), so that equivalence over Python values is not
# what a round trip promises for them.
NOT_ROUND_TRIPPED = {"Int", "Float", "Anything", "Complement", "Instance"}


def kinds_in(tree, definitions, seen=None):
    seen = set() if seen is None else seen
    kinds = {tree[0]}
    if tree[0] == "Literal" and type(tree[1]) in (int, float):
        kinds.add("Int")
    if tree[0] == "BackEdge" and tree[1] not in seen:
        seen.add(tree[1])
        kinds |= kinds_in(definitions[tree[1]], definitions, seen)
    for part in tree[1:]:
        items = part if isinstance(part, list) else [part]
        for item in items:
            if isinstance(item, tuple) and item and isinstance(item[0], str) and item[0][:1].isupper():
                kinds |= kinds_in(item, definitions, seen)
            elif isinstance(item, tuple):
                for sub in item:
                    if isinstance(sub, tuple) and sub and isinstance(sub[0], str):
                        kinds |= kinds_in(sub, definitions, seen)
    return kinds


def test_export_then_import_round_trips():
    import kestrune
    from kestrune import _kestrune

    from_json_schema = getattr(kestrune, "from_json_schema", None)
    if from_json_schema is None:
        pytest.skip("kestrune.from_json_schema is not in this build")
    rng = random.Random(2023)
    counts = {"schemas": 0, "values": 0, "equivalent": 0, "undecided": 0, "numeric": 0}
    for _ in range(300):
        validator = Validator(json_form(rng))
        imported = from_json_schema(json_schema(validator))
        for value in [json_value(rng) for _ in range(20)] + JSON_SCALARS + INTEGRAL_FLOATS:
            assert imported.is_valid(value) == validator.is_valid(intify(value)), (validator, value)
            counts["values"] += 1
        counts["schemas"] += 1
        if kinds_in(*_kestrune._schema_tree(validator)) & NOT_ROUND_TRIPPED:
            counts["numeric"] += 1
            continue
        there, back = validator.relation_to(imported), imported.relation_to(validator)
        assert "not_subset" not in (there, back), (validator, imported)
        if there == back == "subset":
            counts["equivalent"] += 1
        else:
            counts["undecided"] += 1
    print(f"\nround trip: {counts}")
    assert counts["equivalent"] > 20

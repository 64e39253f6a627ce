"""JSON documents: is_valid_json, validate_json and load, the parser's
messages, the conformance suite and agreement with the Python-value walk."""

import json
import pathlib
import sys
from typing import Annotated, Literal, NotRequired, TypedDict

import pytest
from hypothesis import given, settings
from hypothesis import strategies as st

from kestrune import Ge, MaxLen, MinLen, Predicate, ValidationError, Validator, anything, union

from json_strategies import documented_difference

ROOT = pathlib.Path(__file__).resolve().parent.parent
CONFORMANCE = ROOT / "tests" / "data" / "json-parsing"
BENCH_DATA = ROOT / "bench" / "data"


def json_error(spec, data):
    with pytest.raises(ValidationError) as info:
        Validator(spec).validate_json(data)
    return info.value


def test_arrays_are_lists():
    assert Validator(list[int]).is_valid_json(b"[1, 2]")
    assert not Validator(tuple[int, ...]).is_valid_json(b"[1, 2]")


def test_malformed_input_is_one_json_invalid_violation():
    error = json_error(list[int], "[1, 2")
    assert (error.code, error.path, error.expected) == ("json_invalid", (), "valid JSON")
    assert error.value == "EOF while parsing a list at line 1 column 5"
    assert str(json_error(int, "")) == (
        "expected valid JSON, got EOF while parsing a value at line 1 column 1 [json_invalid]"
    )


def test_input_types():
    for method in ("validate_json", "load"):
        with pytest.raises(TypeError, match="^JSON input must be a str or bytes object$"):
            getattr(Validator(int), method)(42)
    assert Validator(int).is_valid_json(42) is False
    assert Validator(int).is_valid_json(bytearray(b"1")) is False
    error = json_error(int, "\ud800")
    assert error.value == "input string is not valid UTF-8 (contains a lone surrogate)"
    assert Validator(str).is_valid_json("\ud800") is False
    # The fail_fast keyword is read before the document.
    with pytest.raises(TypeError, match="not an instance of 'bool'"):
        Validator(int).load(42, fail_fast=None)


LOADS = [
    ({"a": int}, '{"a": 1, "a": 2}', {"a": 2}),
    # Keys that name a field, and keys that look like one: the same size, the
    # same first and last eight bytes, or an accent less.
    ({"naïve": int, "a_rather_long_field_name_x": int, str: object},
     '{"naïve": 1, "naive": 2, "a_rather_long_field_name_x": 3, "a_rather_lonG_field_name_x": 4,'
     ' "a_rather_long_field_name_y": 5, "naïve": 6}',
     {"naïve": 6, "naive": 2, "a_rather_long_field_name_x": 3, "a_rather_lonG_field_name_x": 4,
      "a_rather_long_field_name_y": 5}),
    (int, "true", True),
    (int, "12345678901234567890123", 12345678901234567890123),
    (float, "-0.0", -0.0),
    (str, '"caf\\u00e9 \\ud83d\\ude00"', "café 😀"),
    (list[str], '["a", "é", "😀", "\\n"]', ["a", "é", "😀", "\n"]),
    # Raw non-ASCII text after an escape, and long runs of it past a word.
    (list[str], '["\\n é", "\\"x日本語のテキスト、日本語のテキスト", "ÿ\\t€😀"]',
     ["\n é", '"x日本語のテキスト、日本語のテキスト', "ÿ\t€😀"]),
    # A lone trailing surrogate is kept, as json.loads keeps it.
    (str, '"\\udc00"', "\udc00"),
    (str, '"a\\udfffb"', "a\udfffb"),
    (str, '"é\\udc00\\ud83d\\ude00"', "é\udc00😀"),
    ({str: int}, '{"\\udfaa": 0, "\\udfaa": 1}', {"\udfaa": 1}),
    (Literal["\udc00", "x"], '"\\udc00"', "\udc00"),
    (Annotated[str, MaxLen(2)], '"\\udc00\\udc01"', "\udc00\udc01"),
]


@pytest.mark.parametrize("spec, document, expected", LOADS)
def test_load_returns_the_parsed_value(spec, document, expected):
    value = Validator(spec).load(document)
    assert value == expected and type(value) is type(expected)
    assert Validator(spec).load(document.encode()) == expected
    assert Validator(spec).validate_json(document) is None
    assert Validator(spec).is_valid_json(document)


@pytest.mark.parametrize(
    "spec, document, code",
    [(int, "1.0", "int_type"), (float, "1", "float_type"), ({"a": int}, '{"a": "x"}', "int_type")],
)
def test_non_members_raise_the_walks_violations(spec, document, code):
    assert json_error(spec, document).code == code
    assert not Validator(spec).is_valid_json(document)


MESSAGES = [
    ("[1, 2", "EOF while parsing a list at line 1 column 5"),
    ('{"a": 1', "EOF while parsing an object at line 1 column 7"),
    ('"abc', "EOF while parsing a string at line 1 column 4"),
    ('{"a" 1}', "expected `:` at line 1 column 6"),
    ("[1 2]", "expected `,` or `]` at line 1 column 4"),
    ('{"a": 1 "b"}', "expected `,` or `}` at line 1 column 9"),
    ("nul", "EOF while parsing a value at line 1 column 3"),
    ("nulx", "invalid literal, expected `null` at line 1 column 4"),
    ("not json", "invalid literal, expected `null` at line 1 column 2"),
    ("[tru]", "invalid literal, expected `true` at line 1 column 5"),
    ("fals", "EOF while parsing a value at line 1 column 4"),
    ("[1,\n\n", "EOF while parsing a value at line 3 column 1"),
    ("[x]", "expected value at line 1 column 2"),
    ('"\\x"', "invalid escape at line 1 column 3"),
    ("01", "invalid number at line 1 column 2"),
    ("NaN", "expected value at line 1 column 1"),
    ("Infinity", "expected value at line 1 column 1"),
    ("1e400", "number out of range at line 1 column 1"),
    (b'"\xff"', "invalid unicode code point at line 1 column 2"),
    ('"a\x01"', "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"),
    ("{1: 2}", "key must be a string at line 1 column 2"),
    ('"\\ud800"', "unexpected end of hex escape at line 1 column 8"),
    ('"\\ud800\\u0041"', "lone leading surrogate in hex escape at line 1 column 14"),
    ('"\\udc00\\ud800"', "unexpected end of hex escape at line 1 column 14"),
    # Raw bytes that are not UTF-8 beside a lone trailing surrogate escape.
    (b'"\xed\xa0\x80\\udc00"', "invalid unicode code point at line 1 column 2"),
    (b'"\\udc00\xff"', "invalid unicode code point at line 1 column 8"),
    ("[1,]", "trailing comma at line 1 column 4"),
    ("1 2", "trailing characters at line 1 column 3"),
    ('"\\u12"', "invalid escape at line 1 column 6"),
    ("[\n1,\n2 x]", "expected `,` or `]` at line 3 column 3"),
]


@pytest.mark.parametrize("document, message", MESSAGES, ids=[m for _, m in MESSAGES])
def test_parser_messages(document, message):
    shown = message if len(message) <= 80 else message[:80] + "..."
    assert json_error(anything, document).value == shown
    assert not anything.is_valid_json(document)


@pytest.mark.parametrize("size", [63, 64, 65, 200])
def test_load_builds_documents_of_any_width_as_json_loads(size):
    # Values wait for their container on the builder's stack: lists, members
    # and nestings around its first 64 places, each built as json.loads builds it.
    documents = [
        json.dumps(list(range(size))),
        json.dumps({f"k{i}": [i, str(i)] for i in range(size)}),
        json.dumps([{"a": list(range(size)), "b": {"c": [None] * size}}] * 3),
        "[" * (size % 150 + 1) + json.dumps(list(range(size))) + "]" * (size % 150 + 1),
    ]
    for document in documents:
        assert anything.load(document) == json.loads(document)
        assert Validator(list[int] | dict[str, list] | list[dict] | list[list]).load(document) == json.loads(document)


def test_nesting_limit():
    assert anything.load("[" * 200 + "]" * 200) is not None
    assert json_error(anything, "[" * 201 + "]" * 201).value == "recursion limit exceeded at line 1 column 201"
    deep = b"[" * 10_000_000
    assert not anything.is_valid_json(deep)
    assert json_error(anything, deep).value.startswith("recursion limit exceeded")


def test_integer_digit_limit():
    limit = sys.get_int_max_str_digits()
    if limit == 0:
        pytest.skip("no digit limit on this interpreter")
    assert Validator(int).load("9" * limit) == int("9" * limit)
    assert json_error(int, "9" * (limit + 1)).value.startswith("number out of range")
    assert not Validator(int).is_valid_json("9" * (limit + 1))


def test_integer_digit_limit_is_the_current_one():
    # Each document reads the interpreter's limit as it is then.
    validator = Validator(list[int])
    before = sys.get_int_max_str_digits()
    try:
        for limit in (1000, 0, 700):
            sys.set_int_max_str_digits(limit)
            over = "[" + "9" * 1001 + "]"
            assert validator.is_valid_json(over) is (limit == 0)
            if limit == 0:
                assert validator.load(over) == [int("9" * 1001)]
            else:
                assert json_error(list[int], over).value.startswith("number out of range")
            assert validator.is_valid_json("[" + "9" * 700 + "]")
    finally:
        sys.set_int_max_str_digits(before)


FLOAT_LITERALS = [
    "0.1", "-0.0", "1e-400", "-1e-400", "5e-324", "2.4703282292062328e-324", "2.2250738585072011e-308",
    "1.7976931348623157e308", "1.7976931348623158e308", "9007199254740993", "9007199254740993.0",
    "1e23", "8.98846567431158e307", "0.30000000000000004", "-65.613616999999977", "123456789.123456789e-5",
    # More than 19 significant digits, on either side of a tie between two doubles.
    "1.00000000000000011102230246251565404236316680908203125",
    "1.00000000000000011102230246251565404236316680908203124999",
    "1.000000000000000111022302462515654042363166809082031250001",
    "0." + "0" * 330 + "24703282292062327208828439643411068618252990130716238221279284125",
]


@pytest.mark.parametrize("literal", FLOAT_LITERALS)
def test_float_literals_read_as_json_loads(literal):
    expected = json.loads(literal)
    loaded = anything.load(literal)
    assert type(loaded) is type(expected) and repr(loaded) == repr(expected)
    # Read again where a checked document hands a float to user code.
    seen = []
    probe = Validator(list[Annotated[float, Predicate(lambda x: seen.append(x) or True)]])
    assert probe.is_valid_json(f"[{literal}]") is isinstance(expected, float)
    assert [repr(x) for x in seen] == ([repr(expected)] if isinstance(expected, float) else [])
    assert json_error(float, "1.7976931348623159e308").value.startswith("number out of range")


# The implementation-defined files: what this library decides, and why.
ACCEPTED_IMPLEMENTATION_DEFINED = {
    "i_number_double_huge_neg_exp.json",  # underflows to 0.0, as json.loads gives
    "i_number_real_underflow.json",  # likewise
    "i_number_too_big_neg_int.json",  # integers of any size are exact ints
    "i_number_too_big_pos_int.json",
    "i_number_very_big_negative_int.json",
    "i_object_key_lone_2nd_surrogate.json",  # a lone trailing surrogate is kept, as json.loads keeps it
    "i_string_incomplete_surrogate_pair.json",
    "i_string_lone_second_surrogate.json",
}
# Refused: literals that overflow a float (json.loads gives inf; a JSON value
# is never infinite here), a leading surrogate escape not followed by a
# trailing one (json.loads keeps it), invalid UTF-8 of any kind, other
# encodings and byte order marks, and 500 nested arrays (past the limit of 200).


def conformance_files():
    files = sorted(CONFORMANCE.glob("*.json"))
    assert len(files) > 300, f"the JSON parsing cases are missing from {CONFORMANCE}"
    return files


@pytest.mark.parametrize("path", conformance_files(), ids=lambda p: p.name)
def test_conformance_suite(path):
    data = path.read_bytes()
    name = path.name
    if name.startswith("y_"):
        assert anything.is_valid_json(data)
        assert anything.validate_json(data) is None
        assert anything.load(data) == json.loads(data)
    elif name.startswith("n_"):
        assert not anything.is_valid_json(data)
        assert json_error(anything, data).code == "json_invalid"
    else:
        accepted = name in ACCEPTED_IMPLEMENTATION_DEFINED
        assert anything.is_valid_json(data) is accepted
        if accepted:
            assert anything.load(data) == json.loads(data)
        else:
            assert json_error(anything, data).code == "json_invalid"


class User(TypedDict):
    id: int
    screen_name: str
    followers_count: Annotated[int, Ge(0)]
    verified: bool


class Status(TypedDict):
    id: int
    text: str
    user: User
    lang: str
    retweet_count: int
    in_reply_to_status_id: int | None
    entities: dict[str, list]


class Twitter(TypedDict):
    statuses: Annotated[list[Status], MinLen(1)]
    search_metadata: dict[str, int | float | str | None]


class Feature(TypedDict):
    type: Literal["Feature"]
    properties: dict[str, str]
    geometry: TypedDict("Geometry", {"type": Literal["Polygon"], "coordinates": list[list[list[float | int]]]})


class Canada(TypedDict):
    type: Literal["FeatureCollection"]
    features: list[Feature]


class Performance(TypedDict):
    id: int
    eventId: int
    start: int
    seatCategories: list[dict[str, list | int]]
    name: None | str
    logo: None | str
    venueCode: str
    prices: list[dict[str, int]]
    seatMapImage: None
    description: NotRequired[None]


class Citm(TypedDict):
    areaNames: dict[str, str]
    events: dict[str, dict]
    performances: list[Performance]
    topicNames: dict[str, str]


SCHEMAS = {
    "twitter.json": [Twitter, anything, dict, {"statuses": list}],
    "canada.json": [Canada, dict[str, object], Validator({"type": str, "features": list})],
    "citm_catalog.json": [Citm, {str: dict | list}, list],
}


@pytest.mark.parametrize("name", sorted(SCHEMAS))
def test_benchmark_documents(name):
    data = (BENCH_DATA / name).read_bytes()
    parsed = json.loads(data)
    assert anything.load(data) == parsed
    for spec in SCHEMAS[name]:
        v = Validator(spec)
        assert v.is_valid_json(data) == v.is_valid(parsed), spec
        assert v.is_valid_json(data.decode()) == v.is_valid(parsed), spec
    assert Validator(SCHEMAS[name][0]).is_valid_json(data)


json_values = st.recursive(
    st.none() | st.booleans() | st.integers() | st.floats(allow_nan=False, allow_infinity=False) | st.text(),
    lambda children: st.lists(children, max_size=4) | st.dictionaries(st.text(max_size=3), children, max_size=4),
    max_leaves=20,
)

SPECS = [anything, int, float, str, list[int], {str: int}, list[int | str | None], {"a": int, "b?": list},
         # Refinements: array lengths are read off the document, the rest is
         # asked of the equivalent host object (objects count distinct keys).
         Annotated[list, MinLen(1), MaxLen(2)], Annotated[dict, MinLen(2)], Annotated[str, MaxLen(1)],
         list[Annotated[list[int], MinLen(1)] | int],
         Annotated[list[int], Predicate(lambda items: sum(items) % 2 == 0), MaxLen(3)]]


@pytest.mark.parametrize(
    "document", ['"\\udc00"', '["a\\udfff", {"\\udc00": 1}]', '{"a": 1, "b?": ["\\udc00"]}', '{"\\udfaa": 1}']
)
def test_lone_trailing_surrogates_agree_with_json_loads(document):
    expected = json.loads(document)
    assert anything.load(document) == expected
    for spec in SPECS + [{"a": int, "b?": list[str]}, Literal["\udc00", "a"], list[Annotated[str, MinLen(2)]]]:
        v = Validator(spec)
        assert v.is_valid_json(document) == v.is_valid(expected), spec
        assert v.is_valid_json(document.encode()) == v.is_valid(expected), spec


@settings(max_examples=300, deadline=None, derandomize=True)
@given(json_values, st.integers(0, 60), st.sampled_from(["", "x", ",", "]", "}", '"', "\\", "\x00", " "]))
def test_documents_agree_with_json_loads(value, cut, noise):
    document = json.dumps(value, ensure_ascii=False)
    mutated = document[:cut] + noise + document[cut:]
    for text in (document, mutated):
        try:
            expected = json.loads(text)
        except (ValueError, RecursionError):
            expected = None
            python_accepts = False
        else:
            python_accepts = True
        ours = anything.is_valid_json(text)
        if python_accepts:
            # The documented differences: lone leading surrogates and float
            # literals that overflow (json.loads gives inf; we refuse them).
            assert ours or documented_difference(expected)
            if ours:
                assert anything.load(text) == expected or expected != expected
                for spec in SPECS:
                    v = Validator(spec)
                    assert v.is_valid_json(text) == v.is_valid(expected)
        else:
            assert not ours


# Text from every UTF-8 length and width class (runs of three-byte
# characters, Latin-1, astral, the edges of each range), and byte runs that
# are not UTF-8: overlong forms, encoded surrogates, code points past
# U+10FFFF, stray continuation bytes, truncated sequences.
unicode_text = st.text(alphabet="a \u00e9\u00ff\u0100\u07ff\u0800\u3042\u65e5\ud7ff\ue000\uffff"
                                "\U00010000\U0001f600\U0010ffff\n\"", max_size=12)
broken_utf8 = st.sampled_from([b"\x80", b"\xbf", b"\xc0\xaf", b"\xc1\xbf", b"\xc3", b"\xe0\x80\x80",
                               b"\xe0\x9f\xbf", b"\xe3\x81", b"\xed\xa0\x80", b"\xed\xbf\xbf",
                               b"\xf0\x8f\xbf\xbf", b"\xf4\x90\x80\x80", b"\xf5\x80\x80\x80",
                               b"\xf0\x9f\x98", b"\xff", b"\xe3\x81\x82"])


@settings(max_examples=400, deadline=None, derandomize=True)
@given(st.lists(unicode_text | st.dictionaries(unicode_text, unicode_text, max_size=3), max_size=4),
       st.integers(0, 120), broken_utf8)
def test_utf8_bytes_load_as_json_loads_decodes_them(value, cut, noise):
    document = json.dumps(value, ensure_ascii=False).encode()
    for data in (document, document[:cut] + noise + document[cut:]):
        try:
            text = data.decode()
        except UnicodeDecodeError:
            assert json_error(anything, data).code == "json_invalid"
            assert not anything.is_valid_json(data)
            continue
        try:
            expected = json.loads(text)
        except ValueError:
            assert not anything.is_valid_json(data)
        else:
            assert anything.load(data) == expected
            assert type(anything.load(data)) is type(expected)


@pytest.mark.parametrize("spec, document, member", [
    (Annotated[list[int], MinLen(2)], "[1, 2]", True),
    (Annotated[list[int], MinLen(2)], "[1]", False),
    (Annotated[list[int], MinLen(2)], '[1, "x"]', False),
    (Annotated[list[int], MaxLen(1)], "[]", True),
    # An object's length is that of the dict it loads as: later duplicates replace earlier ones.
    (Annotated[dict, MinLen(2)], '{"a": 1, "a": 2}', False),
    (Annotated[dict, MinLen(2)], '{"a": 1, "b": 2}', True),
    # A string's length counts code points, not bytes.
    (Annotated[str, MaxLen(1)], '"\\u00e9"', True),
    (Annotated[str, MaxLen(1)], '"\u00e9"', True),
])
def test_refinements_of_documents(spec, document, member):
    validator = Validator(spec)
    assert validator.is_valid_json(document) is member
    assert validator.is_valid(json.loads(document)) is member


MANY = ", ".join(f'"k{i}": {i}' for i in range(20))


@pytest.mark.parametrize("spec, document, member", [
    # A key given twice holds its later value, for undeclared keys as for declared ones.
    ({"a": int, str: int}, '{"a": 1, "b": "x", "b": 2}', True),
    ({"a": int, str: int}, '{"a": 1, "b": 2, "b": "x"}', False),
    ({"a": int}, '{"a": "x", "a": 1}', True),
    (dict[str, int], '{"k": "x", "k": 1}', True),
    (dict[str, int], '{' + MANY + ', "k3": "x"}', False),
    (dict[str, int], '{"k3": "x", ' + MANY + '}', True),
    (dict[str, int], '{"\\u0061": "x", "a": 1}', True),
])
def test_duplicate_keys_hold_their_last_value_in_every_entry_point(spec, document, member):
    validator = Validator(spec)
    assert validator.is_valid_json(document) is member
    assert validator.is_valid(json.loads(document)) is member
    if member:
        assert validator.load(document) == json.loads(document)
    else:
        with pytest.raises(ValidationError):
            validator.validate_json(document)


# Field names and tags are looked up by their first and last 8 bytes and
# their length, and the bytes between when longer: names that share those
# words, or differ only in the middle, must stay apart.
LOOKALIKE_NAMES = ["", "a", "ab", "abc", "abcdefgh", "abcdefghi", "x" * 16, "x" * 17,
                   "head-0123456789-middle-A-0123456789-tail",
                   "head-0123456789-middle-B-0123456789-tail", "é", "éé", "ключ"]


def test_lookalike_field_names_and_tags_stay_apart():
    record = Validator({name: Literal[i] for i, name in enumerate(LOOKALIKE_NAMES)})
    every = {name: i for i, name in enumerate(LOOKALIKE_NAMES)}
    for name in LOOKALIKE_NAMES:
        swapped = dict(every, **{name: every[name] + 1})
        text = json.dumps(swapped).encode()
        assert not record.is_valid_json(text), name
        with pytest.raises(ValidationError) as info:
            record.load(text)
        assert [e["path"] for e in info.value.errors] == [(name,)]
    document = json.dumps(every).encode()
    assert record.is_valid_json(document) and record.load(document) == every
    kinds = [TypedDict(f"K{i}", {"kind": Literal[name], "n": int}) for i, name in enumerate(LOOKALIKE_NAMES)]
    tagged = union(*kinds)
    for name in LOOKALIKE_NAMES:
        assert tagged.is_valid_json(json.dumps({"kind": name, "n": 1}).encode()), name
        assert not tagged.is_valid_json(json.dumps({"kind": name + "?", "n": 1}).encode()), name
    near = "head-0123456789-middle-C-0123456789-tail"
    assert not tagged.is_valid_json(json.dumps({"kind": near, "n": 1}).encode())


# Strings that spell one of the schema's str literals load as those literal
# objects: lengths around the 64-byte bound of that lookup, lookalikes,
# escaped spellings, non-ASCII, lone surrogates, and near misses.
LITERAL_TEXTS = LOOKALIKE_NAMES + ["x" * 63, "x" * 64, "\udc00a", "日本", 'q"\\\n']
NEAR_TEXTS = ["x" * 62, "x" * 65, "ab ", "abcdefgH", "\udc00b", "日", "head-0123456789-middle-C-0123456789-tail"]
LITERAL_SPECS = [list[Literal[tuple(LITERAL_TEXTS)]], list[Literal[tuple(LITERAL_TEXTS)] | int],
                 {"kind": Literal["abc"], "rest": list[str]}, list[str]]
literal_documents = st.lists(st.sampled_from(LITERAL_TEXTS) | st.sampled_from(NEAR_TEXTS)
                             | st.text(max_size=4) | st.integers(-2, 2), max_size=6)


def errors_of(call, value):
    try:
        call(value)
    except ValidationError as error:
        return error.errors
    return None


@settings(max_examples=200, deadline=None, derandomize=True)
@given(literal_documents, st.sampled_from(["abc", "abd", 1]), st.booleans(), st.booleans())
def test_literal_strings_load_and_report_as_json_loads_then_validate(items, kind, ascii_only, as_bytes):
    for value in (items, {"kind": kind, "rest": items}):
        text = json.dumps(value, ensure_ascii=ascii_only)
        data = text.encode("utf-8", "surrogatepass") if as_bytes else text
        if "\udc00" in text:
            continue  # a raw lone surrogate: refused whole, as json_invalid (escaped it loads)
        expected = json.loads(text)
        for spec in LITERAL_SPECS:
            v = Validator(spec)
            if v.is_valid(expected):
                loaded = v.load(data)
                assert loaded == expected
                strs = loaded if isinstance(loaded, list) else loaded["rest"]
                assert all(type(s) is str or type(s) is int for s in strs)
            else:
                reported = errors_of(v.validate, expected)
                assert reported and errors_of(v.load, data) == reported


def test_loaded_literal_strings_hold_their_references():
    literal = "".join(["vi", "ew"])  # not interned by the compiler
    v = Validator(list[Literal[literal, "buy"]])
    before = sys.getrefcount(literal)
    loaded = [v.load(b'["view", "buy", "view"]') for _ in range(1000)]
    assert all(items == ["view", "buy", "view"] for items in loaded)
    del loaded
    assert sys.getrefcount(literal) == before

"""String patterns: the stored text (inline flags), flag refusals, the
class-set scan, trial compilation, and full matching at validation time."""

import json
import random
import re
from typing import Annotated

import pytest

from kestrune import Regex, ValidationError, Validator, union
from support import misjudged


class WithDict:
    def __init__(self, **attributes):
        self.__dict__.update(attributes)


def expected_of(spec, value):
    with pytest.raises(ValidationError) as info:
        Validator(spec).validate(value)
    (error,) = info.value.errors
    assert error["code"] == "string_pattern_mismatch"
    return error["expected"]


# The stored text shows in the expected text of a mismatch.
PREPARED = [
    # (metadata item, stored text)
    (Regex("a+"), "a+"),
    (re.compile("a+", re.IGNORECASE), "(?i)a+"),
    (re.compile("a+", re.IGNORECASE | re.VERBOSE), "(?ix)a+"),
    (re.compile("[0-9]+"), "[0-9]+"),  # carries re.UNICODE, which adds nothing
    (Regex("a", re.MULTILINE | re.DOTALL | re.IGNORECASE), "(?ims)a"),
    (Regex("a", None), "a"),
    (Regex("a", "i"), "a"),  # not an int: no flags
    (Regex("a", 2**40 | re.IGNORECASE), "a"),  # does not fit 32 bits: no flags
    (Regex("a", -2**31 | re.IGNORECASE), "(?i)a"),
    (Regex("a", 1 | 512), "a"),  # bits without a letter are ignored
    (WithDict(pattern="a", flags=re.DOTALL), "(?s)a"),
    (Regex('"\\\\'), '\\"\\\\'),  # shown as written, quoted: only the quote escaped
    (Regex(r"\d+\.\d+"), r"\d+\.\d+"),
]


@pytest.mark.parametrize("item, stored", PREPARED, ids=range(len(PREPARED)))
def test_stored_text(item, stored):
    assert expected_of(Annotated[str, item], "\n\n") == f'a string matching "{stored}"'


def test_unbalanced_text_is_refused_not_wrapped():
    # Anchoring the text by wrapping it in a group would let these parse.
    for text in ("a)|(b", '"\\'):
        with pytest.raises(ValueError, match="^invalid regular expression "):
            Validator(Annotated[str, Regex(text)])


def test_flags_and_inline_letters_read_alike():
    assert Validator(Annotated[str, re.compile("a+", re.I)]) == Validator(Annotated[str, Regex("(?i)a+")])
    assert Validator(Annotated[str, Regex("a+", re.I)]) != Validator(Annotated[str, Regex("a+")])


FLAG_REFUSALS = [
    (re.ASCII, "re.ASCII cannot be carried into this pattern: write the ASCII spellings ([0-9], [A-Za-z0-9_]) instead"),
    (re.LOCALE, "re.LOCALE cannot be carried into this pattern: a pattern here does not depend on a locale"),
    (re.DEBUG, "re.DEBUG cannot be carried into this pattern: it asks the other engine to report on itself"),
    (re.ASCII | re.LOCALE | re.DEBUG, "re.ASCII cannot"),
    (re.LOCALE | re.DEBUG | re.IGNORECASE, "re.LOCALE cannot"),
]


@pytest.mark.parametrize("flags, message", FLAG_REFUSALS, ids=range(len(FLAG_REFUSALS)))
def test_flag_refusals(flags, message):
    with pytest.raises(NotImplementedError) as info:
        Validator(Annotated[str, Regex("a", flags)])
    assert str(info.value).startswith(message)


def test_compiled_ascii_pattern_is_refused():
    with pytest.raises(NotImplementedError, match=r"^re\.ASCII cannot"):
        Validator(Annotated[str, re.compile("[0-9]", re.ASCII)])


CLASS_SET = [
    # (metadata item, None when accepted, else (operator, position, stored text))
    (Regex("[a&&b]"), ("set intersection", 2, "[a&&b]")),
    (Regex("[a--b]"), ("set difference", 2, "[a--b]")),
    (Regex("[a~~b]"), ("set symmetric difference", 2, "[a~~b]")),
    (Regex("[a[b]]"), ("nested set", 2, "[a[b]]")),
    (Regex("[]--a]"), ("set difference", 2, "[]--a]")),
    (Regex("x[^a&&b]"), ("set intersection", 4, "x[^a&&b]")),
    (Regex("[a&&b]", re.IGNORECASE), ("set intersection", 6, "(?i)[a&&b]")),
    (Regex("é[a&&b]"), ("set intersection", 3, "é[a&&b]")),  # code points, not bytes
    (Regex("[[:alpha:]][a--b]"), ("set difference", 13, "[[:alpha:]][a--b]")),
    (Regex("[--a]"), None),
    (Regex("[^--a]"), None),
    (Regex("[[:alpha:]]"), None),
    (Regex("[]a]"), None),
    (Regex("a&&b--c"), None),
    (Regex(r"\[a&&b\]"), None),
    (Regex(r"[a\&&b]"), None),
    (Regex(r"[\[]"), None),
    (Regex("[a-]-"), None),
]


@pytest.mark.parametrize("item, refusal", CLASS_SET, ids=range(len(CLASS_SET)))
def test_class_set_operators(item, refusal):
    if refusal is None:
        Validator(Annotated[str, item])
        return
    operator, position, text = refusal
    with pytest.raises(ValueError) as info:
        Validator(Annotated[str, item])
    assert str(info.value) == (
        f'possible {operator} at position {position} in "{text}": this is a class-set operator '
        "here and a literal character to `re`, so the two read the pattern as different sets. "
        "Escape the characters to mean them literally, or write the classes out."
    )


@pytest.mark.parametrize(
    "pattern",
    ["(?<=a)b", "(a)\\1", "(", "a{2,1}", "\ud800"],
    ids=["look-behind", "back-reference", "unbalanced", "bad-repeat", "lone-surrogate"],
)
def test_engine_refusals(pattern):
    with pytest.raises(ValueError) as info:
        Validator(Annotated[str, Regex(pattern)])
    message = str(info.value)
    assert message.startswith("invalid regular expression ")
    # The engine's own reason follows the quoted text.
    assert message.split('": ', 1)[1]


# Texts whose reading depends on where global flags stand, or on the
# interpreter (`\z` is `re` syntax from 3.14 on): each decides as
# re.compile decides on the running interpreter, refused with its message.
AS_RE_DECIDES = [
    # (metadata item, stored text)
    (Regex(r"a\z"), r"a\z"),
    (Regex(r"(?i)ab|c\z"), r"(?i)ab|c\z"),
    (Regex(r"a\z", re.IGNORECASE), r"(?i)a\z"),
    (Regex(r"a\Z"), r"a\Z"),
    (Regex(r"[\z]"), r"[\z]"),
    (Regex("^(?i)a"), "^(?i)a"),
    (Regex("^(?i)a", re.MULTILINE), "(?m)^(?i)a"),
    (Regex(r"\A(?x) a b"), r"\A(?x) a b"),
    (Regex(r"\Z(?i)"), r"\Z(?i)"),
    (Regex("(?:(?i)a)"), "(?:(?i)a)"),
    (Regex("a|(?i)b"), "a|(?i)b"),
    (Regex("(?#note)(?i)a"), "(?#note)(?i)a"),
    (Regex("(?i)(?m)a"), "(?i)(?m)a"),
    (Regex("(?s)a", re.IGNORECASE), "(?i)(?s)a"),
    (Regex("# note\n(?i)a", re.VERBOSE), "(?x)# note\n(?i)a"),
    # Read by tokens, as re reads them: a backslash takes the next character.
    (Regex("a # note\\\n(?i)b", re.VERBOSE), "(?x)a # note\\\n(?i)b"),
    (Regex(r"(?#a\)b)c"), r"(?#a\)b)c"),
    (Regex(r"(?P<a\>b>c)"), r"(?P<a\>b>c)"),
    (Regex(r"\N{DIGIT\}"), r"\N{DIGIT\}"),
    (Regex(r"(?\x41)"), r"(?\x41)"),
    (Regex(r"[\x41-\d]"), r"[\x41-\d]"),
    (Regex("*\\"), "*\\"),
    (Regex(")\\"), ")\\"),
    (Regex("a# note\\", re.VERBOSE), "(?x)a# note\\"),
    # The line and column follow the position in a text of several lines.
    (Regex("a\n(?i)b"), "a\n(?i)b"),
    (Regex("a\nb)", re.VERBOSE), "(?x)a\nb)"),
]


@pytest.mark.parametrize("item, stored", AS_RE_DECIDES, ids=[s for _, s in AS_RE_DECIDES])
def test_texts_decide_as_re_compile_decides(item, stored):
    # Shown as written (backslashes single), the line feed escaped.
    quoted = stored.replace("\n", "\\n")
    try:
        re.compile(stored)
    except re.error as error:
        with pytest.raises(ValueError) as info:
            Validator(Annotated[str, item])
        assert str(info.value) == f'invalid regular expression "{quoted}": {error}'
    else:
        assert expected_of(Annotated[str, item], "!") == f'a string matching "{quoted}"'


PATTERN_VALUE_REFUSALS = [
    (Regex(b"a+"), "a bytes pattern cannot constrain a schema: a pattern is matched against text, so write the pattern as a str"),
    (re.compile(b"a+"), "a bytes pattern cannot constrain a schema"),
    (Regex(None), "the pattern None cannot constrain a schema: a pattern is matched against text, so write the pattern as a str"),
    (Regex(5), "the pattern 5 cannot constrain a schema"),
]


@pytest.mark.parametrize("item, message", PATTERN_VALUE_REFUSALS, ids=range(len(PATTERN_VALUE_REFUSALS)))
def test_pattern_must_be_text(item, message):
    with pytest.raises(NotImplementedError) as info:
        Validator(Annotated[str, item])
    assert str(info.value).startswith(message)


@pytest.mark.parametrize(
    "base, kind",
    [(int, "int"), (bytes, "bytes"), (list, "list"), (None, "None"), (union(int, bytes), "union")],
)
def test_pattern_needs_text(base, kind):
    with pytest.raises(NotImplementedError) as info:
        Validator(Annotated[base, Regex("a")])
    assert str(info.value) == (
        f"{kind} values have no text for a pattern to match, so this constraint admits none of "
        "them; constrain a base the constraint can be asked of"
    )


def test_an_item_with_a_pattern_contributes_nothing_else():
    # A `ge` beside the pattern would be refused on str if it were read.
    assert Validator(Annotated[str, WithDict(pattern="a", ge=0)]) == Validator(Annotated[str, Regex("a")])


MATCHING = [
    # (spec, members, non-members)
    (Annotated[str, Regex("a+")], ["a", "aaa"], ["", "aab", "baa", "a\ud800", b"aaa"]),
    (Annotated[str, Regex("a|b")], ["a", "b"], ["ab", ""]),
    (Annotated[str, Regex("(?x)a+ # trailing comment")], ["aaa"], ["a a", "a+ # trailing comment"]),
    (Annotated[str, re.compile("a + # comment", re.VERBOSE)], ["aa"], ["a a"]),
    (Annotated[str, re.compile("straße", re.IGNORECASE)], ["STRAßE", "straße"], ["strasse"]),
    (Annotated[str, Regex("é+")], ["éé"], ["e"]),
    (Annotated[str, Regex("a.b")], ["a-b"], ["a\nb"]),
    (Annotated[str, Regex("a.b", re.DOTALL)], ["a\nb"], []),
    (Annotated[str, Regex("^a$", re.MULTILINE)], ["a"], ["a\n"]),
    (Annotated[str, Regex("[0-9]{2,3}")], ["12", "123"], ["1", "1234", "٣٤"]),
    (Annotated[str, Regex(r"\d+")], ["12", "٣٤"], ["", "x"]),
    (Annotated[object, Regex("a")], ["a"], [1, None, b"a"]),
    (Annotated[union(str, int), Regex("1")], ["1"], [1]),
    ({"a": Annotated[str, Regex("x+")], "b": Annotated[str, Regex("x+")]}, [{"a": "x", "b": "xx"}], [{"a": "x", "b": "y"}]),
]


@pytest.mark.parametrize("spec, members, non_members", MATCHING, ids=range(len(MATCHING)))
def test_full_matching(spec, members, non_members):
    v = Validator(spec)
    assert misjudged(v, members, non_members) == ([], [])


# Text is matched where the interpreter keeps it, one, two or four bytes per
# character; long texts are cut into streams. Every width, short and long,
# must give re's verdict, and the same text read from JSON (as UTF-8) too.
STORAGE_CASES = [
    # (pattern, units by width: Latin-1, two-byte, astral; separator, tail)
    (r"[^\W\d]\w*", ["größe_", "мир_漢字9", "xÿ𝔘"], "", ""),
    (r"[\w.+-]+@[\w-]+(?:\.[\w-]+)+", ["jöhn.dé+", "мир.x", "𝔘+"], "", "@exämple.com"),
    (r"\d+(?:-\d+)*", ["12", "٢٠٢٤", "𝟙𝟚"], "-", ""),
    (r"(?:größe|мир|😀x)(?: (?:größe|мир|😀x))*", ["größe", "мир", "😀x"], " ", ""),
    (r"(?s).*", ["é\n", "Ж", "😀"], "", ""),
]
SPOILERS = ["a", "-", " ", "@", "é", "Ж", "٣", "😀", "\ud800", ""]


def test_text_of_every_storage_width_matches_as_re_does():
    rng = random.Random(20261213)
    for pattern, units, separator, tail in STORAGE_CASES:
        v = Validator(Annotated[str, re.compile(pattern)])
        compiled = re.compile(pattern)
        verdicts = set()
        for width in range(len(units)):
            for repeats in (1, 2, 9, 40, 150):
                base = separator.join(rng.choice(units[: width + 1]) for _ in range(repeats)) + tail
                assert compiled.fullmatch(base), (pattern, base)
                texts = [base]
                for _ in range(30):
                    at = rng.randrange(len(base))
                    texts.append(base[:at] + rng.choice(SPOILERS) + base[at + 1:])
                for text in texts:
                    expected = compiled.fullmatch(text) is not None and "\ud800" not in text
                    verdicts.add(expected)
                    assert v.is_valid(text) == expected, (pattern, text)
                    if "\ud800" not in text:
                        assert v.is_valid_json(json.dumps(text, ensure_ascii=False)) == expected, (pattern, text)
        assert verdicts == {True, False}, pattern


def test_mismatch_violation():
    with pytest.raises(ValidationError) as info:
        Validator([Annotated[str, Regex("a+")]]).validate(["a", "a\ud800", "b"])
    errors = info.value.errors
    assert [(e["code"], e["path"], e["expected"]) for e in errors] == [
        ("string_pattern_mismatch", (1,), 'a string matching "a+"'),
        ("string_pattern_mismatch", (2,), 'a string matching "a+"'),
    ]
    assert errors[1]["value"] == "'b'"


def test_matchers_stay_distinct_past_the_cache():
    # More distinct patterns than recently compiled matchers are kept, built
    # and checked twice in interleaved order, so that evicted and reused
    # entries are both met: each validator keeps its own pattern's meaning.
    validators = [Validator(Annotated[str, Regex(f"x{{{n}}}")]) for n in range(700)]
    for round_ in range(2):
        for n in (list(range(700)) if round_ == 0 else list(range(699, -1, -7))):
            v = validators[n] if round_ == 0 else Validator(Annotated[str, Regex(f"x{{{n}}}")])
            assert v.is_valid("x" * n) and not v.is_valid("x" * (n + 1)), n


NAMED_ESCAPES = [
    # (pattern, members, non-members); None when `re` refuses the pattern
    (r"\N{EM DASH}+", ["—", "——"], ["-", ""]),
    (r"[\N{LATIN SMALL LETTER A}-\N{latin small letter c}]+", ["abc", "cab"], ["abd", "A"]),
    (r"(?i)\N{LATIN SMALL LETTER SHARP S}\N{KELVIN SIGN}", ["ßk", "ẞK", "ßK"], ["ssk"]),
    (r"\N{LF}\N{NULL}", ["\n\0"], ["\n"]),
    (r"\N{GRINNING FACE}", ["😀"], ["\\N{GRINNING FACE}"]),
    (r"[+\N{HYPHEN-MINUS}/]+", ["+-/", "-"], [",", "."]),
    (r"\N", None, None),
    (r"\N{", None, None),
    (r"\N{}", None, None),
    (r"[\N{}]", None, None),
    (r"\N{EM DASH", None, None),
    (r"\N{NOPE}", None, None),
    (r"x\N{it's}", None, None),
    (r"\N{KEYCAP NUMBER SIGN}", None, None),  # a named sequence, not one character
    (r"(?P<a\tb>x)", None, None),
    (r"(?P<a>x)(?P=b')", None, None),
]


@pytest.mark.parametrize("pattern, members, non_members", NAMED_ESCAPES, ids=range(len(NAMED_ESCAPES)))
def test_named_escapes_read_as_re_reads_them(pattern, members, non_members):
    try:
        re.compile(pattern)
    except re.error as error:
        with pytest.raises(ValueError) as info:
            Validator(Annotated[str, Regex(pattern)])
        # The pattern is shown as the library quotes texts; the reason is re's.
        assert str(info.value).split('": ', 1)[1] == str(error)
        return
    v = Validator(Annotated[str, Regex(pattern)])
    assert misjudged(v, members, non_members) == ([], [])
    assert all(re.fullmatch(pattern, m) for m in members)

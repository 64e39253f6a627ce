"""Fuzz target: pattern texts, compiled as `Annotated[str, Regex(p)]` and
matched against `re.fullmatch`.

The first byte picks how the pattern is made: the input's own text, up to a
NUL byte and at most 64 bytes (so the coverage of re's parser steers the
search), or a small grammar of atoms, groups, quantifiers and flags. Refusals must agree: a pattern `re.compile`
refuses is refused with ValueError; a pattern it accepts is compiled, unless
it holds a construct the library documents it does not carry over (its
message says "is not supported"), a class-set operator ("possible ..."), a
surrogate code point, or exceeds the engine's program size ("pattern is too
large"). A compiled pattern answers `is_valid` on generated strings exactly
as `re.fullmatch` does.
"""

import re
import warnings
from typing import Annotated

from byte_source import ByteSource
from kestrune import Regex, Validator

ATOMS = [
    "a", "b", "x", "é", "Σ", "ß", "0", "_", "-", " ", ".", r"\.", r"\d", r"\w", r"\s", r"\D", r"\W", r"\S",
    "[abc]", "[^abc]", "[a-c]", r"[\d_]", r"[^\w]", "[é-ü]", "[.]", r"\n", r"\x41", r"\u00e9", r"\N{EM DASH}",
    "^", "$", r"\A", r"\Z", r"\b", r"\B", "[]a]", "[^]a]", "[a-]", r"[\]]", "[[:a]", "[a&&b]", "[a--b]", "(?#c)",
    "\\", "[", "(", ")", "|", "{", "}", "*", "k", "K", "\u212a", "s", "ſ", "İ", "ı", "😀",
]
QUANTIFIERS = ["", "", "", "*", "+", "?", "{2}", "{1,3}", "{0,2}", "{2,}", "*?", "+?", "??", "{1,2}?", "{,3}",
               "*+", "{3", "{0}", "{1000}", "{0,300}", "{2,1}"]
GROUPS = ["(?:{})", "({})", "(?P<g>{})", "(?i:{})", "(?-i:{})", "(?s:{})", "(?x:{})", "(?={})", "(?!{})",
          "(?<={})", "(?>{})", "({})\\1", "(?P<n>{})(?P=n)", "(?m:{})"]
FLAGS = ["", "", "(?i)", "(?m)", "(?s)", "(?x)", "(?ims)", "(?a)", "(?u)", "(?L)"]
ALPHABET = list("abxz0_- .\n\tAÉéΣσςßSs") + ["ẞ", "\u00a0", "ſ", "K", "k", "\u212a", "ü", "😀", "İ", "ı", "—"]

ACCEPTED_REFUSALS = ("is not supported", "pattern is too large")


def grammar_pattern(source, depth=0):
    parts = []
    for _ in range(source.randint(1, 4)):
        if depth < 3 and source.byte() < 50:
            atom = source.choice(GROUPS).format(grammar_pattern(source, depth + 1))
        else:
            atom = source.choice(ATOMS)
        parts.append(atom + source.choice(QUANTIFIERS))
    body = "".join(parts)
    if depth < 3 and source.byte() < 60:
        body += "|" + grammar_pattern(source, depth + 1)
    return body


def strings(source, pattern):
    letters = sorted(set(c for c in pattern if not 0xD800 <= ord(c) <= 0xDFFF)) + ALPHABET
    out = ["", "a", "aa"]
    for _ in range(source.randint(2, 12)):
        out.append(source.text(10, letters))
    return out


def allowed_refusal(pattern, message):
    if any(0xD800 <= ord(c) <= 0xDFFF for c in pattern):
        return True
    if message.startswith("possible "):
        return True
    return any(reason in message for reason in ACCEPTED_REFUSALS)


def test_one_input(data: bytes):
    if not data:
        return
    source = ByteSource(data[1:])
    if data[0] & 1:
        raw = data[1:].split(b"\x00", 1)[0][:64]
        pattern = raw.decode("utf-8", "replace")
        source = ByteSource(data[2 + len(raw):])
    else:
        pattern = source.choice(FLAGS) + grammar_pattern(source)
    try:
        with warnings.catch_warnings():
            warnings.simplefilter("ignore")
            compiled = re.compile(pattern)
    except (re.error, OverflowError, RecursionError):
        compiled = None
    try:
        validator = Validator(Annotated[str, Regex(pattern)])
    except ValueError as error:
        assert compiled is None or allowed_refusal(pattern, str(error)), (pattern, str(error))
        return
    except NotImplementedError as error:
        # Only the flags re.ASCII, re.LOCALE and re.DEBUG are refused so, and
        # Regex carries no flags here.
        raise AssertionError((pattern, str(error))) from error
    assert compiled is not None, f"{pattern!r} compiles here but re refuses it"
    # re backtracks: quantifiers nested in quantified groups take it time
    # exponential in the text's length, so such patterns get short texts,
    # and a large count over a group that repeats may hang re on any text
    # (`(?:(?:[^abc]*)*){1000}b` against "a"), so those are only matched.
    nested = sum(pattern.count(c) for c in "*+?{") >= 8
    hopeless = re.search(r"\{\d{3,}", pattern) is not None and sum(pattern.count(c) for c in "*+") >= 2
    for text in strings(source, pattern):
        if hopeless:
            validator.is_valid(text)
            continue
        if nested and len(text) > 4:
            continue
        expected = compiled.fullmatch(text) is not None
        assert validator.is_valid(text) is expected, (pattern, text, expected)

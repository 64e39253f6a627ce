"""Our pattern engine against Python's re: a seeded corpus of (pattern,
string) pairs, the Unicode classes for every code point, and case-insensitive
matching over every cased code point."""

import random
import re
import sys
from typing import Annotated

import pytest

from kestrune import Validator

from random_patterns import flagged, random_pattern, strings_for

try:
    import _sre
except ImportError:  # pragma: no cover - CPython always has it
    _sre = None


def test_seeded_corpus_agrees_with_re():
    rng = random.Random(20261213)
    pairs = refused = patterns = 0
    disagreements = []
    while pairs < 100_000:
        pattern = flagged(rng, random_pattern(rng))
        try:
            compiled = re.compile(pattern)
        except re.error:
            continue
        try:
            v = Validator(Annotated[str, compiled])
        except (ValueError, NotImplementedError):
            refused += 1
            continue
        patterns += 1
        for s in strings_for(rng, pattern, 50):
            pairs += 1
            expected = compiled.fullmatch(s) is not None
            if v.is_valid(s) != expected:
                disagreements.append((pattern, s, expected))
    assert disagreements[:20] == []
    # Refusals are for constructs the engine cannot honour; none are generated.
    assert refused == 0, refused
    assert patterns > 1000


@pytest.mark.parametrize("cls", [r"\d", r"\w", r"\s", r"\D", r"\W", r"\S", "."])
def test_unicode_classes_agree_for_every_code_point(cls):
    v = Validator(Annotated[str, re.compile(cls)])
    compiled = re.compile(cls)
    wrong = [
        c for c in range(sys.maxunicode + 1)
        if not 0xD800 <= c <= 0xDFFF and v.is_valid(chr(c)) != (compiled.fullmatch(chr(c)) is not None)
    ]
    assert wrong[:10] == []


@pytest.mark.skipif(_sre is None, reason="needs CPython's _sre")
def test_case_insensitive_matching_agrees_for_every_cased_code_point():
    # Group every code point by re's own lower-case mapping; a cased code
    # point's candidates are its group and the groups of its case variants.
    groups = {}
    for c in range(sys.maxunicode + 1):
        if not 0xD800 <= c <= 0xDFFF:
            groups.setdefault(_sre.unicode_tolower(c), []).append(c)
    wrong = []
    checked = 0
    for c in range(sys.maxunicode + 1):
        if 0xD800 <= c <= 0xDFFF:
            continue
        ch = chr(c)
        variants = {ch, ch.lower(), ch.upper(), ch.title(), ch.casefold()}
        if len(variants) == 1 and len(groups[_sre.unicode_tolower(c)]) == 1:
            continue
        candidates = set()
        for text in variants:
            if len(text) == 1:
                candidates.update(groups.get(_sre.unicode_tolower(ord(text)), []))
        candidates.update((ord("a"), ord("1")))
        compiled = re.compile("(?i)" + re.escape(ch))
        v = Validator(Annotated[str, compiled])
        for d in candidates:
            checked += 1
            if v.is_valid(chr(d)) != (compiled.fullmatch(chr(d)) is not None):
                wrong.append((hex(c), hex(d)))
    assert wrong[:10] == []
    assert checked > 2000

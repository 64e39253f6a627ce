"""Schemas at the size limits: what is refused when the schema is built, and
what is accepted and still checks values in bounded time (the figures are in
bench/resource_limits.py)."""

from typing import Annotated

import pytest

from kestrune import Regex, Validator

# A part of varying length repeated a counted number of times makes the
# matcher's states large and new at almost every character: past a program of
# 20000 instructions whose automaton does not fit, checking one text of the
# pattern's length took seconds to minutes.
TOO_SLOW_TO_MATCH = [r"(.{0,100}){100}", r"(a{0,100}){100}", r"(.{0,1000}){10}", r"(?i)(.{0,50}){50}",
                     r"((a|bc){0,100}){60}"]


@pytest.mark.parametrize("pattern", TOO_SLOW_TO_MATCH)
def test_counted_repetitions_of_varying_parts_are_refused_when_built(pattern):
    with pytest.raises(ValueError) as info:
        Validator(Annotated[str, Regex(pattern)])
    message = str(info.value)
    assert message.startswith('invalid regular expression "')
    assert "pattern is too large to match in bounded time: it repeats a part of varying length" in message
    assert message.endswith("past the limit of 20000 for such a pattern")


# Large counted repetitions that stay: a fixed-length part however often, a
# varying part whose program is small, and automata that fit.
ACCEPTED = [
    (".{0,10000}", "a" * 10000, "a" * 10001),
    ("[a-z]{5000}", "q" * 5000, "q" * 4999),
    ("(.{0,30}){60}", "a" * 1800, "a" * 1801),
    ("(a|b|c|d|e|f|g|h){0,5000}", "h" * 5000, "h" * 5001),
    ("(a|bc){0,3000}", "bc" * 3000, "bc" * 3000 + "a"),
    ("(?:a|b)*a(?:a|b){20}", "b" * 1000 + "a" + "b" * 20, "a" + "b" * 1000),
]


@pytest.mark.parametrize("pattern, member, non_member", ACCEPTED, ids=[p for p, _, _ in ACCEPTED])
def test_large_repetitions_that_match_in_bounded_time_are_kept(pattern, member, non_member):
    v = Validator(Annotated[str, Regex(pattern)])
    assert v.is_valid(member) and not v.is_valid(non_member)

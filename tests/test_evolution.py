"""Schema evolution: whether v2 of a schema admits every value v1 did, and a
counterexample when it does not.

The corpus (tests/evolution_corpus.py) holds realistic v1 -> v2 pairs whose
truth is proved: a "not_subset" pair carries a value v1 admits and v2 refuses.
"""

import pytest
from typing import Annotated, Literal, Optional

from evolution_corpus import pairs
from kestrune import (Ge, Le, MaxLen, MinLen, Predicate, Regex, Validator, anything,
                      from_json_schema, nothing)

CORPUS = pairs()


def test_the_corpus_truths_are_proved_by_their_witnesses():
    for pair in CORPUS:
        if pair.truth == "not_subset":
            assert pair.old.is_valid(pair.witness), pair.name
            assert not pair.new.is_valid(pair.witness), pair.name
    assert len(CORPUS) >= 30


def test_corpus_answers_are_right_decided_and_backed_by_counterexamples():
    undecided = []
    for pair in CORPUS:
        answer = pair.old.relation_to(pair.new)
        assert answer in (pair.truth, "undecided"), pair.name
        if answer == "undecided":
            undecided.append(pair.name)
        found = pair.old.counterexample(pair.new)
        if pair.truth == "subset":
            assert found is None, pair.name
            continue
        assert found is not None, pair.name
        (value,) = found
        assert pair.old.is_valid(value) and not pair.new.is_valid(value), pair.name
    assert len(undecided) <= len(CORPUS) // 10, undecided


@pytest.mark.parametrize(
    "subject, candidate",
    [
        (Optional[int], int),  # the counterexample is None itself
        (int, Annotated[int, Ge(0)]),
        (Annotated[int, Ge(0), Le(2 ** 80)], Annotated[int, Le(2 ** 70)]),
        (Annotated[int, Le(-5)], Annotated[int, Le(-10)]),
        (Annotated[str, Regex("[a-z]{2}")], Annotated[str, Regex("a.")]),
        (Annotated[bytes, MaxLen(300)], Annotated[bytes, MaxLen(299)]),
        (Annotated[list[int], MinLen(2)], Annotated[list[Annotated[int, Ge(1)]], MinLen(1)]),
        ({"a": int, "b?": str}, {"a": int, "b": str}),
        ({"a": Literal["x", "y"]}, {"a": Literal["x"]}),
        (tuple[int, str | None], tuple[int, str]),
        (anything, int),
    ],
)
def test_counterexample_is_a_member_outside_the_candidate(subject, candidate):
    s, t = Validator(subject), Validator(candidate)
    found = s.counterexample(candidate)
    assert isinstance(found, tuple) and len(found) == 1
    assert s.is_valid(found[0]) and not t.is_valid(found[0])
    assert s.relation_to(t) == "not_subset"


@pytest.mark.parametrize(
    "subject, candidate",
    [
        (int, int | str),
        (nothing, int),
        (Annotated[str, Regex("[a-z]+")], str),
        ({"a": int}, {"a": int, "b?": str}),
    ],
)
def test_counterexample_is_none_for_an_inclusion(subject, candidate):
    assert Validator(subject).counterexample(candidate) is None


def test_counterexample_reads_its_argument_like_the_other_relations():
    v = Validator(int)
    assert v.counterexample(Validator(bool)) == (0,)
    with pytest.raises(NotImplementedError):
        v.counterexample({1, 2})
    with pytest.raises(TypeError):
        v.counterexample()


def test_a_fatal_exception_from_a_predicate_ends_the_search():
    def interrupt(value):
        raise KeyboardInterrupt

    with pytest.raises(KeyboardInterrupt):
        Validator(int).counterexample(Annotated[int, Predicate(interrupt)])

"""Writing a stored pattern as a JSON Schema ``pattern``.

A ``Regex`` constraint holds a pattern in Python's ``re`` dialect and asks for
a full match. A JSON Schema ``pattern`` is an ECMA-262 regular expression
(read with the ``u`` flag, as 2020-12 validators compile it) that is
*searched* for, and the ``jsonschema`` package searches it with Python's
``re``. ``json_schema_pattern`` rewrites the pattern into a text that means
the same set of strings under both engines:

* it is anchored as ``^(?:...)$`` with a guard beside it refusing strings
  that end with a line feed (``$`` also matches before a final line feed
  under Python's ``re``), when the pattern's language has no such string;
  otherwise as ``^(?:...)(?![\\u0000-\\U0010ffff])`` ("no character follows" is the true
  end in both);
* every character class, ``.`` and ``\\d``/``\\w``/``\\s`` is written out as an
  explicit class of code-point ranges, the sets this library's own pattern
  engine matches with them (the engine that decides membership hands over
  its syntax tree, see ``_kestrune._pattern_tree``), never either target's
  shorthand, whose meanings differ (ASCII-only in ECMA-262, the
  interpreter's Unicode tables in ``re``);
* characters other than ASCII letters, digits and ``_`` are written as
  ``\\uXXXX`` escapes (code points above U+FFFF as themselves, which both read
  as one code point);
* no class holds a surrogate code point: the validator never matches a
  string holding a lone surrogate, and leaving them out makes both targets
  refuse such strings too (every character of a full match is taken by some
  class or literal);
* ``^``/``\\A`` at the start and ``$``/``\\Z`` at the end of the pattern are
  dropped (they change nothing in a full match); groups become
  non-capturing; lazy repeats become greedy (a full match exists or not
  either way).

Case-insensitive matching is written out too: the engine's tree already
holds, for each character and class, the set of code points it matches
under IGNORECASE. Anchors inside the pattern cannot be written identically
and are refused with a ``ValueError`` naming the construct; the constructs
the engine refuses (look-around, back-references, conditionals, atomic
groups, possessive repeats, word boundaries) never reach a stored pattern.
"""

from __future__ import annotations

from typing import Any, Iterable

from kestrune import _kestrune

Range = tuple[int, int]

_SURROGATES = (0xD800, 0xDFFF)
# The classes every code point and no code point is in (the highest code
# point written as itself: ECMA-262 has no eight-digit escape).
_EVERYTHING = "[\\u0000-\U0010ffff]"
_EMPTY = "[^\\u0000-\U0010ffff]"
# Anchors dropped at the start and at the end of a full match: there they
# hold for every string (a full match starts at 0 and ends at the end).
_START_ANCHORS = ("at_start", "line_start")
_END_ANCHORS = ("end_text", "end_or_final_newline", "line_end")
_LINE_FEED = 10


# Searched for in a string, true exactly when the string ends with a line
# feed, under both engines (Python's `$` may also match before a final line
# feed, but then that line feed is still the string's last character).
ENDS_WITH_LINE_FEED = "\\n$"


def json_schema_pattern(pattern: str) -> tuple[str, bool]:
    """The anchored ECMA-262 / Python ``re`` text of a stored full-match pattern.

    Returns ``(text, guarded)``. When no string of the pattern's language ends
    with a line feed (seen from the pattern's last items), the text ends with
    ``$`` and ``guarded`` is true: the text then admits exactly the language
    once the strings ending with a line feed are refused beside it (the
    caller writes ``"not": {"pattern": ENDS_WITH_LINE_FEED}``). Otherwise the
    text ends with the look-ahead ``(?![\\u0000-\\U0010ffff])`` (no character follows),
    which needs no guard but which fewer JSON Schema tools read.
    """
    try:
        tree = _kestrune._pattern_tree(pattern)
    except (ValueError, NotImplementedError) as error:  # a stored pattern was read once already
        raise ValueError(f"pattern {pattern!r} cannot be read: {error}") from None
    body = _Writer(pattern).node(tree, at_start=True, at_end=True)
    if not _may_end_with(tree, _LINE_FEED):
        return "^(?:" + body + ")$", True
    return "^(?:" + body + ")(?!" + _EVERYTHING + ")", False


class _Writer:
    def __init__(self, pattern: str) -> None:
        self.pattern = pattern

    def refuse(self, construct: str) -> ValueError:
        return ValueError(
            f"pattern {self.pattern!r}: {construct} has no exact JSON Schema (ECMA-262) spelling"
        )

    def node(self, tree: Any, at_start: bool, at_end: bool) -> str:
        """The text of one node of the engine's tree; ``at_start``/``at_end``
        say whether the node begins/ends every match of the whole pattern."""
        kind = tree[0]
        if kind == "set":
            return _write_set(tree[1])
        if kind == "empty":
            return ""
        if kind == "concat":
            items = tree[1]
            last = len(items) - 1
            return "".join(
                self.node(item, at_start and i == 0, at_end and i == last)
                for i, item in enumerate(items)
            )
        if kind == "alt":
            return "(?:" + "|".join(self.node(item, at_start, at_end) for item in tree[1]) + ")"
        if kind == "repeat":
            _, low, high, inner = tree
            atom = self.node(inner, False, False)
            if inner[0] not in ("set", "alt"):
                atom = "(?:" + atom + ")"
            return atom + _quantifier(low, high)
        if kind == "assert":
            if (at_start and tree[1] in _START_ANCHORS) or (at_end and tree[1] in _END_ANCHORS):
                return ""
            raise self.refuse("an anchor or word boundary inside the pattern")
        raise self.refuse(f"the construct {kind}")


def _may_end_with(tree: Any, code: int) -> bool:
    """Whether some string of the node's language may end with ``code``.

    An over-approximation (the languages of earlier items are taken as
    non-empty): a false answer is a proof.
    """
    kind = tree[0]
    if kind == "set":
        return any(low <= code <= high for low, high in tree[1])
    if kind == "concat":
        for item in reversed(tree[1]):
            if _may_end_with(item, code):
                return True
            if not _nullable(item):
                return False
        return False
    if kind == "alt":
        return any(_may_end_with(item, code) for item in tree[1])
    if kind == "repeat":
        return tree[2] != 0 and _may_end_with(tree[3], code)
    return False  # the empty string and anchors end with no character


def _nullable(tree: Any) -> bool:
    """Whether the node may match the empty string (over-approximated)."""
    kind = tree[0]
    if kind == "set":
        return False
    if kind == "concat":
        return all(_nullable(item) for item in tree[1])
    if kind == "alt":
        return any(_nullable(item) for item in tree[1])
    if kind == "repeat":
        return tree[1] == 0 or _nullable(tree[3])
    return True


def _quantifier(low: int, high: Any) -> str:
    if high is None:
        if low == 0:
            return "*"
        if low == 1:
            return "+"
        return "{%d,}" % low
    if low == 0 and high == 1:
        return "?"
    if low == high:
        return "{%d}" % low
    return "{%d,%d}" % (low, high)


def _without_surrogates(ranges: Iterable[Range]) -> list[Range]:
    out = []
    s_low, s_high = _SURROGATES
    for low, high in ranges:
        if high < s_low or low > s_high:
            out.append((low, high))
            continue
        if low < s_low:
            out.append((low, s_low - 1))
        if high > s_high:
            out.append((s_high + 1, high))
    return out


def _char(code: int) -> str:
    c = chr(code)
    if c.isascii() and (c.isalnum() or c == "_"):
        return c
    if code > 0xFFFF:
        return c
    return "\\u%04X" % code


def _write_set(ranges: Iterable[Range]) -> str:
    """One atom matching exactly the code points of ``ranges`` (surrogates left out)."""
    ranges = _without_surrogates(ranges)
    if not ranges:
        return _EMPTY
    if len(ranges) == 1 and ranges[0][0] == ranges[0][1]:
        return _char(ranges[0][0])
    parts = []
    for low, high in ranges:
        if low == high:
            parts.append(_char(low))
        elif high == low + 1:
            parts.append(_char(low) + _char(high))
        else:
            parts.append(_char(low) + "-" + _char(high))
    return "[" + "".join(parts) + "]"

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
  explicit class of code-point ranges. The ranges of ``\\d``, ``\\w`` and
  ``\\s`` are read from this library's own pattern engine (the one that
  decides membership), never from either target's shorthand, whose meanings
  differ (ASCII-only in ECMA-262, the interpreter's Unicode tables in ``re``);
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

Case-insensitive matching is written out too: each character and class
becomes the set of code points the engine matches with it under IGNORECASE.
What cannot be written identically is refused with a ``ValueError`` naming
the construct: anchors inside the pattern, and
the constructs the engine refuses anyway (look-around, back-references,
conditionals, atomic groups, possessive repeats, word boundaries).
"""

from __future__ import annotations

import functools
import importlib
import re
from typing import Any, Iterable

# The interpreter's own reader of `re` syntax (no public name, no stubs).
C: Any = importlib.import_module("re._constants")
_parser: Any = importlib.import_module("re._parser")

Range = tuple[int, int]
Ranges = tuple[Range, ...]

MAX_CODE_POINT = 0x10FFFF
_SURROGATES = (0xD800, 0xDFFF)
_ALL = ((0, MAX_CODE_POINT),)
# Items written as one atom (a character or a class), and items written
# already grouped (or as one atom), which a quantifier can follow directly.
_ATOMS = (C.LITERAL, C.NOT_LITERAL, C.ANY, C.IN)
_GROUPED = _ATOMS + (C.SUBPATTERN, C.BRANCH)
# The classes every code point and no code point is in (the highest code
# point written as itself: ECMA-262 has no eight-digit escape).
_EVERYTHING = "[\\u0000-\U0010ffff]"
_EMPTY = "[^\\u0000-\U0010ffff]"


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
        parsed = _parser.parse(pattern, 0)
    except re.error as error:  # the library compiled it, so this is not expected
        raise ValueError(f"pattern {pattern!r} cannot be read: {error}") from None
    flags = parsed.state.flags
    writer = _Writer(pattern)
    writer.check_flags(flags)
    body = writer.sequence(list(parsed.data), flags, at_start=True, at_end=True)
    if not writer.may_end_with(list(parsed.data), flags, 10):
        return "^(?:" + body + ")$", True
    return "^(?:" + body + ")(?!" + _EVERYTHING + ")", False


class _Writer:
    def __init__(self, pattern: str) -> None:
        self.pattern = pattern

    def refuse(self, construct: str) -> ValueError:
        return ValueError(
            f"pattern {self.pattern!r}: {construct} has no exact JSON Schema (ECMA-262) spelling"
        )

    def check_flags(self, flags: int) -> None:
        if flags & re.ASCII:
            raise self.refuse("ASCII matching ((?a) or re.ASCII)")
        if flags & re.LOCALE:
            raise self.refuse("locale matching ((?L) or re.LOCALE)")

    def sequence(self, items: list[Any], flags: int, at_start: bool, at_end: bool) -> str:
        out = []
        last = len(items) - 1
        for i, (op, arg) in enumerate(items):
            out.append(self.item(op, arg, flags, at_start and i == 0, at_end and i == last))
        return "".join(out)

    def item(self, op: Any, arg: Any, flags: int, at_start: bool, at_end: bool) -> str:
        if op is C.LITERAL or op is C.NOT_LITERAL or op is C.IN:
            if op is C.IN:
                negate, ranges = self.class_parts(arg)
            else:
                negate, ranges = op is C.NOT_LITERAL, ((arg, arg),)
            if flags & re.IGNORECASE:
                return _write_set(case_insensitive_set(ranges, negate))
            return _write_set(_complement(ranges) if negate else ranges)
        if op is C.ANY:
            if flags & re.DOTALL:
                return _write_set(_ALL)
            return _write_set(_complement(((10, 10),)))
        if op is C.BRANCH:
            alternatives = [self.sequence(list(b), flags, at_start, at_end) for b in arg[1]]
            return "(?:" + "|".join(alternatives) + ")"
        if op is C.SUBPATTERN:
            _group, add, delete, inner = arg
            self.check_flags(add)
            inner_flags = (flags | add) & ~delete
            text = self.sequence(list(inner), inner_flags, at_start, at_end)
            if len(inner) == 1 and inner[0][0] in _ATOMS:
                return text
            return "(?:" + text + ")"
        if op is C.MAX_REPEAT or op is C.MIN_REPEAT:
            low, high, inner = arg
            atom = self.sequence(list(inner), flags, False, False)
            single = len(inner) == 1 and inner[0][0] in _GROUPED
            if not single:
                atom = "(?:" + atom + ")"
            return atom + _quantifier(low, high)
        if op is C.AT:
            if arg in (C.AT_BEGINNING, C.AT_BEGINNING_STRING) and at_start:
                return ""
            if arg in (C.AT_END, C.AT_END_STRING) and at_end:
                return ""
            raise self.refuse("an anchor or word boundary inside the pattern")
        names = {
            "GROUPREF": "a back-reference",
            "GROUPREF_EXISTS": "a conditional group",
            "ASSERT": "a look-ahead or look-behind",
            "ASSERT_NOT": "a negative look-ahead or look-behind",
            "ATOMIC_GROUP": "an atomic group",
            "POSSESSIVE_REPEAT": "a possessive repeat",
        }
        raise self.refuse(names.get(str(op), f"the construct {op}"))

    def may_end_with(self, items: list[Any], flags: int, code: int) -> bool:
        """Whether some string of the sequence's language may end with ``code``.

        An over-approximation (the languages of earlier items are taken as
        non-empty): a false answer is a proof.
        """
        for op, arg in reversed(items):
            if self.item_may_end_with(op, arg, flags, code):
                return True
            if not _nullable(op, arg):
                return False
        return False

    def item_may_end_with(self, op: Any, arg: Any, flags: int, code: int) -> bool:
        if op is C.LITERAL:
            return bool(arg == code)
        if op is C.NOT_LITERAL:
            return bool(arg != code)
        if op is C.ANY:
            return bool(flags & re.DOTALL) or code != 10
        if op is C.IN:
            return any(low <= code <= high for low, high in self.class_set(arg))
        if op is C.BRANCH:
            return any(self.may_end_with(list(b), flags, code) for b in arg[1])
        if op is C.SUBPATTERN:
            _group, add, delete, inner = arg
            return self.may_end_with(list(inner), (flags | add) & ~delete, code)
        if op is C.MAX_REPEAT or op is C.MIN_REPEAT:
            low, high, inner = arg
            return bool(high != 0) and self.may_end_with(list(inner), flags, code)
        return bool(op is not C.AT)

    def class_set(self, items: Iterable[Any]) -> Ranges:
        negate, ranges = self.class_parts(items)
        return _complement(ranges) if negate else ranges

    def class_parts(self, items: Iterable[Any]) -> tuple[bool, Ranges]:
        """Whether the class is negated, and the ranges of its members."""
        negate = False
        ranges: list[tuple[int, int]] = []
        for op, arg in items:
            if op is C.NEGATE:
                negate = True
            elif op is C.LITERAL:
                ranges.append((arg, arg))
            elif op is C.RANGE:
                ranges.append(arg)
            elif op is C.CATEGORY:
                ranges.extend(_category(arg))
            else:
                raise self.refuse(f"the class item {op}")
        return negate, _normalise(ranges)


def _nullable(op: Any, arg: Any) -> bool:
    """Whether the item may match the empty string (over-approximated)."""
    if op in _ATOMS:
        return False
    if op is C.BRANCH:
        return any(all(_nullable(o, a) for o, a in b) for b in arg[1])
    if op is C.SUBPATTERN:
        return all(_nullable(o, a) for o, a in arg[3])
    if op is C.MAX_REPEAT or op is C.MIN_REPEAT:
        return arg[0] == 0 or all(_nullable(o, a) for o, a in arg[2])
    return True


def _quantifier(low: int, high: Any) -> str:
    if high is C.MAXREPEAT or high == C.MAXREPEAT:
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


def _normalise(ranges: Iterable[Range]) -> Ranges:
    out: list[list[int]] = []
    for low, high in sorted(ranges):
        if out and low <= out[-1][1] + 1:
            out[-1][1] = max(out[-1][1], high)
        else:
            out.append([low, high])
    return tuple((a, b) for a, b in out)


def _complement(ranges: Iterable[Range]) -> Ranges:
    out = []
    next_low = 0
    for low, high in _normalise(ranges):
        if low > next_low:
            out.append((next_low, low - 1))
        next_low = high + 1
    if next_low <= MAX_CODE_POINT:
        out.append((next_low, MAX_CODE_POINT))
    return tuple(out)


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


_CATEGORY_PATTERNS = {
    C.CATEGORY_DIGIT: (r"\d", False),
    C.CATEGORY_NOT_DIGIT: (r"\d", True),
    C.CATEGORY_SPACE: (r"\s", False),
    C.CATEGORY_NOT_SPACE: (r"\s", True),
    C.CATEGORY_WORD: (r"\w", False),
    C.CATEGORY_NOT_WORD: (r"\w", True),
}


def _category(code: Any) -> Ranges:
    shorthand, negated = _CATEGORY_PATTERNS[code]
    ranges = engine_class(shorthand)
    return _complement(ranges) if negated else ranges


@functools.lru_cache(maxsize=None)
def engine_class(shorthand: str) -> Ranges:
    """The code points (as ranges) that this library's engine matches with ``shorthand``.

    Found by bisection over the code-point range, asking the engine whether a
    run of consecutive characters is all inside (``(?:X)*``) or all outside
    (``(?:[^X])*``) the class. Surrogates are never inside.
    """
    from typing import Annotated

    from kestrune._kestrune import Validator
    from kestrune.markers import Regex

    inside = Validator(Annotated[str, Regex("(?:" + shorthand + ")*")]).is_valid
    outside = Validator(Annotated[str, Regex("[^" + shorthand + "]*")]).is_valid
    found: list[tuple[int, int]] = []

    def run(low: int, high: int) -> str:
        return "".join(map(chr, range(low, high + 1)))

    def split(low: int, high: int) -> None:
        text = run(low, high)
        if inside(text):
            found.append((low, high))
            return
        if outside(text):
            return
        middle = (low + high) // 2
        split(low, middle)
        split(middle + 1, high)

    for low, high in _without_surrogates(_ALL):
        split(low, high)
    return _normalise(found)


@functools.lru_cache(maxsize=None)
def _cased_code_points() -> tuple[str, ...]:
    """Every character that has a case mapping or is one's image.

    Under case-insensitive matching only these can match a character other
    than themselves; every other character matches exactly itself.
    """
    found: set[str] = set()
    for code in range(MAX_CODE_POINT + 1):
        if _SURROGATES[0] <= code <= _SURROGATES[1]:
            continue
        c = chr(code)
        images = c.lower() + c.upper() + c.casefold() + c.title()
        if images != c * 4:
            found.add(c)
            found.update(images)
    return tuple(sorted(found))


def _class_text(ranges: Ranges, negate: bool) -> str:
    parts = "".join(
        _char(low) if low == high else _char(low) + "-" + _char(high)
        for low, high in _without_surrogates(ranges)
    )
    if not parts:
        return _EVERYTHING if negate else _EMPTY
    return "[" + ("^" if negate else "") + parts + "]"


@functools.lru_cache(maxsize=1024)
def case_insensitive_set(ranges: Ranges, negate: bool) -> Ranges:
    """The code points this library's engine matches with the class under IGNORECASE.

    The engine is asked about every cased character; an uncased one is a
    member exactly when the class, read case-sensitively, has it.
    """
    from typing import Annotated

    from kestrune._kestrune import Validator
    from kestrune.markers import Regex

    member = Validator(Annotated[str, Regex("(?i)" + _class_text(ranges, negate))]).is_valid
    cased = _cased_code_points()
    matched = [(ord(c), ord(c)) for c in cased if member(c)]
    uncased = _complement(tuple((ord(c), ord(c)) for c in cased))
    plain = _complement(ranges) if negate else ranges
    return _normalise(matched + _intersect(plain, uncased))


def _intersect(a: Ranges, b: Ranges) -> list[Range]:
    out: list[Range] = []
    i = j = 0
    while i < len(a) and j < len(b):
        low, high = max(a[i][0], b[j][0]), min(a[i][1], b[j][1])
        if low <= high:
            out.append((low, high))
        if a[i][1] < b[j][1]:
            i += 1
        else:
            j += 1
    return out

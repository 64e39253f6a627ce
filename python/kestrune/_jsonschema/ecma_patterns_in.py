"""Patterns of JSON Schema documents (ECMA-262 dialect) read into string schemas.

JSON Schema's `pattern` searches the string (it is not anchored), and its
classes are ECMA-262's: `\\d` and `\\w` are ASCII only, `\\s` is ECMA's own list
of white space, `.` stops at the four line terminators, `^` and `$` (without
the multiline flag) are the ends of the whole string. The translation below
spells every such construct out in a syntax that kestrune's engine and `re`
read alike, so the string schema is a `Regex` constraint (which the relation
queries can reason about, and which is matched in time linear in the string);
the search is a full match of the pattern between two runs of anything. A
construct the engine refuses (look-around, back-references, word boundaries)
is refused too, unless the caller asked for backtracking patterns: then a
`Predicate` searches with `re`. A construct with no faithful translation is
refused.
"""

import re
from typing import Annotated, Any

from kestrune._kestrune import Validator
from kestrune.markers import Predicate, Regex

from kestrune._jsonschema.limits import MAX_PATTERN, MAX_PATTERN_POSITIONS
from kestrune._jsonschema.problems import KeywordError, shown
from kestrune._jsonschema.unicode_properties import property_class

DIGIT = "0-9"
WORD = "A-Za-z0-9_"
SPACE = ("\\x09-\\x0d\\x20\\xa0\\u1680\\u2000-\\u200a\\u2028\\u2029"
         "\\u202f\\u205f\\u3000\\ufeff")
LINE_TERMINATORS = "\\x0a\\x0d\\u2028\\u2029"
ALL_CODE_POINTS = "\\x00-\\U0010ffff"

_QUANTIFIER = re.compile(r"\{[0-9]+(,[0-9]*)?\}")
_SPECIAL = set(".^$*+?{}[]\\|()")
_CLASS_SPECIAL = set("[]\\^-&~|")
_CONTROL_ESCAPES = {"n": "\n", "r": "\r", "t": "\t", "f": "\f", "v": "\v"}
_CLASS_SHORTHANDS = {"d": DIGIT, "w": WORD, "s": SPACE}


class UntranslatablePattern(ValueError):
    """An ECMA-262 construct with no faithful reading here."""


def _char(c: str, in_class: bool) -> str:
    """One literal code point, escaped where either dialect would read it as syntax."""
    code = ord(c)
    if code < 0x20 or code == 0x7F:
        return f"\\x{code:02x}"
    if 0xD800 <= code <= 0xDFFF:
        return f"\\u{code:04x}"
    if c in (_CLASS_SPECIAL if in_class else _SPECIAL) or c in " #":
        return "\\" + c
    return c


def _hex(p: str, i: int, n: int) -> tuple[int, int]:
    digits = p[i:i + n]
    if len(digits) != n or not all(ch in "0123456789abcdefABCDEF" for ch in digits):
        raise UntranslatablePattern(f"incomplete hexadecimal escape at position {i}")
    return int(digits, 16), i + n


def _escaped_char(p: str, i: int) -> tuple[str | None, int]:
    """The code point an escape at p[i] (the character after the backslash) stands for,
    or None when it is not a character escape."""
    c = p[i]
    if c in _CONTROL_ESCAPES:
        return _CONTROL_ESCAPES[c], i + 1
    if c == "0" and not (i + 1 < len(p) and p[i + 1].isdigit()):
        return "\x00", i + 1
    if c == "x":
        code, j = _hex(p, i + 1, 2)
        return chr(code), j
    if c == "u":
        if i + 1 < len(p) and p[i + 1] == "{":
            end = p.find("}", i + 2)
            if end < 0:
                raise UntranslatablePattern(f"unclosed \\u{{ escape at position {i}")
            digits = p[i + 2:end]
            if not digits or len(digits) > 8 \
                    or not all(ch in "0123456789abcdefABCDEF" for ch in digits):
                raise UntranslatablePattern(f"malformed \\u{{...}} escape at position {i}")
            if int(digits, 16) > 0x10FFFF:
                raise UntranslatablePattern(f"the \\u{{...}} escape at position {i} is past "
                                            "U+10FFFF, the last code point")
            return chr(int(digits, 16)), end + 1
        code, j = _hex(p, i + 1, 4)
        if 0xD800 <= code < 0xDC00 and p.startswith("\\u", j):
            low, k = _hex(p, j + 2, 4)
            if 0xDC00 <= low < 0xE000:
                return chr(0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00)), k
        return chr(code), j
    if c == "c" and i + 1 < len(p) and p[i + 1].isascii() and p[i + 1].isalpha():
        return chr(ord(p[i + 1]) % 32), i + 2
    if c.isascii() and c.isalnum():
        return None, i
    return c, i + 1  # identity escape of a syntax character


def _property(p: str, i: int) -> tuple[str, int]:
    """The class body of the property escape `\\p{...}` or `\\P{...}` at `i`, and the
    index after it."""
    end = p.find("}", i + 3) if p.startswith("{", i + 2) else -1
    body = property_class(p[i + 3:end]) if end > 0 else None
    if body is None:
        raise UntranslatablePattern(f"the Unicode property escape \\{p[i + 1]} at position {i}"
                                    + (f" names {p[i + 3:end]!r}, no general category"
                                       if end > 0 else ""))
    return body, end + 1


def _class(p: str, i: int) -> tuple[str, int]:
    """A character class starting after its `[`; returns the translation and the index after `]`."""
    negated = i < len(p) and p[i] == "^"
    if negated:
        i += 1
    members: list[str] = []
    previous_char: str | None = None  # the last single code point, for ranges
    while True:
        if i >= len(p):
            raise UntranslatablePattern("unterminated character class")
        c = p[i]
        if c == "]":
            i += 1
            break
        if c == "-" and previous_char is not None and i + 1 < len(p) and p[i + 1] != "]":
            j = i + 1
            if p[j] == "\\":
                high, j2 = _escaped_char(p, j + 1)
                if high is None:
                    raise UntranslatablePattern(f"a class shorthand ends a range at position {j}")
                j = j2
            else:
                high, j = p[j], j + 1
            if ord(high) < ord(previous_char):
                raise UntranslatablePattern(f"range out of order at position {i}")
            members.append("-" + _char(high, True))
            previous_char = None
            i = j
            continue
        if c == "\\":
            if i + 1 >= len(p):
                raise UntranslatablePattern("pattern ends with a backslash")
            e = p[i + 1]
            if e in _CLASS_SHORTHANDS:
                members.append(_CLASS_SHORTHANDS[e])
                previous_char = None
                i += 2
                continue
            if e in "DWSP":
                raise UntranslatablePattern(
                    f"the negated shorthand \\{e} inside a class at position {i}")
            if e == "p":
                body, i = _property(p, i)
                members.append(body)
                previous_char = None
                continue
            if e == "b":
                ch, i = "\b", i + 2
            else:
                escaped, j = _escaped_char(p, i + 1)
                if escaped is None:
                    raise UntranslatablePattern(f"the escape \\{e} inside a class at position {i}")
                ch, i = escaped, j
        else:
            ch, i = c, i + 1
        members.append(_char(ch, True))
        previous_char = ch
    body = "".join(members)
    if not body:
        return (f"[{ALL_CODE_POINTS}]" if negated else f"[^{ALL_CODE_POINTS}]"), i
    return ("[^" if negated else "[") + body + "]", i


# Classes of every code point, as `_class` translates them: `[^]`, and the
# `[\u0000-\U0010ffff]` that patterns written by this library use.
_EVERY_CODE_POINT = (f"[{ALL_CODE_POINTS}]", "[\\x00-\U0010ffff]")


def _no_character_follows(pattern: str, i: int) -> int:
    """The index after a negative look-ahead at `i` of a class of every code point
    (the end of the string, in a spelling the engine runs as `\\Z`), or 0."""
    if not pattern.startswith("(?![", i):
        return 0
    try:
        text, j = _class(pattern, i + 4)
    except UntranslatablePattern:
        return 0
    return j + 1 if text in _EVERY_CODE_POINT and pattern.startswith(")", j) else 0


def translate(pattern: str) -> str:
    """The ECMA-262 pattern in the shared syntax, matching the same strings where it occurs."""
    return "".join(_tokens(pattern)[0])


def _tokens(pattern: str) -> tuple[list[str], list[int]]:
    """The translation, one token per atom, group opening or closing, or operator, and
    the position in `pattern` where each token's source starts."""
    out: list[str] = []
    starts: list[int] = []
    names: list[str] = []
    i, n = 0, len(pattern)
    while i < n:
        starts.append(i)
        c = pattern[i]
        if c == "\\":
            if i + 1 >= n:
                raise UntranslatablePattern("pattern ends with a backslash")
            e = pattern[i + 1]
            if e in _CLASS_SHORTHANDS:
                out.append("[" + _CLASS_SHORTHANDS[e] + "]")
                i += 2
            elif e in "DWS":
                out.append("[^" + _CLASS_SHORTHANDS[e.lower()] + "]")
                i += 2
            elif e in "bB":
                out.append("\\" + e)
                i += 2
            elif e.isdigit() and e != "0":
                j = i + 1
                while j < n and pattern[j].isdigit():
                    j += 1
                out.append("(?:\\" + pattern[i + 1:j] + ")")
                i = j
            elif e == "k" and i + 2 < n and pattern[i + 2] == "<":
                end = pattern.find(">", i + 3)
                if end < 0:
                    raise UntranslatablePattern(f"unclosed \\k<name> at position {i}")
                out.append("(?P=" + pattern[i + 3:end] + ")")
                i = end + 1
            elif e in "pP":
                body, i = _property(pattern, i)
                out.append(("[" if e == "p" else "[^") + body + "]")
            else:
                ch, j = _escaped_char(pattern, i + 1)
                if ch is None:
                    raise UntranslatablePattern(f"the escape \\{e} at position {i}")
                out.append(_char(ch, False))
                i = j
        elif c == "[":
            text, i = _class(pattern, i + 1)
            out.append(text)
        elif c == ".":
            out.append(f"[^{LINE_TERMINATORS}]")
            i += 1
        elif c == "^":
            out.append("\\A")
            i += 1
        elif c == "$":
            out.append("\\Z")
            i += 1
        elif c == "(":
            at_end = _no_character_follows(pattern, i)
            if at_end:
                out.append("\\Z")
                i = at_end
            elif pattern.startswith("(?:", i) or pattern.startswith("(?=", i) \
                    or pattern.startswith("(?!", i) or pattern.startswith("(?<=", i) \
                    or pattern.startswith("(?<!", i):
                head = pattern[i:i + (4 if pattern.startswith("(?<", i) else 3)]
                out.append(head)
                i += len(head)
            elif pattern.startswith("(?<", i):
                end = pattern.find(">", i + 3)
                if end < 0:
                    raise UntranslatablePattern(f"unclosed group name at position {i}")
                name = pattern[i + 3:end]
                names.append(name)
                out.append("(?P<" + name + ">")
                i = end + 1
            elif pattern.startswith("(?", i):
                raise UntranslatablePattern(f"the group modifier at position {i}")
            else:
                out.append("(")
                i += 1
        elif c == "{":
            m = _QUANTIFIER.match(pattern, i)
            if m and out:
                out.append(m.group())
                i = m.end()
            else:
                out.append("\\{")
                i += 1
        elif c in "}]":
            out.append("\\" + c)
            i += 1
        elif c in ")|*+?":
            out.append(c)
            i += 1
        else:
            out.append(_char(c, False))
            i += 1
    return out, starts


def _positions(tokens: list[str]) -> int:
    """The atoms of the translation, each as often as the counted repetitions around
    it write it out (`(ab){3}` has 6)."""
    groups = [0]  # positions so far in each open group, the whole pattern first
    last = 0  # positions of the last atom or closed group: what a quantifier repeats
    for token in tokens:
        if token.startswith("(") and not token.endswith(")"):  # a group opens
            groups.append(0)
            last = 0
        elif token == ")":
            last = groups.pop() if len(groups) > 1 else 0
            groups[-1] += last
        elif token.startswith("{"):  # a counted repetition
            low, _, high = token[1:-1].partition(",")
            count = int(high or low) if _ else int(low)
            groups[-1] += last * (max(count, 1) - 1)
            last *= max(count, 1)
        elif token in ("|", "*", "+", "?", "\\A", "\\Z"):
            last = 0 if token == "|" else last
        else:
            last = 1
            groups[-1] += 1
    return sum(groups)


def _full_match_text(tokens: list[str]) -> str:
    """A pattern whose full matches are the strings containing a match of `tokens`:
    the tokens between two runs of anything, or without the run on a side where the
    pattern is anchored (no alternative at the top level escapes the anchor)."""
    depth, top_level_alternation = 0, False
    for token in tokens:
        if token.startswith("("):
            depth += 1
        elif token == ")":
            depth -= 1
        elif token == "|" and depth == 0:
            top_level_alternation = True
    head, tail = "(?s:.*)", "(?s:.*)"
    if not top_level_alternation:
        if tokens[:1] == ["\\A"]:
            head, tokens = "", tokens[1:]
        if tokens[-1:] == ["\\Z"]:
            tail, tokens = "", tokens[:-1]
    body = "".join(tokens)
    return head + (f"(?:{body})" if head or tail else body) + tail


class PatternSearch:
    """A `re` search for the patterns the engine refuses (look-around, back-references,
    word boundaries): the predicate behind such a pattern, when backtracking patterns
    were asked for."""

    __slots__ = ("pattern", "_search")

    def __init__(self, pattern: str, translated: str):
        self.pattern = pattern
        # ASCII: \b and \B are ECMA's ASCII word boundaries; every class is spelled out.
        self._search = re.compile(translated, re.ASCII).search

    def __call__(self, value: Any) -> bool:
        return self._search(value) is not None

    def __repr__(self) -> str:
        return f"PatternSearch({self.pattern!r})"


# Translated tokens the engine does not run, by the start of the token.
_UNRUN = (("(?<=", "a look-behind"), ("(?<!", "a look-behind"), ("(?=", "a look-ahead"),
          ("(?!", "a look-ahead"), ("(?P=", "a back-reference"), ("(?:\\", "a back-reference"),
          ("\\b", "a word boundary"), ("\\B", "a word boundary"))


def _unrun_construct(tokens: list[str], starts: list[int]) -> str | None:
    """The first construct of the translation that the engine does not run, with its
    position in the pattern, or None."""
    for token, start in zip(tokens, starts):
        for head, name in _UNRUN:
            if token.startswith(head):
                return f"{name} at position {start}"
    return None


def pattern_schema(pattern: Any, where: tuple[Any, ...],
                   backtracking: bool = False) -> tuple[Regex | Predicate, Validator]:
    """The constraint admitting the strings that contain a match of the ECMA-262 pattern,
    and the schema of those strings: a `Regex` searched by kestrune's engine, or, only
    when `backtracking`, a `Predicate` searching with `re` for a pattern the engine
    does not run. `where` is the keyword and the path to the pattern, for errors."""
    if not isinstance(pattern, str):
        raise KeywordError(where, f"must be a string, not {shown(pattern)}")
    if len(pattern) > MAX_PATTERN:
        raise KeywordError(where, f"is a pattern of {len(pattern)} code points, longer than "
                                  f"the {MAX_PATTERN} a pattern may have")
    try:
        tokens, starts = _tokens(pattern)
    except UntranslatablePattern as error:
        raise KeywordError(where, f"{shown(pattern)} cannot be imported: {error}") from None
    positions = _positions(tokens)
    if positions > MAX_PATTERN_POSITIONS:
        raise KeywordError(where, f"{shown(pattern)} cannot be imported: it spells "
                                  f"{positions} positions once its counted repetitions are "
                                  f"written out, more than the {MAX_PATTERN_POSITIONS} a searched "
                                  "pattern may have")
    marker: Regex | Predicate = Regex(_full_match_text(tokens))
    try:
        return marker, Validator(Annotated[str, marker])
    except ValueError as error:
        # "invalid regular expression "TEXT": REASON": the text is our translation.
        engine_error = str(error).rpartition('": ')[2]
    if not backtracking:
        construct = _unrun_construct(tokens, starts)
        reason = engine_error if construct is None else (
            f"{construct}, which kestrune's engine does not run; searching it with Python's "
            "re could take time exponential in the string, which "
            "from_json_schema(..., backtracking_patterns=True) accepts for a trusted document")
        raise KeywordError(where, f"{shown(pattern)} cannot be imported: {reason}")
    try:
        marker = Predicate(PatternSearch(pattern, "".join(tokens)))
    except (re.error, OverflowError, RecursionError) as error:
        raise KeywordError(where, f"{shown(pattern)} cannot be imported: {error}") from None
    return marker, Validator(Annotated[str, marker])

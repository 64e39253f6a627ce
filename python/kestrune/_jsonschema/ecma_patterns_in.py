"""Patterns of JSON Schema documents (ECMA-262 dialect) read into string schemas.

JSON Schema's `pattern` searches the string (it is not anchored), and its
classes are ECMA-262's: `\\d` and `\\w` are ASCII only, `\\s` is ECMA's own list
of white space, `.` stops at the four line terminators, `^` and `$` (without
the multiline flag) are the ends of the whole string. The translation below
spells every such construct out in a syntax that kestrune's engine and `re`
read alike, so the string schema is a `Regex` constraint (which the relation
queries can reason about); a construct the engine refuses (look-around,
back-references, word boundaries) falls back to a `Predicate` that searches
with `re`, and a construct with no faithful translation is refused.
"""

import re
from typing import Annotated, Any, Callable

from kestrune._kestrune import Validator
from kestrune.markers import Predicate, Regex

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
            return chr(int(p[i + 2:end], 16)), end + 1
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
            if e in "DWS":
                raise UntranslatablePattern(
                    f"the negated shorthand \\{e} inside a class at position {i}")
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


def translate(pattern: str) -> str:
    """The ECMA-262 pattern in the shared syntax, matching the same strings where it occurs."""
    return "".join(_tokens(pattern))


def _tokens(pattern: str) -> list[str]:
    """The translation, one token per atom, group opening or closing, or operator."""
    out: list[str] = []
    names: list[str] = []
    i, n = 0, len(pattern)
    while i < n:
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
                raise UntranslatablePattern(f"the Unicode property escape \\{e} at position {i}")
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
            if pattern.startswith("(?:", i) or pattern.startswith("(?=", i) \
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
    return out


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
    word boundaries): the predicate behind such a `pattern` keyword."""

    __slots__ = ("pattern", "_search")

    def __init__(self, pattern: str, translated: str):
        self.pattern = pattern
        # ASCII: \b and \B are ECMA's ASCII word boundaries; every class is spelled out.
        self._search = re.compile(translated, re.ASCII).search

    def __call__(self, value: Any) -> bool:
        return self._search(value) is not None

    def __repr__(self) -> str:
        return f"PatternSearch({self.pattern!r})"


def searcher(pattern: str, keyword: str) -> Callable[[str], Any]:
    """A function telling whether a string contains a match of the ECMA-262 pattern
    (a key of `patternProperties`, named by `keyword` in errors)."""
    try:
        return re.compile(translate(pattern), re.ASCII).search
    except (UntranslatablePattern, re.error) as error:
        raise ValueError(f"`{keyword}` {pattern!r} cannot be imported: {error}") from None


def pattern_marker(pattern: str) -> Regex | Predicate:
    """The constraint admitting the strings that contain a match of the ECMA-262 pattern:
    a `Regex` where the engine reads the translation, else a `Predicate` searching with `re`."""
    try:
        tokens = _tokens(pattern)
    except UntranslatablePattern as error:
        raise ValueError(f"`pattern` {pattern!r} cannot be imported: {error}") from None
    marker = Regex(_full_match_text(tokens))
    try:
        Validator(Annotated[str, marker])
        return marker
    except ValueError:
        pass  # a construct only `re` honours: search with it
    try:
        return Predicate(PatternSearch(pattern, "".join(tokens)))
    except re.error as error:
        raise ValueError(f"`pattern` {pattern!r} cannot be imported: {error}") from None

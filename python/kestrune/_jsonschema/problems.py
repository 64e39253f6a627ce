"""What is wrong with a JSON Schema document, and where: the keyword, the JSON pointer
(RFC 6901) of its value, and a short display of the value.

A keyword's reader raises `KeywordError` with the path from the schema object it
reads to the faulty value (the keyword first, then member names or indexes); the
importer knows where that schema object is in the document and turns the error
into one `ValueError` whose message starts with the keyword in backquotes.
"""

import json
import reprlib
from typing import Any, Iterable

# Long names and texts are cut in the middle, so a message stays a line.
_LONGEST_POINTER = 200


class KeywordError(ValueError):
    """A keyword whose value cannot be imported: `tokens` lead from the schema object
    holding the keyword to the value, `detail` continues the sentence "`keyword` at
    POINTER ..."."""

    def __init__(self, tokens: "str | Iterable[Any]", detail: str) -> None:
        path = (tokens,) if isinstance(tokens, str) else tuple(str(t) for t in tokens)
        super().__init__(f"`{path[0]}` {detail}" if path else detail)
        self.tokens: tuple[str, ...] = path
        self.detail = detail


class DocumentError(ValueError):
    """A problem whose place in the document is known: the value at `tokens` (from the
    document's root) of `keyword` (None: a problem of the schema object there)."""

    def __init__(self, keyword: str | None, tokens: tuple[str, ...], detail: str) -> None:
        super().__init__(located(keyword, tokens, detail))


def pointer(tokens: Iterable[str]) -> str:
    """The JSON pointer of a path, between double quotes, shortened in the middle when long."""
    text = "".join("/" + t.replace("~", "~0").replace("/", "~1") for t in tokens)
    if len(text) > _LONGEST_POINTER:
        half = _LONGEST_POINTER // 2
        text = text[:half] + "..." + text[-half:]
    return json.dumps(text, ensure_ascii=False)


def located(keyword: str | None, tokens: tuple[str, ...], detail: str) -> str:
    """The message for a problem with `keyword` whose value is at `tokens` (from the
    document's root)."""
    if keyword is None:
        return f"the schema at {pointer(tokens)} {detail}"
    return f"`{keyword}` at {pointer(tokens)} {detail}"


_display = reprlib.Repr()
_display.maxstring = 60
_display.maxother = 60
_display.maxlong = 40
_display.maxlist = _display.maxtuple = _display.maxdict = _display.maxset = 6
_display.maxlevel = 3


def shown(value: Any) -> str:
    """A short display of a value of the document."""
    if isinstance(value, int) and not isinstance(value, bool) and value.bit_length() > 4096:
        return f"an integer of {value.bit_length()} bits"
    try:
        return _display.repr(value)
    except (ValueError, RecursionError):  # an integer too long to print, deep inside
        return f"a {type(value).__name__}"

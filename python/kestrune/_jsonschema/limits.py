"""The bounds on a JSON Schema document, each checked before the work it bounds.

A document may come from anyone: the importer's work and memory must stay
bounded whatever it holds. The whole document is measured first (values and
nesting, one pass without recursion); the keywords whose cost grows faster
than their size (`enum`, `oneOf` and `prefixItems` build one part per entry,
a pattern is translated and compiled) are measured again where they are read;
subschemas nest at most `MAX_SUBSCHEMA_DEPTH` deep, counting references
followed, so that reading one never exhausts the interpreter's stack.
"""

from typing import Any

from kestrune._kestrune import MAX_SCHEMA_DEPTH, MAX_SCHEMA_NODES

from kestrune._jsonschema.problems import DocumentError, KeywordError

# Values (objects, arrays, members and scalars) in a whole document.
MAX_DOCUMENT_VALUES = 1_000_000
# Levels of arrays and objects in a document.
MAX_DOCUMENT_NESTING = 4 * MAX_SCHEMA_DEPTH
# Subschemas open at once while importing (a validator is at most this deep anyway).
MAX_SUBSCHEMA_DEPTH = MAX_SCHEMA_DEPTH
# Constants in one `enum`: each is at least one node of the validator.
MAX_ENUM = MAX_SCHEMA_NODES // 10
# Alternatives of one `oneOf` that the importer must pair each with the complement of
# every other (alternatives told apart by a tag are a plain union).
MAX_ONE_OF = 64
# Schemas of one `prefixItems`: an array of each length up to it is a shape of its own.
MAX_PREFIX_ITEMS = 256
# Code points in one pattern (`pattern` or a key of `patternProperties`), which
# bounds the work of reading it: classes spelled out in full make long patterns
# of few positions.
MAX_PATTERN = 16384
# Ways one schema is read when the targets of dynamic references depend on the path
# to it: each is a copy of it in the validator, and paths multiply.
MAX_DYNAMIC_BINDINGS = 64
# Positions in one pattern: its atoms, each counted as often as a counted
# repetition writes it out. A search runs the pattern from every position of
# the string at once: checking a string may cost its length times this.
MAX_PATTERN_POSITIONS = 4096


def measure(document: Any) -> None:
    """Refuses a document with too many values or nested too deeply. A container met
    twice (the same object shared, or a cycle) is measured once."""
    count = 1
    seen: set[int] = set()
    # (container, depth, parent entry, key or index in the parent): parents rebuild a path.
    pending: list[tuple[Any, int, Any, Any]] = []
    if isinstance(document, (dict, list)):
        pending.append((document, 0, None, ""))
    while pending:
        entry = pending.pop()
        value, depth = entry[0], entry[1]
        if id(value) in seen:
            continue
        seen.add(id(value))
        if depth >= MAX_DOCUMENT_NESTING:
            path = _path(entry)
            raise DocumentError(path[0] if path else None, path,
                                f"nests arrays and objects more than {MAX_DOCUMENT_NESTING} "
                                "levels deep")
        count += len(value)
        if count > MAX_DOCUMENT_VALUES:
            raise DocumentError(None, (), f"holds more than {MAX_DOCUMENT_VALUES} values, the "
                                          "most a document may hold")
        members = value.items() if isinstance(value, dict) else enumerate(value)
        pending.extend((v, depth + 1, entry, k) for k, v in members
                       if isinstance(v, (dict, list)))


def _path(entry: Any) -> tuple[str, ...]:
    tokens = []
    while entry[2] is not None:
        tokens.append(str(entry[3]))
        entry = entry[2]
    return tuple(reversed(tokens))


def check_count(keyword: str, values: list[Any], most: int, what: str) -> None:
    """Refuses a list keyword with more than `most` entries, before any is read."""
    if len(values) > most:
        raise KeywordError(keyword, f"has {len(values)} {what}, more than the {most} "
                                    "imported from one keyword")

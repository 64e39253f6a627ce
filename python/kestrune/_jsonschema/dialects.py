"""The JSON Schema drafts this package reads, and how each one's rules differ.

A schema is read by the draft its `$schema` names (the nearest enclosing one
that names a draft), or else by the draft the caller chose (`draft=`), or else
by draft 2020-12. The drafts share one reading: a draft only says which
keywords of the keyword table it knows (the others are ignored, as the draft
says of unknown keywords) and how it spells a few things (`id` for `$id` in
draft 4, its boolean `exclusiveMinimum`/`exclusiveMaximum`, `$ref` hiding
its siblings before 2019-09). `view` turns a schema object into the keywords
the shared reading understands.
"""

from dataclasses import dataclass, replace
from typing import Any

from kestrune._jsonschema.keywords import TABLE, VOCABULARIES
from kestrune._jsonschema.problems import KeywordError, shown


@dataclass(frozen=True)
class Dialect:
    name: str                   # as the caller writes it: "2020-12", "2019-09", "7", "6", "4"
    rank: int                   # the drafts in order of publication
    uris: tuple[str, ...]       # the `$schema` values naming it
    id_keyword: str = "$id"     # the keyword giving a schema its URI
    ignored: frozenset[str] = frozenset()  # keywords of vocabularies its meta-schema leaves out

    @property
    def ref_alone(self) -> bool:
        """Whether a `$ref` hides every keyword beside it (its `$id` too)."""
        return self.rank < RANKS["2019-09"]

    @property
    def integral_floats_are_integers(self) -> bool:
        """Whether `integer` admits `1.0` (from draft 6 on: a number with a zero
        fractional part; draft 4's integer has no fraction or exponent written)."""
        return self.rank >= RANKS["6"]

    def knows(self, keyword: str) -> bool:
        row = BY_NAME_RANGE.get(keyword)
        return (row is None or row[0] <= self.rank <= row[1]) and keyword not in self.ignored

    def reads(self, keyword: str) -> bool:
        """Whether a schema of this dialect is read by `keyword` (known, and not hidden
        by `$ref` before 2019-09; `$recursiveRef` is draft 2019-09's alone: later
        drafts refuse it rather than ignore it)."""
        if keyword == "$recursiveRef":
            return self.name == "2019-09"
        return self.knows(keyword)


def _uris(*bases: str) -> tuple[str, ...]:
    return tuple(u for base in bases for u in (base, base + "#"))


RANKS = {"4": 4, "6": 6, "7": 7, "2019-09": 2019, "2020-12": 2020}

DIALECTS: dict[str, Dialect] = {
    "2020-12": Dialect("2020-12", 2020, _uris("https://json-schema.org/draft/2020-12/schema")),
    "2019-09": Dialect("2019-09", 2019, _uris("https://json-schema.org/draft/2019-09/schema")),
    "7": Dialect("7", 7, _uris("http://json-schema.org/draft-07/schema",
                               "https://json-schema.org/draft-07/schema")),
    "6": Dialect("6", 6, _uris("http://json-schema.org/draft-06/schema",
                               "https://json-schema.org/draft-06/schema")),
    "4": Dialect("4", 4, _uris("http://json-schema.org/draft-04/schema",
                               "https://json-schema.org/draft-04/schema"), id_keyword="id"),
}
DEFAULT = DIALECTS["2020-12"]

BY_URI: dict[str, Dialect] = {uri: d for d in DIALECTS.values() for uri in d.uris}

# (first rank, last rank) of each keyword whose drafts are bounded.
BY_NAME_RANGE: dict[str, tuple[int, int]] = {
    row.name: (RANKS[row.since] if row.since else 0, RANKS[row.until] if row.until else 9999)
    for row in TABLE if row.since or row.until}


def chosen(draft: Any) -> Dialect:
    """The dialect the caller asked for by name (None: the default)."""
    if draft is None:
        return DEFAULT
    found = DIALECTS.get(str(draft).removeprefix("draft").removeprefix("-"))
    if found is None:
        raise ValueError(f"draft must be one of {', '.join(repr(d) for d in DIALECTS)}, "
                         f"not {draft!r}")
    return found


def with_vocabularies(base: Dialect, uri: str, vocabularies: Any) -> Dialect | str:
    """The dialect of the meta-schema at `uri`, written in `base`, whose `$vocabulary`
    is `vocabularies`: `base` without the keywords of the vocabularies it leaves out;
    or why it cannot be read (it requires a vocabulary unknown here)."""
    if not isinstance(vocabularies, dict) or base.rank < RANKS["2019-09"]:
        return replace(base, uris=(uri,))
    prefix = f"https://json-schema.org/draft/{base.name}/vocab/"
    used = set()
    for vocabulary, required in vocabularies.items():
        name = vocabulary.removeprefix(prefix) if isinstance(vocabulary, str) else None
        if base.name == "2019-09" and name == "format":
            name = "format-annotation"
        if name == "format-assertion":  # formats are asserted by the caller's choice only
            return ("its meta-schema names the format-assertion vocabulary: import with "
                    "assert_formats=True and a meta-schema without it")
        if name not in VOCABULARIES or not vocabulary.startswith(prefix):
            if required is True:
                return f"its meta-schema requires the vocabulary {shown(vocabulary)}, unknown here"
            continue
        used.add(name)
    if base.name == "2019-09" and "applicator" in used:
        used.add("unevaluated")
    ignored = frozenset(k for name, names in VOCABULARIES.items() if name not in used
                        for k in names)
    return replace(base, uris=(uri,), ignored=ignored)


def view(node: dict[str, Any], dialect: Dialect) -> dict[str, Any]:
    """The keywords of `node` as the shared reading understands them under `dialect`:
    `node` itself when they are the same (no copy in the common case)."""
    if dialect is DEFAULT:
        if "contentEncoding" in node or "contentMediaType" in node:  # draft 7's assertions
            return {k: v for k, v in node.items() if k not in ("contentEncoding",
                                                               "contentMediaType")}
        return node
    if dialect.ref_alone and "$ref" in node:
        return {"$ref": node["$ref"]}
    ignored = [k for k in node if not dialect.knows(k)]
    boolean_bounds = dialect.rank == 4 and ("exclusiveMinimum" in node
                                            or "exclusiveMaximum" in node)
    if not ignored and not boolean_bounds:
        return node
    seen = {k: v for k, v in node.items() if k not in ignored}
    if boolean_bounds:
        for exclusive, bound in (("exclusiveMinimum", "minimum"), ("exclusiveMaximum", "maximum")):
            if exclusive in seen:
                flag = seen.pop(exclusive)
                if not isinstance(flag, bool):
                    raise KeywordError(exclusive,
                                       f"must be a boolean in draft 4, not {shown(flag)}")
                if flag and bound in seen:
                    seen[exclusive] = seen.pop(bound)
    return seen

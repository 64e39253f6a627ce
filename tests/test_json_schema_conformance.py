"""The public JSON-Schema-Test-Suite (drafts 2020-12, 2019-09, 7, 6 and 4) through
`from_json_schema`.

Every group of the required files and of `optional/format/` is either imported, and then each case's verdict must
come out of both `is_valid` (on the value) and `is_valid_json` (on its JSON
text), or refused at import with a `ValueError` that names a keyword the
group uses and the importer documents as refused. Nothing is skipped or
marked as expected to fail. The suite's documents of the older drafts carry
no `$schema`: each is read with the draft of its directory passed as
`draft=`. The suite's `remotes/` are what a registry serves at
http://localhost:1234/, beside the drafts' meta-schemas.

The optional files (`optional/format/` and the others) are read with
`assert_formats=True`, as they expect formats, and draft 7's content keywords,
to be asserted. Run this file as a script to print the per-draft table of
passed, wrong and refused cases, and the per-file table of the other optional
files.
"""

import json
import re
import sys
import warnings
from pathlib import Path

import pytest
from jsonschema_specifications import REGISTRY as METASCHEMAS

from kestrune import UnknownFormatWarning, from_json_schema
from support import json_keys

SUITE = Path(__file__).resolve().parent / "data" / "json-schema-test-suite"

DRAFTS = {"draft2020-12": "2020-12", "draft2019-09": "2019-09", "draft7": "7", "draft6": "6",
          "draft4": "4"}

REMOTES = {"http://localhost:1234/" + path.relative_to(SUITE / "remotes").as_posix():
           json.loads(path.read_text(encoding="utf-8"))
           for path in sorted((SUITE / "remotes").rglob("*.json"))}
# The drafts' meta-schemas, which some groups refer to, as the jsonschema package
# (a test dependency) ships them.
REMOTES.update({uri.rstrip("#"): METASCHEMAS.contents(uri) for uri in METASCHEMAS})

# Refused for some values only: `$ref` to a document nobody supplied, `$schema`
# of a dialect with vocabularies of its own, a pattern using a dialect feature
# with no faithful reading (\p{...}), a format asserted that is not checked.
SOMETIMES_REFUSED = ("$ref", "$schema", "pattern", "patternProperties", "format")


def kind_of(path: Path) -> str:
    """"required", "format" (optional/format/) or "optional" (the other optional files)."""
    parts = path.relative_to(SUITE).parts
    if "optional" not in parts:
        return "required"
    return "format" if "format" in parts[:-1] else "optional"


def _groups():
    for directory, draft in DRAFTS.items():
        for path in sorted((SUITE / directory).rglob("*.json")):
            name = path.relative_to(SUITE).as_posix()
            for number, group in enumerate(json.loads(path.read_text(encoding="utf-8"))):
                yield name, number, draft, kind_of(path), group


GROUPS = list(_groups())
CHECKED = [g for g in GROUPS if g[3] != "optional"]


def outcome(group, draft, kind):
    """("refused", keyword) or ("supported", list of mismatching cases)."""
    try:
        with warnings.catch_warnings():  # optional/format/unknown.json: asserts nothing
            warnings.simplefilter("ignore", UnknownFormatWarning)
            validator = from_json_schema(group["schema"], draft=draft, registry=REMOTES,
                                         assert_formats=kind != "required")
    except ValueError as error:
        named = re.match(r"`([$\w]+)`", str(error))
        return "refused", (named.group(1) if named else str(error))
    wrong = []
    for case in group["tests"]:
        got = (validator.is_valid(case["data"]), validator.is_valid_json(json.dumps(case["data"])))
        if got != (case["valid"], case["valid"]):
            wrong.append((case["description"], case["valid"], got))
    return "supported", wrong


@pytest.mark.parametrize("name, number, draft, kind, group", CHECKED,
                         ids=[f"{name}:{number}" for name, number, *_ in CHECKED])
def test_group(name, number, draft, kind, group):
    used = set(json_keys(group["schema"]))
    result, detail = outcome(group, draft, kind)
    if result == "refused":
        assert detail in SOMETIMES_REFUSED and detail in used, detail
    else:
        assert detail == [], detail


def test_the_suite_is_mostly_imported():
    """A guard against refusing wholesale: the refusals stay the groups named above."""
    kinds = [outcome(group, draft, kind)[0] for _, _, draft, kind, group in CHECKED]
    assert kinds.count("supported") >= 0.9 * len(kinds), (kinds.count("supported"), len(kinds))


def counts(groups, outcome_of=outcome) -> dict[tuple[str, str], list[int]]:
    """(draft directory, kind) -> [passed, wrong, refused] cases, by `outcome_of`
    (this library's `outcome`, or a peer's with the same results)."""
    rows: dict[tuple[str, str], list[int]] = {}
    for name, _, draft, kind, group in groups:
        row = rows.setdefault((name.split("/")[0], kind), [0, 0, 0])
        result, detail = outcome_of(group, draft, kind)
        if result == "refused":
            row[2] += len(group["tests"])
        else:
            row[1] += len(detail)
            row[0] += len(group["tests"]) - len(detail)
    return rows


def table() -> str:
    lines = ["| suite part | passed | wrong | refused |", "|---|---|---|---|"]
    for (directory, kind), (passed, wrong, refused) in counts(GROUPS).items():
        lines.append(f"| {directory} {kind} | {passed} | {wrong} | {refused} |")
    lines += ["", "| optional file | passed | wrong | refused |", "|---|---|---|---|"]
    by_file: dict[str, list[int]] = {}
    for group in GROUPS:
        if group[3] == "optional":
            row = by_file.setdefault(group[0], [0, 0, 0])
            for i, n in enumerate(counts([group])[(group[0].split("/")[0], "optional")]):
                row[i] += n
    lines += [f"| {name} | {p} | {w} | {r} |" for name, (p, w, r) in by_file.items()]
    return "\n".join(lines)


if __name__ == "__main__":
    print(table())
    sys.exit(0)

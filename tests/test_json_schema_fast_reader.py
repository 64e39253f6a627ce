"""The importer's fast reader (`_read_json_schema`) against the importer itself.

The fast reader takes the documents it knows and must build exactly what the
importer builds from them; it leaves every other document to the importer.
Every schema of the JSON-Schema-Test-Suite (each draft, with the suite's
options), the bench's schemas and the shared-object, web and chain shapes go
through both: wherever the fast reader takes a document, the importer must
accept it too and the two schema trees must be equal. Run as a script to print
how many suite schemas the fast reader takes.
"""

import copy
import json
import sys
import threading
from pathlib import Path

import pytest

from kestrune import from_json_schema
from kestrune._jsonschema.dialects import DIALECTS
from kestrune._jsonschema.importer import _KIT, _READ_ALIKE, _json_part, import_document
from kestrune._kestrune import Validator, _read_json_schema, _schema_tree

from test_json_schema_conformance import DRAFTS, GROUPS, REMOTES

BENCH = Path(__file__).resolve().parent.parent / "bench"
sys.path.insert(0, str(BENCH))
from json_schema_bench import EVENTS_SCHEMA, SCHEMA  # noqa: E402
from shared_parts import json_graph, json_web, ref_chain  # noqa: E402

sys.path.remove(str(BENCH))


def tree(validator):
    """The schema tree, with the predicates (new objects each import) shown by their repr."""
    return repr(_schema_tree(validator))


def fast_tree(document, draft="2020-12"):
    """The tree of what the fast reader builds, or None when it leaves the document."""
    read = _read_json_schema(document, _KIT, _READ_ALIKE[draft], DIALECTS[draft].ref_alone)
    return None if read is None else tree(_json_part(Validator(read)))


def importer_outcome(document, **options):
    try:
        return tree(import_document(document, fast=False, **options))
    except ValueError as error:
        return f"refused: {error}"


def suite_cases():
    for name, number, draft, kind, group in GROUPS:
        options = {"draft": draft, "registry": REMOTES, "assert_formats": kind != "required"}
        yield f"{name}#{number}", group["schema"], options


def shape_cases():
    yield "statuses", SCHEMA, {}
    yield "statuses through JSON", json.loads(json.dumps(SCHEMA)), {}
    yield "events", EVENTS_SCHEMA, {}
    for levels in (1, 8, 40, 70, 140):  # past 64 shared objects, and past the nesting bound
        yield f"shared objects, {levels} levels", json_graph(levels), {}
    for n in (2, 3, 12, 20):
        yield f"web of {n}", json_web(n), {}
    for links in (1, 50, 5000):
        yield f"chain of {links}", ref_chain(links), {}


# Documents written to reach the reader's corners: leaves shared by content, a
# property both declared and required, required names with no property,
# closed and typed catch-alls, groups of definitions naming one another
# through anyOf and allOf, references through escaped pointers and to the
# root, constants of every JSON type, and what makes it hand over: a name
# ending in "?" that is required, a self-reference with no object between,
# a malformed count.
CORNERS = [
    {"type": "object", "required": ["a", "b", "c"], "properties": {"a": {"type": "string"}}},
    {"type": "object", "required": ["a", "b"], "properties": {"a": {"type": "string"}},
     "additionalProperties": {"type": "integer", "maximum": 3}},
    {"type": "object", "properties": {"a?": {"type": "null"}, "a": True}, "required": ["a?"]},
    {"type": "object", "properties": {"x": {"type": "integer"}}, "additionalProperties": False},
    {"properties": {"x": {"minLength": 2}, "y": {"minLength": 2}}, "minimum": 2.5},
    {"type": ["string", "null", "integer"], "maxLength": 3, "exclusiveMaximum": 10},
    {"type": [], "title": "none"},
    {"enum": [1, 1.0, True, None, "a", [1, 2], {"k": [None]}, 2.5], "const": 1},
    {"items": False, "minItems": 0}, {"items": False, "minItems": 1},
    {"type": "array", "items": True, "maxItems": 2}, {"type": "array", "items": {}},
    {"type": "array", "items": {"not": {}}},
    {"$defs": {"a": {"anyOf": [{"type": "null"},
                               {"type": "array", "items": {"$ref": "#/$defs/b"}}]},
               "b": {"allOf": [{"$ref": "#/$defs/a"}, {"maxItems": 3}]}},
     "$ref": "#/$defs/b"},
    {"$defs": {"a/b": {"type": "integer"}, "c~d": {"$ref": "#/$defs/a~1b"}},
     "properties": {"x": {"$ref": "#/$defs/c~0d"}, "y": {"$ref": "#"}}},
    {"$defs": {"loop": {"$ref": "#/$defs/loop"}}, "$ref": "#/$defs/loop"},
    {"$defs": {"a": {"allOf": [{"$ref": "#/$defs/a"}]}},
     "properties": {"x": {"$ref": "#/$defs/a"}}},
    {"definitions": {"n": {"type": "object", "properties": {"next": {"$ref": "#/definitions/n"}}}},
     "items": {"$ref": "#/definitions/n"}, "type": "array"},
    {"$ref": "#/$defs/missing"}, {"$ref": "other.json"}, {"pattern": "\\p{Lu}"},
    {"pattern": "^[a-z]{2,5}$", "minLength": 1}, {"pattern": "(?<=a)b"},
    # Integer bounds, read in C++ for 64-bit ints and in Python for the others.
    {"type": "integer", "exclusiveMinimum": -1, "exclusiveMaximum": 2},
    {"type": "integer", "minimum": 5, "maximum": 3}, {"type": ["integer", "null"], "maximum": 0},
    {"type": "integer", "minimum": 1, "maximum": 1}, {"type": "integer", "exclusiveMaximum": 1},
    {"type": "integer", "minimum": 9007199254740993, "maximum": 2 ** 63 - 1},
    {"type": "integer", "minimum": -2 ** 63}, {"type": "integer", "maximum": 2 ** 70},
    {"type": "integer", "minimum": 1.5, "multipleOf": 2}, {"maximum": 1},
    {"type": "integer", "minimum": True},
    # `not`, counts of members, and a complement reached through a reference.
    {"not": {"type": "string"}, "minProperties": 1},
    {"type": "object", "minProperties": 1, "maxProperties": 2,
     "properties": {"a": {"not": {"$ref": "#"}}}},
    {"$defs": {"a": {"not": {"$ref": "#/$defs/a"}}}, "$ref": "#/$defs/a"},
    {"maxProperties": -1},
]


def corner_cases():
    yield "true", True, {}
    yield "false", False, {}
    shared = {"type": "array", "items": {"type": "integer"}}
    leaf = {"type": "string", "pattern": "^x"}
    yield "shared in two records", {"properties": {"a": shared, "b": shared, "c": leaf,
                                                   "d": {"items": leaf}}}, {}
    for number, document in enumerate(CORNERS):
        yield f"corner {number}", document, {}
        yield f"corner {number} copied", copy.deepcopy(document), {}
    # 510 nested lists held twice, at depths 2 and 3: the importer measures a
    # container met twice at the depth of the path it takes first (the last
    # pushed), here 3 (innermost 512 deep, past the bound) or 2 (511, within).
    deep = []
    for _ in range(509):
        deep = [deep]
    yield "nested past the bound first", {"default": [deep, {"a": deep}]}, {}
    yield "nested within the bound first", {"default": [{"a": deep}, deep]}, {}


CASES = [*suite_cases(), *shape_cases(), *corner_cases()]


def test_the_fast_reader_builds_what_the_importer_builds():
    disagree = []
    for name, document, options in CASES:
        fast = fast_tree(document, **_draft(options)) if _takes(options) else None
        if fast is not None and fast != importer_outcome(document, **options):
            disagree.append(name)
    assert disagree == []


def test_the_fast_reader_takes_the_common_documents():
    taken = {name for name, document, options in CASES
             if _takes(options) and fast_tree(document, **_draft(options)) is not None}
    assert {"statuses", "statuses through JSON", "shared objects, 70 levels", "web of 12",
            "chain of 5000", "shared in two records", "corner 0 copied", "corner 13",
            "corner 12", "corner 14", "corner 17", "corner 23", "corner 28", "corner 32",
            "corner 34", "corner 35", "true", "false", "nested within the bound first"} <= taken
    # Left to the importer: oneOf and patternProperties, past the nesting bound, a
    # required name ending in "?", self-references with no object between (through
    # allOf, a reference alone or `not`), a pointer to nothing or elsewhere, a pattern
    # it refuses, a bound given as a boolean, a malformed count.
    assert not taken & {"events", "shared objects, 140 levels", "corner 2", "corner 15",
                        "corner 16", "corner 18", "corner 19", "corner 22", "corner 33",
                        "corner 36", "corner 37", "nested past the bound first"}
    for draft in ("draft2020-12", "draft2019-09", "draft7", "draft6"):
        assert sum(name.startswith(draft + "/") for name in taken) >= 100, draft
    assert not any(name.startswith("draft4/") for name in taken)


DRAFT_07 = "http://json-schema.org/draft-07/schema#"


@pytest.mark.parametrize("draft, document, taken", [
    # Drafts 7 and 6 let a `$ref` hide what stands beside it: left to the importer.
    ("7", {"definitions": {"a": {"type": "integer"}},
           "properties": {"x": {"$ref": "#/definitions/a", "maximum": 3}}}, False),
    ("7", {"$defs": {"a": {"type": "string"}}, "properties": {"x": {"$ref": "#/$defs/a"}}}, True),
    ("6", {"$schema": DRAFT_07, "items": {"const": 2}}, True),
    # A `$schema` naming a draft that reads the document otherwise.
    ("2020-12", {"$schema": DRAFT_07, "type": "string"}, False),
    ("2019-09", {"properties": {"a": {"$schema": DRAFT_07}}}, False),
    ("2019-09", {"$schema": "https://json-schema.org/draft/2020-12/schema",
                 "properties": {"a": {"$ref": "#", "minItems": 1}}}, True),
    ("4", {"type": "integer"}, False),
])
def test_drafts_read_alike_are_taken(draft, document, taken):
    assert (fast_tree(document, draft) is not None) == taken if draft in _READ_ALIKE else not taken
    assert tree(from_json_schema(document, draft=draft)) == importer_outcome(document, draft=draft)


@pytest.mark.parametrize("document", [SCHEMA, json_web(12), {"type": "string", "pattern": "^a"}])
def test_from_json_schema_takes_the_fast_reader_and_agrees(document):
    assert tree(from_json_schema(document)) == importer_outcome(document)
    assert tree(from_json_schema(document, draft="2020-12", registry={})) \
        == importer_outcome(document)


def test_threads_importing_at_once_build_the_same_schema():
    documents = [SCHEMA, json_web(12)]  # copied through JSON: shares no object
    expected, expected_web = (importer_outcome(json.loads(json.dumps(d))) for d in documents)
    trees = []

    def run(k):
        for _ in range(10):
            document = json.loads(json.dumps(documents[k % 2]))
            trees.append((k % 2, tree(from_json_schema(document))))

    threads = [threading.Thread(target=run, args=(k,)) for k in range(4)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    assert len(trees) == 40
    assert all(t == (expected if k == 0 else expected_web) for k, t in trees)


def changing_document():
    return {
        "type": "object",
        "properties": {"a": {"type": "string"},
                       "b": {"anyOf": [{"type": "integer"}, {"type": "null"}]},
                       "c": {"$ref": "#/$defs/node"}},
        "$defs": {"node": {"type": "object", "properties": {"next": {"$ref": "#/$defs/node"},
                                                            "v": {"type": "integer"}}}},
    }


def test_reading_a_document_other_threads_change_meanwhile():
    """Others replace subschemas (freeing the old ones), grow and shrink lists and dicts while
    the document is read: every state they pass through is a document the reader takes, so each
    reading is one of them (or a mix, container by container), never a crash."""
    document = changing_document()
    properties, alternatives = document["properties"], document["properties"]["b"]["anyOf"]
    node = document["$defs"]["node"]
    stop = threading.Event()

    def change(k):
        n = 0
        while not stop.is_set():
            n += 1
            properties["a"] = {"type": "string", "maxLength": n % 7}
            alternatives.append({"type": "boolean"})
            node["properties"]["v"] = {"type": "integer", "minimum": -n}
            properties[f"x{k}-{n}"] = {"type": "array", "items": {"type": "string"}}
            del properties[f"x{k}-{n}"]
            alternatives.remove({"type": "boolean"})  # one of those added, never the first two
            node["properties"] = dict(node["properties"])

    readings = []
    changers = [threading.Thread(target=change, args=(k,)) for k in range(3)]
    for thread in changers:
        thread.start()
    try:
        for _ in range(100):
            read = _read_json_schema(document, _KIT, _READ_ALIKE["2020-12"], False)
            readings.append(read is not None and Validator(read).is_valid(
                {"a": "", "b": 1, "c": {"v": 0, "next": {}}}))
    finally:
        stop.set()
        for thread in changers:
            thread.join()
    assert all(readings)
    assert fast_tree(document) == importer_outcome(document)


def _takes(options):
    """Whether `from_json_schema` offers a document with these options to the fast reader."""
    return options.get("draft", "2020-12") in _READ_ALIKE and not options.get("assert_formats")


def _draft(options):
    return {"draft": options.get("draft", "2020-12")}


if __name__ == "__main__":
    counts = {}
    for name, document, options in suite_cases():
        draft = name.split("/")[0]
        taken = _takes(options) and fast_tree(document, **_draft(options)) is not None
        total, fast = counts.get(draft, (0, 0))
        counts[draft] = (total + 1, fast + taken)
    for draft in DRAFTS:
        total, fast = counts.get(draft, (0, 0))
        print(f"{draft}: {fast} of {total} schemas read by the fast reader")

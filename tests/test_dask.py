"""The guide's Dask recipe on a local cluster of two worker processes:
validators reach the workers by pickling and the failures come back as flat
records."""

import json
from pathlib import Path

import pytest

from kestrune import ValidationError, Validator, from_json_schema

_MISSING = ("dask and distributed are not installed: scripts/run-in installs them only where "
            "all their dependencies have wheels (not on the free-threaded build)")
dask = pytest.importorskip("dask", reason=_MISSING)
distributed = pytest.importorskip("distributed", reason=_MISSING)
import dask.bag as db  # noqa: E402


ROOT = Path(__file__).resolve().parent.parent


def guide_function(name):
    """A function of the guide's Dask recipe, read from the guide itself so
    that the test runs what the guide shows (Dask sends it by value)."""
    text = (ROOT / "docs" / "guide.md").read_text(encoding="utf-8")
    start = text.index(f"\ndef {name}(") + 1
    namespace = {"ValidationError": ValidationError}
    exec(text[start:text.index("\n\n", start)], namespace)
    return namespace[name]


failures = guide_function("failures")


ORDER = {"id": int, "qty": int, "tags?": list[str]}


def test_the_recipe_finds_every_failing_line_on_a_two_process_cluster(tmp_path):
    expected = []
    for index in range(3):
        path = tmp_path / f"part-{index}.jsonl"
        lines = []
        for number in range(200):
            record = {"id": number, "qty": 1}
            if number % 37 == index:
                record["qty"] = "many"
            if number % 53 == 0:
                record["tags"] = ["a", 7]
            lines.append(json.dumps(record))
        lines[5] = "{not json"
        path.write_text("\n".join(lines) + "\n\n")
        expected += [(path.name, line) for line in lines if not Validator(ORDER).is_valid_json(line)]
    validators = {
        "dict literal": Validator(ORDER),
        "imported": from_json_schema({"type": "object", "required": ["id", "qty"],
                                      "properties": {"id": {"type": "integer"},
                                                     "qty": {"type": "integer"},
                                                     "tags": {"type": "array", "items": {"type": "string"}}},
                                      "additionalProperties": False}),
    }
    # No fixed ports (dashboards on any free one); generous timeouts for a loaded machine.
    with distributed.LocalCluster(n_workers=2, threads_per_worker=1, processes=True,
                                  dashboard_address=":0", scheduler_port=0,
                                  worker_dashboard_address=":0", silence_logs=50,
                                  death_timeout="120s") as cluster, \
            distributed.Client(cluster, timeout="120s") as client:
        client.wait_for_workers(2, timeout=120)
        workers = client.run(lambda: __import__("os").getpid())
        assert len(set(workers.values())) == 2
        lines = db.read_text(str(tmp_path / "*.jsonl"), include_path=True, blocksize=2000)
        assert lines.npartitions > 3
        for name, validator in validators.items():
            found = lines.starmap(failures, validator=validator).flatten()
            records, count = dask.compute(found, found.count())
            assert count == len(records)
            failing = sorted({(record["file"].rsplit("/", 1)[-1], record["line"]) for record in records})
            assert failing == sorted(expected), name
            for record in records:
                assert all(isinstance(value, str) for value in record.values())
            assert "json_invalid" in {record["code"] for record in records}

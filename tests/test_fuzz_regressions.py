"""Replays the fuzz targets' seed corpora and every crash the fuzzers found.

Each target of tests/fuzz exposes `test_one_input(data)`, which asserts the
target's properties for one input without atheris; here it runs on the
committed inputs: tests/fuzz/corpus/TARGET (seeds) and tests/fuzz/crashes/TARGET
(inputs that once failed, kept after the fix).
"""

import importlib
import sys
from pathlib import Path

import pytest

FUZZ = Path(__file__).parent / "fuzz"
TARGETS = ["json_documents", "hostile_membership", "patterns", "spec_reading", "relations",
           "json_schema_import"]

sys.path.insert(0, str(FUZZ))


def inputs():
    cases = []
    for target in TARGETS:
        for kind in ("corpus", "crashes"):
            folder = FUZZ / kind / target
            if folder.is_dir():
                cases.extend(pytest.param(target, path, id=f"{target}/{kind}/{path.name}")
                             for path in sorted(folder.iterdir()) if path.is_file())
    return cases


def test_every_target_has_seeds():
    for target in TARGETS:
        assert len(list((FUZZ / "corpus" / target).iterdir())) >= 3, target


@pytest.mark.parametrize("target, path", inputs())
def test_input(target, path):
    importlib.import_module(target).test_one_input(path.read_bytes())

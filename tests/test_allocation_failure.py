"""Running out of memory raises MemoryError (or refuses the schema) and never
ends the process: each entry point is driven past a lowered address-space
limit in a subprocess."""

import json
import os
import subprocess
import sys
import sysconfig
import textwrap

import pytest

pytestmark = [
    pytest.mark.skipif(not sys.platform.startswith("linux"), reason="RLIMIT_AS as on Linux"),
    pytest.mark.skipif("asan" in os.environ.get("LD_PRELOAD", ""),
                       reason="the sanitizer's shadow memory needs the address space"),
]

# Each case: setup (run without the limit), then the call (run under it),
# and the room left under the limit (200 MB unless given).
CASES = {
    "enum of a million members": (
        "document = {'enum': list(range(10**6))}",
        "from_json_schema(document)"),
    "literal of a million members": (
        "spec = Literal[tuple(range(10**6))]",
        "Validator(spec)"),
    "union of many records": (
        "records = [{f'k{i}': int, f'j{i}': str} for i in range(200_000)]",
        "union(*records)"),
    "intersection of many records": (
        "records = [{f'k{i}': int} for i in range(200_000)]",
        "intersection(*records)"),
    "validate, a failure per element": (
        "v = Validator(list[int]); value = ['x'] * 4_000_000",
        "v.validate(value)"),
    "validate_json, a failure per element": (
        "v = Validator(list[int]); document = '[' + '\"x\",' * 4_000_000 + '1]'",
        "v.validate_json(document)"),
    "load of a large document": (
        "v = Validator(list[list[int]]); document = '[' + '[1,2,3],' * 4_000_000 + '[]]'",
        "v.load(document)"),
    "repr of a large schema": (
        "v = Validator(Literal[tuple(f'member number {i}' for i in range(90_000))])",
        "[repr(v) for _ in range(200)]"),
    "subtype query of large schemas": (
        "v = Validator(Literal[tuple(range(90_000))]); w = Validator(Literal[tuple(range(1, 90_001))])",
        "[v.is_subtype_of(w), w.relation_to(v), v.is_equivalent(w), (v | w).is_empty()]",
        4),
}

SCRIPT = """
import json, resource, sys
from typing import Literal
from kestrune import *

CASES = json.loads(sys.argv[1])
MB = 1024 * 1024


def address_space():
    with open("/proc/self/status") as status:
        for line in status:
            if line.startswith("VmSize:"):
                return int(line.split()[1]) * 1024


outcomes = {}
_, hard = resource.getrlimit(resource.RLIMIT_AS)
for name, (setup, call, *room) in CASES.items():
    scope = dict(globals())
    exec(setup, scope)
    resource.setrlimit(resource.RLIMIT_AS, (address_space() + (room or [200])[0] * MB, hard))
    try:
        exec(call, scope)
        outcome = "completed"
    except MemoryError:
        outcome = "MemoryError"
    except ValueError as error:
        outcome = "ValueError"
    finally:
        resource.setrlimit(resource.RLIMIT_AS, (hard, hard))
    del scope
    # Everything stays usable.
    assert Validator(list[int]).is_valid([1, 2]) and not Validator(int).is_valid_json("[1]")
    outcomes[name] = outcome
print(json.dumps(outcomes))
"""


def test_allocation_failures_raise_and_leave_the_process_usable():
    result = subprocess.run([sys.executable, "-c", SCRIPT, json.dumps(CASES)],
                            capture_output=True, text=True, timeout=600)
    assert "terminate called" not in result.stderr
    assert result.returncode == 0, result.stderr[-2000:]
    outcomes = json.loads(result.stdout)
    assert set(outcomes) == set(CASES)
    assert set(outcomes.values()) <= {"completed", "MemoryError", "ValueError"}
    # The cases that cannot fit did not fit: the limit was really met. The
    # free-threaded build's object allocator reserves address space ahead, so
    # Python objects alone (a loaded document) may fit under the limit there.
    cannot_fit = ["enum of a million members", "validate, a failure per element",
                  "validate_json, a failure per element"]
    if not sysconfig.get_config_var("Py_GIL_DISABLED"):
        cannot_fit.append("load of a large document")
    for name in cannot_fit:
        assert outcomes[name] in {"MemoryError", "ValueError"}, (name, outcomes)

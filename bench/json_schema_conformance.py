#!/usr/bin/env python3
"""The JSON-Schema-Test-Suite copied in tests/data, run through kestrune's
`from_json_schema` and through `jsonschema_rs` side by side: per draft and
part of the suite (required, optional/format, the other optional files; the
optional ones with format assertion on), the cases each passes, gets wrong, or refuses (the
schema is not compiled). Both get the suite's `remotes/` (kestrune as a
registry, jsonschema-rs as its retriever, which replaces its network one) and the draft of the
directory.

Usage: python3 bench/json_schema_conformance.py
"""
import importlib.util
import json
import os
import sys

import jsonschema_rs

HERE = os.path.dirname(os.path.abspath(__file__))
_spec = importlib.util.spec_from_file_location(
    "conformance", os.path.join(HERE, "..", "tests", "test_json_schema_conformance.py"))
suite = importlib.util.module_from_spec(_spec)
_spec.loader.exec_module(suite)

PEER_CLASSES = {"2020-12": jsonschema_rs.Draft202012Validator,
                "2019-09": jsonschema_rs.Draft201909Validator,
                "7": jsonschema_rs.Draft7Validator, "6": jsonschema_rs.Draft6Validator,
                "4": jsonschema_rs.Draft4Validator}


def _retrieve(uri):
    return suite.REMOTES[uri]  # a KeyError: not served


def peer_outcome(group, draft, kind):
    """As the suite's `outcome`, for jsonschema-rs: ("refused", error) or
    ("supported", list of wrong cases)."""
    try:
        validator = PEER_CLASSES[draft](group["schema"], validate_formats=kind != "required",
                                        retriever=_retrieve)
    except Exception as error:  # noqa: BLE001 - any refusal to compile counts as one
        return "refused", str(error)
    wrong = []
    for case in group["tests"]:
        try:
            got = validator.is_valid(case["data"])
        except Exception:  # noqa: BLE001 - a failure to check is a wrong verdict
            got = None
        if got is not case["valid"]:
            wrong.append(case["description"])
    return "supported", wrong


def main():
    ours, peers = suite.counts(suite.GROUPS), suite.counts(suite.GROUPS, peer_outcome)
    print("| suite part | kestrune passed / wrong / refused "
          "| jsonschema-rs passed / wrong / refused |")
    print("|---|---|---|")
    for key in ours:
        a, b = ours[key], peers[key]
        print(f"| {key[0]} {key[1]} | {a[0]} / {a[1]} / {a[2]} | {b[0]} / {b[1]} / {b[2]} |")
    return 0


if __name__ == "__main__":
    sys.exit(main())

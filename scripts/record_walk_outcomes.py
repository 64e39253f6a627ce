#!/usr/bin/env python3
"""Records what every entry point answers for the generated recursive cases of
tests/walk_cases.py, into tests/data/walk_outcomes.json.

The file in the repository was recorded with the walk as it was before it
remembered definition expansions (commit 483a0a5), so the suite can check
that remembering changes no answer and no violation. When unions came to
report the failures of the alternative a value was meant for, the reports
that changed were replaced in place by the new ones (every answer stayed as
recorded), so the repeated violations the first recording holds are kept.
To record anew, run it with an interpreter where the build is installed:

    python3 scripts/record_walk_outcomes.py
"""

import json
import pathlib
import sys

root = pathlib.Path(__file__).resolve().parent.parent
sys.path.insert(0, str(root / "tests"))

from walk_cases import cases, outcomes  # noqa: E402

SEED = 20261213
COUNT = 250


def main():
    recorded = [[label, outcomes(validator, value)] for label, validator, value in cases(COUNT, SEED)]
    target = root / "tests" / "data" / "walk_outcomes.json"
    target.write_text(json.dumps({"seed": SEED, "count": COUNT, "cases": recorded}, indent=0) + "\n")
    print(f"{len(recorded)} cases written to {target.relative_to(root)}")


if __name__ == "__main__":
    main()

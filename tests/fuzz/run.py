"""Runs one fuzz target under atheris: `python run.py TARGET [libFuzzer arguments...]`.

Used by scripts/fuzz, which sets up the sanitized build this runs against.
The target module, the helpers it imports and the standard library's pattern
parser and JSON decoder are instrumented for Python-level coverage; the
extension itself gives none (see scripts/fuzz).
"""

import importlib
import sys

import atheris

INSTRUMENTED = ["byte_source", "schema_forms", "hostile", "re", "sre_parse", "sre_compile", "json", "kestrune",
                "typing", "annotated_types"]


def main():
    target = sys.argv[1]
    with atheris.instrument_imports(include=[target, *INSTRUMENTED]):
        module = importlib.import_module(target)
    atheris.Setup([sys.argv[0], *sys.argv[2:]], module.test_one_input)
    atheris.Fuzz()


if __name__ == "__main__":
    main()

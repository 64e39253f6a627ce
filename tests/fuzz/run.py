"""Runs one fuzz target under atheris: `python run.py TARGET [libFuzzer arguments...]`.

Used by scripts/fuzz, which sets up the sanitized build this runs against.
The target module, the helpers it imports and the standard library's pattern
parser and JSON decoder are instrumented for Python-level coverage; the
extension itself gives none (see scripts/fuzz).
"""

import importlib
import inspect
import sys

import atheris

INSTRUMENTED = ["byte_source", "schema_forms", "hostile", "re", "sre_parse", "sre_compile", "json", "kestrune",
                "typing", "annotated_types"]


def instrument_loaded(module):
    """Instruments the functions of a module imported before atheris was (the
    interpreter imports re at start-up)."""
    for value in vars(module).values():
        if inspect.isfunction(value) and value.__module__ == module.__name__:
            atheris.instrument_func(value)


def main():
    target = sys.argv[1]
    with atheris.instrument_imports(include=[target, *INSTRUMENTED]):
        module = importlib.import_module(target)
    for name in ("re._parser", "re._compiler", "sre_parse", "sre_compile"):
        if name in sys.modules:
            instrument_loaded(sys.modules[name])
    atheris.Setup([sys.argv[0], *sys.argv[2:]], module.test_one_input)
    atheris.Fuzz()


if __name__ == "__main__":
    main()

"""The extension module's members, their order and the exception class."""

import importlib.metadata
import re
import sys
import types

import pytest

import kestrune
from kestrune import _kestrune

EXPECTED_ALL = [
    "__version__",
    "_debug_build",
    "ValidationError",
    "Validator",
    "union",
    "intersection",
    "complement",
    "recursive",
    "anything",
    "nothing",
    "MAX_SCHEMA_DEPTH",
    "MAX_DEFINITIONS",
    "MAX_SCHEMA_NODES",
]


def test_all_lists_the_thirteen_members_in_order():
    assert _kestrune.__all__ == EXPECTED_ALL
    for name in EXPECTED_ALL:
        assert getattr(kestrune, name) is getattr(_kestrune, name)


def test_version_debug_flag_and_bounds():
    # The build writes the version of the package's metadata into the module.
    assert _kestrune.__version__ == importlib.metadata.version("kestrune")
    assert re.fullmatch(r"\d+\.\d+\.\d+", _kestrune.__version__)
    assert _kestrune._debug_build is False
    bounds = (_kestrune.MAX_SCHEMA_DEPTH, _kestrune.MAX_DEFINITIONS, _kestrune.MAX_SCHEMA_NODES)
    assert bounds == (128, 128, 100000)
    assert all(type(b) is int for b in bounds)


def test_anything_and_nothing():
    assert repr(_kestrune.anything) == "anything"
    assert repr(_kestrune.nothing) == "nothing"
    for value in (None, 0, "", [], {}, object(), float("nan")):
        assert _kestrune.anything.is_valid(value)
        assert not _kestrune.nothing.is_valid(value)


def test_validation_error_class():
    error = _kestrune.ValidationError
    assert error.__mro__ == (error, Exception, BaseException, object)
    assert error.__module__ == "kestrune"
    assert error.__qualname__ == "ValidationError"
    assert error.__doc__ == "Raised when a value is not a member of a schema's set."


def test_error_hooks_are_python_functions_of_the_hooks_module():
    assert "kestrune._error_hooks" in sys.modules
    for name in ("__getattr__", "__reduce__"):
        hook = _kestrune.ValidationError.__dict__[name]
        assert isinstance(hook, types.FunctionType)
        assert hook.__module__ == "kestrune._error_hooks"
    assert not hasattr(_kestrune, "validation_error_getattr")
    assert not hasattr(_kestrune, "validation_error_reduce")


@pytest.mark.parametrize("name", ["union", "intersection", "complement", "recursive"])
def test_combinators_are_bound_to_the_module(name):
    function = getattr(_kestrune, name)
    assert function.__self__ is _kestrune
    assert function.__module__ == "kestrune._kestrune"
    assert function.__name__ == name


@pytest.mark.parametrize(
    "name, signature",
    [
        ("union", "(*schemas)"),
        ("intersection", "(*schemas)"),
        ("complement", "(schema, /)"),
        ("recursive", "(builder, /)"),
    ],
)
def test_combinator_text_signatures(name, signature):
    assert getattr(_kestrune, name).__text_signature__ == signature


def test_json_schema_functions_load_the_importer_on_first_read():
    # A fresh interpreter: importing the package leaves the JSON Schema
    # modules unloaded; the first read of either function loads them, and
    # the function read is the one kept (pickling finds it by name).
    import subprocess

    script = (
        "import sys, pickle, kestrune\n"
        "assert 'kestrune._jsonschema.importer' not in sys.modules\n"
        "assert 'kestrune._jsonschema.export' not in sys.modules\n"
        "assert {'from_json_schema', 'json_schema'} <= set(dir(kestrune))\n"
        "f = kestrune.from_json_schema\n"
        "assert f is kestrune.from_json_schema and f.__doc__ and f.__name__ == 'from_json_schema'\n"
        "v = f({'type': 'integer'})\n"
        "assert pickle.loads(pickle.dumps(v)) == v\n"
        "from kestrune import json_schema\n"
        "assert json_schema(str)['type'] == 'string'\n"
        "try:\n"
        "    kestrune.no_such_name\n"
        "except AttributeError as error:\n"
        "    assert 'no_such_name' in str(error)\n"
        "else:\n"
        "    raise AssertionError('no AttributeError')\n"
    )
    subprocess.run([sys.executable, "-c", script], check=True)

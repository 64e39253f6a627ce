"""Strict schema validation for Python values and JSON documents.

Write a schema as a type annotation (``int``, ``list[str]``, a dict literal such
as ``{"name": str, "age?": int}``), compile it once with ``Validator(schema)``
and check values with ``validate``, ``is_valid``, ``ensure`` or ``in``.
Narrow a schema with ``Annotated`` and the constraint markers exported here
(``Annotated[int, Ge(0)]``, ``Annotated[str, Regex("[a-z]+")]``).
"""

from kestrune import _kestrune
from kestrune import markers as _markers
from kestrune._kestrune import *  # noqa: F401,F403
from kestrune.markers import *  # noqa: F401,F403
from functools import partial as _partial
from typing import TYPE_CHECKING as _TYPE_CHECKING
from typing import Any as _Any

# The JSON Schema importer and exporter (and the modules they need) load on
# first use: most programs never call them, and importing them costs more
# than the rest of the package. `from_json_schema`, `json_schema` and
# `UnknownFormatWarning` are made on first read of the module attribute, then
# kept in its namespace.


def _from_json_schema() -> _Any:
    from kestrune._jsonschema import importer

    def from_json_schema(document: _Any, *, draft: "str | None" = None, registry: _Any = None,
                         retrieve: _Any = None, assert_formats: bool = False,
                         backtracking_patterns: bool = False) -> Validator:
        # The validator pickles as this call, so the document travels rather
        # than the schema the importer made of it (which names functions of
        # its own making); the other documents it read travel as a registry.
        fetched: dict[str, _Any] = {}
        imported = importer.from_json_schema(document, draft=draft, registry=registry,
                                             retrieve=retrieve, assert_formats=assert_formats,
                                             backtracking_patterns=backtracking_patterns,
                                             fetched=fetched)
        given = (("draft", draft), ("registry", fetched or None),
                 ("assert_formats", assert_formats),
                 ("backtracking_patterns", backtracking_patterns))
        options: dict[str, _Any] = {name: value for name, value in given if value}
        rebuild = _partial(from_json_schema, **options) if options else from_json_schema
        return _kestrune._rebuilt_by(imported, rebuild, (document,))

    from_json_schema.__qualname__ = "from_json_schema"
    from_json_schema.__doc__ = importer.from_json_schema.__doc__
    return from_json_schema


def _json_schema() -> _Any:
    from kestrune._jsonschema.export import json_schema

    return json_schema


def _unknown_format_warning() -> _Any:
    from kestrune._jsonschema.formats import UnknownFormatWarning

    return UnknownFormatWarning


_LAZY = {"from_json_schema": _from_json_schema, "json_schema": _json_schema,
         "UnknownFormatWarning": _unknown_format_warning}

if _TYPE_CHECKING:  # what the first read of each lazy attribute gives
    from typing import Protocol as _Protocol

    from kestrune._jsonschema.export import json_schema
    from kestrune._jsonschema.formats import UnknownFormatWarning

    class _FromJsonSchema(_Protocol):
        def __call__(self, document: _Any, *, draft: "str | None" = None,
                     registry: _Any = None, retrieve: _Any = None, assert_formats: bool = False,
                     backtracking_patterns: bool = False) -> Validator: ...

    from_json_schema: _FromJsonSchema


def __getattr__(name: str) -> _Any:
    make = _LAZY.get(name)
    if make is None:
        raise AttributeError(f"module {__name__!r} has no attribute {name!r}")
    # Of two threads that race here, both return the one value kept.
    return globals().setdefault(name, make())


def __dir__() -> list[str]:
    return sorted(set(globals()) | set(_LAZY))


__all__ = list(_kestrune.__all__) + list(_markers.__all__) + ["from_json_schema", "json_schema",
                                                                 "UnknownFormatWarning"]
__version__ = _kestrune.__version__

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
from kestrune._jsonschema.export import json_schema
from kestrune._jsonschema.formats import UnknownFormatWarning
from kestrune.markers import *  # noqa: F401,F403
from kestrune._jsonschema import importer as _importer
from functools import partial as _partial
from typing import Any as _Any


def from_json_schema(document: _Any, *, draft: "str | None" = None, registry: _Any = None,
                     retrieve: _Any = None, assert_formats: bool = False,
                     backtracking_patterns: bool = False) -> Validator:
    # The validator pickles as this call, so the document travels rather
    # than the schema the importer made of it (which names functions of its
    # own making); the other documents it read travel as a registry.
    fetched: dict[str, _Any] = {}
    imported = _importer.from_json_schema(document, draft=draft, registry=registry,
                                          retrieve=retrieve, assert_formats=assert_formats,
                                          backtracking_patterns=backtracking_patterns,
                                          fetched=fetched)
    given = (("draft", draft), ("registry", fetched or None), ("assert_formats", assert_formats),
             ("backtracking_patterns", backtracking_patterns))
    options: dict[str, _Any] = {name: value for name, value in given if value}
    rebuild = _partial(from_json_schema, **options) if options else from_json_schema
    return _kestrune._rebuilt_by(imported, rebuild, (document,))


from_json_schema.__doc__ = _importer.from_json_schema.__doc__

__all__ = list(_kestrune.__all__) + list(_markers.__all__) + ["from_json_schema", "json_schema",
                                                                 "UnknownFormatWarning"]
__version__ = _kestrune.__version__

// The readers the driver hands typing forms, metadata and record-like
// classes to.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <optional>

#include "ir/schema.h"

namespace kestrune::py {

// A generic alias or typing form with its origin and arguments.
std::optional<ir::Node> read_generic(PyObject* spec, PyObject* origin, PyObject* args,
                                     ir::SchemaBuilder& builder);
// `Annotated[origin, *metadata]`.
std::optional<ir::Node> read_annotated(PyObject* origin, PyObject* metadata,
                                       ir::SchemaBuilder& builder);
// A TypedDict class.
std::optional<ir::Node> read_typed_dict(PyObject* cls, ir::SchemaBuilder& builder);
// A dataclass or named tuple.
std::optional<ir::Node> read_field_class(PyObject* cls, ir::SchemaBuilder& builder);
// A `TypeAliasType` instance.
std::optional<ir::Node> read_type_alias(PyObject* alias, ir::SchemaBuilder& builder);

// The refused-map-key rule shared by dict literals and dict[K, V]: true when
// the key schema narrows its keys with a constraint.
bool key_schema_is_refined(const ir::Node& key);
// Sets the refusal for a refined map key.
void refuse_refined_key(PyObject* key_spec);

}  // namespace kestrune::py

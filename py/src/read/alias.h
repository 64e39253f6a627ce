// `type X = ...` aliases: `read_type_alias`.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <optional>

#include "ir/schema.h"

namespace kestrune::py {

// A `TypeAliasType` instance.
std::optional<ir::Node> read_type_alias(PyObject* alias, ir::SchemaBuilder& builder);

}  // namespace kestrune::py

// The tuple forms: `read_tuple_form`.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <optional>

#include "ir/schema.h"

namespace kestrune::py {

// The tuple forms, from the arguments `typing.get_args` gave.
std::optional<ir::Node> read_tuple_form(PyObject* args, ir::SchemaBuilder& builder);

}  // namespace kestrune::py

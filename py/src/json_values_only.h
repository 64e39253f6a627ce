// Whether a schema admits JSON values only: the module function
// `_json_values_only`.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include "ir/schema.h"

namespace kestrune::py {

// True when the shape of `schema` proves that every value it admits is one
// `json.loads` can return (None, bool, int, float, str, and lists and
// str-keyed dicts of those); false when the shape does not show it, which
// proves nothing. Time linear in the schema's distinct nodes.
bool json_values_only(const ir::Schema& schema);

// The method definition of the private `_json_values_only(validator, /)`.
PyMethodDef* json_values_only_definition();

}  // namespace kestrune::py

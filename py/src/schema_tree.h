// The private function `_kestrune._schema_tree` (see schema_tree.cc).
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

namespace kestrune::py {

// The method definition of `_kestrune._schema_tree` (private: not listed in
// `__all__`).
PyMethodDef* schema_tree_definition();

}  // namespace kestrune::py

// The private function `_kestrune._pattern_tree` (see pattern_tree.cc).
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

namespace kestrune::py {

// Sets `module._pattern_tree` (not listed in `__all__`). False with an
// exception set on failure.
bool add_pattern_tree_function(PyObject* module, PyObject* module_name);

}  // namespace kestrune::py

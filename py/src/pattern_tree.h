// The private function `_kestrune._pattern_tree` (see pattern_tree.cc).
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

namespace kestrune::py {

// The method definition of `_kestrune._pattern_tree` (private: not listed in
// `__all__`).
PyMethodDef* pattern_tree_definition();

}  // namespace kestrune::py

// The module-level combinators: union, intersection, complement, recursive.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

namespace kestrune::py {

// Method definitions in the order the module adds them.
PyMethodDef* combinator_definitions();
constexpr int kCombinatorCount = 4;

}  // namespace kestrune::py

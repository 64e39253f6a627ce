// The fixpoint behind recursive(...): `recursive_fixpoint`.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

namespace kestrune::py {

// Calls `builder` with a placeholder validator standing for the schema being
// defined, reads the body it returns, ties the placeholder into a back edge
// to a new definition and finalises. Returns a new validator, or null with
// an exception set (the builder's own exception, a reading error, or
// ValueError for a non-contractive body or a crossed bound).
PyObject* recursive_fixpoint(PyObject* builder);

// The method definition of the private `_recursive_group(builder, /)`: schemas
// that name one another tied in one fixpoint, one definition each, for the
// library's own readers of documents whose definitions form such groups.
PyMethodDef* recursive_group_definition();

}  // namespace kestrune::py

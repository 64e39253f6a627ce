// Validators derived from one validator: `open`, `close` and `simplify`.
//
// Each rewrites the validator's schema into a new validator; the source
// validator is only read.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

namespace kestrune::py {

// The METH_NOARGS bodies of Validator.open, Validator.close and
// Validator.simplify.
PyObject* validator_open(PyObject* self, PyObject* unused);
PyObject* validator_close(PyObject* self, PyObject* unused);
PyObject* validator_simplify(PyObject* self, PyObject* unused);

}  // namespace kestrune::py

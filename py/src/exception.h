// ValidationError and the native `Failures` it carries.
//
// A raised ValidationError stores only `_failures`, a `Failures` object that
// owns the walk's violations; the documented attributes (errors, code, path,
// message, expected, value, omitted) are built on first access by the
// class's `__getattr__` hook and cached on the instance. `__reduce__` turns the error
// into plain data for pickling and copying.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <vector>

#include "errors.h"

namespace kestrune::py {

// The ValidationError class (created on first use). Null with an exception
// set when creation fails.
PyObject* validation_error_class();

// Installs `__getattr__` and `__reduce__` on ValidationError from the
// compiled hooks module. Part of module population.
bool install_error_hooks();

// Sets ValidationError for the given violations, and `omitted` more that
// were found past a bound and left out, as the pending exception. Always
// returns null.
PyObject* raise_validation_error(std::vector<Violation>&& violations, size_t omitted);

}  // namespace kestrune::py

// Internal failures at the boundary.
//
// A broken invariant of the library (or a host dictionary that changes under
// an iteration) ends the current call with an exception that derives from
// BaseException, not Exception, so ordinary handlers do not swallow it; the
// interpreter and every validator stay usable.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

namespace kestrune::py {

// Sets the internal-failure exception with `message`. Always returns null.
PyObject* raise_internal_failure(const char* message);

}  // namespace kestrune::py

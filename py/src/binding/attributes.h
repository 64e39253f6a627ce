// Looking up an attribute that may be missing: `optional_attribute`.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include "binding/ref.h"

namespace kestrune::py {

// Looks `name` up on `object`: 1 when found (the value stored in `out` when
// `out` is given), 0 when the lookup raised AttributeError (cleared), -1 with
// any other exception left pending.
inline int optional_attribute(PyObject* object, const char* name, Ref* out = nullptr) {
  PyObject* value = PyObject_GetAttrString(object, name);
  if (value == nullptr) {
    if (!PyErr_ExceptionMatches(PyExc_AttributeError)) return -1;
    PyErr_Clear();
    return 0;
  }
  if (out != nullptr) {
    *out = Ref::steal(value);
  } else {
    Py_DECREF(value);
  }
  return 1;
}

}  // namespace kestrune::py

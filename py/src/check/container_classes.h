// The classes of the container forms (`collections.abc.Sequence`,
// `collections.deque`, `re.Pattern`, ...), loaded once per process on the
// first use: the reader recognises a form by its class, the walk tests
// instances against it.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include "ir/container.h"

namespace kestrune::py {

struct ContainerClasses {
  PyObject* of_form[ir::kContainerForms] = {};  // owned for the life of the process
  PyObject* iterator = nullptr;                 // collections.abc.Iterator
  PyObject* collection = nullptr;               // collections.abc.Collection

  PyObject* of(ir::ContainerForm form) const { return of_form[static_cast<uint8_t>(form)]; }
  // The form whose class is `cls`, or -1.
  int form_of_class(PyObject* cls) const {
    for (uint8_t i = 0; i < ir::kContainerForms; ++i) {
      if (of_form[i] == cls) return i;
    }
    return -1;
  }
};

// Null with an exception set when loading failed (the next call retries).
const ContainerClasses* container_classes();

}  // namespace kestrune::py

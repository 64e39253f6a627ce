// The internal-failure exception class: `raise_internal_failure`.

#include "binding/internal.h"

#include "binding/once.h"

namespace kestrune::py {
namespace {

// Holds the exception class, created on the first failure and kept for the life of the process; a
// failed creation leaves the cell empty for the next call.
OnceCell<PyObject*> internal_failure_class;

}  // namespace

PyObject* raise_internal_failure(const char* message) {
  PyObject** cls = internal_failure_class.get_or_init([](PyObject*& out) {
    out = PyErr_NewExceptionWithDoc(
        "kestrune.InternalError",
        "Raised when the library finds one of its own invariants broken, or a "
        "dictionary changes while the library iterates it. It derives from "
        "BaseException so that ordinary handlers do not mistake it for a failed check.",
        PyExc_BaseException, nullptr);
    return out != nullptr;
  });
  // When creating the class failed, its own exception stays pending in place of `message`; null is
  // returned either way.
  if (cls == nullptr) return nullptr;
  PyErr_SetString(*cls, message);
  return nullptr;
}

}  // namespace kestrune::py

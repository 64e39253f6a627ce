// Raising a schema the core refused to build (see build_error.h).

#include "build_error.h"

#include "binding/ref.h"

namespace kestrune::py {
namespace {

// Maps the refusal kind to its `_kestrune_limit` tag; a value outside the listed kinds falls back
// to "nodes".
const char* limit_name(ir::BuildError::Kind kind) {
  switch (kind) {
    case ir::BuildError::Kind::kTooDeep:
      return "depth";
    case ir::BuildError::Kind::kTooManyDefinitions:
      return "definitions";
    case ir::BuildError::Kind::kTooLarge:
      return "nodes";
    case ir::BuildError::Kind::kNotContractive:
      return "not_contractive";
  }
  return "nodes";
}

}  // namespace

void raise_build_error(const ir::BuildError& error) {
  Ref message = Ref::steal(PyUnicode_FromStringAndSize(
      error.message.data(), static_cast<Py_ssize_t>(error.message.size())));
  // Each early return leaves the exception from the failed call pending in place of the
  // ValueError.
  if (!message) return;
  Ref exception = Ref::steal(PyObject_CallOneArg(PyExc_ValueError, message.get()));
  if (!exception) return;
  Ref limit = Ref::steal(PyUnicode_FromString(limit_name(error.kind)));
  if (!limit || PyObject_SetAttrString(exception.get(), "_kestrune_limit", limit.get()) < 0) {
    return;
  }
  // Raising the prepared instance keeps the `_kestrune_limit` attribute on the exception the
  // caller catches.
  PyErr_SetObject(PyExc_ValueError, exception.get());
}

}  // namespace kestrune::py

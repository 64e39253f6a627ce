// Validators derived from one validator: `open` and `close`.
//
// The rewrites live in the schema core (ir/open_close.h); these faces run
// them over the validator's schema and wrap the result, raising the bound's
// ValueError when the result is too large.
#include "derived.h"

#include <variant>

#include "binding/release.h"
#include "ir/open_close.h"
#include "validator.h"

namespace kestrune::py {
namespace {

PyObject* wrap(std::variant<ir::Schema, ir::BuildError>&& result) {
  if (auto* error = std::get_if<ir::BuildError>(&result)) {
    PyErr_SetString(PyExc_ValueError, error->message.c_str());
    return nullptr;
  }
  return new_validator(std::move(std::get<ir::Schema>(result)));
}

PyObject* open_or_close(PyObject* self, ir::RecordMode mode) {
  drain_pending_releases();
  return wrap(ir::open_close_schema(as_validator(self)->schema, mode));
}

}  // namespace

PyObject* validator_open(PyObject* self, PyObject*) {
  return open_or_close(self, ir::RecordMode::Open);
}

PyObject* validator_close(PyObject* self, PyObject*) {
  return open_or_close(self, ir::RecordMode::Close);
}

}  // namespace kestrune::py

// Validators derived from one validator: `open`, `close` and `simplify`.
//
// The rewrites live in the schema core (ir/open_close.h,
// ir/negation_normal_form.h); these faces run them over the validator's
// schema and wrap the result, raising the bound's ValueError when the result
// is too large.
#include "derived.h"

#include <variant>

#include "binding/ref.h"
#include "binding/release.h"
#include "build_error.h"
#include "ir/negation_normal_form.h"
#include "ir/open_close.h"
#include "origin.h"
#include "validator.h"

namespace kestrune::py {
namespace {

constexpr const char* kSimplifyDeprecated =
    "Validator.simplify is deprecated and is removed in the next minor version: a schema is "
    "built in the lattice normal form, so `repr` already shows it, and "
    "`is_empty`/`is_subtype_of`/`is_equivalent` decide what this folds and more.";

PyObject* wrap(std::variant<ir::Schema, ir::BuildError>&& result) {
  if (auto* error = std::get_if<ir::BuildError>(&result)) {
    raise_build_error(*error);
    return nullptr;
  }
  return new_validator(std::move(std::get<ir::Schema>(result)));
}

// The derived validator keeps the method call on `self` as its origin.
PyObject* derived_from(PyObject* self, const char* method, PyObject* derived) {
  Ref operands = Ref::steal(PyTuple_Pack(1, self));
  if (!operands) {
    Py_XDECREF(derived);
    return nullptr;
  }
  return with_origin_named(derived, reinterpret_cast<PyObject*>(Py_TYPE(self)), method,
                           operands.get());
}

PyObject* open_or_close(PyObject* self, ir::RecordMode mode) {
  drain_pending_releases();
  return derived_from(self, mode == ir::RecordMode::Open ? "open" : "close",
                      wrap(ir::open_close_schema(as_validator(self)->schema, mode)));
}

}  // namespace

PyObject* validator_open(PyObject* self, PyObject*) {
  return open_or_close(self, ir::RecordMode::Open);
}

PyObject* validator_close(PyObject* self, PyObject*) {
  return open_or_close(self, ir::RecordMode::Close);
}

PyObject* validator_simplify(PyObject* self, PyObject*) {
  drain_pending_releases();
  if (PyErr_WarnEx(PyExc_DeprecationWarning, kSimplifyDeprecated, 1) < 0) return nullptr;
  return derived_from(self, "simplify", wrap(ir::simplify_schema(as_validator(self)->schema)));
}

}  // namespace kestrune::py

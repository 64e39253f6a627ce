// The Validator type: a compiled, immutable schema and its operations.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include "binding/once.h"
#include "check/precompute.h"
#include "ir/schema.h"

namespace kestrune::py {

struct ValidatorObject {
  PyObject_HEAD
  ir::Schema schema;
  OnceCell<Precompute> precompute;
  PyObject* weakrefs;
  // The call that rebuilds this validator, `(callable, args)`, or a global's
  // name; null for a recursive schema's placeholder (origin.h).
  PyObject* origin;
};

// The type object (created once per process). Null with an exception set
// when creation fails.
PyTypeObject* validator_type();

inline bool is_validator(PyObject* object) {
  PyTypeObject* type = validator_type();
  return type != nullptr && Py_TYPE(object) == type;
}

inline ValidatorObject* as_validator(PyObject* object) {
  return reinterpret_cast<ValidatorObject*>(object);
}

// Wraps a finished schema into a new validator (the precompute empty).
PyObject* new_validator(ir::Schema&& schema);

// Finalises the builder with `root` and wraps the result; a crossed bound
// raises ValueError.
PyObject* finish_validator(ir::SchemaBuilder&& builder, ir::Node root);

// A builder holding the validator's pool (same indices) and definitions.
ir::SchemaBuilder seed_builder(const ValidatorObject* validator);

// The validator's precompute, built on first use. Null with an exception set
// when building failed.
const Precompute* precompute_of(ValidatorObject* validator);

}  // namespace kestrune::py

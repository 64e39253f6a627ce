// Whether a refinement constraint can be asked of the values of its base:
// `check_applicability`.
//
// A constraint that no value of the base could satisfy (a length on `int`, a
// pattern on `bytes`, an order against a bound of another kind) is refused
// rather than built into a schema that admits nothing.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include "ir/schema.h"

namespace kestrune::py {

// True when `constraint` applies to `base`; otherwise false with
// NotImplementedError set. Pool indices refer to the builder's pool.
bool check_applicability(const ir::Constraint& constraint, const ir::Node& base,
                         const ir::SchemaBuilder& builder);

// Whether `object` is an instance of numbers.Number (an exception, which is
// cleared, counts as not).
bool is_number(PyObject* object);

}  // namespace kestrune::py

// Generic aliases and typing forms: `read_generic` and the rules its forms share.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <optional>

#include "ir/schema.h"

namespace kestrune::py {

// A generic alias or typing form with its origin and arguments.
std::optional<ir::Node> read_generic(PyObject* spec, PyObject* origin, PyObject* args,
                                     ir::SchemaBuilder& builder);

// One argument of a generic form (not of Literal): a string or a forward
// reference is refused, anything else is read with `read_spec`.
std::optional<ir::Node> read_argument(PyObject* arg, ir::SchemaBuilder& builder);

// The one-argument rule: true when `args` holds exactly one argument, else
// false with the refusal naming `spec` and the form's `hint` set.
bool check_one_argument(PyObject* spec, PyObject* args, const char* hint);

// Sets the refusal of a typing form whose origin is not supported.
void refuse_unsupported_origin(PyObject* origin);

}  // namespace kestrune::py

// Reading a spec (any Python object) into a schema node.
//
// `read_spec` decides, in a fixed order, which reader a spec goes to; it reads
// the plain cases itself (builtin classes, None, Any, constants, validators,
// list and dict literals) and refuses the forms that denote no set. Every
// node it returns is in normal form. On failure a Python exception is pending
// and nullopt is returned; the caller drops the builder.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <optional>

#include "ir/schema.h"

namespace kestrune::py {

std::optional<ir::Node> read_spec(PyObject* spec, ir::SchemaBuilder& builder);
std::optional<ir::Node> read_class(PyObject* cls, ir::SchemaBuilder& builder);

// Adds a constant to the builder's pool under its pool key.
uint64_t add_constant(ir::SchemaBuilder& builder, PyObject* object);

// Sets NotImplementedError with the value display of `spec` followed by `text`.
void refuse_with_display(PyObject* spec, const char* text);

}  // namespace kestrune::py

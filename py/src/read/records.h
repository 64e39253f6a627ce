// The fields of TypedDicts, dataclasses and named tuples.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <optional>

#include "binding/ref.h"
#include "ir/schema.h"
#include "read/type_parameters.h"

namespace kestrune::py {

// A TypedDict class, its hints read with the type variables `bound` binds
// replaced.
std::optional<ir::Node> read_typed_dict(PyObject* cls, ir::SchemaBuilder& builder,
                                        const BoundClass& bound);

// `typing.get_type_hints(cls, include_extras=True)`, which must be a dict;
// empty with an exception set on failure.
Ref type_hints(PyObject* cls);

// A dataclass or named tuple, its hints read with the type variables `bound`
// binds replaced.
std::optional<ir::Node> read_field_class(PyObject* cls, ir::SchemaBuilder& builder,
                                         const BoundClass& bound);

}  // namespace kestrune::py

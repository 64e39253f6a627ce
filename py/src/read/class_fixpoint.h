// Record-like classes, recursive ones included: `read_record_class`.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <optional>

#include "ir/schema.h"
#include "read/classes.h"

namespace kestrune::py {

// A record-like class, or a generic one specialised by `arguments` (null for
// the class as written); a class that names itself, directly or through other
// classes, becomes a recursive definition.
std::optional<ir::Node> read_record_class(PyObject* cls, PyObject* arguments, RecordClass kind,
                                          ir::SchemaBuilder& builder);

}  // namespace kestrune::py

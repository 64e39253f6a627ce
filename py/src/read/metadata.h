// `Annotated[...]` and its constraint markers: `read_annotated`.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <optional>

#include "ir/schema.h"

namespace kestrune::py {

// `Annotated[origin, *metadata]`.
std::optional<ir::Node> read_annotated(PyObject* origin, PyObject* metadata,
                                       ir::SchemaBuilder& builder);

// `base`, read already into `builder`, refined by the markers of the tuple
// `metadata` as `Annotated[base, *metadata]` is.
std::optional<ir::Node> refine(std::optional<ir::Node> base, PyObject* metadata,
                               ir::SchemaBuilder& builder);

}  // namespace kestrune::py

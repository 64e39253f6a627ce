// Containers named by their class: `read_container_form`.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <optional>

#include "ir/container.h"
#include "ir/schema.h"

namespace kestrune::py {

// A container named by its class (`Sequence[T]`, `deque[T]`, `type[C]`, ...),
// of the form `container_form_of_origin` told.
std::optional<ir::Node> read_container_form(PyObject* spec, ir::ContainerForm form,
                                            PyObject* args, ir::SchemaBuilder& builder);

// The container form whose class is `origin`, -1 for none, -2 with an
// exception set.
int container_form_of_origin(PyObject* origin);

}  // namespace kestrune::py

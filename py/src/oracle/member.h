// Membership of a host value in a schema node, for the oracle.
//
// Runs the walk in its boolean mode with tables made on the fly (no
// precompute) and fresh walk state. Whatever the walk meets is dropped: an
// ordinary exception folds into the answer as membership folds it, and a
// fatal one goes to the query's `FatalSink` and leaves the answer unknown.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include "ir/oracle.h"
#include "ir/schema.h"

namespace kestrune::py {

ir::Tri oracle_is_member(const ir::Schema& schema, const ir::Node& node, PyObject* value);

}  // namespace kestrune::py

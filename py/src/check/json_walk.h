// Membership of parsed JSON documents, walked in place.
//
// `is_json_member` answers membership for the value tree of a document
// without creating host objects for the arrays and objects it walks; only a
// node that a literal, instance, object or refinement check must hand to the
// host is converted, with its contents, at the moment of that check.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include "check/precompute.h"
#include "ir/schema.h"
#include "json/tree.h"

namespace kestrune::py {

// False with an exception set when a fatal host exception ended the walk.
bool is_json_member(const ir::Schema& schema, const Precompute* precompute,
                    const json::Document& document);

// The host object equal to a tree node (later duplicate keys win). A new
// reference, or null with an exception set.
PyObject* json_to_host(const json::Document& document, const json::TreeNode& node);

}  // namespace kestrune::py

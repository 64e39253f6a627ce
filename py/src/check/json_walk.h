// Membership of JSON documents, walked in place.
//
// `is_json_text_member` reads the document as it checks it: members the
// schema does not look into are skipped (grammar checked, nothing built) and
// the answer comes at the first value outside the schema; values that a rule
// must look at more than once are parsed into a value tree and checked there.
// No host objects are created for the arrays and objects walked; only a value
// that a literal, instance, object or refinement check must hand to the host
// is converted, with its contents, at the moment of that check.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include "check/precompute.h"
#include "check/walk.h"
#include "ir/schema.h"
#include "json/parser.h"
#include "json/tree.h"

namespace kestrune::py {

// Membership of the document `text` (any text: not valid JSON answers 0).
// 1 member, 0 not, -1 with an exception set when a fatal host exception
// ended the walk.
int is_json_text_member(const ir::Schema& schema, const Precompute* precompute,
                        std::string_view text, const json::Options& options);

// The host object equal to a tree node (later duplicate keys win). A new
// reference, or null with an exception set.
PyObject* json_to_host(const json::Document& document, const json::TreeNode& node);

}  // namespace kestrune::py

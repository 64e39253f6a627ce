// Whether a Python value can contain itself: `builtin_value_is_acyclic`.
//
// The walk's memo keys an expansion of a definition on a host value by the
// whole recursion guard, because a value that contains itself meets the
// guard again and the answer then depends on where it was reached. When no
// value reachable from the root contains itself, the guard is never met and
// only its size matters, as for a parsed document; keyed by size, a schema
// whose definitions refer to one another in a chain is walked in time
// polynomial, not exponential, in the depth of the value.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

namespace kestrune::py {

// True when `root` is made of the builtin containers (exact list, tuple,
// dict, set, frozenset) and scalars (exact int, float, str, bytes, bool,
// None) only, and none of its containers contains itself. False when it
// holds anything else (an instance whose parts may be made on access), when
// a cycle is found, or past a budget of containers. Runs no Python code.
bool builtin_value_is_acyclic(PyObject* root);

}  // namespace kestrune::py

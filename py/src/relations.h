// The relation queries of a validator: is_empty, is_subtype_of, relation_to
// is_equivalent and counterexample (their argument parsing stays with the method table).
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include "validator.h"

namespace kestrune::py {

enum class RelationQuestion { SubtypeOf, RelationTo, EquivalentTo };

// A new bool: whether the validator's set is proved empty.
PyObject* query_is_empty(ValidatorObject* self);

// Reads `other` next to the validator's schema and answers the question: a
// bool, or for RelationTo one of "subset", "not_subset", "undecided". Null
// with an exception set only when `other` cannot be read.
PyObject* query_relation(ValidatorObject* self, PyObject* other, RelationQuestion question);

// A one-element tuple holding a value the validator admits and `other`
// refuses (both membership tests run before it is returned), or None when
// the search finds no such value; None proves nothing. Null with an
// exception set when `other` cannot be read or a fatal exception ended the
// search.
PyObject* query_counterexample(ValidatorObject* self, PyObject* other);

}  // namespace kestrune::py

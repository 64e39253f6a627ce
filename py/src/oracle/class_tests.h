// Tests of classes that decide which ones get structural answers.
//
// The plain-check test: a class whose metaclass keeps the built-in instance
// and subclass checks (so membership is the class hierarchy and nothing
// else). The identity-equality test: a class whose instances compare equal
// only to themselves. The built-in kind a class derives from. Each drops the
// exceptions it meets.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include "ir/oracle.h"

namespace kestrune::py {

// Yes, no, or unknown when an attribute lookup failed.
ir::Tri plain_checks(PyObject* cls);

// `cls.__eq__` is `object.__eq__`; a failed lookup counts as no.
bool identity_equality(PyObject* cls);

// The first of int, str, bytes, float, tuple, frozenset, list, set, dict that
// `cls` is a subclass of; `ir::kNoKind` for none.
ir::KindCode derived_kind(PyObject* cls);

// The built-in type of a kind code 1..10 (borrowed), else null.
PyObject* builtin_type_of(ir::KindCode kind);

// The exact-type kind of an object: None, bool, int, float, str, bytes, else
// `ir::kNoKind` (subclasses included).
ir::KindCode exact_kind(PyObject* object);

}  // namespace kestrune::py

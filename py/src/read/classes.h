// Classes as schemas: which reader a record-like class goes to, and the
// refined-key rule.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include "ir/schema.h"

namespace kestrune::py {

// The two readers of record-like classes.
enum class RecordClass { TypedDict, FieldList };

// Whether `cls` is a record-like class, and which: 1 with `kind` set, 0 for
// any other class, -1 with an exception set.
int record_class_kind(PyObject* cls, RecordClass* kind);

// The refused-map-key rule shared by dict literals and dict[K, V]: true when
// the key schema narrows its keys with a constraint.
bool key_schema_is_refined(const ir::Node& key);

// Sets the refusal for a refined map key.
void refuse_refined_key(PyObject* key_spec);

}  // namespace kestrune::py

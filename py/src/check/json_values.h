// The definition of every JSON value, answered by one scan: `JsonValues`.
//
// Imported JSON Schemas spell "any JSON value" as the recursive union
// `None | bool | int | float | str | list[Y] | dict[str, Y]` (open records
// admit their other keys with it), and the walk would expand that definition
// once per value of a subtree: a guard entry and three open checks per
// level. What that walk answers is plain: every value of the subtree is of
// one of those kinds, and the subtree is shallow enough that the expansions
// stay within the recursion guard's and the nesting limit's bounds. A
// membership walk (which records nothing) asks the scan instead, which reads
// type pointers and storage only, so runs no user code: a host value built of
// the exact builtin types, or any node of a parsed document, within a height
// that leaves both limits unmet is a member. Anything else (a subclass, a
// value of another kind, a subtree too deep or cyclic) is left to the walk,
// which then answers as it always has.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <cstdint>
#include <vector>

#include "ir/schema.h"
#include "json/tree.h"

namespace kestrune::py {

// Which definitions of a schema are the JSON values.
class JsonValues {
 public:
  void build(const ir::Schema& schema);
  bool is_json_values(uint64_t definition) const {
    return definition < definitions_.size() && definitions_[definition];
  }

 private:
  std::vector<bool> definitions_;
};

// Whether a host value is None, or an exact bool, int, float or str: a
// JSON value of height 0.
inline bool is_json_scalar(PyObject* v) {
  PyTypeObject* type = Py_TYPE(v);
  return v == Py_None || type == &PyUnicode_Type || type == &PyLong_Type || type == &PyFloat_Type ||
         type == &PyBool_Type;
}

// The height of a host value (0 for a scalar, 1 for a container of
// scalars, ...) when it is made of None, bool, int, float, str, list and dict
// with str keys only (exact types) and is at most `max_height` high; -1
// otherwise.
int host_json_value_height(PyObject* value, int max_height);
// The height of a document's value, or -1 past `max_height`.
int tree_json_value_height(const json::Document& document, const json::TreeNode& value,
                           int max_height);

// How the walk would open checks on a value of height h under the
// definition, from an expansion opened at depth `depth`: a back edge, its
// union and the container per level, and the leaf test of a scalar, so at
// most this deep.
inline uint32_t json_values_reach(uint32_t depth, int height) {
  return depth + 3 * static_cast<uint32_t>(height) + 3;
}

}  // namespace kestrune::py

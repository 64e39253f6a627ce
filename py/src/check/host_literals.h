// The int and str constants of a union of literals, for host values:
// `HostLiterals`.
//
// A literal admits only values of its constant's own type, and exact ints
// and strs compare without user code, so an exact int or str is a member of
// such a union exactly when an equal constant of its type is in this table.
// The table is open addressing over the values' own hashes (a str caches its
// hash), holds its constants borrowed from the schema's pool, and is only
// read once built: threads share it without a lock.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <vector>

namespace kestrune::py {

class HostLiterals {
 public:
  // Builds the table from exact int and exact str constants (borrowed).
  // False with an exception set when one cannot be hashed.
  bool build(const std::vector<PyObject*>& constants);

  bool empty() const { return slots_.empty(); }

  // For an exact int or exact str: 1 when an equal constant is held, 0 when
  // not, -1 with an exception set.
  int contains(PyObject* value) const {
    const Py_ssize_t found = find(value);
    return found >= 0 ? 1 : found == kAbsent ? 0 : -1;
  }
  // The position in the built list of the constant equal to an exact int or
  // exact str, kAbsent, or kFailed with an exception set.
  static constexpr Py_ssize_t kAbsent = -1;
  static constexpr Py_ssize_t kFailed = -2;
  Py_ssize_t find(PyObject* value) const;

 private:
  struct Slot {
    Py_hash_t hash;
    PyObject* constant;  // null: empty
    Py_ssize_t position;
  };
  std::vector<Slot> slots_;
};

}  // namespace kestrune::py

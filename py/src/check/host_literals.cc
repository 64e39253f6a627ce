// Building and asking the literal table of host values: `HostLiterals`.

#include "check/host_literals.h"

#include <cstring>

namespace kestrune::py {

namespace {

// Equality of an exact int or str with a constant, without user code.
bool equal(PyObject* constant, PyObject* value) {
  if (constant == value) return true;
  if (Py_TYPE(constant) != Py_TYPE(value)) return false;
  if (PyUnicode_CheckExact(value)) {
    // Equal strs have one representation: the same length, kind and units.
    const Py_ssize_t length = PyUnicode_GET_LENGTH(value);
    const int kind = PyUnicode_KIND(value);
    return PyUnicode_GET_LENGTH(constant) == length && PyUnicode_KIND(constant) == kind &&
           std::memcmp(PyUnicode_DATA(constant), PyUnicode_DATA(value),
                       static_cast<size_t>(length) * static_cast<size_t>(kind)) == 0;
  }
  return PyObject_RichCompareBool(constant, value, Py_EQ) == 1;  // exact ints
}

}  // namespace

bool HostLiterals::build(const std::vector<PyObject*>& constants) {
  if (constants.empty()) return true;
  size_t size = 8;
  while (size < constants.size() * 2) size *= 2;
  slots_.assign(size, Slot{0, nullptr});
  const size_t mask = size - 1;
  for (PyObject* constant : constants) {
    const Py_hash_t hash = PyObject_Hash(constant);
    if (hash == -1) return false;
    size_t i = static_cast<size_t>(hash) & mask;
    while (slots_[i].constant != nullptr) i = (i + 1) & mask;
    slots_[i] = Slot{hash, constant};
  }
  return true;
}

int HostLiterals::contains(PyObject* value) const {
  if (slots_.empty()) return 0;
  const Py_hash_t hash = PyObject_Hash(value);
  if (hash == -1) return -1;
  const size_t mask = slots_.size() - 1;
  for (size_t i = static_cast<size_t>(hash) & mask;; i = (i + 1) & mask) {
    const Slot& slot = slots_[i];
    if (slot.constant == nullptr) return 0;
    if (slot.hash == hash && equal(slot.constant, value)) return 1;
  }
}

}  // namespace kestrune::py

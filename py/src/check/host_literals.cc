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
  slots_.assign(size, Slot{0, nullptr, 0});
  const size_t mask = size - 1;
  for (size_t position = 0; position < constants.size(); ++position) {
    PyObject* constant = constants[position];
    const Py_hash_t hash = PyObject_Hash(constant);
    if (hash == -1) return false;
    size_t i = static_cast<size_t>(hash) & mask;
    while (slots_[i].constant != nullptr) i = (i + 1) & mask;
    slots_[i] = Slot{hash, constant, static_cast<Py_ssize_t>(position)};
  }
  return true;
}

Py_ssize_t HostLiterals::find(PyObject* value) const {
  if (slots_.empty()) return kAbsent;
  const Py_hash_t hash = PyObject_Hash(value);
  if (hash == -1) return kFailed;
  const size_t mask = slots_.size() - 1;
  for (size_t i = static_cast<size_t>(hash) & mask;; i = (i + 1) & mask) {
    const Slot& slot = slots_[i];
    if (slot.constant == nullptr) return kAbsent;
    if (slot.hash == hash && equal(slot.constant, value)) return slot.position;
  }
}

}  // namespace kestrune::py

// Pool keys of host constants: `add_constant`.
//
// Exact None, bool, 64-bit int, non-NaN float, encodable str and bytes are
// deduplicated by value; everything else by identity.

#include <cmath>
#include <cstring>

#include "read/read_spec.h"

namespace kestrune::py {
namespace {

// The key starts as an identity key holding the address, and each recognised exact type overwrites
// it. A value that a branch cannot encode keeps the identity key, and so does any subclass, such
// as an int-derived enum.
ir::PoolKey pool_key(PyObject* object) {
  ir::PoolKey key;
  key.kind = ir::PoolKeyKind::Identity;
  key.number = reinterpret_cast<uintptr_t>(object);
  if (object == Py_None) {
    key.kind = ir::PoolKeyKind::None;
    key.number = 0;
  } else if (Py_IS_TYPE(object, &PyBool_Type)) {
    key.kind = ir::PoolKeyKind::Bool;
    key.number = object == Py_True ? 1 : 0;
  } else if (PyLong_CheckExact(object)) {
    // An int outside the long long range, such as 2**64, overflows and keeps the identity key; the
    // cast stores a negative value in two's complement.
    int overflow = 0;
    long long value = PyLong_AsLongLongAndOverflow(object, &overflow);
    if (overflow == 0 && !(value == -1 && PyErr_Occurred())) {
      key.kind = ir::PoolKeyKind::Int;
      key.number = static_cast<uint64_t>(value);
    }
    // Clears any conversion error, so building the key never leaves an exception set.
    PyErr_Clear();
  } else if (PyFloat_CheckExact(object)) {
    double value = PyFloat_AS_DOUBLE(object);
    // NaN is never equal to itself, so it is keyed by identity.
    if (!std::isnan(value)) {
      if (value == 0.0) value = 0.0;  // -0.0 and 0.0 share an entry
      key.kind = ir::PoolKeyKind::Float;
      std::memcpy(&key.number, &value, sizeof value);
    }
  } else if (PyUnicode_CheckExact(object)) {
    Py_ssize_t size = 0;
    // A string with a lone surrogate fails to encode to UTF-8, so its error is cleared and it
    // falls back to identity.
    const char* data = PyUnicode_AsUTF8AndSize(object, &size);
    if (data != nullptr) {
      key.kind = ir::PoolKeyKind::Str;
      key.number = 0;
      key.bytes.assign(data, static_cast<size_t>(size));
    } else {
      PyErr_Clear();
    }
  } else if (PyBytes_CheckExact(object)) {
    key.kind = ir::PoolKeyKind::Bytes;
    key.number = 0;
    key.bytes.assign(PyBytes_AS_STRING(object), static_cast<size_t>(PyBytes_GET_SIZE(object)));
  }
  return key;
}

}  // namespace

uint64_t add_constant(ir::SchemaBuilder& builder, PyObject* object) {
  return builder.add_constant(object, pool_key(object));
}

}  // namespace kestrune::py

// The origin of a validator: `with_origin`, `with_origin_named` and the
// module function `_rebuilt_by`.

#include "origin.h"

#include <unordered_map>

#include "binding/args.h"
#include "binding/boundary.h"
#include "binding/ref.h"
#include "validator.h"

namespace kestrune::py {
namespace {

// The copies made in one snapshot, by the address of what they copy, so
// that a container reached twice (or inside itself) is copied once.
using Copies = std::unordered_map<PyObject*, Ref>;

Ref snapshot(PyObject* object, Copies& copies);

bool is_copied(PyObject* object) {
  return PyDict_CheckExact(object) || PyList_CheckExact(object) || PyTuple_CheckExact(object) ||
         PySet_CheckExact(object);
}

// Copies a list or dict: a shallow copy first, which runs no user code (so
// none can change what is copied), then each item that is itself copied
// replaced in it. The copy is recorded before its items are.
Ref snapshot_container(PyObject* object, Copies& copies) {
  if (auto known = copies.find(object); known != copies.end()) return known->second;
  const bool is_dict = PyDict_CheckExact(object);
  Ref copy = Ref::steal(is_dict ? PyDict_Copy(object)
                                : PyList_GetSlice(object, 0, PY_SSIZE_T_MAX));
  if (!copy) return {};
  copies.emplace(object, copy);
  if (is_dict) {
    // Only values are replaced, never keys: iterating stays valid.
    Py_ssize_t position = 0;
    PyObject *key, *value;
    while (PyDict_Next(copy.get(), &position, &key, &value)) {
      if (!is_copied(value)) continue;
      Ref item = snapshot(value, copies);
      if (!item) return {};
      if (item.get() != value && PyDict_SetItem(copy.get(), key, item.get()) < 0) return {};
    }
    return copy;
  }
  for (Py_ssize_t i = 0; i < PyList_GET_SIZE(copy.get()); ++i) {
    PyObject* value = PyList_GET_ITEM(copy.get(), i);
    if (!is_copied(value)) continue;
    Ref item = snapshot(value, copies);
    if (!item) return {};
    if (item.get() != value) PyList_SetItem(copy.get(), i, item.release());
  }
  return copy;
}

// A tuple is copied only when one of its items is.
Ref snapshot_tuple(PyObject* object, Copies& copies) {
  const Py_ssize_t size = PyTuple_GET_SIZE(object);
  Ref copy;
  for (Py_ssize_t i = 0; i < size; ++i) {
    PyObject* item = PyTuple_GET_ITEM(object, i);
    Ref value = snapshot(item, copies);
    if (!value) return {};
    if (!copy && value.get() == item) continue;
    if (!copy) {
      copy = Ref::steal(PyTuple_New(size));
      if (!copy) return {};
      for (Py_ssize_t j = 0; j < i; ++j) {
        PyTuple_SET_ITEM(copy.get(), j, Py_NewRef(PyTuple_GET_ITEM(object, j)));
      }
    }
    PyTuple_SET_ITEM(copy.get(), i, value.release());
  }
  return copy ? copy : Ref::borrow(object);
}

// The spec with its mutable containers copied; every other object (classes,
// functions, typing forms, validators, constants) is shared.
Ref snapshot(PyObject* object, Copies& copies) {
  if (PyDict_CheckExact(object) || PyList_CheckExact(object) || PyTuple_CheckExact(object)) {
    if (Py_EnterRecursiveCall(" while copying a schema")) return {};
    Ref copy = PyTuple_CheckExact(object) ? snapshot_tuple(object, copies)
                                          : snapshot_container(object, copies);
    Py_LeaveRecursiveCall();
    return copy;
  }
  // Set members are hashable, so a shallow copy keeps them.
  if (PySet_CheckExact(object)) return Ref::steal(PySet_New(object));
  return Ref::borrow(object);
}

PyObject* rebuilt_by(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  static const char* const names[] = {"validator", "callable", "args"};
  static const ArgSpec spec{"_rebuilt_by()", names, 3, 3, 3};
  PyObject* parsed[3];
  if (!parse_args(spec, args, nargs, kwnames, parsed)) return nullptr;
  if (!is_validator(parsed[0]) || !PyTuple_Check(parsed[2])) {
    PyErr_SetString(PyExc_TypeError, "_rebuilt_by() takes a Validator, a callable and a tuple");
    return nullptr;
  }
  ValidatorObject* original = as_validator(parsed[0]);
  return with_origin(new_validator(original->schema.copy()), parsed[1], parsed[2]);
}

PyMethodDef rebuilt_by_def = {
    "_rebuilt_by", as_method(at_boundary<rebuilt_by>), METH_FASTCALL | METH_KEYWORDS,
    "_rebuilt_by(validator, callable, args, /)\n--\n\n"
    "A copy of validator that pickles as the call callable(*args)."};

}  // namespace

PyObject* with_origin(PyObject* validator, PyObject* callable, PyObject* args) {
  Ref owned = Ref::steal(validator);
  if (!owned) return nullptr;
  Copies copies;
  Ref copied = snapshot(args, copies);
  if (!copied) return nullptr;
  PyObject* origin = PyTuple_Pack(2, callable, copied.get());
  if (origin == nullptr) return nullptr;
  // Set once, before anyone else can see the validator.
  as_validator(owned.get())->origin = origin;
  return owned.release();
}

PyObject* with_origin_named(PyObject* validator, PyObject* owner, const char* name,
                            PyObject* args) {
  Ref owned = Ref::steal(validator);
  if (!owned) return nullptr;
  Ref callable = Ref::steal(PyObject_GetAttrString(owner, name));
  if (!callable) return nullptr;
  return with_origin(owned.release(), callable.get(), args);
}

PyMethodDef* rebuilt_by_definition() { return &rebuilt_by_def; }

}  // namespace kestrune::py

// The origin of a validator: `with_origin`, `with_origin_named` and the
// module function `_rebuilt_by`.

#include "origin.h"

#include "binding/args.h"
#include "binding/boundary.h"
#include "binding/ref.h"
#include "validator.h"

namespace kestrune::py {
namespace {

Ref snapshot(PyObject* object, Ref& memo);

// The copy already made of `object` in this snapshot, or null.
PyObject* remembered(PyObject* object, Ref& memo, Ref& key) {
  if (!memo) {
    memo = Ref::steal(PyDict_New());
    if (!memo) return nullptr;
  }
  key = Ref::steal(PyLong_FromVoidPtr(object));
  if (!key) return nullptr;
  return PyDict_GetItemWithError(memo.get(), key.get());
}

// Copies a list or dict, recording the copy before its items so that a
// container reached twice (or inside itself) is copied once.
Ref snapshot_container(PyObject* object, Ref& memo) {
  Ref key;
  PyObject* known = remembered(object, memo, key);
  if (known != nullptr) return Ref::borrow(known);
  if (!key || PyErr_Occurred()) return {};
  const bool is_dict = PyDict_CheckExact(object);
  // A list of the items read once: user code run by a hash below cannot
  // change what is being walked.
  Ref items = Ref::steal(is_dict ? PyDict_Items(object) : PySequence_List(object));
  if (!items) return {};
  Ref copy = Ref::steal(is_dict ? PyDict_New() : PyList_New(0));
  if (!copy || PyDict_SetItem(memo.get(), key.get(), copy.get()) < 0) return {};
  for (Py_ssize_t i = 0; i < PyList_GET_SIZE(items.get()); ++i) {
    PyObject* item = PyList_GET_ITEM(items.get(), i);
    if (is_dict) {
      Ref value = snapshot(PyTuple_GET_ITEM(item, 1), memo);
      if (!value || PyDict_SetItem(copy.get(), PyTuple_GET_ITEM(item, 0), value.get()) < 0) {
        return {};
      }
    } else {
      Ref value = snapshot(item, memo);
      if (!value || PyList_Append(copy.get(), value.get()) < 0) return {};
    }
  }
  return copy;
}

// A tuple is copied only when one of its items is.
Ref snapshot_tuple(PyObject* object, Ref& memo) {
  const Py_ssize_t size = PyTuple_GET_SIZE(object);
  Ref copy;
  for (Py_ssize_t i = 0; i < size; ++i) {
    PyObject* item = PyTuple_GET_ITEM(object, i);
    Ref value = snapshot(item, memo);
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
Ref snapshot(PyObject* object, Ref& memo) {
  if (PyDict_CheckExact(object) || PyList_CheckExact(object) || PyTuple_CheckExact(object)) {
    if (Py_EnterRecursiveCall(" while copying a schema")) return {};
    Ref copy = PyTuple_CheckExact(object) ? snapshot_tuple(object, memo)
                                          : snapshot_container(object, memo);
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
  Ref memo;
  Ref copied = snapshot(args, memo);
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

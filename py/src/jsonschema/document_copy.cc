// The JSON Schema reader reads a document many times over (its walk, the
// recursion analysis, the reading proper) and holds borrowed parts of it
// across calls into Python builders. Another thread changing the document
// meanwhile could free a part under it (on a free-threaded build at any
// moment). So it reads a private copy: each container of the document is
// read once, under its lock on a free-threaded build, holding strong
// references to what it read, and nothing else can reach the copy.
//
// A document changed during the copy is read as any mix of the states each
// container had when it was copied.

#include "jsonschema/document_copy.h"

#include <unordered_map>
#include <vector>

// The critical sections lock an object on a free-threaded build (3.13 on) and
// are plain blocks elsewhere.
#ifndef Py_BEGIN_CRITICAL_SECTION
#define Py_BEGIN_CRITICAL_SECTION(op) {
#define Py_END_CRITICAL_SECTION() }
#endif

namespace kestrune::py {
namespace {

// A new list of the list's members, read under its lock.
PyObject* copy_list(PyObject* list) {
  PyObject* copy = nullptr;
  Py_BEGIN_CRITICAL_SECTION(list);
  const Py_ssize_t n = PyList_GET_SIZE(list);
  copy = PyList_New(n);
  if (copy != nullptr) {
    for (Py_ssize_t i = 0; i < n; ++i) {
      PyList_SET_ITEM(copy, i, Py_NewRef(PyList_GET_ITEM(list, i)));
    }
  }
  Py_END_CRITICAL_SECTION();
  return copy;
}

// A new dict of the dict's items, read under its lock.
PyObject* copy_dict(PyObject* dict) {
  PyObject* copy = nullptr;
  Py_BEGIN_CRITICAL_SECTION(dict);
  copy = PyDict_Copy(dict);
  Py_END_CRITICAL_SECTION();
  return copy;
}

class Copier {
 public:
  explicit Copier(Py_ssize_t max_values) : max_values_(max_values) {}

  Ref run(PyObject* document) {
    PyObject* root = copy_of(document);
    while (root != nullptr && !pending_.empty()) {
      PyObject* copy = pending_.back();
      pending_.pop_back();
      if (!relink(copy)) root = nullptr;
    }
    return root == nullptr ? Ref() : Ref::borrow(root);
  }

 private:
  // The copy of a container (made on first meeting it, its members still the
  // document's), or null.
  PyObject* copy_of(PyObject* original) {
    auto found = copies_.find(original);
    if (found != copies_.end()) return found->second;
    const bool dict = PyDict_CheckExact(original);
    Ref copy = Ref::steal(dict ? copy_dict(original) : copy_list(original));
    if (!copy) return nullptr;
    values_ += dict ? PyDict_GET_SIZE(copy.get()) : PyList_GET_SIZE(copy.get());
    if (values_ > max_values_) return nullptr;
    // The original is held too: its address stays its own while copying.
    originals_.push_back(Ref::borrow(original));
    PyObject* made = copy.get();
    held_.push_back(std::move(copy));
    copies_.emplace(original, made);
    pending_.push_back(made);
    return made;
  }

  // A member as the copy holds it: the copy of a container, the value itself
  // otherwise; null for a subclass of dict or list or on a failure.
  PyObject* member(PyObject* value) {
    if (PyDict_CheckExact(value) || PyList_CheckExact(value)) return copy_of(value);
    if (PyDict_Check(value) || PyList_Check(value)) return nullptr;
    return value;
  }

  // Points a new copy's containers at their copies. Only this copier sees the
  // copy, so it needs no lock; replacing the values of a dict's keys while
  // iterating it leaves its table as it is.
  bool relink(PyObject* copy) {
    if (PyList_CheckExact(copy)) {
      for (Py_ssize_t i = 0; i < PyList_GET_SIZE(copy); ++i) {
        PyObject* value = PyList_GET_ITEM(copy, i);
        PyObject* linked = member(value);
        if (linked == nullptr) return false;
        if (linked != value) PyList_SetItem(copy, i, Py_NewRef(linked));
      }
      return true;
    }
    Py_ssize_t position = 0;
    PyObject *key, *value;
    while (PyDict_Next(copy, &position, &key, &value)) {
      PyObject* linked = member(value);
      if (linked == nullptr) return false;
      if (linked != value && PyDict_SetItem(copy, key, linked) < 0) return false;
    }
    return true;
  }

  const Py_ssize_t max_values_;
  Py_ssize_t values_ = 1;
  std::unordered_map<PyObject*, PyObject*> copies_;
  std::vector<Ref> originals_;
  std::vector<Ref> held_;
  std::vector<PyObject*> pending_;
};

}  // namespace

Ref copy_document(PyObject* document, Py_ssize_t max_values) {
  return Copier(max_values).run(document);
}

}  // namespace kestrune::py

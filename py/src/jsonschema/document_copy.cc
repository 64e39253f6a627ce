// The JSON Schema reader reads a document many times over (its walk, the
// recursion analysis, the reading proper) and holds borrowed parts of it
// across calls into Python builders. Another thread changing the document
// meanwhile could free a part under it (on a free-threaded build at any
// moment). So it reads a private copy: each container of the document is
// read once, under its lock on a free-threaded build, holding strong
// references to what it read, and nothing else can reach the copy.
//
// A document changed during the copy is read as any mix of the states each
// container had when it was copied. The copy is measured as it is taken (the
// importer's bounds on values and nesting), so the reader walks the document
// once before its own walk over the schema objects.

#include "jsonschema/document_copy.h"

#include <unordered_map>
#include <utility>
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
  Copier(Py_ssize_t max_values, size_t max_nesting)
      : max_values_(max_values), max_nesting_(max_nesting) {}

  // Copies and measures in one walk, the importer's (limits.py `measure`):
  // a stack of the containers met, each pushed by every container holding
  // it, is measured at the depth it is first taken off with.
  Ref run(PyObject* document) {
    if (copy_of(document) == nullptr) return Ref();
    std::vector<std::pair<PyObject*, size_t>> pending{{document, 0}};
    while (!pending.empty()) {
      auto [original, depth] = pending.back();
      pending.pop_back();
      Copy& copy = copies_.find(original)->second;
      if (copy.linked) continue;
      copy.linked = true;
      if (depth >= max_nesting_) return Ref();
      if (!relink(copy.made, depth + 1, &pending)) return Ref();
    }
    return Ref::borrow(copies_.find(document)->second.made);
  }

 private:
  struct Copy {
    PyObject* made;
    bool linked = false;  // its members point at their copies
  };

  // The copy of a container (made on first meeting it, its members still the
  // document's), or null.
  PyObject* copy_of(PyObject* original) {
    auto found = copies_.find(original);
    if (found != copies_.end()) return found->second.made;
    const bool dict = PyDict_CheckExact(original);
    Ref copy = Ref::steal(dict ? copy_dict(original) : copy_list(original));
    if (!copy) return nullptr;
    values_ += dict ? PyDict_GET_SIZE(copy.get()) : PyList_GET_SIZE(copy.get());
    if (values_ > max_values_) return nullptr;
    // The original is held too: its address stays its own while copying.
    originals_.push_back(Ref::borrow(original));
    PyObject* made = copy.get();
    held_.push_back(std::move(copy));
    copies_.emplace(original, Copy{made});
    return made;
  }

  // A member as the copy holds it: the copy of a container (the original
  // pushed on `pending` at `depth`), the value itself otherwise; null for a
  // subclass of dict or list or on a failure.
  PyObject* member(PyObject* value, size_t depth,
                   std::vector<std::pair<PyObject*, size_t>>* pending) {
    if (PyDict_CheckExact(value) || PyList_CheckExact(value)) {
      pending->push_back({value, depth});
      return copy_of(value);
    }
    if (PyDict_Check(value) || PyList_Check(value)) return nullptr;
    return value;
  }

  // Points a new copy's containers at their copies, in order, pushing each
  // on `pending` at `depth`. Only this copier sees the copy, so it needs no
  // lock; replacing the values of a dict's keys while iterating it leaves its
  // table as it is.
  bool relink(PyObject* copy, size_t depth,
              std::vector<std::pair<PyObject*, size_t>>* pending) {
    if (PyList_CheckExact(copy)) {
      for (Py_ssize_t i = 0; i < PyList_GET_SIZE(copy); ++i) {
        PyObject* value = PyList_GET_ITEM(copy, i);
        PyObject* linked = member(value, depth, pending);
        if (linked == nullptr) return false;
        if (linked != value) PyList_SetItem(copy, i, Py_NewRef(linked));
      }
      return true;
    }
    Py_ssize_t position = 0;
    PyObject *key, *value;
    while (PyDict_Next(copy, &position, &key, &value)) {
      PyObject* linked = member(value, depth, pending);
      if (linked == nullptr) return false;
      if (linked != value && PyDict_SetItem(copy, key, linked) < 0) return false;
    }
    return true;
  }

  const Py_ssize_t max_values_;
  const size_t max_nesting_;
  Py_ssize_t values_ = 1;
  std::unordered_map<PyObject*, Copy> copies_;
  std::vector<Ref> originals_;
  std::vector<Ref> held_;
};

}  // namespace

Ref copy_document(PyObject* document, Py_ssize_t max_values, size_t max_nesting) {
  return Copier(max_values, max_nesting).run(document);
}

}  // namespace kestrune::py

// The typing objects the spec reader recognises by identity.
//
// Loaded once per process on the first read that needs them. Each entry holds
// the `typing` object and, when `typing_extensions` is importable and has a
// distinct object of the same name, that one too, so users on older
// interpreters who import these names from `typing_extensions` get the same
// reading.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <vector>

namespace kestrune::py {

// One name, possibly provided by several modules.
struct TypingName {
  std::vector<PyObject*> objects;  // owned for the life of the process
  bool is(PyObject* candidate) const {
    for (PyObject* o : objects) {
      if (o == candidate) return true;
    }
    return false;
  }
  bool present() const { return !objects.empty(); }
  PyObject* first() const { return objects.empty() ? nullptr : objects.front(); }
};

struct TypingVocabulary {
  std::vector<PyObject*> constructs;  // TypeVar, ParamSpec, TypeVarTuple, _SpecialForm
  TypingName any, union_form, optional, literal, never, no_return, no_extra_items,
      type_alias_type, forward_ref, required, not_required, read_only, unpack, annotated,
      type_var, final, literal_string;
  PyObject* union_type = nullptr;  // types.UnionType
  PyObject* get_origin = nullptr;
  PyObject* get_args = nullptr;
  PyObject* get_type_hints = nullptr;
  PyObject* object = nullptr;
  PyObject* enum_class = nullptr;
  PyObject* callable = nullptr;  // collections.abc.Callable
  PyObject* ellipsis = nullptr;
  PyObject* is_dataclass = nullptr;  // dataclasses.is_dataclass
  PyObject* dataclass_fields = nullptr;  // dataclasses.fields
};

// Null with an exception set when loading failed (the next call retries).
const TypingVocabulary* typing_vocabulary();

}  // namespace kestrune::py

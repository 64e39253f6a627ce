// Plain checks, identity equality and built-in kinds of classes.
#include "oracle/class_tests.h"

#include "binding/ref.h"
#include "oracle/fatal_sink.h"

namespace kestrune::py {

namespace {

// `owner.name is reference.name`; unknown when a lookup fails.
ir::Tri same_attribute(PyObject* owner, PyObject* reference, const char* name) {
  // A failed lookup is dropped through drop_host_error, so a fatal exception is kept in the
  // innermost sink instead of being lost.
  Ref mine = Ref::steal(PyObject_GetAttrString(owner, name));
  if (!mine) {
    drop_host_error();
    return ir::Tri::Unknown;
  }
  Ref theirs = Ref::steal(PyObject_GetAttrString(reference, name));
  if (!theirs) {
    drop_host_error();
    return ir::Tri::Unknown;
  }
  // The answer is Yes only when both lookups return the very same object, as for a metaclass that
  // inherits __instancecheck__ from type unchanged.
  return mine.get() == theirs.get() ? ir::Tri::Yes : ir::Tri::No;
}

}  // namespace

ir::Tri plain_checks(PyObject* cls) {
  PyObject* meta = reinterpret_cast<PyObject*>(Py_TYPE(cls));
  PyObject* type = reinterpret_cast<PyObject*>(&PyType_Type);
  // The second lookup runs only after a Yes; a No or Unknown from __instancecheck__ is returned as
  // it is.
  ir::Tri instance = same_attribute(meta, type, "__instancecheck__");
  if (instance != ir::Tri::Yes) return instance;
  return same_attribute(meta, type, "__subclasscheck__");
}

bool identity_equality(PyObject* cls) {
  return same_attribute(cls, reinterpret_cast<PyObject*>(&PyBaseObject_Type), "__eq__") ==
         ir::Tri::Yes;
}

PyObject* builtin_type_of(ir::KindCode kind) {
  PyTypeObject* type = nullptr;
  switch (kind) {
    case 1: type = &PyBool_Type; break;
    case 2: type = &PyLong_Type; break;
    case 3: type = &PyFloat_Type; break;
    case 4: type = &PyUnicode_Type; break;
    case 5: type = &PyBytes_Type; break;
    case 6: type = &PyList_Type; break;
    case 7: type = &PyTuple_Type; break;
    case 8: type = &PySet_Type; break;
    case 9: type = &PyFrozenSet_Type; break;
    case 10: type = &PyDict_Type; break;
    default: return nullptr;
  }
  return reinterpret_cast<PyObject*>(type);
}

ir::KindCode derived_kind(PyObject* cls) {
  // Codes are tried in this order and the first subclass match wins. Code 1 (bool) is absent, so a
  // class under int reports 2. A test that raises is dropped and that code is skipped.
  static constexpr ir::KindCode order[] = {2, 4, 5, 3, 7, 9, 6, 8, 10};
  for (ir::KindCode k : order) {
    int derived = PyObject_IsSubclass(cls, builtin_type_of(k));
    if (derived < 0) {
      drop_host_error();
      continue;
    }
    if (derived == 1) return k;
  }
  return ir::kNoKind;
}

ir::KindCode exact_kind(PyObject* object) {
  if (object == Py_None) return 0;
  // Only exact types match: an instance of an int subclass gets kNoKind.
  PyTypeObject* type = Py_TYPE(object);
  if (type == &PyBool_Type) return 1;
  if (type == &PyLong_Type) return 2;
  if (type == &PyFloat_Type) return 3;
  if (type == &PyUnicode_Type) return 4;
  if (type == &PyBytes_Type) return 5;
  return ir::kNoKind;
}

}  // namespace kestrune::py

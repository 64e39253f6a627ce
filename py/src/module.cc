// The extension module `kestrune._kestrune`: `PyInit__kestrune` and the
// population routine that adds every member in its fixed order.

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include "binding/attributes.h"
#include "binding/boundary.h"
#include "binding/ref.h"
#include "binding/release.h"
#include "check/pattern_matcher.h"
#include "combinators.h"
#include "exception.h"
#include "ir/finalise.h"
#include "ir/node.h"
#include "json_values_only.h"
#include "jsonschema/fast_reader.h"
#include "origin.h"
#include "pattern_tree.h"
#include "read/recursion.h"
#include "schema_tree.h"
#include "validator.h"

namespace kestrune::py {
namespace {

constexpr const char* kVersion = KESTRUNE_VERSION;  // from pyproject.toml, by the build

// Appends the name to __all__ (creating it when missing), then sets the
// attribute. Steals `value`.
bool add_member(PyObject* module, const char* name, PyObject* value) {
  // Owning the value first releases it on every early return; a null value, left by a failed
  // constructor call in populate, is reported as a failure.
  Ref owned = Ref::steal(value);
  if (!owned) return false;
  Ref all;
  // A negative result fails at once; zero means the module has no __all__ yet, so an empty list is
  // made and set before the first name is appended.
  const int found = optional_attribute(module, "__all__", &all);
  if (found < 0) return false;
  if (found == 0) {
    all = Ref::steal(PyList_New(0));
    if (!all || PyObject_SetAttrString(module, "__all__", all.get()) < 0) return false;
  }
  Ref text = Ref::steal(PyUnicode_FromString(name));
  if (!text || PyList_Append(all.get(), text.get()) < 0) return false;
  return PyObject_SetAttrString(module, name, owned.get()) == 0;
}

// Sets a module function under the definition's name without listing it in
// __all__ (the private hooks the package and the tests use).
bool add_private_function(PyObject* module, PyObject* module_name, PyMethodDef* definition) {
  Ref function = Ref::steal(PyCMethod_New(definition, module, module_name, nullptr));
  if (!function) return false;
  return PyObject_SetAttrString(module, definition->ml_name, function.get()) == 0;
}

// `anything` and `nothing` pickle as the module's globals of their name.
PyObject* bound_validator(ir::Node root, const char* name) {
  ir::Schema schema;
  schema.root = std::move(root);
  PyObject* validator = new_validator(std::move(schema));
  if (validator == nullptr) return nullptr;
  // If the name string cannot be made, the half-built validator is released and null is returned,
  // which add_member reports as a failure.
  as_validator(validator)->origin = PyUnicode_FromString(name);
  if (as_validator(validator)->origin == nullptr) Py_CLEAR(validator);
  return validator;
}

int populate(PyObject* module) {
  // Py_mod_exec hands over the module object; anything else is rejected with a TypeError naming
  // its type.
  if (!PyModule_Check(module)) {
    PyErr_Format(PyExc_TypeError, "'%s' object cannot be converted to 'PyModule'",
                 Py_TYPE(module)->tp_name);
    return -1;
  }
  // These three run before the first member is added, and their results are not checked, unlike
  // install_error_hooks below.
  install_core_hooks();
  install_character_names();
  install_host_syntax();
  if (!add_member(module, "__version__", PyUnicode_FromString(kVersion))) return -1;
  if (!add_member(module, "_debug_build", Py_NewRef(Py_False))) return -1;
  // The error class and its hooks must both succeed before ValidationError is listed; if either
  // fails, the import is aborted.
  PyObject* error_class = validation_error_class();
  if (error_class == nullptr || !install_error_hooks()) return -1;
  if (!add_member(module, "ValidationError", Py_NewRef(error_class))) return -1;
  PyTypeObject* type = validator_type();
  if (type == nullptr) return -1;
  if (!add_member(module, "Validator", Py_NewRef(reinterpret_cast<PyObject*>(type)))) return -1;

  Ref module_name = Ref::steal(PyObject_GetAttrString(module, "__name__"));
  if (!module_name) return -1;
  PyMethodDef* definitions = combinator_definitions();
  // Each combinator is added under the __name__ its function object reports, read back after
  // creation; a name that is not a str fails with a TypeError.
  for (int i = 0; i < kCombinatorCount; ++i) {
    Ref function = Ref::steal(PyCMethod_New(&definitions[i], module, module_name.get(), nullptr));
    if (!function) return -1;
    Ref name = Ref::steal(PyObject_GetAttrString(function.get(), "__name__"));
    if (!name) return -1;
    if (!PyUnicode_Check(name.get())) {
      PyErr_Format(PyExc_TypeError, "'%s' object cannot be converted to 'PyString'",
                   Py_TYPE(name.get())->tp_name);
      return -1;
    }
    // The UTF-8 pointer belongs to name, which outlives add_member's use of it; release hands the
    // function's reference to add_member, which steals it.
    const char* text = PyUnicode_AsUTF8(name.get());
    if (text == nullptr || !add_member(module, text, function.release())) return -1;
  }
  // These six are set as attributes only and never listed in __all__, so a star import does not
  // bring them in.
  for (PyMethodDef* definition :
       {schema_tree_definition(), pattern_tree_definition(), recursive_group_definition(),
        json_values_only_definition(), rebuilt_by_definition(), read_json_schema_definition()}) {
    if (!add_private_function(module, module_name.get(), definition)) return -1;
  }
  // The name passed as the origin matches the member name, so each validator names the global it
  // is stored under.
  if (!add_member(module, "anything", bound_validator(ir::Node::anything(), "anything"))) return -1;
  if (!add_member(module, "nothing", bound_validator(ir::Node::nothing(), "nothing"))) return -1;
  // Short-circuiting stops at the first failed add; each limit is exposed as a Python int.
  if (!add_member(module, "MAX_SCHEMA_DEPTH", PyLong_FromUnsignedLongLong(ir::kMaxSchemaDepth)) ||
      !add_member(module, "MAX_DEFINITIONS", PyLong_FromUnsignedLongLong(ir::kMaxDefinitions)) ||
      !add_member(module, "MAX_SCHEMA_NODES", PyLong_FromUnsignedLongLong(ir::kMaxSchemaNodes))) {
    return -1;
  }
  return 0;
}

// There is only an exec slot, so the interpreter creates the module itself and then runs populate
// on it through at_boundary. Py_mod_gil is declared only where the headers define it.
PyModuleDef_Slot module_slots[] = {
    {Py_mod_exec, reinterpret_cast<void*>(at_boundary<populate>)},
#ifdef Py_mod_gil
    {Py_mod_gil, Py_MOD_GIL_NOT_USED},
#endif
    {0, nullptr},
};

constexpr const char* kModuleDoc =
    "The `kestrune._kestrune` extension module.\n\n"
    "The module declares itself ready for free threading, so an interpreter built without the "
    "global interpreter lock keeps it disabled when this module is imported. That is sound "
    "because every shared surface is immutable or synchronised inside: a Validator is frozen; "
    "its schema, constants pool and definitions never change after construction; its only "
    "lazy state is a cache initialised once, whose Python objects are interned str keys that "
    "are immutable, shared and reachable through the garbage collector's traversal, and whose "
    "initialisation is serialised. The validation walk keeps its recursion guard in a local of "
    "each call, so no two threads share mutable walk state.";

// A size of 0 keeps no per-module state. No method table is given because populate adds every
// function. With slots present, the interpreter uses multi-phase initialisation.
PyModuleDef module_definition = {
    PyModuleDef_HEAD_INIT,
    "_kestrune",
    kModuleDoc,
    0,
    nullptr,
    module_slots,
    nullptr,
    nullptr,
    nullptr,
};

}  // namespace
}  // namespace kestrune::py

// PyModuleDef_Init only returns the definition; creating the module and running populate happen
// afterwards in the interpreter's import machinery.
PyMODINIT_FUNC PyInit__kestrune() { return PyModuleDef_Init(&kestrune::py::module_definition); }

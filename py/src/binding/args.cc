// The shared argument parser: `parse_args_slow` and `read_bool_argument`.

#include "binding/args.h"

#include <cstring>
#include <string>

namespace kestrune::py {
namespace {

// True only when the Python string equals the ASCII text exactly, since the comparison returns 0
// on equality.
bool name_is(PyObject* name, const char* expected) {
  return PyUnicode_CompareWithASCIIString(name, expected) == 0;
}

}  // namespace

bool parse_args_slow(const ArgSpec& spec, PyObject* const* args, Py_ssize_t nargs,
                     PyObject* kwnames, PyObject** out) {
  const int total = spec.n_positional + spec.n_keyword_only;
  // Every slot starts null so that, later on, a null slot means "not given": the duplicate check
  // and the required check both rely on this.
  for (int i = 0; i < total; ++i) out[i] = nullptr;

  if (!spec.var_positional) {
    if (nargs > spec.n_positional) {
      PyErr_Format(PyExc_TypeError, "%s takes %d positional arguments but %zd %s given",
                   spec.display, spec.n_positional, nargs, nargs == 1 ? "was" : "were");
      return false;
    }
    // With `var_positional`, nothing is copied here and the positional slots stay null; the caller
    // reads those values from `args` itself.
    for (Py_ssize_t i = 0; i < nargs; ++i) out[i] = args[i];
  }

  std::string set_aside;
  if (kwnames != nullptr) {
    Py_ssize_t nkw = PyTuple_GET_SIZE(kwnames);
    for (Py_ssize_t k = 0; k < nkw; ++k) {
      PyObject* name = PyTuple_GET_ITEM(kwnames, k);
      // Under the vector-call layout, keyword values follow the `nargs` positional values in
      // `args`, in the order of `kwnames`.
      PyObject* value = args[nargs + k];
      int slot = -1;
      if (!spec.var_positional) {
        for (int i = 0; i < spec.n_positional; ++i) {
          if (name_is(name, spec.positional[i])) slot = i;
        }
      }
      for (int i = 0; i < spec.n_keyword_only; ++i) {
        if (name_is(name, spec.keyword_only[i])) slot = spec.n_positional + i;
      }
      if (slot < 0) {
        PyErr_Format(PyExc_TypeError, "%s got an unexpected keyword argument '%U'", spec.display,
                     name);
        return false;
      }
      // This also catches a keyword naming a parameter already filled by position, e.g. a first
      // positional `x` given both as `1` and as `x=2`.
      if (out[slot] != nullptr) {
        PyErr_Format(PyExc_TypeError, "%s got multiple values for argument '%U'", spec.display,
                     name);
        return false;
      }
      // Positional-only names are gathered rather than refused at once, so a single message can
      // list them all, e.g. "'a', 'b'". An unknown or repeated keyword later in the tuple is still
      // reported first, because those checks return immediately.
      if (slot < spec.n_positional_only) {
        const char* text = PyUnicode_AsUTF8(name);
        if (text == nullptr) return false;
        if (!set_aside.empty()) set_aside += ", ";
        set_aside += "'";
        set_aside += text;
        set_aside += "'";
        continue;
      }
      out[slot] = value;
    }
  }
  if (!set_aside.empty()) {
    PyErr_Format(PyExc_TypeError,
                 "%s got some positional-only arguments passed as keyword arguments: %s",
                 spec.display, set_aside.c_str());
    return false;
  }
  if (!spec.var_positional) {
    // Only the first `n_required` positional slots are checked, so the required parameters must
    // lead the list. The first missing one is the one named.
    for (int i = 0; i < spec.n_required; ++i) {
      if (out[i] == nullptr) {
        PyErr_Format(PyExc_TypeError, "%s missing 1 required positional argument: '%s'",
                     spec.display, spec.positional[i]);
        return false;
      }
    }
  }
  return true;
}

int read_bool_argument(PyObject* value, const char* name) {
  // True and False are recognised by identity, so an int such as 1 or 0 is refused.
  if (value == Py_True) return 1;
  if (value == Py_False) return 0;
  PyTypeObject* type = Py_TYPE(value);
  // A NumPy boolean scalar reads through its type's truth conversion.
  PyObject* module = PyObject_GetAttrString(reinterpret_cast<PyObject*>(type), "__module__");
  if (module == nullptr) {
    PyErr_Clear();
  } else {
    // The type must come from the module "numpy" and carry one of the four type names; any other
    // type falls through to the TypeError.
    bool numpy = PyUnicode_Check(module) && name_is(module, "numpy");
    Py_DECREF(module);
    if (numpy && (std::strcmp(type->tp_name, "numpy.bool_") == 0 ||
                  std::strcmp(type->tp_name, "numpy.bool") == 0 ||
                  std::strcmp(type->tp_name, "bool_") == 0 || std::strcmp(type->tp_name, "bool") == 0)) {
      return PyObject_IsTrue(value);
    }
  }
  if (value == Py_None) {
    PyErr_SetString(PyExc_TypeError, "'None' is not an instance of 'bool'");
  } else {
    PyObject* qualname = PyType_GetQualName(type);
    // If the name lookup fails, its own error stays pending and no note is attached.
    if (qualname == nullptr) return -1;
    PyErr_Format(PyExc_TypeError, "'%U' object is not an instance of 'bool'", qualname);
    Py_DECREF(qualname);
  }
  // Attach the note to the pending exception.
  PyObject *type_obj, *exc, *tb;
  PyErr_Fetch(&type_obj, &exc, &tb);
  // Normalising turns the pending error into an exception instance, so `add_note` can be called on
  // it. `PyErr_Restore` then takes back the three references.
  PyErr_NormalizeException(&type_obj, &exc, &tb);
  PyObject* result = PyObject_CallMethod(exc, "add_note", "s",
                                         (std::string("while processing '") + name + "'").c_str());
  if (result == nullptr) {
    Py_XDECREF(type_obj);
    Py_XDECREF(exc);
    Py_XDECREF(tb);
    return -1;
  }
  Py_DECREF(result);
  PyErr_Restore(type_obj, exc, tb);
  return -1;
}

}  // namespace kestrune::py

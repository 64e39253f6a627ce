// The shared argument parser of the extension's fast-call functions.
//
// Each function is described by an `ArgSpec`: its display name (used at the
// start of every message), its positional parameter names, how many of them
// are positional-only and required, and its keyword-only names. Failures are
// `TypeError`s worded as the interpreter words them.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

namespace kestrune::py {

struct ArgSpec {
  const char* display;                     // "Validator.validate()", "union()"
  const char* const* positional = nullptr; // names of the positional parameters
  int n_positional = 0;
  int n_positional_only = 0;
  int n_required = 0;
  const char* const* keyword_only = nullptr;
  int n_keyword_only = 0;
  bool var_positional = false;  // takes any number of positional arguments
};

// The general case of `parse_args`: keywords, or a count to refuse.
bool parse_args_slow(const ArgSpec& spec, PyObject* const* args, Py_ssize_t nargs,
                     PyObject* kwnames, PyObject** out);

// Fills `out` (n_positional + n_keyword_only borrowed slots, null when not
// given). With `var_positional`, the positional arguments are left in `args`
// and only keywords are checked. Returns false with a TypeError set.
inline bool parse_args(const ArgSpec& spec, PyObject* const* args, Py_ssize_t nargs,
                       PyObject* kwnames, PyObject** out) {
  // The usual call: positional arguments only, as many as the function takes.
  if (kwnames == nullptr && !spec.var_positional && nargs >= spec.n_required &&
      nargs <= spec.n_positional) {
    const int total = spec.n_positional + spec.n_keyword_only;
    int i = 0;
    for (; i < nargs; ++i) out[i] = args[i];
    for (; i < total; ++i) out[i] = nullptr;
    return true;
  }
  return parse_args_slow(spec, args, nargs, kwnames, out);
}

// A fast-call function as the method table's generic function pointer.
template <class Function>
PyCFunction as_method(Function function) {
  return reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(function));
}

// Reads a `bool` argument (or a NumPy boolean scalar). Returns -1 with a
// TypeError carrying the note "while processing '<name>'" for anything else.
int read_bool_argument(PyObject* value, const char* name);

}  // namespace kestrune::py

// How a validator is rebuilt elsewhere: its origin.
//
// A validator keeps the call that made it, `(callable, args)`, with the
// containers of the schema it read (dicts, lists, tuples, sets) copied at
// construction, so a later change to a dict literal does not change what
// the validator rebuilds into. Pickling sends that call: classes and
// functions travel by reference, as pickle always sends them, and the
// receiving process compiles the schema again.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

namespace kestrune::py {

// Gives the fresh `validator` (a new reference, stolen; may be null) the
// origin `callable(*args)`, copying the containers in `args`. Returns the
// validator, or null with an exception set (the validator released).
PyObject* with_origin(PyObject* validator, PyObject* callable, PyObject* args);

// As `with_origin`, the callable being the attribute `name` of `owner` (the
// extension module for a combinator, the Validator type for a method).
PyObject* with_origin_named(PyObject* validator, PyObject* owner, const char* name,
                            PyObject* args);

// The module function `_rebuilt_by(validator, callable, args, /)`: a copy of
// `validator` whose origin is `callable(*args)`. For the validators the
// Python side of the package builds from a document of its own reading.
PyMethodDef* rebuilt_by_definition();

}  // namespace kestrune::py

// Type parameters of generic record-like classes: `bind_type_parameters`,
// `field_bindings` and `substitute_type_parameters`.
//
// A generic class's field hints are written in its type variables. Reading
// `Box[int]` binds `Box`'s parameters to the arguments; reading `Box` as
// written binds each to its default where the interpreter has one, else to
// `Any`. The parameters of the classes it derives from are bound through
// the bases it was declared with, so `class IntBox(Box[int])` reads `Box`'s
// fields with `int`. Each class of the hierarchy keeps its own bindings,
// since one type variable often serves a base and a subclass in different
// roles (`class Labelled(Box[list[T]])` with a field of type `T`); a field
// takes those of the class that declared it. A hint is then rewritten by
// subscripting it with the values of the variables it mentions, which is how
// the interpreter itself specialises a generic alias.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <utility>
#include <vector>

#include "binding/ref.h"

namespace kestrune::py {

// Type variables (compared by identity) and the values they stand for.
using TypeBindings = std::vector<std::pair<Ref, Ref>>;

struct BoundClass {
  // What tells this reading of the class apart from another: the arguments
  // of a specialisation, null for the class as written.
  Ref arguments;
  // The class and each class it derives from that binds a type variable,
  // nearest first, with its bindings. Empty when nothing is bound, and the
  // hints are read as written.
  std::vector<std::pair<Ref, TypeBindings>> classes;
};

// Binds the type parameters of `cls` to `arguments` (a tuple, or null for the
// class as written) and those of the classes it derives from. Returns 1 when
// bound, 0 when `arguments` cannot be matched to the class's parameters (a
// parameter that is not a type variable, or a count that differs), -1 with
// an exception set on failure.
int bind_type_parameters(PyObject* cls, PyObject* arguments, BoundClass* out);

// The bindings for the hint of the field `name` of `cls`, stored in `out`:
// those of the class that declared it. For a dataclass or a named tuple that
// is the nearest class of the method resolution order annotating `name`. A
// typed dict's own annotations include the inherited ones, so for it
// (`cumulative`) that is the farthest bound class holding the annotation `cls`
// holds (the same object, or an equal one where each class evaluates its
// annotations anew). Null when no bound class declared it. False with an exception
// set on failure.
bool field_bindings(PyObject* cls, PyObject* name, bool cumulative, const BoundClass& bound,
                    const TypeBindings** out);

// `hint` with the variables `bindings` binds replaced; `hint` itself when it
// mentions none (or `bindings` is null). Empty with an exception set on failure.
Ref substitute_type_parameters(PyObject* hint, const TypeBindings* bindings);

}  // namespace kestrune::py

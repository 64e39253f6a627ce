// Type parameters of generic record-like classes: `bind_type_parameters`,
// `field_bindings` and `substitute_type_parameters`.

#include "read/type_parameters.h"

#include "binding/attributes.h"
#include "binding/ref.h"

#include "read/vocabulary.h"

namespace kestrune::py {
namespace {

// Bases are followed at most this many classes deep.
constexpr int kMaxBaseDepth = 64;

using BoundClasses = std::vector<std::pair<Ref, TypeBindings>>;

// The `__parameters__` of `object`: 1 with a non-empty tuple in `out`, 0 when
// it has none, -1 with an exception set.
int parameters_of(PyObject* object, Ref* out) {
  int found = optional_attribute(object, "__parameters__", out);
  if (found <= 0) return found;
  return PyTuple_Check(out->get()) && PyTuple_GET_SIZE(out->get()) > 0 ? 1 : 0;
}

// 1 when `candidate` is a TypeVar (from typing or typing_extensions).
int is_type_var(PyObject* candidate, const TypingVocabulary& vocabulary) {
  for (PyObject* type_var : vocabulary.type_var.objects) {
    int is = PyObject_IsInstance(candidate, type_var);
    if (is != 0) return is;
  }
  return 0;
}

// 1 when every parameter is a TypeVar.
int all_type_vars(PyObject* parameters, const TypingVocabulary& vocabulary) {
  for (Py_ssize_t i = 0; i < PyTuple_GET_SIZE(parameters); ++i) {
    int is = is_type_var(PyTuple_GET_ITEM(parameters, i), vocabulary);
    if (is != 1) return is;
  }
  return 1;
}

PyObject* bound_value(const TypeBindings& bindings, PyObject* variable) {
  for (const auto& [bound, value] : bindings) {
    if (bound.get() == variable) return value.get();
  }
  return nullptr;
}

const TypeBindings* bindings_of(const BoundClasses& classes, PyObject* cls) {
  for (const auto& [bound, bindings] : classes) {
    if (bound.get() == cls) return &bindings;
  }
  return nullptr;
}

// 1 when `variable` has a default (stored in `out`), 0 when not, -1 on error.
int default_of(PyObject* variable, Ref* out) {
  Ref has_default;
  int found = optional_attribute(variable, "has_default", &has_default);
  if (found <= 0) return found;
  Ref answer = Ref::steal(PyObject_CallNoArgs(has_default.get()));
  if (!answer) return -1;
  int truth = PyObject_IsTrue(answer.get());
  if (truth <= 0) return truth;
  *out = Ref::steal(PyObject_GetAttrString(variable, "__default__"));
  return *out ? 1 : -1;
}

// Binds the TypeVars among `parameters` into `out`. With `arguments`, each
// to its argument read in terms of `outer` (an argument the interpreter
// filled in with the parameter's default is in terms of the parameters
// before it); without, each to its default, else to Any.
bool bind_parameters(PyObject* parameters, PyObject* arguments, const TypeBindings* outer,
                     const TypingVocabulary& vocabulary, TypeBindings* out) {
  for (Py_ssize_t i = 0; i < PyTuple_GET_SIZE(parameters); ++i) {
    PyObject* variable = PyTuple_GET_ITEM(parameters, i);
    int is = is_type_var(variable, vocabulary);
    if (is < 0) return false;
    if (is == 0) continue;  // a ParamSpec or TypeVarTuple stays as written
    Ref fallback;
    int has_default = default_of(variable, &fallback);
    if (has_default < 0) return false;
    Ref value;
    if (arguments != nullptr) {
      PyObject* argument = PyTuple_GET_ITEM(arguments, i);
      const bool filled_in = has_default == 1 && fallback.get() == argument;
      value = substitute_type_parameters(argument, filled_in ? out : outer);
    } else if (has_default == 1) {
      value = substitute_type_parameters(fallback.get(), out);
    } else {
      value = Ref::borrow(vocabulary.any.first());
    }
    if (!value) return false;
    out->emplace_back(Ref::borrow(variable), std::move(value));
  }
  return true;
}

// The entry `name` of the class's own namespace: 1 found (in `out`), 0 when
// absent, -1 with an exception set.
int own_entry(PyObject* cls, const char* name, Ref* out) {
  PyObject* dict = reinterpret_cast<PyTypeObject*>(cls)->tp_dict;
  if (dict == nullptr) return 0;
  Ref key = Ref::steal(PyUnicode_FromString(name));
  if (!key) return -1;
  PyObject* value = PyDict_GetItemWithError(dict, key.get());
  if (value == nullptr) return PyErr_Occurred() ? -1 : 0;
  *out = Ref::borrow(value);
  return 1;
}

// The annotations a class declares itself, read from its namespace so that
// the class is left as it was: 1 found (a dict, in `out`), 0 when it has
// none, -1 with an exception set.
int own_annotations(PyObject* cls, Ref* out) {
  int found = own_entry(cls, "__annotations__", out);
  if (found == 0) {
    // Annotations evaluated lazily (Python 3.14 on) live behind the class's
    // annotate function, which its namespace keeps as `__annotate_func__`
    // (`__annotate__` in the first previews); `__annotations__` evaluates
    // them once and caches the dict.
    Ref annotate;
    found = own_entry(cls, "__annotate_func__", &annotate);
    if (found == 0) found = own_entry(cls, "__annotate__", &annotate);
    if (found == 1 && annotate.get() == Py_None) found = 0;
    if (found == 1) found = optional_attribute(cls, "__annotations__", out);
  }
  if (found <= 0) return found;
  return PyDict_Check(out->get()) ? 1 : 0;
}

// The bases `cls` was declared with: its own `__orig_bases__` when it has
// them (the generic aliases it was written with), else `__bases__`.
Ref declared_bases(PyObject* cls) {
  Ref original;
  int found = own_entry(cls, "__orig_bases__", &original);
  if (found < 0) return {};
  if (found == 1 && PyTuple_Check(original.get())) return original;
  return Ref::borrow(reinterpret_cast<PyTypeObject*>(cls)->tp_bases);
}

// Adds `cls` with `bindings`, then every class it derives from that is not
// there yet, each bound in terms of the class that names it.
bool bind_hierarchy(PyObject* cls, TypeBindings bindings, const TypingVocabulary& vocabulary,
                    int depth, BoundClasses* classes) {
  classes->emplace_back(Ref::borrow(cls), std::move(bindings));
  if (depth >= kMaxBaseDepth) return true;
  const size_t at = classes->size() - 1;
  Ref bases = declared_bases(cls);
  if (!bases) return !PyErr_Occurred();
  if (!PyTuple_Check(bases.get())) return true;
  for (Py_ssize_t i = 0; i < PyTuple_GET_SIZE(bases.get()); ++i) {
    PyObject* base = PyTuple_GET_ITEM(bases.get(), i);
    Ref origin, arguments;
    if (PyType_Check(base)) {
      origin = Ref::borrow(base);
    } else {
      origin = Ref::steal(PyObject_CallOneArg(vocabulary.get_origin, base));
      if (!origin) return false;
      if (!PyType_Check(origin.get())) continue;
      arguments = Ref::steal(PyObject_CallOneArg(vocabulary.get_args, base));
      if (!arguments) return false;
      if (!PyTuple_Check(arguments.get())) continue;
    }
    if (bindings_of(*classes, origin.get()) != nullptr) continue;
    Ref parameters;
    int generic = parameters_of(origin.get(), &parameters);
    if (generic < 0) return false;
    TypeBindings bound;
    if (generic == 1) {
      int variables = all_type_vars(parameters.get(), vocabulary);
      if (variables < 0) return false;
      const bool matched =
          !arguments || (variables == 1 && PyTuple_GET_SIZE(arguments.get()) ==
                                               PyTuple_GET_SIZE(parameters.get()));
      // An argument list that does not match leaves the base as written.
      if (!bind_parameters(parameters.get(), matched ? arguments.get() : nullptr,
                           &(*classes)[at].second, vocabulary, &bound)) {
        return false;
      }
    }
    if (!bind_hierarchy(origin.get(), std::move(bound), vocabulary, depth + 1, classes)) {
      return false;
    }
  }
  return true;
}

}  // namespace

int bind_type_parameters(PyObject* cls, PyObject* arguments, BoundClass* out) {
  const TypingVocabulary* vocabulary = typing_vocabulary();
  if (vocabulary == nullptr) return -1;
  Ref parameters;
  int generic = parameters_of(cls, &parameters);
  if (generic < 0) return -1;
  TypeBindings own;
  if (arguments != nullptr) {
    if (generic == 0 || PyTuple_GET_SIZE(arguments) != PyTuple_GET_SIZE(parameters.get())) {
      return 0;
    }
    int variables = all_type_vars(parameters.get(), *vocabulary);
    if (variables != 1) return variables;
    // The arguments are written in the terms of whoever wrote them.
    if (!bind_parameters(parameters.get(), arguments, nullptr, *vocabulary, &own)) return -1;
    out->arguments = Ref::borrow(arguments);
  } else if (generic == 1) {
    if (!bind_parameters(parameters.get(), nullptr, nullptr, *vocabulary, &own)) return -1;
  }
  BoundClasses classes;
  if (!bind_hierarchy(cls, std::move(own), *vocabulary, 0, &classes)) return -1;
  bool any = false;
  for (const auto& entry : classes) any = any || !entry.second.empty();
  if (any) out->classes = std::move(classes);
  return 1;
}

bool field_bindings(PyObject* cls, PyObject* name, bool cumulative, const BoundClass& bound,
                    const TypeBindings** out) {
  *out = nullptr;
  if (bound.classes.empty()) return true;
  if (!cumulative) {
    Ref mro = Ref::borrow(reinterpret_cast<PyTypeObject*>(cls)->tp_mro);
    if (!mro || !PyTuple_Check(mro.get())) return true;
    for (Py_ssize_t i = 0; i < PyTuple_GET_SIZE(mro.get()); ++i) {
      PyObject* declaring = PyTuple_GET_ITEM(mro.get(), i);
      Ref annotations;
      int found = own_annotations(declaring, &annotations);
      if (found < 0) return false;
      if (found == 0) continue;
      int has = PyDict_Contains(annotations.get(), name);
      if (has < 0) return false;
      if (has == 1) {
        *out = bindings_of(bound.classes, declaring);
        return true;
      }
    }
    return true;
  }
  Ref own;
  int found = own_annotations(cls, &own);
  if (found < 0) return false;
  if (found == 0) return true;
  PyObject* annotation = PyDict_GetItemWithError(own.get(), name);
  if (annotation == nullptr) return !PyErr_Occurred();
  Ref held = Ref::borrow(annotation);
  for (const auto& [declaring, bindings] : bound.classes) {
    Ref annotations;
    int has_annotations = own_annotations(declaring.get(), &annotations);
    if (has_annotations < 0) return false;
    if (has_annotations == 0) continue;
    PyObject* theirs = PyDict_GetItemWithError(annotations.get(), name);
    if (theirs == nullptr) {
      if (PyErr_Occurred()) return false;
      continue;
    }
    // Each class evaluates lazy annotations anew (Python 3.14 on), so the
    // entry a typed dict inherits is an equal object, not the same one
    // (the comparison takes the same object as equal without asking it).
    int same = PyObject_RichCompareBool(theirs, held.get(), Py_EQ);
    if (same < 0) return false;
    if (same == 1) *out = &bindings;
  }
  return true;
}

Ref substitute_type_parameters(PyObject* hint, const TypeBindings* bindings) {
  if (bindings == nullptr || bindings->empty()) return Ref::borrow(hint);
  if (PyObject* value = bound_value(*bindings, hint)) return Ref::borrow(value);
  // A class as written (a bare generic class among them) is not specialised
  // by the variables of the class that names it.
  if (PyType_Check(hint) || PyUnicode_Check(hint)) return Ref::borrow(hint);
  Ref parameters;
  int generic = parameters_of(hint, &parameters);
  if (generic < 0) return {};
  if (generic == 0) return Ref::borrow(hint);
  const Py_ssize_t n = PyTuple_GET_SIZE(parameters.get());
  Ref values = Ref::steal(PyTuple_New(n));
  if (!values) return {};
  bool changed = false;
  for (Py_ssize_t i = 0; i < n; ++i) {
    PyObject* variable = PyTuple_GET_ITEM(parameters.get(), i);
    PyObject* value = bound_value(*bindings, variable);
    if (value == nullptr) {
      value = variable;
    } else {
      changed = true;
    }
    PyTuple_SET_ITEM(values.get(), i, Ref::borrow(value).release());
  }
  if (!changed) return Ref::borrow(hint);
  return Ref::steal(PyObject_GetItem(hint, values.get()));
}

}  // namespace kestrune::py

// Loading the typing vocabulary: `typing_vocabulary`.

#include "read/vocabulary.h"

#include "binding/once.h"
#include "binding/ref.h"

namespace kestrune::py {
namespace {

// Holds the vocabulary that `load` fills; `typing_vocabulary` reaches it only through
// `get_or_init`.
OnceCell<TypingVocabulary> cell;

// Adds module.name to the entry when present and not already there.
void add_optional(TypingName& entry, PyObject* module, const char* name) {
  // The module is null when typing_extensions failed to import, so every optional lookup in it is
  // skipped.
  if (module == nullptr) return;
  PyObject* object = PyObject_GetAttrString(module, name);
  // A name the module lacks is not an error: the exception is cleared and the entry is left as it
  // was.
  if (object == nullptr) {
    PyErr_Clear();
    return;
  }
  // When the extensions module exposes the very object typing already gave, the extra reference is
  // dropped so that the entry holds each object once.
  if (entry.is(object)) {
    Py_DECREF(object);
    return;
  }
  entry.objects.push_back(object);
}

// On failure the exception from the attribute lookup stays set, so `load` returns false carrying
// it.
bool add_required(TypingName& entry, PyObject* module, const char* name) {
  PyObject* object = PyObject_GetAttrString(module, name);
  if (object == nullptr) return false;
  entry.objects.push_back(object);
  return true;
}

PyObject* required_attribute(PyObject* module, const char* name) {
  return PyObject_GetAttrString(module, name);
}

// Gathers everything into `fresh` and moves it into `v` only at the end, so a failed load stores
// nothing.
bool load(TypingVocabulary& v) {
  Ref typing = Ref::steal(PyImport_ImportModule("typing"));
  Ref builtins = Ref::steal(PyImport_ImportModule("builtins"));
  Ref types = Ref::steal(PyImport_ImportModule("types"));
  Ref enum_module = Ref::steal(PyImport_ImportModule("enum"));
  Ref abc = Ref::steal(PyImport_ImportModule("collections.abc"));
  Ref dataclasses = Ref::steal(PyImport_ImportModule("dataclasses"));
  // These six modules are required; any import failure ends the load with its error still set.
  if (!typing || !builtins || !types || !enum_module || !abc || !dataclasses) return false;
  Ref extensions = Ref::steal(PyImport_ImportModule("typing_extensions"));
  // typing_extensions is optional: its import error is cleared and later lookups in it are
  // skipped.
  if (!extensions) PyErr_Clear();

  TypingVocabulary fresh;
  // Nulls are possible among the single objects, hence `Py_XDECREF` for those; list entries are
  // never null.
  auto fail = [&fresh]() {
    // Release whatever was gathered; nothing is stored.
    for (PyObject* o : fresh.constructs) Py_DECREF(o);
    for (TypingName* n : {&fresh.any, &fresh.union_form, &fresh.optional, &fresh.literal,
                          &fresh.never, &fresh.no_return, &fresh.no_extra_items,
                          &fresh.type_alias_type, &fresh.forward_ref, &fresh.required,
                          &fresh.not_required, &fresh.read_only, &fresh.unpack, &fresh.annotated,
                          &fresh.type_var}) {
      for (PyObject* o : n->objects) Py_DECREF(o);
    }
    for (PyObject* o : {fresh.union_type, fresh.get_origin, fresh.get_args, fresh.get_type_hints,
                        fresh.object, fresh.enum_class, fresh.callable, fresh.ellipsis,
                        fresh.is_dataclass, fresh.dataclass_fields}) {
      Py_XDECREF(o);
    }
    return false;
  };

  // Constructs missing from typing are skipped rather than failing the load.
  for (const char* name : {"TypeVar", "ParamSpec", "TypeVarTuple", "_SpecialForm"}) {
    PyObject* object = PyObject_GetAttrString(typing.get(), name);
    if (object == nullptr) {
      PyErr_Clear();
      continue;
    }
    fresh.constructs.push_back(object);
  }
  if (extensions) {
    for (const char* name : {"TypeVar", "ParamSpec", "TypeVarTuple", "_SpecialForm"}) {
      PyObject* object = PyObject_GetAttrString(extensions.get(), name);
      if (object == nullptr) {
        PyErr_Clear();
        continue;
      }
      bool known = false;
      for (PyObject* o : fresh.constructs) known = known || o == object;
      // An extensions construct is kept only when it is a class not already listed.
      if (known || !PyType_Check(object)) {
        Py_DECREF(object);
      } else {
        fresh.constructs.push_back(object);
      }
    }
  }
  if (!add_required(fresh.any, typing.get(), "Any") ||
      !add_required(fresh.union_form, typing.get(), "Union") ||
      !add_required(fresh.optional, typing.get(), "Optional")) {
    return fail();
  }
  fresh.union_type = required_attribute(types.get(), "UnionType");
  if (fresh.union_type == nullptr) return fail();
  if (!add_required(fresh.literal, typing.get(), "Literal")) return fail();
  // These are fetched first and checked together; any null among them is released as a no-op by
  // `fail`.
  fresh.get_origin = required_attribute(typing.get(), "get_origin");
  fresh.get_args = required_attribute(typing.get(), "get_args");
  fresh.get_type_hints = required_attribute(typing.get(), "get_type_hints");
  fresh.object = required_attribute(builtins.get(), "object");
  fresh.enum_class = required_attribute(enum_module.get(), "Enum");
  fresh.callable = required_attribute(abc.get(), "Callable");
  fresh.ellipsis = required_attribute(builtins.get(), "Ellipsis");
  fresh.is_dataclass = required_attribute(dataclasses.get(), "is_dataclass");
  fresh.dataclass_fields = required_attribute(dataclasses.get(), "fields");
  if (!fresh.get_origin || !fresh.get_args || !fresh.get_type_hints || !fresh.object ||
      !fresh.enum_class || !fresh.callable || !fresh.ellipsis || !fresh.is_dataclass ||
      !fresh.dataclass_fields) {
    return fail();
  }
  struct Optional {
    TypingName* entry;
    const char* name;
  };
  const Optional optional[] = {
      {&fresh.never, "Never"},           {&fresh.no_extra_items, "NoExtraItems"},
      {&fresh.no_return, "NoReturn"},    {&fresh.type_alias_type, "TypeAliasType"},
      {&fresh.forward_ref, "ForwardRef"}, {&fresh.required, "Required"},
      {&fresh.not_required, "NotRequired"}, {&fresh.read_only, "ReadOnly"},
      {&fresh.unpack, "Unpack"},         {&fresh.annotated, "Annotated"},
      {&fresh.type_var, "TypeVar"},      {&fresh.final, "Final"},
      {&fresh.literal_string, "LiteralString"},
  };
  // Typing is searched before typing_extensions, so typing's object always comes first in each
  // entry.
  for (const Optional& o : optional) add_optional(*o.entry, typing.get(), o.name);
  for (const Optional& o : optional) add_optional(*o.entry, extensions.get(), o.name);
  // The four required names also take their typing_extensions objects where those differ.
  add_optional(fresh.any, extensions.get(), "Any");
  add_optional(fresh.union_form, extensions.get(), "Union");
  add_optional(fresh.optional, extensions.get(), "Optional");
  add_optional(fresh.literal, extensions.get(), "Literal");
  v = std::move(fresh);
  return true;
}

}  // namespace

// Callers treat a null result as failure and return with the error that `load` left set.
const TypingVocabulary* typing_vocabulary() { return cell.get_or_init(load); }

}  // namespace kestrune::py

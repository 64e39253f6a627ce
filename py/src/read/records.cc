// Record-like classes: `read_typed_dict`, `read_field_class`, `type_hints`.
//
// A typed dict becomes a Record whose fields are its annotated keys and whose
// catch-all clause follows `closed` / `extra_items`. A dataclass or named
// tuple becomes the meet of an instance test, an Object over its annotated
// attributes and, for a named tuple, a fixed-length tuple over its positions.
// Field types come from `typing.get_type_hints(cls, include_extras=True)`, so
// string annotations resolve in the class's module; the type variables of a
// generic class are replaced by what they are bound to. A class that
// names itself
// is tied into a recursive definition by `read_record_class`, which calls
// these readers.

#include <string>
#include <string_view>
#include <vector>

#include "binding/attributes.h"
#include "binding/ref.h"
#include "read/records.h"
#include "read/read_spec.h"
#include "read/vocabulary.h"
#include "errors.h"
#include "ir/intern.h"
#include "ir/lattice.h"
#include "ir/record_make.h"

namespace kestrune::py {

using ir::Node;

namespace {

// ReadOnly wrappers unwrapped at most this many times per field.
constexpr int kMaxQualifierUnwrapping = 129;

// The field name as shared UTF-8 text, through the interpreter's str().
std::optional<ir::Text> field_name(PyObject* name) {
  Ref text = Ref::steal(PyObject_Str(name));
  if (!text) return std::nullopt;
  std::string_view bytes;
  if (!utf8_of(text.get(), &bytes)) {
    PyErr_SetString(PyExc_ValueError,
                    "a record key must be valid Unicode; a field name cannot contain a lone "
                    "surrogate");
    return std::nullopt;
  }
  return ir::make_text(bytes);
}

enum class Qualifier { None, Required, NotRequired };

// Strips ReadOnly wrappers from `hint` and reports an explicit Required or
// NotRequired (kept on the hint: reading it drops the qualifier).
bool qualifier_of(Ref& hint, const TypingVocabulary& vocabulary, Qualifier* qualifier) {
  *qualifier = Qualifier::None;
  for (int unwrapped = 0; unwrapped < kMaxQualifierUnwrapping; ++unwrapped) {
    Ref origin;
    int found = optional_attribute(hint.get(), "__origin__", &origin);
    if (found < 0) return false;
    if (found == 0) return true;
    if (vocabulary.required.is(origin.get())) {
      *qualifier = Qualifier::Required;
      return true;
    }
    if (vocabulary.not_required.is(origin.get())) {
      *qualifier = Qualifier::NotRequired;
      return true;
    }
    if (!vocabulary.read_only.is(origin.get())) return true;
    Ref args = Ref::steal(PyObject_GetAttrString(hint.get(), "__args__"));
    if (!args) return false;
    Ref inner = Ref::steal(PySequence_GetItem(args.get(), 0));
    if (!inner) return false;
    hint = std::move(inner);
  }
  return true;
}

// The catch-all clauses of a typed dict: none when closed, the declared
// extra items when given, else every string key with any value.
bool extra_clauses(PyObject* cls, ir::SchemaBuilder& builder, const TypingVocabulary& vocabulary,
                   const TypeBindings* bindings, std::vector<ir::CatchAllClause>* clauses) {
  Ref closed;
  int has_closed = optional_attribute(cls, "__closed__", &closed);
  if (has_closed < 0) return false;
  if (has_closed == 1) {
    int truth = PyObject_IsTrue(closed.get());
    if (truth < 0) return false;
    if (truth == 1) return true;
  }
  Ref extra;
  int has_extra = optional_attribute(cls, "__extra_items__", &extra);
  if (has_extra < 0) return false;
  if (has_extra == 1 && extra.get() != Py_None && !vocabulary.no_extra_items.is(extra.get())) {
    Ref spec = substitute_type_parameters(extra.get(), bindings);
    if (!spec) return false;
    std::optional<Node> value = read_spec(spec.get(), builder);
    if (!value) return false;
    clauses->push_back({Node::scalar(ir::NodeKind::Str), std::move(*value)});
    return true;
  }
  clauses->push_back({Node::scalar(ir::NodeKind::Str), Node::anything()});
  return true;
}

// The declared field names: `dataclasses.fields` for a dataclass, `_fields`
// otherwise, collected completely before use.
bool field_names(PyObject* cls, const TypingVocabulary& vocabulary, std::vector<Ref>* names) {
  Ref dataclass = Ref::steal(PyObject_CallOneArg(vocabulary.is_dataclass, cls));
  if (!dataclass) return false;
  int is_dataclass = PyObject_IsTrue(dataclass.get());
  if (is_dataclass < 0) return false;
  Ref source = is_dataclass == 1
                   ? Ref::steal(PyObject_CallOneArg(vocabulary.dataclass_fields, cls))
                   : Ref::steal(PyObject_GetAttrString(cls, "_fields"));
  if (!source) return false;
  Ref iterator = Ref::steal(PyObject_GetIter(source.get()));
  if (!iterator) return false;
  while (Ref item = Ref::steal(PyIter_Next(iterator.get()))) {
    if (is_dataclass == 1) {
      Ref name = Ref::steal(PyObject_GetAttrString(item.get(), "name"));
      if (!name) return false;
      names->push_back(std::move(name));
    } else {
      names->push_back(std::move(item));
    }
  }
  return !PyErr_Occurred();
}

// Whether `cls` is a named tuple: a tuple subclass with `_fields`.
int is_named_tuple(PyObject* cls) {
  int is_tuple = PyObject_IsSubclass(cls, reinterpret_cast<PyObject*>(&PyTuple_Type));
  if (is_tuple != 1) return is_tuple;
  Ref fields;
  return optional_attribute(cls, "_fields", &fields);
}

#if PY_VERSION_HEX < 0x030E0000
// Whether `typing.get_type_hints` returns `hint` itself: a class, or a
// `list[...]`-style alias or an `X | Y` union of such, all the way down. A
// string, a forward reference, None or any other form is evaluated or
// replaced by it, and is left to it.
bool evaluates_to_itself(PyObject* hint, const TypingVocabulary& vocabulary) {
  std::vector<PyObject*> stack{hint};
  while (!stack.empty()) {
    PyObject* at = stack.back();
    stack.pop_back();
    if (PyType_Check(at)) continue;
    if (Py_TYPE(at) != &Py_GenericAliasType &&
        reinterpret_cast<PyObject*>(Py_TYPE(at)) != vocabulary.union_type) {
      return false;
    }
    PyObject* args = PyObject_GetAttrString(at, "__args__");
    if (args == nullptr) {
      PyErr_Clear();
      return false;
    }
    Ref held = Ref::steal(args);
    if (!PyTuple_Check(args)) return false;
    for (Py_ssize_t i = 0; i < PyTuple_GET_SIZE(args); ++i) {
      stack.push_back(PyTuple_GET_ITEM(args, i));
    }
  }
  return true;
}

// The `__annotations__` entry of a class's dict, or an empty reference. A
// strong reference is taken by the lookup itself: on a free-threaded build
// another thread may replace the entry (dropping the old dict) between a
// borrowed lookup and taking a reference.
Ref own_annotations(PyObject* class_dict) {
#if PY_VERSION_HEX >= 0x030D0000
  PyObject* found = nullptr;
  if (PyDict_GetItemStringRef(class_dict, "__annotations__", &found) < 0) PyErr_Clear();
  return Ref::steal(found);
#else
  return Ref::borrow(PyDict_GetItemString(class_dict, "__annotations__"));
#endif
}

// What `typing.get_type_hints(cls, include_extras=True)` returns, merged the
// way it merges (the method resolution order from the root, each class's own
// `__annotations__`), when every hint is one it returns as it is; an empty
// reference (with no exception) when some hint needs evaluating.
Ref plain_type_hints(PyObject* cls, const TypingVocabulary& vocabulary) {
  PyObject* mro = reinterpret_cast<PyTypeObject*>(cls)->tp_mro;
  if (mro == nullptr || !PyTuple_Check(mro)) return Ref();
  Ref hints = Ref::steal(PyDict_New());
  if (!hints) {
    PyErr_Clear();
    return Ref();
  }
  for (Py_ssize_t i = PyTuple_GET_SIZE(mro) - 1; i >= 0; --i) {
    PyTypeObject* base = reinterpret_cast<PyTypeObject*>(PyTuple_GET_ITEM(mro, i));
#if PY_VERSION_HEX >= 0x030C0000
    // From 3.12 on a static builtin type (`object`, always last) keeps its
    // dict outside `tp_dict`, which is null for it.
    Ref own = Ref::steal(PyType_GetDict(base));
#else
    Ref own = Ref::borrow(base->tp_dict);
#endif
    if (!own) {
      PyErr_Clear();
      return Ref();
    }
    Ref annotations = own_annotations(own.get());
    if (!annotations) continue;
    if (!PyDict_CheckExact(annotations.get())) return Ref();
    bool plain = true;
    // A copy of the items: a class's annotations are not walked while
    // another thread could change them.
    Ref items = Ref::steal(PyDict_Items(annotations.get()));
    if (!items) {
      PyErr_Clear();
      return Ref();
    }
    for (Py_ssize_t k = 0; plain && k < PyList_GET_SIZE(items.get()); ++k) {
      PyObject* item = PyList_GET_ITEM(items.get(), k);
      PyObject* hint = PyTuple_GET_ITEM(item, 1);
      plain = evaluates_to_itself(hint, vocabulary) &&
              PyDict_SetItem(hints.get(), PyTuple_GET_ITEM(item, 0), hint) == 0;
    }
    if (!plain) {
      PyErr_Clear();
      return Ref();
    }
  }
  return hints;
}
#endif

}  // namespace

Ref type_hints(PyObject* cls) {
  const TypingVocabulary* vocabulary = typing_vocabulary();
  if (vocabulary == nullptr) return Ref();
#if PY_VERSION_HEX < 0x030E0000
  // Evaluating nothing, `get_type_hints` would only copy the annotations:
  // skip its cost, which is most of compiling a small class. (From 3.14 on
  // annotations are computed on demand, and always asked for.)
  if (Ref plain = plain_type_hints(cls, *vocabulary)) return plain;
#endif
  Ref args = Ref::steal(PyTuple_Pack(1, cls));
  Ref kwargs = Ref::steal(PyDict_New());
  if (!args || !kwargs || PyDict_SetItemString(kwargs.get(), "include_extras", Py_True) < 0) {
    return Ref();
  }
  Ref hints = Ref::steal(PyObject_Call(vocabulary->get_type_hints, args.get(), kwargs.get()));
  if (hints && !PyDict_Check(hints.get())) {
    PyErr_Format(PyExc_TypeError, "'%s' object cannot be converted to 'PyDict'",
                 Py_TYPE(hints.get())->tp_name);
    return Ref();
  }
  return hints;
}

std::optional<Node> read_typed_dict(PyObject* cls, ir::SchemaBuilder& builder,
                                    const BoundClass& bound) {
  const TypingVocabulary* vocabulary = typing_vocabulary();
  if (vocabulary == nullptr) return std::nullopt;
  Ref hints = type_hints(cls);
  if (!hints) return std::nullopt;
  Ref required_keys = Ref::steal(PyObject_GetAttrString(cls, "__required_keys__"));
  if (!required_keys) return std::nullopt;
  // A snapshot of the items: reading a hint may run user code.
  Ref items = Ref::steal(PyDict_Items(hints.get()));
  if (!items) return std::nullopt;

  std::vector<ir::Field> fields;
  const Py_ssize_t n = PyList_GET_SIZE(items.get());
  fields.reserve(static_cast<size_t>(n));
  for (Py_ssize_t i = 0; i < n; ++i) {
    PyObject* item = PyList_GET_ITEM(items.get(), i);
    PyObject* name = PyTuple_GET_ITEM(item, 0);
    std::optional<ir::Text> text = field_name(name);
    if (!text) return std::nullopt;
    const TypeBindings* bindings;
    if (!field_bindings(cls, name, true, bound, &bindings)) return std::nullopt;
    Ref hint = substitute_type_parameters(PyTuple_GET_ITEM(item, 1), bindings);
    if (!hint) return std::nullopt;
    Qualifier qualifier;
    if (!qualifier_of(hint, *vocabulary, &qualifier)) return std::nullopt;
    bool required = qualifier == Qualifier::Required;
    if (qualifier == Qualifier::None) {
      int contained = PySequence_Contains(required_keys.get(), name);
      if (contained < 0) return std::nullopt;
      required = contained == 1;
    }
    std::optional<Node> node = read_spec(hint.get(), builder);
    if (!node) return std::nullopt;
    fields.push_back(
        ir::Field{std::move(*text), std::move(*node), required ? uint8_t{1} : uint8_t{0}});
  }
  std::vector<ir::CatchAllClause> clauses;
  const TypeBindings* own = bound.classes.empty() ? nullptr : &bound.classes.front().second;
  if (!extra_clauses(cls, builder, *vocabulary, own, &clauses)) return std::nullopt;
  return ir::make_record(fields, clauses);
}

std::optional<Node> read_field_class(PyObject* cls, ir::SchemaBuilder& builder,
                                     const BoundClass& bound) {
  const TypingVocabulary* vocabulary = typing_vocabulary();
  if (vocabulary == nullptr) return std::nullopt;
  Ref hints = type_hints(cls);
  if (!hints) return std::nullopt;
  std::vector<Node> operands{Node::instance(add_constant(builder, cls))};
  std::vector<Ref> names;
  if (!field_names(cls, *vocabulary, &names)) return std::nullopt;

  // One node per name, empty when the name has no hint.
  std::vector<std::optional<Node>> nodes;
  nodes.reserve(names.size());
  std::vector<ir::Field> attributes;
  for (const Ref& name : names) {
    PyObject* hint = PyDict_GetItemWithError(hints.get(), name.get());
    if (hint == nullptr) {
      if (PyErr_Occurred()) return std::nullopt;
      nodes.emplace_back();
      continue;
    }
    // The hints dict is ours, but reading runs user code: hold the hint.
    const TypeBindings* bindings;
    if (!field_bindings(cls, name.get(), false, bound, &bindings)) return std::nullopt;
    Ref held = substitute_type_parameters(hint, bindings);
    if (!held) return std::nullopt;
    std::optional<ir::Text> text = field_name(name.get());
    if (!text) return std::nullopt;
    std::optional<Node> node = read_spec(held.get(), builder);
    if (!node) return std::nullopt;
    nodes.push_back(*node);
    attributes.push_back(ir::Field{std::move(*text), std::move(*node), uint8_t{1}});
  }
  if (!attributes.empty()) operands.push_back(ir::make_object(attributes));

  int named_tuple = is_named_tuple(cls);
  if (named_tuple < 0) return std::nullopt;
  if (named_tuple == 1) {
    std::vector<Node> positions;
    positions.reserve(nodes.size());
    for (std::optional<Node>& node : nodes) {
      positions.push_back(node ? std::move(*node) : Node::anything());
    }
    operands.push_back(Node::sequence(true, ir::intern_nodes(positions), {}));
  }
  if (operands.size() == 1) return std::move(operands.front());
  return ir::meet(std::move(operands), builder.definitions());
}

}  // namespace kestrune::py

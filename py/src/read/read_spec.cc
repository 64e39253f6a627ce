// The spec reading driver: `read_spec`, and the list and dict literals.
//
// Rules are tried in a fixed order; the first that matches decides. Every
// sub-spec is read through `read_spec`, so the per-thread nesting counter
// measures the nesting of the whole spec across readers.

#include "read/read_spec.h"

#include <string>
#include <vector>

#include "binding/attributes.h"
#include "binding/internal.h"
#include "binding/ref.h"
#include "read/alias.h"
#include "read/classes.h"
#include "read/generics.h"
#include "read/metadata.h"
#include "read/shared_parts.h"
#include "read/vocabulary.h"
#include "errors.h"
#include "ir/import.h"
#include "ir/intern.h"
#include "ir/record_make.h"
#include "validator.h"

namespace kestrune::py {

using ir::Node;
using ir::NodeKind;

namespace {

// Levels of `read_spec` allowed on one thread at once; the refusal text in `read_spec` repeats
// this number and a static_assert holds them together.
constexpr unsigned kMaxSpecNesting = 129;

// Per thread, so readers on different threads do not count against each other's nesting.
thread_local unsigned spec_depth = 0;

class DepthGuard {
 public:
  // The guard only increments when within the limit, and the destructor only decrements what it
  // incremented, so a refused call leaves the counter unchanged. At depth 129 the next nested call
  // is refused.
  DepthGuard() : entered_(spec_depth + 1 <= kMaxSpecNesting) {
    if (entered_) ++spec_depth;
  }
  ~DepthGuard() {
    if (entered_) --spec_depth;
  }
  bool entered() const { return entered_; }

 private:
  bool entered_;
};

// All refusals through this helper raise NotImplementedError and give nullopt.
std::optional<Node> refuse(const char* message) {
  PyErr_SetString(PyExc_NotImplementedError, message);
  return std::nullopt;
}

std::optional<Node> read_list_literal(PyObject* list, ir::SchemaBuilder& builder,
                                      const TypingVocabulary& vocabulary) {
  // Work on a snapshot: reading an element may run user code.
  Ref items = Ref::steal(PySequence_Tuple(list));
  // Building the snapshot can itself fail, for instance when the list is not iterable as a
  // sequence.
  if (!items) return std::nullopt;
  const Py_ssize_t n = PyTuple_GET_SIZE(items.get());
  // Ellipsis is recognised by identity with the vocabulary's object, not by equality.
  auto is_ellipsis = [&](Py_ssize_t i) { return PyTuple_GET_ITEM(items.get(), i) == vocabulary.ellipsis; };
  // `[]` is a sequence with no fixed elements and no repeated tail.
  if (n == 0) return Node::sequence(false, {}, {});
  // A trailing `...` needs at least one element before it, so `[...]` alone is not a repeat and is
  // refused by the loop below as an ellipsis out of place.
  const bool repeat = n >= 2 && is_ellipsis(n - 1);
  const Py_ssize_t count = repeat ? n - 1 : n;
  for (Py_ssize_t i = 0; i < count; ++i) {
    if (is_ellipsis(i)) return refuse("`...` may appear only as the last element of a list schema");
  }
  std::vector<Node> elements;
  elements.reserve(static_cast<size_t>(count));
  for (Py_ssize_t i = 0; i < count; ++i) {
    std::optional<Node> element = read_spec(PyTuple_GET_ITEM(items.get(), i), builder);
    if (!element) return std::nullopt;
    elements.push_back(std::move(*element));
  }
  // `[T]` and `[A, T, ...]` both make the last element the repeated tail: `[int]` has no fixed
  // prefix and a tail `int`, and `[str, int, ...]` has prefix `str` and tail `int`; `[int, ...]`
  // therefore equals `[int]`.
  if (n == 1 || repeat) {
    Node tail = std::move(elements.back());
    elements.pop_back();
    return Node::sequence(false, ir::intern_nodes(elements), ir::intern_node(std::move(tail)));
  }
  return Node::sequence(false, ir::intern_nodes(elements), {});
}

std::optional<Node> read_dict_literal(PyObject* dict, ir::SchemaBuilder& builder) {
  std::vector<ir::Field> fields;
  std::vector<ir::CatchAllClause> clauses;
  bool any_optional = false;
  const Py_ssize_t size = PyDict_GET_SIZE(dict);
  Py_ssize_t position = 0, visited = 0;
  PyObject *key_borrowed, *value_borrowed;
  // Keys and values are borrowed from the dict and promoted to owned `Ref`s, since reading a value
  // may run code that mutates the dict.
  while (PyDict_Next(dict, &position, &key_borrowed, &value_borrowed)) {
    ++visited;
    Ref key = Ref::borrow(key_borrowed);
    Ref value = Ref::borrow(value_borrowed);
    if (PyUnicode_Check(key.get())) {
      std::string_view text;
      if (!utf8_of(key.get(), &text)) {
        PyErr_SetString(PyExc_ValueError,
                        "a record key must be valid Unicode; a field name cannot contain a lone "
                        "surrogate");
        return std::nullopt;
      }
      bool required = true;
      // A trailing `?` marks the field optional and is stripped from its name: `"age?"` names
      // field `age`; the key `"?"` gives an empty name.
      if (!text.empty() && text.back() == '?') {
        text.remove_suffix(1);
        required = false;
        any_optional = true;
      }
      ir::Text name = ir::make_text(text);
      std::optional<Node> node = read_spec(value.get(), builder);
      if (!node) return std::nullopt;
      fields.push_back(ir::Field{std::move(name), std::move(*node), required ? uint8_t{1} : uint8_t{0}});
    } else {
      std::optional<Node> key_node = read_spec(key.get(), builder);
      if (!key_node) return std::nullopt;
      if (key_schema_is_refined(*key_node)) {
        refuse_refined_key(key.get());
        return std::nullopt;
      }
      std::optional<Node> value_node = read_spec(value.get(), builder);
      if (!value_node) return std::nullopt;
      clauses.push_back(ir::CatchAllClause{std::move(*key_node), std::move(*value_node)});
    }
    // Size is re-checked after every entry because reading specs may run user code; a changed size
    // stops the iteration before `PyDict_Next` continues.
    if (PyDict_GET_SIZE(dict) != size) {
      raise_internal_failure("dictionary changed size during iteration");
      return std::nullopt;
    }
  }
  // Catches keys replaced during iteration without a change of size, which the per-entry check
  // cannot see.
  if (visited != size) {
    raise_internal_failure("dictionary keys changed during iteration");
    return std::nullopt;
  }
  // Without any `?`, dict keys are already distinct, so the pairwise scan is only needed when
  // stripping can make `"a"` and `"a?"` collide.
  if (any_optional) {
    for (size_t i = 1; i < fields.size(); ++i) {
      for (size_t j = 0; j < i; ++j) {
        if (*fields[i].name == *fields[j].name) {
          std::string message = "the key " + quoted_text(*fields[i].name) +
                                " is declared twice in this record: a name and the same name "
                                "with a trailing `?` are one field, so write it once with the "
                                "type and the optionality it has";
          PyErr_SetString(PyExc_ValueError, message.c_str());
          return std::nullopt;
        }
      }
    }
  }
  return ir::make_record(fields, clauses);
}

std::optional<Node> read_spec_unguarded(PyObject* spec, ir::SchemaBuilder& builder) {
  // The rules below run in this order and the first match returns; moving one can change what a
  // spec means.
  if (spec == Py_None) return Node::scalar(NodeKind::None);
  // A compiled validator's schema is imported into this builder as it stands.
  if (is_validator(spec)) return ir::import_schema(builder, as_validator(spec)->schema);

  const TypingVocabulary* vocabulary = typing_vocabulary();
  if (vocabulary == nullptr) return std::nullopt;
  // typing.Any is itself a class on newer interpreters: test it first.
  if (vocabulary->any.is(spec)) return Node::anything(true);
  if (vocabulary->never.is(spec) || vocabulary->no_return.is(spec)) return Node::nothing();
  if (vocabulary->literal_string.is(spec)) return Node::scalar(NodeKind::Str);
  // Classes are dispatched here, before any attribute probes, so a class never reaches the
  // Annotated or generic tests.
  if (PyType_Check(spec)) return read_class(spec, builder);

  // Exact builtin containers and constants carry no typing attributes; skip
  // the lookups for them.
  const bool exact_builtin = PyList_CheckExact(spec) || PyDict_CheckExact(spec) ||
                             PyTuple_CheckExact(spec) || PyLong_CheckExact(spec) ||
                             PyUnicode_CheckExact(spec) || PyFloat_CheckExact(spec) ||
                             PyBytes_CheckExact(spec) || PySet_CheckExact(spec) ||
                             PyFrozenSet_CheckExact(spec) || PyBool_Check(spec);
  // Exact builtin containers and constants skip straight to the literal handling below.
  if (!exact_builtin) {
    Ref metadata;
    // Only an object with `__metadata__` is read as Annotated, taking its `__origin__` and
    // requiring the metadata to be a tuple.
    int annotated = optional_attribute(spec, "__metadata__", &metadata);
    if (annotated < 0) return std::nullopt;
    if (annotated == 1) {
      Ref origin = Ref::steal(PyObject_GetAttrString(spec, "__origin__"));
      if (!origin) return std::nullopt;
      if (!PyTuple_Check(metadata.get())) {
        PyErr_Format(PyExc_TypeError, "'%s' object cannot be converted to 'PyTuple'",
                     Py_TYPE(metadata.get())->tp_name);
        return std::nullopt;
      }
      return read_annotated(origin.get(), metadata.get(), builder);
    }
    // Origin and arguments come from the vocabulary's `get_origin` and `get_args` functions; a
    // None origin means the spec is not a generic form.
    Ref origin = Ref::steal(PyObject_CallOneArg(vocabulary->get_origin, spec));
    if (!origin) return std::nullopt;
    if (origin.get() != Py_None) {
      Ref args = Ref::steal(PyObject_CallOneArg(vocabulary->get_args, spec));
      if (!args) return std::nullopt;
      if (!PyTuple_Check(args.get())) {
        PyErr_Format(PyExc_TypeError, "'%s' object cannot be converted to 'PyTuple'",
                     Py_TYPE(args.get())->tp_name);
        return std::nullopt;
      }
      int has_args = optional_attribute(spec, "__args__");
      if (has_args < 0) return std::nullopt;
      // A form with `__args__`, or one whose origin is not a class, goes to `read_generic`;
      // otherwise the bare origin class is read as the schema.
      if (has_args == 1 || !PyType_Check(origin.get())) {
        return read_generic(spec, origin.get(), args.get(), builder);
      }
      return read_class(origin.get(), builder);
    }
    // The vocabulary may hold several type-alias types; each is tried by isinstance.
    for (PyObject* alias_type : vocabulary->type_alias_type.objects) {
      int is_alias = PyObject_IsInstance(spec, alias_type);
      if (is_alias < 0) return std::nullopt;
      if (is_alias == 1) return read_type_alias(spec, builder);
    }
    Ref supertype;
    int newtype = optional_attribute(spec, "__supertype__", &supertype);
    if (newtype < 0) return std::nullopt;
    // A NewType is read as its supertype, through `read_spec` so nesting is still counted.
    if (newtype == 1) return read_spec(supertype.get(), builder);
  }

  // List and dict subclasses also reach these literal rules; tuples, sets and frozen sets are
  // refused with the spelling to use instead.
  if (PyList_Check(spec)) return read_list_literal(spec, builder, *vocabulary);
  if (PyTuple_Check(spec)) {
    return refuse(
        "a tuple literal is not a schema; write a fixed-length tuple as tuple[A, B] (the list "
        "literal [A, B] is the fixed-length list)");
  }
  if (PySet_Check(spec)) return refuse("a set literal is not a schema; write a set as set[T]");
  if (PyFrozenSet_Check(spec)) {
    return refuse("a frozen set literal is not a schema; write a frozen set as frozenset[T]");
  }
  if (PyDict_Check(spec)) return read_dict_literal(spec, builder);

  if (!exact_builtin) {
    // Forward references and typing constructs are refused only after every other rule has passed
    // over them.
    for (PyObject* forward : vocabulary->forward_ref.objects) {
      int is_forward = PyObject_IsInstance(spec, forward);
      if (is_forward < 0) return std::nullopt;
      if (is_forward == 1) {
        refuse_with_display(
            spec,
            " is a forward reference, and a schema is built from the types themselves: resolve "
            "the annotation first with typing.get_type_hints(..., include_extras=True), or write "
            "the type rather than its name");
        return std::nullopt;
      }
    }
    for (PyObject* construct : vocabulary->constructs) {
      int is_construct = PyObject_IsInstance(spec, construct);
      if (is_construct < 0) return std::nullopt;
      if (is_construct == 1) {
        refuse_with_display(
            spec,
            " is a typing construct, not a value: a type variable, ParamSpec, TypeVarTuple, or "
            "special form (such as Final or ClassVar) cannot be a schema; use a concrete type");
        return std::nullopt;
      }
    }
  }
  // Anything left, such as an int, str or enum member, becomes a literal schema of that one value.
  return Node::literal(add_constant(builder, spec));
}

}  // namespace

// `text` is appended directly after the display, so it must begin with its own separating space.
void refuse_with_display(PyObject* spec, const char* text) {
  std::string message = constant_display(spec);
  message += text;
  PyErr_SetString(PyExc_NotImplementedError, message.c_str());
}

std::optional<Node> read_spec(PyObject* spec, ir::SchemaBuilder& builder) {
  // Every entry goes through the guard, including cache hits below, so the depth counts all reads
  // in progress.
  DepthGuard guard;
  if (!guard.entered()) {
    static_assert(kMaxSpecNesting == 129, "the message below names the limit");
    return refuse(
        "schema nesting is too deep to compile: the frontend descended 129 levels without "
        "reaching a leaf. A class whose own type appears in its fields is recursive and never "
        "bottoms out; write it with recursive(...), which ties the fixpoint explicitly.");
  }
  // The scope wraps this one read within the builder; lookups and the part count below go through
  // it.
  SharedPartsScope shared(builder);
  const bool shareable = is_shareable_spec(spec);
  if (shareable) {
    // A shareable spec already read in this scope returns the earlier node; a nullopt with an
    // exception pending is a failed lookup rather than a miss.
    if (std::optional<Node> met = shared.find(spec)) return met;
    if (PyErr_Occurred()) return std::nullopt;
  }
  if (!shared.count_part()) return std::nullopt;
  // The placeholder count before and after tells `remember` whether reading this spec issued any
  // placeholder.
  const uint64_t issued = placeholders_issued();
  std::optional<Node> node = read_spec_unguarded(spec, builder);
  // Only successful reads are remembered, so a refused spec is read again, and refused again, when
  // met later.
  if (node && shareable) shared.remember(spec, *node, placeholders_issued() != issued);
  return node;
}

}  // namespace kestrune::py

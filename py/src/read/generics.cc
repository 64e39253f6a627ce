// Typing forms: `read_generic` and `read_argument`.
//
// The driver hands over every spec that has a typing origin (other than
// Annotated) with that origin and its arguments. The form is picked by the
// origin, compared by identity with the builtin containers and the typing
// vocabulary; each argument is read as a spec of its own, left to right, and
// the node is built with the normal-form constructors. A generic record-like
// class with its arguments goes to the class readers. Tuples, whose
// arguments flatten into a prefix and a repeating tail, are in tuples.cc.

#include <string>
#include <vector>

#include "binding/ref.h"
#include "read/class_fixpoint.h"
#include "read/classes.h"
#include "read/containers.h"
#include "read/generics.h"
#include "read/tuples.h"
#include "read/read_spec.h"
#include "read/vocabulary.h"
#include "errors.h"
#include "ir/intern.h"
#include "ir/lattice.h"
#include "ir/record_make.h"

namespace kestrune::py {

using ir::Node;

namespace {

constexpr const char* kForwardReference =
    " is a forward reference, and a schema is built from the types themselves: resolve the "
    "annotation first with typing.get_type_hints(..., include_extras=True), or write the type "
    "rather than its name";

constexpr const char* kListHint =
    "write the element type on its own, or a list of fixed length as the list literal [A, B]";
constexpr const char* kSetHint =
    "write the element type on its own -- a set schema is homogeneous, so several element types "
    "are their union, set[A | B]";
constexpr const char* kQualifierHint = "write the one type it qualifies";

constexpr const char* kLiteralRule =
    " is not a Literal argument: the typing spec allows None, an enum member, or an int, bool, "
    "str or bytes value, and this one would be read as a schema of its own rather than as a "
    "constant. Write ";

std::optional<Node> refuse(const std::string& message) {
  PyErr_SetString(PyExc_NotImplementedError, message.c_str());
  return std::nullopt;
}

// Reads the single argument of a one-argument form.
std::optional<Node> read_only_argument(PyObject* spec, PyObject* args, const char* hint,
                                       ir::SchemaBuilder& builder) {
  if (!check_one_argument(spec, args, hint)) return std::nullopt;
  return read_argument(PyTuple_GET_ITEM(args, 0), builder);
}

std::optional<Node> read_dict_form(PyObject* args, ir::SchemaBuilder& builder) {
  if (PyTuple_GET_SIZE(args) != 2) return refuse("dict[...] needs a key type and a value type");
  PyObject* key_spec = PyTuple_GET_ITEM(args, 0);
  std::optional<Node> key = read_argument(key_spec, builder);
  if (!key) return std::nullopt;
  if (key_schema_is_refined(*key)) {
    refuse_refined_key(key_spec);
    return std::nullopt;
  }
  std::optional<Node> value = read_argument(PyTuple_GET_ITEM(args, 1), builder);
  if (!value) return std::nullopt;
  std::vector<ir::Field> fields;
  std::vector<ir::CatchAllClause> clauses{{std::move(*key), std::move(*value)}};
  return ir::make_record(fields, clauses);
}

std::optional<Node> read_union_form(PyObject* args, ir::SchemaBuilder& builder) {
  std::vector<Node> operands;
  const Py_ssize_t n = PyTuple_GET_SIZE(args);
  operands.reserve(static_cast<size_t>(n));
  for (Py_ssize_t i = 0; i < n; ++i) {
    std::optional<Node> operand = read_argument(PyTuple_GET_ITEM(args, i), builder);
    if (!operand) return std::nullopt;
    operands.push_back(std::move(*operand));
  }
  return ir::join(std::move(operands), builder.definitions());
}

// A Literal argument is a constant: classes and the literals that would be
// read as schemas of their own are refused before reading.
std::optional<Node> read_literal_argument(PyObject* arg, ir::SchemaBuilder& builder) {
  if (PyType_Check(arg)) {
    refuse_with_display(
        arg,
        " is a type rather than a constant, and is not a Literal argument: the typing spec allows "
        "None, an enum member, or an int, bool, str or bytes value. Write the type on its own to "
        "admit its values, or a constant to admit one");
    return std::nullopt;
  }
  if (PyList_Check(arg)) {
    return refuse(std::string("a list") + kLiteralRule +
                  "list[T] for a list of values, or a tuple of them in the Literal");
  }
  if (PyDict_Check(arg)) {
    return refuse(std::string("a dict") + kLiteralRule +
                  "dict[K, V], or a record written as a dict literal");
  }
  if (PySet_Check(arg)) return refuse(std::string("a set") + kLiteralRule + "set[T]");
  return read_spec(arg, builder);
}

std::optional<Node> read_literal_form(PyObject* args, ir::SchemaBuilder& builder) {
  std::vector<Node> operands;
  const Py_ssize_t n = PyTuple_GET_SIZE(args);
  operands.reserve(static_cast<size_t>(n));
  for (Py_ssize_t i = 0; i < n; ++i) {
    std::optional<Node> operand = read_literal_argument(PyTuple_GET_ITEM(args, i), builder);
    if (!operand) return std::nullopt;
    operands.push_back(std::move(*operand));
  }
  return ir::join(std::move(operands), builder.definitions());
}

}  // namespace

bool check_one_argument(PyObject* spec, PyObject* args, const char* hint) {
  const Py_ssize_t n = PyTuple_GET_SIZE(args);
  if (n == 1) return true;
  std::string text = " takes exactly one type argument, and this one is written with ";
  text += std::to_string(n);
  text += ": ";
  text += hint;
  refuse_with_display(spec, text.c_str());
  return false;
}

std::optional<Node> read_argument(PyObject* arg, ir::SchemaBuilder& builder) {
  if (PyUnicode_Check(arg)) {
    refuse_with_display(arg, kForwardReference);
    return std::nullopt;
  }
  const TypingVocabulary* vocabulary = typing_vocabulary();
  if (vocabulary == nullptr) return std::nullopt;
  for (PyObject* forward : vocabulary->forward_ref.objects) {
    int is_forward = PyObject_IsInstance(arg, forward);
    if (is_forward < 0) return std::nullopt;
    if (is_forward == 1) {
      refuse_with_display(arg, kForwardReference);
      return std::nullopt;
    }
  }
  return read_spec(arg, builder);
}

std::optional<Node> read_generic(PyObject* spec, PyObject* origin, PyObject* args,
                                 ir::SchemaBuilder& builder) {
  if (origin == reinterpret_cast<PyObject*>(&PyList_Type)) {
    std::optional<Node> element = read_only_argument(spec, args, kListHint, builder);
    if (!element) return std::nullopt;
    return Node::sequence(false, {}, ir::intern_node(std::move(*element)));
  }
  if (origin == reinterpret_cast<PyObject*>(&PySet_Type) ||
      origin == reinterpret_cast<PyObject*>(&PyFrozenSet_Type)) {
    std::optional<Node> element = read_only_argument(spec, args, kSetHint, builder);
    if (!element) return std::nullopt;
    const bool frozen = origin == reinterpret_cast<PyObject*>(&PyFrozenSet_Type);
    return Node::set(frozen, ir::intern_node(std::move(*element)));
  }
  if (origin == reinterpret_cast<PyObject*>(&PyDict_Type)) return read_dict_form(args, builder);
  if (origin == reinterpret_cast<PyObject*>(&PyTuple_Type)) return read_tuple_form(args, builder);

  const TypingVocabulary* vocabulary = typing_vocabulary();
  if (vocabulary == nullptr) return std::nullopt;
  if (vocabulary->required.is(origin) || vocabulary->not_required.is(origin) ||
      vocabulary->read_only.is(origin) || vocabulary->final.is(origin)) {
    // Outside a typed dict a qualifier has no effect on membership; a Final
    // field holds a value of its type.
    return read_only_argument(spec, args, kQualifierHint, builder);
  }
  if (vocabulary->union_form.is(origin) || origin == vocabulary->union_type) {
    return read_union_form(args, builder);
  }
  if (vocabulary->literal.is(origin)) return read_literal_form(args, builder);
  if (origin == vocabulary->callable) {
    return Node::instance(add_constant(builder, vocabulary->callable));
  }
  if (PyType_Check(origin)) {
    // A generic typed dict, dataclass or named tuple with its arguments.
    RecordClass kind;
    int record = record_class_kind(origin, &kind);
    if (record < 0) return std::nullopt;
    if (record == 1) return read_record_class(origin, args, kind, builder);
  }
  const int form = container_form_of_origin(origin);
  if (form == -2) return std::nullopt;
  if (form >= 0) {
    return read_container_form(spec, static_cast<ir::ContainerForm>(form), args, builder);
  }
  refuse_unsupported_origin(origin);
  return std::nullopt;
}

void refuse_unsupported_origin(PyObject* origin) {
  std::string message = "unsupported typing form with origin " + constant_display(origin) +
                        "; supported: list, set, dict, tuple, Union, Optional, Literal, Callable";
  PyErr_SetString(PyExc_NotImplementedError, message.c_str());
}

}  // namespace kestrune::py

// Reading a class: `read_class`.
//
// Builtin classes map to their kinds by identity; record-like classes go to
// the typed-dict and field-list readers; any other class is an instance test.

#include "binding/ref.h"
#include "read/class_fixpoint.h"
#include "read/classes.h"
#include "read/read_spec.h"
#include "read/vocabulary.h"
#include "ir/intern.h"
#include "ir/record_make.h"

namespace kestrune::py {

using ir::Node;
using ir::NodeKind;

namespace {

// Attribute lookups whose failure counts as a missing attribute.
bool attribute_truthy(PyObject* object, const char* name) {
  // A failed lookup and a failed truth test both clear the exception and give false, so callers
  // cannot tell a missing attribute from a falsy or unreadable one.
  PyObject* value = PyObject_GetAttrString(object, name);
  if (value == nullptr) {
    PyErr_Clear();
    return false;
  }
  int truth = PyObject_IsTrue(value);
  Py_DECREF(value);
  if (truth < 0) {
    PyErr_Clear();
    return false;
  }
  return truth == 1;
}

// Only the lookup counts: a value of None or False is still present, and a lookup error is cleared
// rather than reported.
bool attribute_present(PyObject* object, const char* name) {
  PyObject* value = PyObject_GetAttrString(object, name);
  if (value == nullptr) {
    PyErr_Clear();
    return false;
  }
  Py_DECREF(value);
  return true;
}

// An unparameterised list or tuple has an empty fixed prefix and a tail of anything, so it admits
// every length and every item.
Node any_tail_sequence(bool is_tuple) {
  return Node::sequence(is_tuple, {}, ir::intern_node(Node::anything()));
}

}  // namespace

// Builtins are matched by exact identity, so a subclass of int or dict goes on to the later tests
// and, unless it is record-like, ends as an instance test of that subclass.
std::optional<Node> read_class(PyObject* cls, ir::SchemaBuilder& builder) {
  auto* type = reinterpret_cast<PyTypeObject*>(cls);
  if (type == &PyBool_Type) return Node::scalar(NodeKind::Bool);
  if (type == &PyLong_Type) return Node::scalar(NodeKind::Int);
  if (type == &PyFloat_Type) return Node::scalar(NodeKind::Float);
  if (type == &PyUnicode_Type) return Node::scalar(NodeKind::Str);
  if (type == &PyBytes_Type) return Node::scalar(NodeKind::Bytes);
  if (type == Py_TYPE(Py_None)) return Node::scalar(NodeKind::None);
  if (type == &PyList_Type) return any_tail_sequence(false);
  if (type == &PyTuple_Type) return any_tail_sequence(true);
  if (type == &PySet_Type) return Node::set(false, ir::intern_node(Node::anything()));
  if (type == &PyFrozenSet_Type) return Node::set(true, ir::intern_node(Node::anything()));
  // A bare dict is a record with no named fields and one catch-all clause that maps any key to any
  // value.
  if (type == &PyDict_Type) {
    std::vector<ir::Field> fields;
    std::vector<ir::CatchAllClause> clauses{{Node::anything(), Node::anything()}};
    return ir::make_record(fields, clauses);
  }
  if (type == &PyBaseObject_Type) return Node::anything();

  const TypingVocabulary* vocabulary = typing_vocabulary();
  if (vocabulary == nullptr) return std::nullopt;
  // The bare Union and Optional forms name no class of values, so they are refused before the
  // class tests.
  if (vocabulary->union_form.is(cls) || vocabulary->optional.is(cls)) {
    refuse_with_display(cls,
                        " is a typing special form, not a value; write a concrete type (for a "
                        "union, X | Y or Union[X, Y])");
    return std::nullopt;
  }
  // Record-like classes are tried before enums, but record_class_kind returns 0 for an enum that
  // is also a dataclass, so such an enum still reaches the enum branch below.
  RecordClass kind;
  int record = record_class_kind(cls, &kind);
  if (record < 0) return std::nullopt;
  if (record == 1) return read_record_class(cls, nullptr, kind, builder);
  int is_enum = PyObject_IsSubclass(cls, vocabulary->enum_class);
  if (is_enum < 0) return std::nullopt;
  if (is_enum == 1) return Node::instance(add_constant(builder, cls));
  // A class marked as a protocol must also have a truthy _is_runtime_protocol. Any other class,
  // protocol or not, falls through to the same instance test an enum gets.
  if (attribute_truthy(cls, "_is_protocol")) {
    if (!attribute_truthy(cls, "_is_runtime_protocol")) {
      PyErr_SetString(PyExc_NotImplementedError,
                      "a Protocol must be @runtime_checkable to be used as a schema");
      return std::nullopt;
    }
  }
  return Node::instance(add_constant(builder, cls));
}

// The order of tests settles overlaps: __required_keys__ alone marks a typed dict, even before the
// enum test. An enum then returns 0, then is_dataclass is asked, and last a tuple subclass with
// _fields counts as a named tuple.
int record_class_kind(PyObject* cls, RecordClass* kind) {
  const TypingVocabulary* vocabulary = typing_vocabulary();
  if (vocabulary == nullptr) return -1;
  if (attribute_present(cls, "__required_keys__")) {
    *kind = RecordClass::TypedDict;
    return 1;
  }
  // An enumeration is an instance test even when it is also a dataclass.
  int is_enum = PyObject_IsSubclass(cls, vocabulary->enum_class);
  if (is_enum != 0) return is_enum < 0 ? -1 : 0;
  Ref dataclass = Ref::steal(PyObject_CallOneArg(vocabulary->is_dataclass, cls));
  if (!dataclass) return -1;
  int is_dataclass = PyObject_IsTrue(dataclass.get());
  if (is_dataclass < 0) return -1;
  *kind = RecordClass::FieldList;
  if (is_dataclass == 1) return 1;
  int is_tuple = PyObject_IsSubclass(cls, reinterpret_cast<PyObject*>(&PyTuple_Type));
  if (is_tuple < 0) return -1;
  // A tuple subclass without _fields returns 0 and is read as an instance test.
  return is_tuple == 1 && attribute_present(cls, "_fields") ? 1 : 0;
}

// A depth-first walk on an explicit stack that goes through complements, unions and intersections.
// Any other kind ends its branch, so a constraint nested inside, say, a sequence is not seen.
bool key_schema_is_refined(const Node& key) {
  std::vector<const Node*> stack{&key};
  while (!stack.empty()) {
    const Node& node = *stack.back();
    stack.pop_back();
    switch (node.kind()) {
      case NodeKind::Refinement:
        // A refinement with no constraints does not count, and the walk does not look inside it.
        if (!node.constraints().empty()) return true;
        break;
      case NodeKind::Complement:
        stack.push_back(&node.operand().get());
        break;
      case NodeKind::Union:
      case NodeKind::Intersection:
        for (const Node& operand : node.operands()) stack.push_back(&operand);
        break;
      default:
        break;
    }
  }
  return false;
}

// Only sets the exception; the caller still returns its own failure value.
void refuse_refined_key(PyObject* key_spec) {
  refuse_with_display(
      key_spec,
      " narrows the keys it governs, and a map key must be a key type or a Literal: write "
      "dict[str, V] to key every string, or dict[Literal[\"a\"], V] (or {\"a\": V}) to key one. To "
      "constrain the keys themselves, check them beside the mapping rather than inside it");
}

}  // namespace kestrune::py

// Applicability of refinement constraints: `check_applicability`,
// `is_number`.
//
// The base is lifted first: a refinement counts as its own base, a literal
// of an exact builtin scalar type counts as that type, and a union is refused
// only when every operand is.

#include "read/applicability.h"

#include <string>

#include "binding/once.h"
#include "binding/ref.h"

namespace kestrune::py {

using ir::ConstraintKind;
using ir::Node;
using ir::NodeKind;

namespace {

// The kinds the rules tell apart.
enum class Lifted { None, Bool, Int, Float, Str, Bytes, List, Tuple, Set, Record, Union, Other };

// The class `numbers.Number`, looked up by the first `is_number` call and reused by later calls.
OnceCell<PyObject*> number_class;

// Follows base links down to the first node that is not a refinement, so
// `Refinement(Refinement(Int))` is judged as `Int`.
const Node& through_refinements(const Node& node) {
  const Node* at = &node;
  while (at->is(NodeKind::Refinement)) at = &at->base().get();
  return *at;
}

Lifted lift(const Node& node, const ir::SchemaBuilder& builder) {
  const Node& at = through_refinements(node);
  switch (at.kind()) {
    case NodeKind::None: return Lifted::None;
    case NodeKind::Bool: return Lifted::Bool;
    case NodeKind::Int: return Lifted::Int;
    case NodeKind::Float: return Lifted::Float;
    case NodeKind::Str: return Lifted::Str;
    case NodeKind::Bytes: return Lifted::Bytes;
    case NodeKind::Sequence: return at.is_tuple() ? Lifted::Tuple : Lifted::List;
    case NodeKind::Set: return Lifted::Set;
    case NodeKind::Record: return Lifted::Record;
    case NodeKind::Union: return Lifted::Union;
    case NodeKind::Literal: {
      // A literal whose index is outside the builder's pool lifts as Other, and Other is refused
      // by no rule except a regex-free one.
      if (!builder.pool().contains(at.pool_index())) return Lifted::Other;
      auto* constant = static_cast<PyObject*>(builder.pool()[at.pool_index()]);
      // Only exact types count below, so a literal that is an instance of a subclass of int,
      // float, str or bytes (an `IntEnum` member, say) lifts as Other. A bool, though, lifts as
      // Bool.
      if (PyBool_Check(constant)) return Lifted::Bool;
      if (PyLong_CheckExact(constant)) return Lifted::Int;
      if (PyFloat_CheckExact(constant)) return Lifted::Float;
      if (PyUnicode_CheckExact(constant)) return Lifted::Str;
      if (PyBytes_CheckExact(constant)) return Lifted::Bytes;
      return Lifted::Other;
    }
    default: return Lifted::Other;
  }
}

// Null for list, tuple, set, record and other; the message then uses the node's own kind text
// instead.
const char* lifted_text(Lifted kind) {
  switch (kind) {
    case Lifted::None: return "None";
    case Lifted::Bool: return "bool";
    case Lifted::Int: return "int";
    case Lifted::Float: return "float";
    case Lifted::Str: return "str";
    case Lifted::Bytes: return "bytes";
    case Lifted::Union: return "union";
    default: return nullptr;  // the node's own kind text
  }
}

// None and records have no order, so any bound is refused. Numeric kinds accept any
// `numbers.Number` bound; for example, a `Decimal` bound on an `int` base passes.
bool bound_refused(Lifted kind, PyObject* bound) {
  switch (kind) {
    case Lifted::None:
    case Lifted::Record: return true;
    case Lifted::Bool:
    case Lifted::Int:
    case Lifted::Float: return !is_number(bound);
    case Lifted::Str: return !PyUnicode_Check(bound);
    case Lifted::Bytes: return !PyBytes_Check(bound);
    case Lifted::List: return !PyList_Check(bound);
    case Lifted::Tuple: return !PyTuple_Check(bound);
    case Lifted::Set: return !PyAnySet_Check(bound);
    // Union and Other accept every bound.
    default: return false;
  }
}

// Whether the constraint is refused for a non-union kind.
bool refused_for(const ir::Constraint& c, Lifted kind, const ir::SchemaBuilder& builder) {
  switch (c.kind) {
    case ConstraintKind::MinLen:
    case ConstraintKind::MaxLen:
      return kind == Lifted::None || kind == Lifted::Bool || kind == Lifted::Int ||
             kind == Lifted::Float;
    case ConstraintKind::MultipleOf:
      return kind == Lifted::None || kind == Lifted::Str || kind == Lifted::Bytes ||
             kind == Lifted::List || kind == Lifted::Tuple || kind == Lifted::Set ||
             kind == Lifted::Record;
    case ConstraintKind::Regex:
      // A pattern is kept on Other, whose values may still be strings, and refused on every other
      // known kind.
      return kind != Lifted::Str && kind != Lifted::Other;
    case ConstraintKind::Ge:
    case ConstraintKind::Gt:
    case ConstraintKind::Le:
    case ConstraintKind::Lt: {
      // A bound outside the pool cannot be inspected, so the constraint is let through.
      if (!builder.pool().contains(c.number)) return false;
      return bound_refused(kind, static_cast<PyObject*>(builder.pool()[c.number]));
    }
    case ConstraintKind::Predicate: return false;
  }
  return false;
}

// Recurses into operands. For example, `MinLen` on `int | str` finds `str` not refused and returns
// false at once, so the whole constraint is kept. Operands are read from beneath any refinements
// on the union.
bool refused(const ir::Constraint& c, const Node& node, const ir::SchemaBuilder& builder) {
  const Lifted kind = lift(node, builder);
  if (kind != Lifted::Union) return refused_for(c, kind, builder);
  for (const Node& operand : through_refinements(node).operands()) {
    if (!refused(c, operand, builder)) return false;
  }
  return true;
}

}  // namespace

bool is_number(PyObject* object) {
  PyObject** cls = number_class.get_or_init([](PyObject*& out) {
    Ref numbers = Ref::steal(PyImport_ImportModule("numbers"));
    if (!numbers) return false;
    out = PyObject_GetAttrString(numbers.get(), "Number");
    return out != nullptr;
  });
  // Initialisation failed (for instance, the import raised); the exception is cleared, so no value
  // counts as a number.
  if (cls == nullptr) {
    PyErr_Clear();
    return false;
  }
  int result = PyObject_IsInstance(object, *cls);
  // `isinstance` may run a user `__instancecheck__`; if it raises, the object counts as not a
  // number and the error is not left set.
  if (result < 0) PyErr_Clear();
  return result == 1;
}

bool check_applicability(const ir::Constraint& constraint, const Node& base,
                         const ir::SchemaBuilder& builder) {
  if (!refused(constraint, base, builder)) return true;
  // The base is lifted again only to name it; a refused union is named "union".
  const char* text = lifted_text(lift(base, builder));
  std::string message(text != nullptr ? std::string_view(text)
                                      : ir::kind_text(through_refinements(base)));
  message += " values have no ";
  message += ir::constraint_kind(constraint.kind).needs;
  message += ", so this constraint admits none of them; constrain a base the constraint can be "
             "asked of";
  PyErr_SetString(PyExc_NotImplementedError, message.c_str());
  return false;
}

}  // namespace kestrune::py

// The private function `_kestrune._schema_tree(validator)`: the compiled
// normal form of a validator as plain Python data, for readers written in
// Python (the JSON Schema export walks it).
//
// The result is the pair `(root, definitions)`: `root` is the tree of the
// validator's root node and `definitions` a list holding the tree of each
// recursive definition body, by definition index. Each node is a tuple whose
// first item is the kind name:
//
//   ("Anything", spelled_any)          ("Nothing",) ("None",) ("Bool",) ("Int",)
//   ("Float",) ("Str",) ("Bytes",)     ("Literal", constant)
//   ("Sequence", is_tuple, [prefix nodes], tail node or None)
//   ("Set", is_frozen, element)        ("Complement", operand)
//   ("Record", [(name, node, required), ...], [(key node, value node), ...])
//   ("Union", [operands])              ("Intersection", [operands])
//   ("Instance", class)                ("Object", [(name, node, required), ...])
//   ("Refinement", base, [(constraint name, payload), ...])
//   ("BackEdge", definition index)     ("Placeholder", placeholder id)
//   ("Container", form name, [item nodes])  (form name: "Sequence", "deque", "type", ...)
//
// Constants, classes, bounds, divisors and predicates are the pooled objects
// themselves (new references); `MinLen`/`MaxLen` carry the length as an int
// and `Regex` the stored pattern text. Fields, clauses and operands keep the
// stored (canonical) order. The function is not part of the module's public
// surface: it is set as an attribute only, outside `__all__`.

#include "schema_tree.h"

#include "binding/args.h"
#include "binding/boundary.h"
#include "binding/ref.h"
#include "ir/container.h"
#include "validator.h"

namespace kestrune::py {
namespace {

using ir::Node;
using ir::NodeKind;

const char* kind_name(NodeKind kind) {
  switch (kind) {
    case NodeKind::Anything: return "Anything";
    case NodeKind::Nothing: return "Nothing";
    case NodeKind::None: return "None";
    case NodeKind::Bool: return "Bool";
    case NodeKind::Int: return "Int";
    case NodeKind::Float: return "Float";
    case NodeKind::Str: return "Str";
    case NodeKind::Bytes: return "Bytes";
    case NodeKind::Literal: return "Literal";
    case NodeKind::Sequence: return "Sequence";
    case NodeKind::Set: return "Set";
    case NodeKind::Record: return "Record";
    case NodeKind::Union: return "Union";
    case NodeKind::Intersection: return "Intersection";
    case NodeKind::Complement: return "Complement";
    case NodeKind::Instance: return "Instance";
    case NodeKind::Object: return "Object";
    case NodeKind::Refinement: return "Refinement";
    case NodeKind::BackEdge: return "BackEdge";
    case NodeKind::Placeholder: return "Placeholder";
    case NodeKind::Container: return "Container";
  }
  return "?";
}

class TreeWriter {
 public:
  explicit TreeWriter(const ir::Schema& schema) : schema_(schema) {}

  PyObject* node(const Node& node) {
    const char* name = kind_name(node.kind());
    switch (node.kind()) {
      case NodeKind::Anything:
        return Py_BuildValue("(sO)", name, node.spelled_any() ? Py_True : Py_False);
      case NodeKind::Literal:
      case NodeKind::Instance: {
        PyObject* entry = pooled(node.pool_index());
        if (entry == nullptr) return nullptr;
        return Py_BuildValue("(sO)", name, entry);
      }
      case NodeKind::Sequence: {
        Ref prefix = Ref::steal(nodes(node.prefix()));
        if (!prefix) return nullptr;
        Ref tail = node.tail() ? Ref::steal(this->node(node.tail().get())) : Ref::borrow(Py_None);
        if (!tail) return nullptr;
        return Py_BuildValue("(sOOO)", name, node.is_tuple() ? Py_True : Py_False, prefix.get(),
                             tail.get());
      }
      case NodeKind::Set: {
        Ref element = Ref::steal(this->node(node.element().get()));
        if (!element) return nullptr;
        return Py_BuildValue("(sOO)", name, node.is_frozen() ? Py_True : Py_False, element.get());
      }
      case NodeKind::Record:
      case NodeKind::Object: {
        Ref fields = Ref::steal(this->fields(node.fields()));
        if (!fields) return nullptr;
        if (node.is(NodeKind::Object)) return Py_BuildValue("(sO)", name, fields.get());
        Ref clauses = Ref::steal(PyList_New(0));
        if (!clauses) return nullptr;
        for (const ir::CatchAllClause& clause : node.clauses()) {
          Ref key = Ref::steal(this->node(clause.key));
          if (!key) return nullptr;
          Ref value = Ref::steal(this->node(clause.value));
          if (!value) return nullptr;
          Ref pair = Ref::steal(PyTuple_Pack(2, key.get(), value.get()));
          if (!pair || PyList_Append(clauses.get(), pair.get()) < 0) return nullptr;
        }
        return Py_BuildValue("(sOO)", name, fields.get(), clauses.get());
      }
      case NodeKind::Union:
      case NodeKind::Intersection: {
        Ref operands = Ref::steal(nodes(node.operands()));
        if (!operands) return nullptr;
        return Py_BuildValue("(sO)", name, operands.get());
      }
      case NodeKind::Complement: {
        Ref operand = Ref::steal(this->node(node.operand().get()));
        if (!operand) return nullptr;
        return Py_BuildValue("(sO)", name, operand.get());
      }
      case NodeKind::Refinement: {
        Ref base = Ref::steal(this->node(node.base().get()));
        if (!base) return nullptr;
        Ref constraints = Ref::steal(this->constraints(node.constraints()));
        if (!constraints) return nullptr;
        return Py_BuildValue("(sOO)", name, base.get(), constraints.get());
      }
      case NodeKind::Container: {
        Ref items = Ref::steal(nodes(node.items()));
        if (!items) return nullptr;
        std::string_view form = ir::container_name(ir::form_of(node));
        return Py_BuildValue("(ss#O)", name, form.data(), static_cast<Py_ssize_t>(form.size()),
                             items.get());
      }
      case NodeKind::BackEdge:
      case NodeKind::Placeholder:
        return Py_BuildValue("(sK)", name, static_cast<unsigned long long>(node.number()));
      default:
        return Py_BuildValue("(s)", name);
    }
  }

  PyObject* definitions() {
    Ref list = Ref::steal(PyList_New(0));
    if (!list) return nullptr;
    for (const ir::Definition& definition : schema_.definitions) {
      Ref tree = Ref::steal(node(definition));
      if (!tree || PyList_Append(list.get(), tree.get()) < 0) return nullptr;
    }
    return list.release();
  }

 private:
  PyObject* pooled(uint64_t index) {
    if (!schema_.pool.contains(index)) {
      PyErr_SetString(PyExc_SystemError, "schema tree: pool index outside the pool");
      return nullptr;
    }
    return static_cast<PyObject*>(schema_.pool[index]);
  }

  PyObject* nodes(const ir::NodeList& list) {
    Ref out = Ref::steal(PyList_New(0));
    if (!out) return nullptr;
    for (const Node& item : list) {
      Ref tree = Ref::steal(node(item));
      if (!tree || PyList_Append(out.get(), tree.get()) < 0) return nullptr;
    }
    return out.release();
  }

  PyObject* fields(const ir::FieldList& list) {
    Ref out = Ref::steal(PyList_New(0));
    if (!out) return nullptr;
    for (const ir::Field& field : list) {
      Ref tree = Ref::steal(node(field.node));
      if (!tree) return nullptr;
      Ref name = Ref::steal(PyUnicode_DecodeUTF8(field.name->data(),
                                                 static_cast<Py_ssize_t>(field.name->size()),
                                                 "surrogatepass"));
      if (!name) return nullptr;
      Ref item = Ref::steal(Py_BuildValue("(OOO)", name.get(), tree.get(),
                                          field.required ? Py_True : Py_False));
      if (!item || PyList_Append(out.get(), item.get()) < 0) return nullptr;
    }
    return out.release();
  }

  PyObject* constraints(const ir::ConstraintList& list) {
    Ref out = Ref::steal(PyList_New(0));
    if (!out) return nullptr;
    for (const ir::Constraint& constraint : list) {
      const char* name = ir::constraint_kind(constraint.kind).name;
      Ref item;
      if (ir::constraint_kind(constraint.kind).payload == ir::ConstraintPayload::Pattern) {
        const std::string& text = *constraint.pattern;
        item = Ref::steal(Py_BuildValue("(sN)", name,
                                        PyUnicode_DecodeUTF8(text.data(),
                                                             static_cast<Py_ssize_t>(text.size()),
                                                             "surrogatepass")));
      } else if (ir::constraint_uses_pool(constraint.kind)) {
        PyObject* entry = pooled(constraint.number);
        if (entry == nullptr) return nullptr;
        item = Ref::steal(Py_BuildValue("(sO)", name, entry));
      } else {
        item = Ref::steal(
            Py_BuildValue("(sK)", name, static_cast<unsigned long long>(constraint.number)));
      }
      if (!item || PyList_Append(out.get(), item.get()) < 0) return nullptr;
    }
    return out.release();
  }

  const ir::Schema& schema_;
};

PyObject* schema_tree_function(PyObject*, PyObject* const* args, Py_ssize_t nargs,
                               PyObject* kwnames) {
  static const char* const names[] = {"validator"};
  static const ArgSpec spec{"_schema_tree()", names, 1, 1, 1};
  PyObject* parsed[1];
  if (!parse_args(spec, args, nargs, kwnames, parsed)) return nullptr;
  if (!is_validator(parsed[0])) {
    PyErr_Format(PyExc_TypeError, "_schema_tree() argument must be Validator, not %s",
                 Py_TYPE(parsed[0])->tp_name);
    return nullptr;
  }
  TreeWriter writer(as_validator(parsed[0])->schema);
  Ref root = Ref::steal(writer.node(as_validator(parsed[0])->schema.root));
  if (!root) return nullptr;
  Ref definitions = Ref::steal(writer.definitions());
  if (!definitions) return nullptr;
  return PyTuple_Pack(2, root.get(), definitions.get());
}

PyMethodDef schema_tree_def = {
    "_schema_tree", as_method(at_boundary<schema_tree_function>), METH_FASTCALL | METH_KEYWORDS,
    "_schema_tree(validator, /)\n--\n\nThe validator's compiled normal form as nested tuples "
    "(private)."};

}  // namespace

PyMethodDef* schema_tree_definition() { return &schema_tree_def; }

}  // namespace kestrune::py

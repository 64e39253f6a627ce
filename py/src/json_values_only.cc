// Whether a schema admits JSON values only, read from its shape:
// `json_values_only`.
//
// A node holds JSON values only when it is a JSON scalar kind, a literal of
// an exact JSON scalar type, nothing, a list whose items do, a dict whose
// keys are strings and whose values do, a union all of whose operands do,
// an intersection one of whose operands does, or a refinement whose base
// does. Anything else (any value, bytes, tuples, sets, instances, objects,
// complements) is not shown to.
//
// Definitions are read as a greatest fixpoint: every definition is first
// taken to hold JSON values only, each body is judged under that
// assumption, and the definitions found not to are taken back until nothing
// changes. That is sound because definitions are contractive: a back edge
// met again without a constructor in between cannot happen, so the
// assumption is only used for strictly smaller parts of a value. Within one
// round each distinct node is judged once.

#include "json_values_only.h"

#include <unordered_map>
#include <vector>

#include "binding/args.h"
#include "binding/boundary.h"
#include "binding/ref.h"
#include "validator.h"

namespace kestrune::py {

using ir::Node;
using ir::NodeKind;

namespace {

class JsonShape {
 public:
  JsonShape(const ir::Schema& schema, const std::vector<bool>& definitions)
      : schema_(schema), definitions_(definitions) {}

  // Whether `node` holds JSON values only, the definitions taken as given.
  bool holds_json(const Node& node) {
    switch (node.kind()) {
      case NodeKind::Nothing:
      case NodeKind::None:
      case NodeKind::Bool:
      case NodeKind::Int:
      case NodeKind::Float:
      case NodeKind::Str:
        return true;
      case NodeKind::Literal:
        return json_scalar(node.pool_index(), false);
      case NodeKind::BackEdge:
        return node.definition() < definitions_.size() && definitions_[node.definition()];
      case NodeKind::Sequence:
      case NodeKind::Record:
      case NodeKind::Union:
      case NodeKind::Intersection:
      case NodeKind::Refinement:
        break;
      default:
        return false;
    }
    if (auto known = memo_.find(&node); known != memo_.end()) return known->second;
    bool holds = true;
    switch (node.kind()) {
      case NodeKind::Sequence:
        if (node.is_tuple()) {
          holds = false;
          break;
        }
        for (const Node& item : node.prefix()) holds = holds && holds_json(item);
        if (node.tail()) holds = holds && holds_json(node.tail().get());
        break;
      case NodeKind::Record:
        for (const ir::Field& field : node.fields()) holds = holds && holds_json(field.node);
        for (const ir::CatchAllClause& clause : node.clauses()) {
          holds = holds && string_keys(clause.key) && holds_json(clause.value);
        }
        break;
      case NodeKind::Union:
        for (const Node& operand : node.operands()) holds = holds && holds_json(operand);
        break;
      case NodeKind::Intersection:
        holds = false;
        for (const Node& operand : node.operands()) holds = holds || holds_json(operand);
        break;
      default:  // Refinement
        holds = holds_json(node.base().get());
        break;
    }
    memo_.emplace(&node, holds);
    return holds;
  }

 private:
  // Whether every key `node` admits is a str.
  bool string_keys(const Node& node) {
    switch (node.kind()) {
      case NodeKind::Nothing:
      case NodeKind::Str:
        return true;
      case NodeKind::Literal:
        return json_scalar(node.pool_index(), true);
      case NodeKind::Refinement:
        return string_keys(node.base().get());
      case NodeKind::Union:
        for (const Node& operand : node.operands()) {
          if (!string_keys(operand)) return false;
        }
        return true;
      case NodeKind::Intersection:
        for (const Node& operand : node.operands()) {
          if (string_keys(operand)) return true;
        }
        return false;
      default:
        return false;
    }
  }

  // Whether the pool entry is of an exact JSON scalar type (str alone when
  // `string_only`).
  bool json_scalar(uint64_t index, bool string_only) const {
    if (!schema_.pool.contains(index)) return false;
    PyObject* constant = static_cast<PyObject*>(schema_.pool[index]);
    if (string_only) return PyUnicode_CheckExact(constant);
    return constant == Py_None || PyBool_Check(constant) || PyLong_CheckExact(constant) ||
           PyFloat_CheckExact(constant) || PyUnicode_CheckExact(constant);
  }

  const ir::Schema& schema_;
  const std::vector<bool>& definitions_;
  std::unordered_map<const Node*, bool> memo_;
};

PyObject* json_values_only_function(PyObject*, PyObject* const* args, Py_ssize_t nargs,
                                    PyObject* kwnames) {
  static const char* const names[] = {"validator"};
  static const ArgSpec spec{"_json_values_only()", names, 1, 1, 1};
  PyObject* parsed[1];
  if (!parse_args(spec, args, nargs, kwnames, parsed)) return nullptr;
  if (!is_validator(parsed[0])) {
    PyErr_Format(PyExc_TypeError, "_json_values_only() argument must be Validator, not %s",
                 Py_TYPE(parsed[0])->tp_name);
    return nullptr;
  }
  return PyBool_FromLong(json_values_only(as_validator(parsed[0])->schema));
}

PyMethodDef json_values_only_method = {
    "_json_values_only", as_method(at_boundary<json_values_only_function>),
    METH_FASTCALL | METH_KEYWORDS,
    "_json_values_only(validator, /)\n--\n\nWhether the validator's shape shows that it admits "
    "JSON values only (False proves nothing; private)."};

}  // namespace

bool json_values_only(const ir::Schema& schema) {
  std::vector<bool> definitions(schema.definitions.size(), true);
  for (bool changed = true; changed;) {
    changed = false;
    JsonShape round(schema, definitions);
    for (size_t d = 0; d < definitions.size(); ++d) {
      if (definitions[d] && !round.holds_json(schema.definitions[d])) {
        definitions[d] = false;
        changed = true;
      }
    }
  }
  return JsonShape(schema, definitions).holds_json(schema.root);
}

PyMethodDef* json_values_only_definition() { return &json_values_only_method; }

}  // namespace kestrune::py

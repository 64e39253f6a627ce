// Building a union's dispatch: `admitted_kinds`, `UnionDispatch::build`.

#include "check/union_dispatch.h"

#include <algorithm>
#include <cstdint>
#include <optional>

#include "check/json_tree_cursor.h"
#include "check/precompute.h"
#include "errors.h"
#include "ir/node.h"

namespace kestrune::py {

using ir::Node;
using ir::NodeKind;

namespace {

constexpr KindMask kOther = kind_bit(ValueKind::Other);
// As many as a failed union lists of its alternatives.
constexpr size_t kMaxTagsShown = 64;

// The builtin type of each kind but Other.
PyTypeObject* builtin_type(ValueKind kind) {
  switch (kind) {
    case ValueKind::None: return Py_TYPE(Py_None);
    case ValueKind::Bool: return &PyBool_Type;
    case ValueKind::Int: return &PyLong_Type;
    case ValueKind::Float: return &PyFloat_Type;
    case ValueKind::Str: return &PyUnicode_Type;
    case ValueKind::Bytes: return &PyBytes_Type;
    case ValueKind::List: return &PyList_Type;
    case ValueKind::Tuple: return &PyTuple_Type;
    case ValueKind::Dict: return &PyDict_Type;
    case ValueKind::Set: return &PySet_Type;
    case ValueKind::FrozenSet: return &PyFrozenSet_Type;
    case ValueKind::Other: return nullptr;
  }
  return nullptr;
}

// The kinds whose values may be instances of `cls`: a class of the plain
// metaclass is an instance's class or one of its bases, so of the builtin
// kinds only those whose type derives from it; with another metaclass the
// instance check may answer anything.
KindMask instance_kinds(PyObject* cls) {
  if (!PyType_Check(cls) || !Py_IS_TYPE(cls, &PyType_Type)) return kEveryKind;
  KindMask mask = kOther;
  for (size_t k = 0; k + 1 < kValueKinds; ++k) {
    const auto kind = static_cast<ValueKind>(k);
    if (PyType_IsSubtype(builtin_type(kind), reinterpret_cast<PyTypeObject*>(cls))) {
      mask |= kind_bit(kind);
    }
  }
  return mask;
}

const Node* resolved(const ir::Schema& schema, const Node& node) {
  const Node* at = &node;
  for (int edges = 0; at->is(NodeKind::BackEdge); ++edges) {
    if (edges >= 8 || at->definition() >= schema.definitions.size()) return nullptr;
    at = &schema.definitions[at->definition()];
  }
  return at;
}

// The exact int and str constants a tag field admits (a literal or a union
// of literals); nullopt when the field is not of that form.
std::optional<std::vector<PyObject*>> tag_constants(const ir::Schema& schema, const Node& node) {
  std::vector<PyObject*> out;
  auto add = [&](const Node& literal) {
    if (!literal.is(NodeKind::Literal) || !schema.pool.contains(literal.pool_index())) return false;
    auto* constant = static_cast<PyObject*>(schema.pool[literal.pool_index()]);
    if (PyUnicode_CheckExact(constant)) {
      std::string_view text;
      if (!utf8_of(constant, &text)) {
        PyErr_Clear();
        return false;
      }
    } else if (PyLong_CheckExact(constant)) {
      int overflow = 0;
      const long long v = PyLong_AsLongLongAndOverflow(constant, &overflow);
      if (overflow != 0 || (v == -1 && PyErr_Occurred())) {
        PyErr_Clear();
        return false;
      }
    } else {
      return false;
    }
    out.push_back(constant);
    return true;
  };
  if (node.is(NodeKind::Union)) {
    for (const Node& operand : node.operands()) {
      if (!add(operand)) return std::nullopt;
    }
  } else if (!add(node)) {
    return std::nullopt;
  }
  return out;
}

// Fills `tag` when the records `records` (operand positions `positions`) are
// tagged on one key: the first required field of the first record, in field
// order, that every record requires with disjoint literal constants.
bool find_tag(const ir::Schema& schema, const std::vector<const Node*>& records,
              const std::vector<uint32_t>& positions, UnionTag* tag) {
  if (records.size() < 2) return false;
  for (const ir::Field& field : records[0]->fields()) {
    if (!field.required) continue;
    UnionTag candidate;
    bool fits = true;
    for (size_t r = 0; r < records.size() && fits; ++r) {
      const ir::FieldList& fields = records[r]->fields();
      const ir::Field* same = nullptr;
      uint32_t index = 0;
      for (const ir::Field& f : fields) {
        if (*f.name == *field.name) {
          same = &f;
          if (candidate.field_of.size() <= positions[r]) candidate.field_of.resize(positions[r] + 1);
          candidate.field_of[positions[r]] = index;
        }
        ++index;
      }
      std::optional<std::vector<PyObject*>> constants;
      if (same != nullptr && same->required) constants = tag_constants(schema, same->node);
      if (!constants) {
        fits = false;
        break;
      }
      for (PyObject* constant : *constants) {
        bool fresh;
        if (PyLong_CheckExact(constant)) {
          fresh = candidate.ints.emplace(PyLong_AsLongLong(constant), positions[r]).second;
        } else {
          std::string_view text;
          utf8_of(constant, &text);
          fresh = candidate.texts.insert(text, positions[r]);
        }
        if (!fresh) {
          fits = false;
          break;
        }
        candidate.constants.push_back(constant);
        candidate.operand_of.push_back(positions[r]);
      }
    }
    if (!fits) continue;
    candidate.name = field.name;
    *tag = std::move(candidate);
    return true;
  }
  return false;
}

}  // namespace

uint16_t scalar_field_kinds(const Node& node) {
  if (!ir::is_scalar_kind(node.kind()) || node.is(NodeKind::Anything)) return 0;
  uint16_t kinds = 0;
  for (uint8_t k = 0; k <= static_cast<uint8_t>(json::Kind::Object); ++k) {
    if (json_scalar_member(node.kind(), static_cast<json::Kind>(k))) kinds |= uint16_t{1} << k;
  }
  return kinds;
}

KindMask admitted_kinds(const ir::Schema& schema, const Node& node, int back_edges) {
  auto either = [](KindMask kinds) { return static_cast<KindMask>(kinds | kOther); };
  switch (node.kind()) {
    case NodeKind::Nothing: return 0;
    case NodeKind::None: return kind_bit(ValueKind::None);
    case NodeKind::Bool: return kind_bit(ValueKind::Bool);
    case NodeKind::Int: return either(kind_bit(ValueKind::Int) | kind_bit(ValueKind::Bool));
    case NodeKind::Float: return either(kind_bit(ValueKind::Float));
    case NodeKind::Str: return either(kind_bit(ValueKind::Str));
    case NodeKind::Bytes: return either(kind_bit(ValueKind::Bytes));
    case NodeKind::Sequence:
      return either(kind_bit(node.is_tuple() ? ValueKind::Tuple : ValueKind::List));
    case NodeKind::Set:
      return either(kind_bit(node.is_frozen() ? ValueKind::FrozenSet : ValueKind::Set));
    case NodeKind::Record: return either(kind_bit(ValueKind::Dict));
    case NodeKind::Literal: {
      // Only a value of the constant's exact type may equal it.
      if (!schema.pool.contains(node.pool_index())) return 0;
      return kind_bit(host_value_kind(static_cast<PyObject*>(schema.pool[node.pool_index()])));
    }
    case NodeKind::Instance: {
      if (!schema.pool.contains(node.pool_index())) return 0;
      return instance_kinds(static_cast<PyObject*>(schema.pool[node.pool_index()]));
    }
    case NodeKind::Refinement: return admitted_kinds(schema, node.base().get(), back_edges);
    case NodeKind::Union: {
      KindMask mask = 0;
      for (const Node& operand : node.operands()) {
        mask |= admitted_kinds(schema, operand, back_edges);
      }
      return mask;
    }
    case NodeKind::Intersection: {
      KindMask mask = kEveryKind;
      for (const Node& operand : node.operands()) {
        mask &= admitted_kinds(schema, operand, back_edges);
      }
      return mask;
    }
    case NodeKind::BackEdge:
      if (back_edges >= 8 || node.definition() >= schema.definitions.size()) return kEveryKind;
      return admitted_kinds(schema, schema.definitions[node.definition()], back_edges + 1);
    default:
      return kEveryKind;  // Anything, Object, Complement, Placeholder
  }
}

namespace {

std::string expected_of_tags(const std::vector<PyObject*>& constants) {
  // In the order of their texts, as a union of literals is written.
  std::vector<std::string> shown;
  shown.reserve(constants.size());
  for (PyObject* constant : constants) shown.push_back(constant_display(constant));
  std::sort(shown.begin(), shown.end());
  std::string out = "one of: ";
  for (size_t i = 0; i < shown.size() && i < kMaxTagsShown; ++i) {
    if (i > 0) out += ", ";
    out += shown[i];
  }
  if (shown.size() > kMaxTagsShown) out += ", ...";
  return out;
}

// An exact int constant of the pool within 64 bits.
bool int_constant(const ir::Schema& schema, uint64_t index, int64_t* out) {
  if (!schema.pool.contains(index)) return false;
  auto* constant = static_cast<PyObject*>(schema.pool[index]);
  if (!PyLong_CheckExact(constant)) return false;
  int overflow = 0;
  const long long v = PyLong_AsLongLongAndOverflow(constant, &overflow);
  if (overflow != 0 || (v == -1 && PyErr_Occurred())) {
    PyErr_Clear();
    return false;
  }
  *out = v;
  return true;
}

// The closed range of exact ints an operand admits (an empty one when
// `low > high`), when it is `int`, an int literal or `int` under bounds.
bool int_range(const ir::Schema& schema, const Node& operand, std::pair<int64_t, int64_t>* range) {
  int64_t low = INT64_MIN, high = INT64_MAX;
  if (operand.is(NodeKind::Literal)) {
    if (!int_constant(schema, operand.pool_index(), &low)) return false;
    *range = {low, low};
    return true;
  }
  if (operand.is(NodeKind::Refinement)) {
    if (!operand.base().get().is(NodeKind::Int)) return false;
    for (const ir::Constraint& c : operand.constraints()) {
      int64_t bound = 0;
      if (!int_constant(schema, c.number, &bound)) return false;
      switch (c.kind) {
        case ir::ConstraintKind::Ge: low = std::max(low, bound); break;
        case ir::ConstraintKind::Le: high = std::min(high, bound); break;
        case ir::ConstraintKind::Gt:
          if (bound == INT64_MAX) return false;
          low = std::max(low, bound + 1);
          break;
        case ir::ConstraintKind::Lt:
          if (bound == INT64_MIN) return false;
          high = std::min(high, bound - 1);
          break;
        default: return false;
      }
    }
  } else if (!operand.is(NodeKind::Int)) {
    return false;
  }
  *range = {low, high};
  return true;
}

}  // namespace

bool UnionDispatch::build(const ir::Schema& schema, const ir::NodeList& operands) {
  std::vector<KindMask> kinds;
  kinds.reserve(operands.size());
  for (const Node& operand : operands) kinds.push_back(admitted_kinds(schema, operand));
  for (size_t k = 0; k < kValueKinds; ++k) {
    for (uint32_t i = 0; i < operands.size(); ++i) {
      if (kinds[i] & kind_bit(static_cast<ValueKind>(k))) candidates[k].push_back(i);
    }
  }
  int_ranged = true;
  for (uint32_t i : of(ValueKind::Int)) {
    std::pair<int64_t, int64_t> range;
    if (!int_range(schema, operands[i], &range)) {
      int_ranged = false;
      int_ranges.clear();
      break;
    }
    if (range.first <= range.second) int_ranges.push_back(range);
  }
  // The dict candidates, when they are all records.
  std::vector<const Node*> records;
  const std::vector<uint32_t>& dicts = of(ValueKind::Dict);
  for (uint32_t i : dicts) {
    const Node* record = resolved(schema, operands[i]);
    if (record == nullptr || !record->is(NodeKind::Record)) return true;
    records.push_back(record);
  }
  if (!find_tag(schema, records, dicts, &tag)) return true;
  std::vector<PyObject*> host_constants = tag.constants;
  if (!tag.host.build(host_constants)) return false;
  text_words(*tag.name, &tag.name_head, &tag.name_tail);
  tag.key = Ref::steal(interned_name(*tag.name));
  if (!tag.key) return false;
  tag.expected = expected_of_tags(tag.constants);
  tag.scalar_fields.resize(operands.size());
  tag.required_fields.resize(operands.size());
  for (size_t r = 0; r < records.size(); ++r) {
    const ir::FieldList& fields = records[r]->fields();
    // A required-field mask of one word, and at most one catch-all clause;
    // no check the loop may leave undecided and the walk then repeats may
    // call user code.
    if (fields.size() > 64 || records[r]->clauses().size() > 1 ||
        !Precompute::runs_no_user_code_in(schema, *records[r])) {
      continue;
    }
    std::vector<UnionTag::ScalarField>& scalars = tag.scalar_fields[dicts[r]];
    for (size_t i = 0; i < fields.size(); ++i) {
      if (fields[i].required) tag.required_fields[dicts[r]] |= uint64_t{1} << i;
    }
    for (const ir::Field& field : fields) {
      UnionTag::ScalarField scalar;
      text_words(*field.name, &scalar.head, &scalar.tail);
      scalar.size = static_cast<uint32_t>(field.name->size());
      scalar.kinds = scalar_field_kinds(field.node);
      scalars.push_back(scalar);
    }
  }
  tagged = true;
  tags_subclasses = of(ValueKind::Other) == dicts;
  return true;
}

}  // namespace kestrune::py

// Building the precompute tables: `Precompute::build`.

#include "check/precompute.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "binding/ref.h"
#include "errors.h"

namespace kestrune::py {

PyObject* interned_name(const std::string& name) {
  PyObject* text = PyUnicode_FromStringAndSize(name.data(), static_cast<Py_ssize_t>(name.size()));
  if (text == nullptr) return nullptr;
  PyUnicode_InternInPlace(&text);
  return text;
}

void RecordKeys::index_hashes() {
  size_t size = 8;
  while (size < names.size() * 2) size *= 2;
  by_hash.assign(size, {0, 0});
  for (size_t i = 0; i < names.size(); ++i) {
    const Py_hash_t hash = PyObject_Hash(names[i]);  // an exact str's never fails
    size_t slot = static_cast<size_t>(hash) & (size - 1);
    while (by_hash[slot].second != 0) slot = (slot + 1) & (size - 1);
    by_hash[slot] = {hash, static_cast<uint32_t>(i + 1)};
  }
}

int RecordKeys::position_of_str(PyObject* key) const {
  const Py_hash_t hash = PyObject_Hash(key);
  if (hash == -1 || by_hash.empty()) {
    PyErr_Clear();
    return -1;
  }
  const size_t mask = by_hash.size() - 1;
  for (size_t slot = static_cast<size_t>(hash) & mask;; slot = (slot + 1) & mask) {
    const auto& [known, position] = by_hash[slot];
    if (position == 0) return -1;
    if (known != hash) continue;
    PyObject* name = names[position - 1];
    // Two exact strs are equal when their canonical storage is.
    if (name == key || (PyUnicode_GET_LENGTH(name) == PyUnicode_GET_LENGTH(key) &&
                        PyUnicode_KIND(name) == PyUnicode_KIND(key) &&
                        std::memcmp(PyUnicode_DATA(name), PyUnicode_DATA(key),
                                    static_cast<size_t>(PyUnicode_GET_LENGTH(key)) *
                                        PyUnicode_KIND(key)) == 0)) {
      return static_cast<int>(position) - 1;
    }
  }
}

Precompute::~Precompute() {
  records_.for_each([](const RecordKeys& keys) {
    for (PyObject* name : keys.names) Py_XDECREF(name);
  });
  objects_.for_each([](const AttributeNames& attributes) {
    for (PyObject* name : attributes.names) Py_XDECREF(name);
  });
}

int Precompute::traverse(visitproc visit, void* arg) const {
  int result = 0;
  records_.for_each([&](const RecordKeys& keys) {
    for (PyObject* name : keys.names) {
      if (result == 0 && name != nullptr) result = visit(name, arg);
    }
  });
  objects_.for_each([&](const AttributeNames& attributes) {
    for (PyObject* name : attributes.names) {
      if (result == 0 && name != nullptr) result = visit(name, arg);
    }
  });
  dispatches_.for_each([&](const UnionDispatch& dispatch) {
    if (result == 0 && dispatch.tag.key) result = visit(dispatch.tag.key.get(), arg);
  });
  return result;
}

namespace {

// Patterns read a str's own storage, and lengths the storage of the builtin
// texts and containers (subclasses included) that these bases admit. Bounds,
// remainders and predicates call into the value's or a constant's methods;
// with `exact_bounds`, a bound or divisor that is an exact int or float
// counts as running none, as it runs none against an exact builtin number
// (its check tells the value apart; see `WalkState::bars_user_code`).
bool constraints_run_no_user_code(const ir::Schema& schema, const ir::Node& refinement,
                                  bool exact_bounds) {
  const ir::NodeKind base = refinement.base().get().kind();
  const bool stored_length = base == ir::NodeKind::Str || base == ir::NodeKind::Bytes ||
                             base == ir::NodeKind::Sequence || base == ir::NodeKind::Record ||
                             base == ir::NodeKind::Set;
  for (const ir::Constraint& constraint : refinement.constraints()) {
    switch (ir::constraint_kind(constraint.kind).payload) {
      case ir::ConstraintPayload::Pattern: break;
      case ir::ConstraintPayload::Length:
        if (!stored_length) return false;
        break;
      case ir::ConstraintPayload::Constant: {
        const bool numeric =
            ir::is_order_bound(constraint.kind) || constraint.kind == ir::ConstraintKind::MultipleOf;
        if (!exact_bounds || !numeric || !schema.pool.contains(constraint.number)) {
          return false;
        }
        auto* bound = static_cast<PyObject*>(schema.pool[constraint.number]);
        if (!PyLong_CheckExact(bound) && !PyFloat_CheckExact(bound)) return false;
        break;
      }
      case ir::ConstraintPayload::Callable: return false;
    }
  }
  return true;
}

}  // namespace

bool Precompute::runs_no_user_code(const ir::Schema& schema, const ir::Node& root,
                                   const std::vector<bool>* safe_definitions,
                                   std::vector<uint64_t>* back_edges, bool exact_bounds) {
  // Scalar tests read type flags; literals of exact builtin types compare
  // without user code; patterns and stored lengths read storage; containers
  // and combinators of such nodes likewise. Anything that may call into
  // user code (instances, objects, other constraints) answers false, and so
  // does recursion, but for a back edge to one of `safe_definitions`, or
  // when `back_edges` collects the definitions reached instead of answering
  // for them. Bounded: schemas are at most 128 deep.
  std::vector<const ir::Node*> stack{&root};
  while (!stack.empty()) {
    const ir::Node& node = *stack.back();
    stack.pop_back();
    switch (node.kind()) {
      case ir::NodeKind::Literal: {
        if (!schema.pool.contains(node.pool_index())) return false;
        auto* constant = static_cast<PyObject*>(schema.pool[node.pool_index()]);
        if (!(constant == Py_None || PyBool_Check(constant) || PyLong_CheckExact(constant) ||
              PyFloat_CheckExact(constant) || PyUnicode_CheckExact(constant) ||
              PyBytes_CheckExact(constant))) {
          return false;
        }
        break;
      }
      case ir::NodeKind::Refinement:
        if (!constraints_run_no_user_code(schema, node, exact_bounds)) return false;
        break;
      case ir::NodeKind::BackEdge: {
        const uint64_t d = node.definition();
        if (back_edges != nullptr) {
          back_edges->push_back(d);
        } else if (safe_definitions == nullptr || d >= safe_definitions->size() ||
                   !(*safe_definitions)[d]) {
          return false;
        }
        break;
      }
      case ir::NodeKind::Instance:
      case ir::NodeKind::Object:
      case ir::NodeKind::Container:  // class tests and protocols
      case ir::NodeKind::Placeholder:
        return false;
      default:
        break;
    }
    ir::for_each_child(node, [&](const ir::Node& child) { stack.push_back(&child); });
  }
  return true;
}

namespace {

bool is_cheap_test(const ir::Node& node) {
  if (ir::is_scalar_kind(node.kind()) || node.is(ir::NodeKind::Literal)) return true;
  if (!node.is(ir::NodeKind::Union)) return false;
  for (const ir::Node& operand : node.operands()) {
    if (!ir::is_scalar_kind(operand.kind()) && !operand.is(ir::NodeKind::Literal)) return false;
  }
  return true;
}

// Cheap fields first, each group in field order; empty when nothing moves.
std::vector<uint32_t> test_order(const ir::FieldList& fields) {
  std::vector<uint32_t> order;
  for (size_t i = 0; i < fields.size(); ++i) {
    if (is_cheap_test(fields[i].node)) order.push_back(static_cast<uint32_t>(i));
  }
  const size_t cheap = order.size();
  for (size_t i = 0; i < fields.size(); ++i) {
    if (!is_cheap_test(fields[i].node)) order.push_back(static_cast<uint32_t>(i));
  }
  bool moved = false;
  for (size_t j = 0; j < cheap; ++j) moved = moved || order[j] != j;
  if (!moved) order.clear();
  return order;
}

}  // namespace

std::vector<bool> Precompute::find_safe_definitions(const ir::Schema& schema, bool exact_bounds) {
  // Each definition's own nodes first, then those reaching an unsafe one
  // are unsafe too, until nothing changes (definitions are few).
  const size_t n = schema.definitions.size();
  std::vector<std::vector<uint64_t>> reached(n);
  std::vector<bool> safe(n, false);
  for (size_t d = 0; d < n; ++d) {
    safe[d] = runs_no_user_code(schema, schema.definitions[d], nullptr, &reached[d], exact_bounds);
  }
  for (bool changed = true; changed;) {
    changed = false;
    for (size_t d = 0; d < n; ++d) {
      if (!safe[d]) continue;
      for (uint64_t e : reached[d]) {
        if (e >= n || !safe[e]) {
          safe[d] = false;
          changed = true;
          break;
        }
      }
    }
  }
  return safe;
}

bool Precompute::build(const ir::Schema& schema) {
  checks_run_no_user_code_ = runs_no_user_code(schema, schema.root);
  safe_definitions_ = find_safe_definitions(schema, /*exact_bounds=*/true);
  json_values_.build(schema);
  if (!visit(schema, schema.root)) return false;
  for (const ir::Node& definition : schema.definitions) {
    if (!visit(schema, definition)) return false;
  }
  if (schema.root.is(ir::NodeKind::Union)) {
    const UnionDispatch* dispatch = union_dispatch(schema.root.operands());
    root_is_tagged_union_ = dispatch != nullptr && dispatch->tagged;
  }
  return true;
}

bool Precompute::add_record_keys(const ir::Schema& schema, const ir::Node& node) {
  const ir::FieldList& fields = node.fields();
  if (!records_.contains(fields.identity())) {
    RecordKeys keys;
    for (size_t i = 0; i < fields.size(); ++i) {
      PyObject* name = interned_name(*fields[i].name);
      if (name == nullptr) {
        for (PyObject* n : keys.names) Py_DECREF(n);
        return false;
      }
      keys.names.push_back(name);
      keys.positions.insert(*fields[i].name, static_cast<uint32_t>(i));
      field_names_.insert(*fields[i].name, name);
      keys.name_lengths |= RecordKeys::length_bit(fields[i].name->size());
    }
    keys.index_hashes();
    keys.test_order = test_order(fields);
    keys.iterate = fields.size() <= 64;
    for (const ir::Field& field : fields) {
      keys.iterate = keys.iterate && runs_no_user_code(schema, field.node, &safe_definitions_, nullptr,
                                                       /*exact_bounds=*/true);
    }
    if (keys.iterate) {
      keys.index_identities();
      for (size_t i = 0; i < fields.size(); ++i) {
        if (fields[i].required) keys.required |= uint64_t{1} << i;
      }
    }
    records_.insert(fields.identity(), std::move(keys));
  }
  return true;
}

bool Precompute::visit(const ir::Schema& schema, const ir::Node& root) {
  // Depth first with an explicit stack; schemas are bounded, but the stack
  // keeps native recursion out of the picture.
  std::vector<const ir::Node*> stack{&root};
  while (!stack.empty()) {
    const ir::Node& node = *stack.back();
    stack.pop_back();
    switch (node.kind()) {
      case ir::NodeKind::Container:
        // Class tests, and a str read through its protocol.
        json_checks_call_user_code_ = true;
        // The views are walked in place of the node; their items are the
        // node's own, visited as its children.
        for (const ir::Node& view : node.views()) {
          if (view.is(ir::NodeKind::Record) && !add_record_keys(schema, view)) return false;
        }
        break;
      case ir::NodeKind::Record: {
        if (!add_record_keys(schema, node)) return false;
        break;
      }
      case ir::NodeKind::Object: {
        const ir::FieldList& attributes = node.fields();
        if (!objects_.contains(attributes.identity())) {
          AttributeNames names;
          for (const ir::Field& field : attributes) {
            PyObject* name = interned_name(*field.name);
            if (name == nullptr) {
              for (PyObject* n : names.names) Py_DECREF(n);
              return false;
            }
            names.names.push_back(name);
          }
          objects_.insert(attributes.identity(), std::move(names));
        }
        break;
      }
      case ir::NodeKind::Union: {
        const ir::NodeList& operands = node.operands();
        if (operands.size() > 1 && !dispatches_.contains(operands.identity())) {
          UnionDispatch dispatch;
          if (!dispatch.build(schema, operands)) return false;
          bool narrows = dispatch.tagged || dispatch.int_ranged;
          for (const std::vector<uint32_t>& candidates : dispatch.candidates) {
            narrows = narrows || candidates.size() < operands.size();
          }
          if (narrows) dispatches_.insert(operands.identity(), std::move(dispatch));
        }
        if (unions_.contains(operands.identity())) break;
        bool all_literals = true;
        for (const ir::Node& operand : operands) {
          if (!operand.is(ir::NodeKind::Literal)) all_literals = false;
        }
        if (all_literals) {
          LiteralLookup lookup;
          std::vector<PyObject*> host_constants;
          for (const ir::Node& operand : operands) {
            if (!schema.pool.contains(operand.pool_index())) continue;
            auto* constant = static_cast<PyObject*>(schema.pool[operand.pool_index()]);
            if (PyLong_CheckExact(constant) || PyUnicode_CheckExact(constant)) {
              host_constants.push_back(constant);
            }
            if (PyLong_CheckExact(constant)) {
              int overflow = 0;
              long long value = PyLong_AsLongLongAndOverflow(constant, &overflow);
              if (overflow == 0 && !(value == -1 && PyErr_Occurred())) {
                lookup.ints.insert(value);
              }
              PyErr_Clear();
            } else if (PyUnicode_CheckExact(constant)) {
              std::string_view text;
              if (utf8_of(constant, &text)) lookup.texts.insert(text, true);
            }
          }
          if (!lookup.host.build(host_constants)) return false;
          unions_.insert(operands.identity(), std::move(lookup));
        }
        break;
      }
      case ir::NodeKind::Literal: {
        if (!schema.pool.contains(node.pool_index())) break;
        auto* constant = static_cast<PyObject*>(schema.pool[node.pool_index()]);
        std::string_view text;
        if (PyUnicode_CheckExact(constant) && utf8_of(constant, &text)) {
          // Hashed now, so that finding the constant costs no hashing.
          if (PyObject_Hash(constant) == -1) return false;
          literal_strs_.insert(text, constant);
          if (text.size() < 64) literal_str_lengths_ |= uint64_t{1} << text.size();
        }
        break;
      }
      case ir::NodeKind::Instance:
        json_checks_call_user_code_ = true;
        break;
      case ir::NodeKind::Refinement:
        for (const ir::Constraint& constraint : node.constraints()) {
          if (constraint.kind == ir::ConstraintKind::Predicate) json_checks_call_user_code_ = true;
          if (constraint.kind != ir::ConstraintKind::Regex || !constraint.pattern) continue;
          const std::string& text = *constraint.pattern;
          if (patterns_.contains(&text)) continue;
          // A pattern that does not compile is left out; the check compiles
          // it again and fails.
          CompiledPattern compiled = compile_full_match(text);
          if (compiled.matcher) patterns_.insert(&text, std::move(compiled.matcher));
        }
        break;
      default:
        break;
    }
    ir::for_each_child(node, [&](const ir::Node& child) { stack.push_back(&child); });
  }
  return true;
}

}  // namespace kestrune::py

// The walk driver, the scalar leaves and the combinators.
//
// Entry points: `check` (the driver), `is_member`, `collect_violations`.

#include "check/walk.h"

#include <string>

#include "binding/ref.h"
#include "ir/node.h"

namespace kestrune::py {

using ir::Node;
using ir::NodeKind;

WalkState::~WalkState() {
  Py_XDECREF(fatal_type);
  Py_XDECREF(fatal_value);
  Py_XDECREF(fatal_traceback);
}

void WalkState::fold_exception() {
  if (!PyErr_Occurred()) return;
  if (!pending_exception_is_fatal()) {
    PyErr_Clear();
    return;
  }
  if (fatal_type == nullptr) {
    PyErr_Fetch(&fatal_type, &fatal_value, &fatal_traceback);
  } else {
    PyErr_Clear();
  }
  stop = true;
}

void WalkState::keep_internal_failure() { fold_exception(); }

bool WalkState::restore_fatal() {
  if (fatal_type == nullptr) return false;
  PyErr_Restore(fatal_type, fatal_value, fatal_traceback);
  fatal_type = fatal_value = fatal_traceback = nullptr;
  return true;
}

std::string display_in_walk(PyObject* value, WalkState& state) {
  DisplayFailure failure;
  std::string text = value_display(value, &failure);
  if (failure == DisplayFailure::Fatal) state.fold_exception();
  return text;
}

void record_text(Context& context, const char* code, std::string expected, std::string value,
                 const PathItem* extra) {
  Violation v;
  if (!context.path->empty() || extra != nullptr) {
    v.path.reserve(context.path->size() + (extra ? 1 : 0));
    v.path.assign(context.path->begin(), context.path->end());
    if (extra != nullptr) v.path.push_back(*extra);
  }
  v.expected = std::move(expected);
  v.value = std::move(value);
  v.code = code;
  context.violations->push_back(std::move(v));
}

void record(Context& context, const char* code, std::string expected, PyObject* value) {
  std::string shown = display_in_walk(value, *context.state);
  record_text(context, code, std::move(expected), std::move(shown));
}

namespace {

const char* mismatch_code(NodeKind kind) {
  switch (kind) {
    case NodeKind::Nothing: return "no_match";
    case NodeKind::None: return "none_type";
    case NodeKind::Bool: return "bool_type";
    case NodeKind::Int: return "int_type";
    case NodeKind::Float: return "float_type";
    case NodeKind::Str: return "string_type";
    case NodeKind::Bytes: return "bytes_type";
    default: return "no_match";
  }
}

PyObject* pool_entry(const Context& context, uint64_t index) {
  const ir::ConstPool& pool = context.state->schema->pool;
  return pool.contains(index) ? static_cast<PyObject*>(pool[index]) : nullptr;
}

bool check_literal(const Node& node, PyObject* value, Context& context) {
  PyObject* constant = pool_entry(context, node.pool_index());
  if (constant == nullptr) return false;
  bool member = false;
  // Decided by the comparison alone, even for the constant itself: a NaN
  // equals nothing, and a raising __eq__ is a non-member.
  if (Py_TYPE(value) == Py_TYPE(constant)) {
    PyObject* result = PyObject_RichCompare(value, constant, Py_EQ);
    if (result == nullptr) {
      context.state->fold_exception();
    } else {
      int truth = result == Py_True ? 1 : result == Py_False ? 0 : PyObject_IsTrue(result);
      Py_DECREF(result);
      if (truth < 0) {
        context.state->fold_exception();
      } else {
        member = truth == 1;
      }
    }
  }
  if (!member && context.recording() && !context.state->stop) {
    record(context, "literal_error", "the literal " + constant_display(constant), value);
  }
  return member;
}

bool check_instance(const Node& node, PyObject* value, Context& context) {
  PyObject* cls = pool_entry(context, node.pool_index());
  if (cls == nullptr) return false;
  int result = PyObject_IsInstance(value, cls);
  if (result < 0) context.state->fold_exception();
  if (result == 1) return true;
  if (context.recording() && !context.state->stop) {
    record(context, "instance_type", class_display(cls), value);
  }
  return false;
}

// The alternatives a failed union lists in its expected text.
struct Alternatives {
  std::vector<std::string> texts;
  bool cut = false;

  void add(std::string text) {
    if (texts.size() == kMaxUnionBranchesRecorded) {
      cut = true;
      return;
    }
    texts.push_back(std::move(text));
  }
};

void collect_alternatives(const Node& node, const Context& context, Alternatives& out,
                          int back_edges_followed) {
  const ir::Schema& schema = *context.state->schema;
  switch (node.kind()) {
    case NodeKind::Literal: {
      PyObject* constant = pool_entry(context, node.pool_index());
      out.add(constant ? "the literal " + constant_display(constant) : std::string("literal"));
      return;
    }
    case NodeKind::Union:
      for (const Node& operand : node.operands()) {
        if (out.cut) return;
        collect_alternatives(operand, context, out, back_edges_followed);
      }
      return;
    case NodeKind::Intersection: {
      const Node* instance = nullptr;
      int instances = 0, shapes = 0;
      for (const Node& operand : node.operands()) {
        if (operand.is(NodeKind::Instance)) {
          instance = &operand;
          ++instances;
        } else if (operand.is(NodeKind::Sequence) || operand.is(NodeKind::Object)) {
          ++shapes;
        }
      }
      if (instances == 1 && shapes == 1) {
        PyObject* cls = pool_entry(context, instance->pool_index());
        out.add(cls ? class_display(cls) : std::string("instance"));
      } else {
        out.add("intersection");
      }
      return;
    }
    case NodeKind::Complement:
      out.add("not " + std::string(ir::kind_text(node.operand().get())));
      return;
    case NodeKind::Instance: {
      PyObject* cls = pool_entry(context, node.pool_index());
      out.add(cls ? class_display(cls) : std::string("instance"));
      return;
    }
    case NodeKind::Refinement:
      collect_alternatives(node.base().get(), context, out, back_edges_followed);
      return;
    case NodeKind::BackEdge:
      if (back_edges_followed < 4 && node.definition() < schema.definitions.size()) {
        collect_alternatives(schema.definitions[node.definition()], context, out,
                             back_edges_followed + 1);
      } else {
        out.add("value");
      }
      return;
    default:
      out.add(std::string(ir::kind_text(node)));
  }
}

bool is_kept_aside_code(const char* code) {
  std::string_view c(code);
  return c == "recursion_loop" || c == "mutated_during_validation" || c == "recursion_limit" ||
         c == "predicate_error";
}

bool check_union(const Node& node, PyObject* value, Context& context) {
  const ir::NodeList& operands = node.operands();
  WalkState& state = *context.state;
  if (!context.recording()) {
    if (state.precompute != nullptr) {
      if (const LiteralLookup* lookup = state.precompute->literal_lookup(operands)) {
        if (PyLong_CheckExact(value)) {
          int overflow = 0;
          long long v = PyLong_AsLongLongAndOverflow(value, &overflow);
          if (overflow == 0) return lookup->ints.count(v) != 0;
        } else if (PyUnicode_CheckExact(value)) {
          std::string_view text;
          if (utf8_of(value, &text)) return lookup->texts.count(std::string(text)) != 0;
        }
      }
    }
    Context branch = boolean_context(context.state);
    for (const Node& operand : operands) {
      if (check_boolean(operand, value, branch)) return true;
      if (state.stop) return false;
    }
    return false;
  }

  const size_t base_depth = context.path->size();
  std::vector<Violation> best;
  size_t best_depth = 0;
  bool have_best = false;
  std::vector<Violation> aside;
  bool have_aside = false;
  for (size_t i = 0; i < operands.size(); ++i) {
    const Node& operand = operands[i];
    if (i >= kMaxUnionBranchesRecorded) {
      Context branch = boolean_context(context.state);
      if (check(operand, value, branch)) return true;
      if (state.stop) return false;
      continue;
    }
    if (is_scalar_kind(operand.kind()) || operand.is(NodeKind::Literal) ||
        operand.is(NodeKind::Instance)) {
      // These fail only at the value itself with an ordinary code, so their
      // violations could never be the ones reported: test them silently.
      Context branch = boolean_context(context.state);
      if (check(operand, value, branch)) return true;
      if (state.stop) return false;
      continue;
    }
    std::vector<Violation> collected;
    Context branch{context.state, context.path, &collected, WalkMode::Aggregate};
    if (check(operand, value, branch)) return true;
    if (state.stop) return false;
    size_t depth = 0;
    for (const Violation& v : collected) {
      if (v.path.size() > base_depth) depth = std::max(depth, v.path.size() - base_depth);
    }
    if (!have_aside) {
      for (const Violation& v : collected) {
        if (is_kept_aside_code(v.code)) {
          have_aside = true;
          aside = collected;
          break;
        }
      }
    }
    if (!have_best || depth > best_depth) {
      best = std::move(collected);
      best_depth = depth;
      have_best = true;
    }
  }
  auto append = [&](std::vector<Violation>& list) {
    if (context.mode == WalkMode::FailFast) {
      context.violations->push_back(std::move(list.front()));
    } else {
      for (Violation& v : list) context.violations->push_back(std::move(v));
    }
  };
  if (best_depth > 0 && !best.empty()) {
    append(best);
  } else if (have_aside && !aside.empty()) {
    append(aside);
  } else {
    Alternatives alternatives;
    for (const Node& operand : operands) {
      if (alternatives.cut) break;
      collect_alternatives(operand, context, alternatives, 0);
    }
    std::string expected = "one of: ";
    for (size_t i = 0; i < alternatives.texts.size(); ++i) {
      if (i > 0) expected += ", ";
      expected += alternatives.texts[i];
    }
    if (alternatives.cut) expected += ", ...";
    record(context, "union_error", std::move(expected), value);
  }
  return false;
}

bool check_intersection(const Node& node, PyObject* value, Context& context) {
  if (context.fail_fast()) {
    for (const Node& operand : node.operands()) {
      if (!check(operand, value, context)) return false;
    }
    return true;
  }
  bool member = true;
  for (const Node& operand : node.operands()) {
    size_t before = context.violations->size();
    if (check(operand, value, context)) continue;
    member = false;
    if (context.state->stop) return false;
    // A value of the wrong kind is reported once.
    for (size_t i = before; i < context.violations->size(); ++i) {
      if ((*context.violations)[i].path.size() == context.path->size()) return false;
    }
  }
  return member;
}

bool check_complement(const Node& node, PyObject* value, Context& context) {
  Context inner = boolean_context(context.state);
  const Node& operand = node.operand().get();
  bool inner_member = check(operand, value, inner);
  if (context.state->stop) return false;
  if (!inner_member) return true;
  if (context.recording()) {
    record(context, "unexpected_match", "not " + std::string(ir::kind_text(operand)), value);
  }
  return false;
}

bool check_back_edge(const Node& node, PyObject* value, Context& context) {
  WalkState& state = *context.state;
  const uint64_t d = node.definition();
  if (d >= state.schema->definitions.size()) return false;
  for (const auto& entry : state.guard) {
    if (entry.first == value && entry.second == d) {
      if (context.recording()) record(context, "recursion_loop", "a finite (non-cyclic) value", value);
      return false;
    }
  }
  if (state.guard.size() >= kMaxRecursionGuard) {
    if (context.recording()) {
      record(context, "recursion_limit", "at most 128 levels of recursion", value);
    }
    return false;
  }
  state.guard.emplace_back(value, d);
  bool member = check(state.schema->definitions[d], value, context);
  state.guard.pop_back();
  return member;
}

}  // namespace

bool check(const Node& node, PyObject* value, Context& context) {
  WalkState& state = *context.state;
  if (state.stop) return false;
  if (state.depth + 1 > kMaxWalkDepth) {
    if (context.recording()) record(context, "recursion_limit", "at most 512 levels of nesting", value);
    return false;
  }
  ++state.depth;
  bool member = false;
  const NodeKind kind = node.kind();
  switch (kind) {
    case NodeKind::Anything:
      member = true;
      break;
    case NodeKind::Nothing:
    case NodeKind::None:
    case NodeKind::Bool:
    case NodeKind::Int:
    case NodeKind::Float:
    case NodeKind::Str:
    case NodeKind::Bytes:
      member = scalar_member(kind, value);
      if (!member && context.recording()) {
        record(context, mismatch_code(kind), std::string(ir::kind_text(node)), value);
      }
      break;
    case NodeKind::Literal: member = check_literal(node, value, context); break;
    case NodeKind::Sequence: member = check_sequence(node, value, context); break;
    case NodeKind::Set: member = check_set(node, value, context); break;
    case NodeKind::Record: member = check_record(node, value, context); break;
    case NodeKind::Union: member = check_union(node, value, context); break;
    case NodeKind::Intersection: member = check_intersection(node, value, context); break;
    case NodeKind::Complement: member = check_complement(node, value, context); break;
    case NodeKind::Instance: member = check_instance(node, value, context); break;
    case NodeKind::Object: member = check_object(node, value, context); break;
    case NodeKind::Refinement: member = check_refinement(node, value, context); break;
    case NodeKind::BackEdge: member = check_back_edge(node, value, context); break;
    case NodeKind::Placeholder:
      if (context.recording()) {
        record(context, "unresolved_recursion", "a resolved recursive value", value);
      }
      break;
  }
  --state.depth;
  return member && !state.stop;
}

bool is_member(const ir::Schema& schema, const Precompute* precompute, PyObject* value) {
  WalkState state;
  state.schema = &schema;
  state.precompute = precompute;
  Context context = boolean_context(&state);
  bool member = check(schema.root, value, context);
  if (state.restore_fatal()) return false;
  return member;
}

int collect_violations(const ir::Schema& schema, const Precompute* precompute, PyObject* value,
                       bool fail_fast, std::vector<Violation>* violations) {
  WalkState state;
  state.schema = &schema;
  state.precompute = precompute;
  Path path;
  Context context{&state, &path, violations,
                  fail_fast ? WalkMode::FailFast : WalkMode::Aggregate};
  bool member = check(schema.root, value, context);
  if (state.restore_fatal()) return -1;
  return member ? 1 : 0;
}

}  // namespace kestrune::py

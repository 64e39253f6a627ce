// The walk driver, the scalar leaves and the combinators.
//
// Entry points: `check` (the driver), `is_member`, `collect_violations`,
// `collect_document_violations`.

#include "check/walk.h"

#include <algorithm>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>

#include "binding/ref.h"
#include "check/host_cursor.h"
#include "check/json_stream_cursor.h"
#include "check/json_tree_cursor.h"
#include "check/json_values.h"
#include "check/value_cycles.h"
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

uint32_t WalkState::guard_frame() {
  // Frames are interned from the bottom of the guard up; an entry keeps its
  // id while it stays on the guard.
  size_t known = guard.size();
  while (known > 0 && guard[known - 1].frame == kUnknownFrame) --known;
  uint32_t frame = known == 0 ? 0 : guard[known - 1].frame;
  for (size_t i = known; i < guard.size(); ++i) {
    GuardEntry& entry = guard[i];
    frame = memo->frame(frame, entry.identity, entry.definition, entry.host);
    entry.frame = frame;
  }
  return frame;
}

uint32_t WalkState::host_guard_key() {
  if (root_acyclic < 0) root_acyclic = root != nullptr && builtin_value_is_acyclic(root) ? 1 : 0;
  return root_acyclic == 1 ? static_cast<uint32_t>(guard.size()) : guard_frame();
}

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
  if (keeps_violation(context, extra != nullptr ? 1 : 0)) {
    append_violation(context, code, std::move(expected), std::move(value), extra);
  }
}

void append_violation(Context& context, const char* code, std::string expected, std::string value,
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
  if (!keeps_violation(context)) return;
  std::string shown = display_in_walk(value, *context.state);
  append_violation(context, code, std::move(expected), std::move(shown));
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

  // Each text is listed once ("one of: dict, list", however many records).
  void add(std::string text) {
    if (std::find(texts.begin(), texts.end(), text) != texts.end()) return;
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

// Of the operands at `candidates` (positions, in order), whether one admits
// the value; as `some_operand_admits`.
template <class Admits>
bool some_candidate_admits(WalkState& state, const ir::NodeList& operands,
                           const std::vector<uint32_t>& candidates, Admits&& admits) {
  for (size_t j = 0; j < candidates.size(); ++j) {
    const uint64_t expansions = state.expansions;
    if (admits(operands[candidates[j]])) return true;
    if (state.stop) return false;
    if (j + 1 < candidates.size()) state.note_operand(expansions);
  }
  return false;
}

// Whether a tagged union reads the value's tag: a dict (a document object),
// or a dict subclass when the records are its only candidates.
template <class C>
bool reads_tag(const UnionDispatch& dispatch, ValueKind kind, Arg<C> value) {
  if (!dispatch.tagged) return false;
  if (kind == ValueKind::Dict) return true;
  if constexpr (C::kHost) {
    return kind == ValueKind::Other && dispatch.tags_subclasses && C::is_dict(value);
  } else {
    return false;
  }
}

// The union's answer for a container of a document read once.
template <class C>
bool check_union_read_once(const Node& node, const UnionDispatch* dispatch, Arg<C> value,
                           Context& context) {
  const ir::NodeList& operands = node.operands();
  WalkState& state = *context.state;
  auto&& cursor = C::of(state);
  Context branch = boolean_context(context.state);
  if (dispatch != nullptr && reads_tag<C>(*dispatch, cursor.value_kind(value), value)) {
    // A tag read first, naming a record of scalars: one tight loop.
    if (!dispatch->tag.scalar_fields.empty() &&
        cursor.tagged_record_member(dispatch->tag, operands, value, branch)) {
      return true;
    }
    if (state.stop) return false;
    const size_t depth = cursor.depth();
    size_t members_depth = 0;
    const int operand = cursor.tagged_operand(dispatch->tag, value, &members_depth);
    if (operand == UnionTag::kFailed || operand == UnionTag::kMissing || state.stop) return false;
    if (operand >= 0) {
      // A tag read first: the operand's reading goes on after it.
      const bool member =
          members_depth != 0
              ? check_tagged_operand(operands[operand], value, branch, members_depth,
                                     dispatch->tag.field_of[operand])
              : check_boolean<C>(operands[operand], value, branch);
      if (member) return true;
    }
    if (state.stop) return false;
    // A later member of the key may name another operand: the tree decides.
    cursor.rewind(value, depth);
    return cursor.fallback(node, value);
  }
  // Only an operand that may accept the container is tried, when there is
  // one; several go to the tree.
  const Node* candidate = nullptr;
  for (const Node& operand : operands) {
    if (!may_accept_container(*state.schema, operand, cursor.kind(value))) continue;
    if (candidate != nullptr) return cursor.fallback(node, value);
    candidate = &operand;
  }
  return candidate != nullptr && check_boolean<C>(*candidate, value, branch);
}

// The violations of a union no operand of the value's kind may admit: one
// "union_error" listing the alternatives.
template <class C>
void record_union_error(const Node& node, Arg<C> value, Context& context) {
  Alternatives alternatives;
  for (const Node& operand : node.operands()) {
    if (alternatives.cut) break;
    collect_alternatives(operand, context, alternatives, 0);
  }
  std::string expected = "one of: ";
  for (size_t i = 0; i < alternatives.texts.size(); ++i) {
    if (i > 0) expected += ", ";
    expected += alternatives.texts[i];
  }
  if (alternatives.cut) expected += ", ...";
  record_value<C>(context, "union_error", std::move(expected), value);
}

// The violations of a tagged union's dict: of the operand its tag names, or
// of the tag.
template <class C>
bool report_tagged(const ir::NodeList& operands, const UnionTag& tag, Arg<C> value,
                   Context& context) {
  WalkState& state = *context.state;
  auto&& cursor = C::of(state);
  typename C::Value tag_value{};
  const int operand = cursor.tagged_operand(tag, value, state, &tag_value);
  if (state.stop) return false;
  if (operand >= 0) return check<C>(operands[operand], value, context);
  PathItem item = PathItem::of_text(tag.name);
  if (operand == UnionTag::kMissing) {
    record_text(context, "missing_key", "required key " + quoted_text(*tag.name), "missing", &item);
    return false;
  }
  [[maybe_unused]] auto hold = C::hold(tag_value);
  std::string shown = cursor.display(tag_value, state);
  record_text(context, "union_error", tag.expected, std::move(shown), &item);
  return false;
}

// Part of the union's operands: all of them, or the candidates of the
// value's kind.
struct OperandPositions {
  const std::vector<uint32_t>* candidates;  // null: every operand
  size_t count;
  size_t operator[](size_t j) const { return candidates ? (*candidates)[j] : j; }
};

// The value when it is an exact int within 64 bits (a document's Int).
template <class C>
bool exact_int64(const C& cursor, Arg<C> value, int64_t* out) {
  if constexpr (C::kHost) {
    if (!PyLong_CheckExact(value)) return false;
    int overflow = 0;
    const long long v = PyLong_AsLongLongAndOverflow(value, &overflow);
    if (overflow != 0) return false;
    *out = v;
    return true;
  } else {
    if (cursor.kind(value) != json::Kind::Int) return false;
    *out = cursor.int_of(value);
    return true;
  }
}

// A union's answer for an exact int from its ranges (see
// `UnionDispatch::int_ranges`): 1 or 0, or -1 when they do not settle it.
// The operand checks it stands for would open two levels: the answer holds
// only within the nesting limit.
template <class C>
int int_ranges_member(const UnionDispatch* dispatch, const C& cursor, Arg<C> value, WalkState& state) {
  int64_t n = 0;
  if (dispatch == nullptr || !dispatch->int_ranged || !type_test_allowed(state) ||
      !exact_int64<C>(cursor, value, &n)) {
    return -1;
  }
  state.deepest = std::max(state.deepest, state.depth + 2);
  return dispatch->admits_int(n) ? 1 : 0;
}

template <class C>
bool check_union(const Node& node, Arg<C> value, Context& context) {
  const ir::NodeList& operands = node.operands();
  WalkState& state = *context.state;
  auto&& cursor = C::of(state);
  const UnionDispatch* dispatch =
      state.precompute != nullptr ? state.precompute->union_dispatch(operands) : nullptr;
  if (!context.recording()) {
    if constexpr (C::kStreams) {
      if (!cursor.replayable(value)) {
        return check_union_read_once<C>(node, dispatch, value, context);
      }
    }
    // Only unions of literals have a lookup.
    if (state.precompute != nullptr && !operands.empty() && operands[0].is(NodeKind::Literal)) {
      const int found = cursor.literal_lookup(*state.precompute, operands, value, state);
      if (found >= 0) return found == 1;
    }
    const int ranged = int_ranges_member<C>(dispatch, cursor, value, state);
    if (ranged >= 0) return ranged == 1;
    Context branch = boolean_context(context.state);
    auto admits = [&](const Node& operand) { return check_boolean<C>(operand, value, branch); };
    if (dispatch != nullptr) {
      const ValueKind kind = cursor.value_kind(value);
      if constexpr (!C::kStreams) {
        if (reads_tag<C>(*dispatch, kind, value)) {
          typename C::Value tag_value{};
          const int operand = cursor.tagged_operand(dispatch->tag, value, state, &tag_value);
          return operand >= 0 && !state.stop && admits(operands[operand]);
        }
      }
      return some_candidate_admits(state, operands, dispatch->of(kind), admits);
    }
    return some_operand_admits(state, operands, admits);
  }

  // A union a type test or its int ranges settle reports nothing.
  if (type_test_allowed(state) && type_test<C>(cursor, node, value) == 1) return true;
  if (int_ranges_member<C>(dispatch, cursor, value, state) == 1) return true;
  OperandPositions positions{nullptr, operands.size()};
  if (dispatch != nullptr) {
    // Only operands of the value's kind may admit it: the report is theirs.
    const ValueKind kind = cursor.value_kind(value);
    if constexpr (!C::kStreams) {
      if (reads_tag<C>(*dispatch, kind, value)) {
        return report_tagged<C>(operands, dispatch->tag, value, context);
      }
    }
    const std::vector<uint32_t>& candidates = dispatch->of(kind);
    if (candidates.size() == 1) return check<C>(operands[candidates[0]], value, context);
    if (candidates.empty()) {
      record_union_error<C>(node, value, context);
      return false;
    }
    positions = OperandPositions{&candidates, candidates.size()};
  }
  const size_t base_depth = context.path->size();
  std::vector<Violation> best;
  size_t best_depth = 0;
  bool have_best = false;
  std::vector<Violation> aside;
  bool have_aside = false;
  uint64_t previous_start = state.expansions;
  for (size_t j = 0; j < positions.count; ++j) {
    const size_t i = positions[j];
    const Node& operand = operands[i];
    // The operand before this one may have expanded what this one expands.
    if (j > 0) state.note_operand(previous_start);
    previous_start = state.expansions;
    if (i >= kMaxUnionBranchesRecorded) {
      Context branch = boolean_context(context.state);
      if (check<C>(operand, value, branch)) return true;
      if (state.stop) return false;
      continue;
    }
    if (is_scalar_kind(operand.kind()) || operand.is(NodeKind::Literal) ||
        operand.is(NodeKind::Instance)) {
      // These fail only at the value itself with an ordinary code, so their
      // violations could never be the ones reported: test them silently.
      Context branch = boolean_context(context.state);
      if (check<C>(operand, value, branch)) return true;
      if (state.stop) return false;
      continue;
    }
    std::vector<Violation> collected;
    Context branch{context.state, context.path, &collected, WalkMode::Aggregate};
    if (check<C>(operand, value, branch)) return true;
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
    record_union_error<C>(node, value, context);
  }
  return false;
}

bool same_violation(const Violation& a, const Violation& b) {
  if (a.expected != b.expected || a.value != b.value || std::string_view(a.code) != b.code ||
      a.path.size() != b.path.size()) {
    return false;
  }
  for (size_t i = 0; i < a.path.size(); ++i) {
    const PathItem& x = a.path[i];
    const PathItem& y = b.path[i];
    if (x.kind != y.kind || x.number != y.number) return false;
    if ((x.text == nullptr) != (y.text == nullptr)) return false;
    if (x.text != nullptr && x.text != y.text && *x.text != *y.text) return false;
  }
  return true;
}

size_t violation_hash(const Violation& v) {
  size_t h = std::hash<std::string>()(v.value) * 31 + std::hash<std::string>()(v.expected);
  return h * 31 + v.path.size();
}

// Drops the violations from `from` on that repeat one in [start, from).
void drop_repeated(std::vector<Violation>& violations, size_t start, size_t from) {
  if (start == from || from == violations.size()) return;
  std::unordered_multimap<size_t, size_t> earlier;
  for (size_t i = start; i < from; ++i) earlier.emplace(violation_hash(violations[i]), i);
  size_t kept = from;
  for (size_t i = from; i < violations.size(); ++i) {
    auto [first, last] = earlier.equal_range(violation_hash(violations[i]));
    bool repeated = false;
    for (auto it = first; it != last && !repeated; ++it) {
      repeated = same_violation(violations[it->second], violations[i]);
    }
    if (!repeated) {
      if (kept != i) violations[kept] = std::move(violations[i]);
      ++kept;
    }
  }
  violations.resize(kept);
}

template <class C>
bool check_intersection(const Node& node, Arg<C> value, Context& context) {
  const ir::NodeList& operands = node.operands();
  WalkState& state = *context.state;
  if constexpr (C::kStreams) {
    // Each operand looks at the value: a container read once goes to the tree.
    if (!C::of(state).replayable(value)) return C::of(state).fallback(node, value);
  }
  if (context.fail_fast()) {
    return every_operand_admits(state, operands,
                                [&](const Node& operand) { return check<C>(operand, value, context); });
  }
  bool member = true;
  const size_t start = context.violations->size();
  for (size_t i = 0; i < operands.size(); ++i) {
    size_t before = context.violations->size();
    const uint64_t expansions = state.expansions;
    const size_t shallowest = std::exchange(state.bound.shallowest, SIZE_MAX);
    bool passed = check<C>(operands[i], value, context);
    // A violation at the value itself may be among those past the bound.
    bool at_value = state.bound.shallowest == context.path->size();
    state.bound.shallowest = std::min(shallowest, state.bound.shallowest);
    if (i + 1 < operands.size()) state.note_operand(expansions);
    if (passed) continue;
    member = false;
    if (state.stop) return false;
    // A value of the wrong kind is reported once.
    for (size_t j = before; j < context.violations->size() && !at_value; ++j) {
      at_value = (*context.violations)[j].path.size() == context.path->size();
    }
    // Operands that reach the same failure report it once: over a recursive
    // schema the copies would double at every level of the value.
    drop_repeated(*context.violations, start, before);
    if (at_value) return false;
  }
  return member;
}

template <class C>
bool check_complement(const Node& node, Arg<C> value, Context& context) {
  if constexpr (C::kStreams) {
    if (!C::of(*context.state).replayable(value)) return C::of(*context.state).fallback(node, value);
  }
  Context inner = boolean_context(context.state);
  const Node& operand = node.operand().get();
  bool inner_member = check<C>(operand, value, inner);
  if (context.state->stop) return false;
  if (!inner_member) return true;
  if (context.recording()) {
    record_value<C>(context, "unexpected_match", "not " + std::string(ir::kind_text(operand)), value);
  }
  return false;
}

// Whether the scan of check/json_values.h settles that a value belongs to
// the definition of every JSON value, as the walk of its expansions from
// here would (within the guard's and the nesting limit's room).
template <class C>
bool scanned_json_value(WalkState& state, Arg<C> value) {
  const int by_guard = static_cast<int>(kMaxRecursionGuard) - 1 - static_cast<int>(state.guard.size());
  const int room = static_cast<int>(kMaxWalkDepth) - 3 - static_cast<int>(state.depth);
  const int max_height = std::min(by_guard, room < 0 ? -1 : room / 3);
  int height;
  if constexpr (C::kHost) {
    height = host_json_value_height(value, max_height);
  } else if constexpr (C::kStreams) {
    // A container is read past, its height only bounded.
    StreamCursor& cursor = C::of(state);
    height = max_height < 0 ? -1
             : cursor.replayable(value) ? 0
             : cursor.skip_within(value, static_cast<size_t>(max_height)) ? max_height
                                                                         : -1;
  } else {
    height = tree_json_value_height(*state.document, *value, max_height);
  }
  if (height < 0) return false;
  state.deepest = std::max(state.deepest, json_values_reach(state.depth, height));
  return true;
}

template <class C>
bool check_back_edge(const Node& node, Arg<C> value, Context& context) {
  const uint64_t d = node.definition();
  WalkState& state = *context.state;
  const ir::Schema& schema = *state.schema;
  if (d >= schema.definitions.size()) return false;
  // A member records nothing, in every mode.
  if (state.precompute != nullptr && state.precompute->is_json_values(d) &&
      scanned_json_value<C>(state, value)) {
    return true;
  }
  auto&& cursor = C::of(state);
  const void* identity = cursor.identity(value);
  const GuardRefusal refusal = guard_refusal(state, d, identity);
  if (refusal != GuardRefusal::None) {
    if (context.recording()) record_guard_refusal(context, refusal, cursor.display(value, state));
    return false;
  }
  struct Expansion {
    const Node& body;
    Arg<C> value;
    Context& context;
    bool walked;
  } expansion{schema.definitions[d], value, context, false};
  const bool member = expand_definition(context, d, identity, C::host_of(value), [](void* closure) {
    auto& e = *static_cast<Expansion*>(closure);
    e.walked = true;
    return check<C>(e.body, e.value, e.context);
  }, &expansion);
  if constexpr (C::kStreams) {
    // An outcome the memo knew leaves the value unread.
    if (member && !expansion.walked) return cursor.skip(value);
  }
  return member;
}

// Membership of a document value in a literal of an exact str or int
// constant, decided without loading the value: 1 or 0, or -1 when the host
// must compare (another constant, a big integer, a lone surrogate). A value
// of another kind loads as an object of another type, which no such
// constant equals.
template <class C>
int document_literal_member(const Node& node, Arg<C> value, Context& context) {
  PyObject* constant = pool_entry(context, node.pool_index());
  if (constant == nullptr) return -1;
  auto&& cursor = C::of(*context.state);
  const json::Kind kind = cursor.kind(value);
  if (kind == json::Kind::Array || kind == json::Kind::Object) return -1;  // read by the host
  if (PyUnicode_CheckExact(constant)) {
    if (kind != json::Kind::String) return 0;
    std::string_view expected;
    if (!utf8_of(constant, &expected)) {
      PyErr_Clear();
      return -1;
    }
    const std::optional<std::string_view> text = cursor.utf8_text(value);
    if (!text) return -1;
    return *text == expected ? 1 : 0;
  }
  if (PyLong_CheckExact(constant) && !PyBool_Check(constant)) {
    if (kind == json::Kind::BigInt) return -1;
    if (kind != json::Kind::Int) return 0;
    int overflow = 0;
    const long long expected = PyLong_AsLongLongAndOverflow(constant, &overflow);
    if (overflow != 0) return 0;  // a document Int fits 64 bits
    return cursor.int_of(value) == expected ? 1 : 0;
  }
  return -1;
}

// A check only the host can make, of the object a value loads as.
template <class C>
bool on_host(const Node& node, Arg<C> value, Context& context) {
  Ref host = C::of(*context.state).to_host(value);
  if (!host) {
    context.state->fold_exception();
    return false;
  }
  return dispatch<HostCursor>(node, host.get(), context);
}

}  // namespace

GuardRefusal guard_refusal(WalkState& state, uint64_t d, const void* identity) {
  for (const GuardEntry& entry : state.guard) {
    if (entry.identity == identity && entry.definition == d) {
      ++state.cycles;
      return GuardRefusal::Cycle;
    }
  }
  return state.guard.size() >= kMaxRecursionGuard ? GuardRefusal::Limit : GuardRefusal::None;
}

void record_guard_refusal(Context& context, GuardRefusal refusal, std::string shown) {
  if (refusal == GuardRefusal::Cycle) {
    record_text(context, "recursion_loop", "a finite (non-cyclic) value", std::move(shown));
  } else {
    static_assert(kMaxRecursionGuard == 128, "the message below names the limit");
    record_text(context, "recursion_limit", "at most 128 levels of recursion", std::move(shown));
  }
}

bool expand_definition(Context& context, uint64_t d, const void* identity, PyObject* host,
                       bool (*body)(void* closure), void* closure) {
  WalkState& state = *context.state;
  ++state.expansions;
  if (!state.memo) {
    state.guard.push_back(GuardEntry{identity, d, host, kUnknownFrame});
    bool member = body(closure);
    state.guard.pop_back();
    return member;
  }

  uint8_t mode = static_cast<uint8_t>(context.mode) << 1;
  if (context.recording() && !context.violations->empty()) mode |= 1;
  const WalkMemo::Key key{d, identity,
                          host != nullptr ? state.host_guard_key()
                                          : static_cast<uint32_t>(state.guard.size()),
                          mode};
  if (const WalkMemo::Outcome* known = state.memo->find(key, state.depth, kMaxWalkDepth)) {
    for (const Violation& v : known->violations) {
      if (!keeps_violation(context, v.path.size())) continue;
      Violation replayed = v;
      replayed.path.insert(replayed.path.begin(), context.path->begin(), context.path->end());
      context.violations->push_back(std::move(replayed));
    }
    state.deepest = std::max(state.deepest, known->reach == WalkMemo::kReachedLimit
                                                ? kMaxWalkDepth + 1
                                                : state.depth + known->reach);
    return known->member;
  }
  const size_t before = context.recording() ? context.violations->size() : 0;
  const uint64_t cycles_before = state.cycles;
  const size_t omitted_before = state.bound.omitted;
  const uint32_t deepest_before = state.deepest;
  state.deepest = state.depth;
  state.guard.push_back(GuardEntry{identity, d, host, kUnknownFrame});
  bool member = body(closure);
  state.guard.pop_back();
  const uint32_t reach =
      state.deepest > kMaxWalkDepth ? WalkMemo::kReachedLimit : state.deepest - state.depth;
  state.deepest = std::max(state.deepest, deepest_before);
  // An outcome with violations past the bound is not known whole.
  if (state.stop || state.bound.omitted != omitted_before ||
      ((host == nullptr || state.root_acyclic == 1) && state.cycles != cycles_before)) {
    return member;
  }
  WalkMemo::Outcome outcome;
  outcome.member = member;
  outcome.depth = state.depth;
  outcome.reach = reach;
  if (context.recording()) {
    const size_t base = context.path->size();
    for (size_t i = before; i < context.violations->size(); ++i) {
      Violation v = (*context.violations)[i];
      v.path.erase(v.path.begin(), v.path.begin() + static_cast<std::ptrdiff_t>(base));
      outcome.violations.push_back(std::move(v));
    }
  }
  state.memo->store(key, host, std::move(outcome));
  return member;
}

namespace {

// The rule of the node's kind, in the driver itself.
template <class C>
[[gnu::always_inline]] inline bool dispatch_kind(const Node& node, Arg<C> value, Context& context) {
  const NodeKind kind = node.kind();
  switch (kind) {
    case NodeKind::Anything:
      // A container read once is passed, and so read.
      if constexpr (!C::kStreams) return true;
      [[fallthrough]];
    case NodeKind::Nothing:
    case NodeKind::None:
    case NodeKind::Bool:
    case NodeKind::Int:
    case NodeKind::Float:
    case NodeKind::Str:
    case NodeKind::Bytes: {
      const bool member = C::of(*context.state).scalar_member(kind, value);
      if (!member && context.recording()) {
        record_value<C>(context, mismatch_code(kind), std::string(ir::kind_text(node)), value);
      }
      return member;
    }
    case NodeKind::Literal:
    case NodeKind::Instance:
    case NodeKind::Object:
      if constexpr (!C::kHost) {
        if (kind == NodeKind::Literal) {
          // A failure is reported by the host's comparison.
          const int member = document_literal_member<C>(node, value, context);
          if (member == 1 || (member == 0 && !context.recording())) return member == 1;
        }
        return on_host<C>(node, value, context);
      } else {
        if (kind == NodeKind::Literal) return check_literal(node, value, context);
        if (kind == NodeKind::Instance) return check_instance(node, value, context);
        return check_object(node, value, context);
      }
    case NodeKind::Sequence: return check_sequence<C>(node, value, context);
    case NodeKind::Set: return check_set<C>(node, value, context);
    case NodeKind::Record: return check_record<C>(node, value, context);
    case NodeKind::Union: return check_union<C>(node, value, context);
    case NodeKind::Intersection: return check_intersection<C>(node, value, context);
    case NodeKind::Complement: return check_complement<C>(node, value, context);
    case NodeKind::Refinement: return check_refinement<C>(node, value, context);
    case NodeKind::Container: return check_container<C>(node, value, context);
    case NodeKind::BackEdge: return check_back_edge<C>(node, value, context);
    case NodeKind::Placeholder:
      if (context.recording()) {
        record_value<C>(context, "unresolved_recursion", "a resolved recursive value", value);
      }
      return false;
  }
  return false;
}

}  // namespace

template <class C>
bool dispatch(const Node& node, Arg<C> value, Context& context) {
  return dispatch_kind<C>(node, value, context);
}

template <class C>
bool check(const Node& node, Arg<C> value, Context& context) {
  WalkState& state = *context.state;
  if (state.stop) return false;
  if (!state.open_check()) {
    if (context.recording()) {
      static_assert(kMaxWalkDepth == 512, "the message below names the limit");
      record_value<C>(context, "recursion_limit", "at most 512 levels of nesting", value);
    }
    return false;
  }
  const bool member = dispatch_kind<C>(node, value, context);
  --state.depth;
  return member && !state.stop;
}

template bool check<HostCursor>(const Node&, PyObject*, Context&);
template bool check<TreeCursor>(const Node&, TreeCursor::Value, Context&);
template bool dispatch<HostCursor>(const Node&, PyObject*, Context&);
template bool dispatch<TreeCursor>(const Node&, TreeCursor::Value, Context&);
template bool dispatch<StreamCursor>(const Node&, StreamCursor::Value&, Context&);
template bool check<StreamCursor>(const Node&, StreamCursor::Value&, Context&);

bool check(const Node& node, PyObject* value, Context& context) {
  return check<HostCursor>(node, value, context);
}

bool is_member(const ir::Schema& schema, const Precompute* precompute, PyObject* value) {
  WalkState state;
  state.schema = &schema;
  state.precompute = precompute;
  state.root = value;
  Context context = boolean_context(&state);
  bool member = check<HostCursor>(schema.root, value, context);
  if (state.restore_fatal()) return false;
  return member;
}

namespace {

// The context of a recording walk's root, bounded as the report asks.
Context report_context(WalkState& state, Path& path, Report& report) {
  if (report.max_errors != 0) {
    state.bound.sink = &report.violations;
    state.bound.limit = report.max_errors;
  }
  return Context{&state, &path, &report.violations,
                 report.fail_fast ? WalkMode::FailFast : WalkMode::Aggregate};
}

// Ends a recording walk: 1 for a member, 0 for a non-member with the report
// cut to its bound (a union or a set hands on its violations whole), -1 with
// the fatal exception raised. A report may be made by several walks, each
// adding to it.
int finish_report(WalkState& state, bool member, Report& report) {
  if (state.restore_fatal()) return -1;
  if (member) return 1;
  report.omitted += state.bound.omitted;
  if (report.max_errors != 0 && report.violations.size() > report.max_errors) {
    report.omitted += report.violations.size() - report.max_errors;
    report.violations.resize(report.max_errors);
  }
  return 0;
}

}  // namespace

int collect_violations(const ir::Schema& schema, const Precompute* precompute, PyObject* value,
                       Report* report) {
  WalkState state;
  state.schema = &schema;
  state.precompute = precompute;
  state.root = value;
  // Nothing observes a second look when no check runs user code: records
  // note what they refused, for the reporting walk to start from; and a
  // non-record root is first asked for membership by the walk that records
  // nothing, so a member is settled at that walk's cost and only a
  // non-member is walked again to report it. (A record does so itself, and
  // so does a tagged union given a dict, whose recording walk reaches the
  // one record its tag names at the cost of the walk that only answers.)
  state.notes_refusals = precompute != nullptr && precompute->checks_run_no_user_code();
  if (state.notes_refusals && !schema.root.is(NodeKind::Record) &&
      !(precompute->root_is_tagged_union() && PyDict_CheckExact(value))) {
    Context membership = boolean_context(&state);
    const bool member = check<HostCursor>(schema.root, value, membership);
    if (state.restore_fatal()) return -1;
    if (member) return 1;
  }
  Path path;
  Context context = report_context(state, path, *report);
  const bool member = check<HostCursor>(schema.root, value, context);
  return finish_report(state, member, *report);
}

int collect_document_violations(const ir::Schema& schema, const Precompute* precompute,
                                const json::Document& document, Report* report) {
  return collect_document_violations(schema, precompute, schema.root, document, Path(), 0, report);
}

int collect_document_violations(const ir::Schema& schema, const Precompute* precompute,
                                const Node& node, const json::Document& document, Path path,
                                uint32_t depth, Report* report) {
  WalkState state;
  state.schema = &schema;
  state.precompute = precompute;
  state.document = &document;
  state.notes_refusals = precompute != nullptr && precompute->checks_run_no_user_code();
  state.depth = state.deepest = depth;
  Context context = report_context(state, path, *report);
  const bool member = check<TreeCursor>(node, &document.root(), context);
  return finish_report(state, member, *report);
}

}  // namespace kestrune::py

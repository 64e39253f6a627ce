// The membership walk, written once over a cursor.
//
// `check<C>` is the driver every node check goes through: it enforces the
// nesting limit, dispatches on the node kind and, in the recording modes,
// appends violations. The cursor `C` says how a value is read: `HostCursor`
// (host_cursor.h) reads host objects; `TreeCursor` (json_tree_cursor.h) a
// parsed JSON value tree, which reports what the host walk would report of
// the objects the document loads as, building host objects only for the
// values a check hands to the host or a violation shows; `StreamCursor`
// (json_stream_cursor.h) a JSON document read once, as it is checked, for
// membership only: the rules that read a container have their own form for
// it, and a value a rule must look at more than once goes to the tree. The
// walk never copies, converts or coerces a host value; host exceptions
// raised by user code fold to non-membership, except fatal ones, which stop
// the walk and are re-raised by the entry when it unwinds.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "binding/ref.h"
#include "check/precompute.h"
#include "check/refusals.h"
#include "check/walk_memo.h"
#include "errors.h"
#include "ir/schema.h"

namespace kestrune::json {
class Document;
}

namespace kestrune::py {

class StreamCursor;

enum class WalkMode : uint8_t { Aggregate = 0, FailFast = 1, BooleanOnly = 2 };

constexpr uint32_t kMaxWalkDepth = 512;
constexpr size_t kMaxRecursionGuard = 128;
constexpr size_t kMaxUnionBranchesRecorded = 64;

// The bound a recording walk puts on the violations it reports
// (`max_errors`): the walk's own list keeps the first `limit`, and later ones
// are only counted, in `omitted`, without making their texts. Lists a check
// collects for itself (a union's operands, a set's elements) are not
// bounded; what they hand on to the walk's list is.
struct ViolationBound {
  std::vector<Violation>* sink = nullptr;  // the walk's list; null: no bound
  size_t limit = SIZE_MAX;
  size_t omitted = 0;
  // The shortest path among those counted, for an intersection to tell
  // whether one was at its value.
  size_t shallowest = SIZE_MAX;
};

// One expansion of a definition on a value, active on the recursion guard.
struct GuardEntry {
  const void* identity;
  uint64_t definition;
  PyObject* host;  // the value when it is a host object, else null
  uint32_t frame;  // memo id of the guard up to here, once asked for
};

constexpr uint32_t kUnknownFrame = UINT32_MAX;

// State shared by every check of one walk call.
struct WalkState {
  const ir::Schema* schema = nullptr;
  const Precompute* precompute = nullptr;  // null: tables are made on the fly
  std::vector<GuardEntry> guard;
  uint32_t depth = 0;
  // The deepest check opened so far; past the limit once a check was refused
  // for depth. The memo reads it to know how deep an expansion went.
  uint32_t deepest = 0;
  bool stop = false;
  ViolationBound bound;
  uint64_t expansions = 0;  // definitions expanded so far
  uint64_t cycles = 0;      // cycles reported so far
  std::unique_ptr<WalkMemo> memo;  // made when the walk first retries
  // Refusals of records and lists, noted only when `notes_refusals` (no
  // check of the schema runs user code or recurses).
  bool notes_refusals = false;
  Refusals refused;
  // Set while a record walks a dictionary's entries (record.cc): no check
  // may then call user code, as it could change the dictionary under the
  // walk. A bound or divisor met with a value that is not an exact builtin
  // number sets `met_user_code` and stops the walk instead; the record then
  // checks the dictionary the ordinary way.
  bool bars_user_code = false;
  bool met_user_code = false;
  // Notes a refusal, unless the nesting limit was met (the same value may be
  // reached at another depth).
  void note_refusal(const ir::Node& node, const void* identity, PyObject* held, size_t stopped_at,
                    size_t present, Py_ssize_t size, uint64_t passed = 0) {
    if (notes_refusals && deepest <= kMaxWalkDepth) {
      refused.note({&node, identity, held, stopped_at, present, size, passed});
    }
  }
  // The host value the call checks (null for a document), and whether it is
  // known to contain no cycle (-1: not asked yet).
  PyObject* root = nullptr;
  int8_t root_acyclic = -1;
  // The document a tree walk reads, and the reading of a one-pass walk
  // (null in a walk of host values).
  const json::Document* document = nullptr;
  StreamCursor* stream = nullptr;
  // The first fatal exception, kept until the walk unwinds.
  PyObject* fatal_type = nullptr;
  PyObject* fatal_value = nullptr;
  PyObject* fatal_traceback = nullptr;

  WalkState() = default;
  WalkState(const WalkState&) = delete;
  WalkState& operator=(const WalkState&) = delete;
  ~WalkState();

  // Classifies the pending exception: a fatal one is kept (the first wins)
  // and stops the walk; an ordinary one is discarded.
  void fold_exception();
  // Re-raises the kept fatal exception. True when there was one.
  bool restore_fatal();

  // Called after an operand that may be followed by another one checked on
  // the same value: when it expanded a definition since `expansions_before`,
  // later operands may expand it again, so the walk starts remembering.
  void note_operand(uint64_t expansions_before) {
    if (expansions != expansions_before && !memo) memo = std::make_unique<WalkMemo>();
  }
  // The memo id of the current guard's contents.
  uint32_t guard_frame();
  // What the memo keys an expansion on a host value by: the guard's size
  // when the root value contains no cycle (the guard is then never met),
  // else the guard's contents.
  uint32_t host_guard_key();

  // Opens a check one level deeper; false (and nothing opened) past the
  // nesting limit.
  bool open_check() {
    if (depth + 1 > kMaxWalkDepth) {
      deepest = kMaxWalkDepth + 1;
      return false;
    }
    if (++depth > deepest) deepest = depth;
    return true;
  }
};

// Operands checked one after another on one value until one answers
// `kDecisive`: true for a union (the first operand that admits the value
// decides), false for an intersection (the first that refuses it). Shared by
// every walk; `admits(operand)` checks one. An operand that expanded a
// definition is followed by remembering expansions, as a later operand may
// expand it again on the same value.
template <bool kDecisive, class Admits>
[[gnu::always_inline]] inline bool operands_until(WalkState& state, const ir::NodeList& operands,
                                                  Admits&& admits) {
  if (operands.empty()) return !kDecisive;
  const ir::Node* last = operands.end() - 1;
  for (const ir::Node* operand = operands.begin(); operand <= last; ++operand) {
    const uint64_t expansions = state.expansions;
    if (admits(*operand) == kDecisive) return kDecisive;
    if (state.stop) return false;
    if (operand != last) state.note_operand(expansions);
  }
  return !kDecisive;
}

template <class Admits>
[[gnu::always_inline]] inline bool some_operand_admits(WalkState& state, const ir::NodeList& operands,
                                                       Admits&& admits) {
  return operands_until<true>(state, operands, admits);
}

template <class Admits>
[[gnu::always_inline]] inline bool every_operand_admits(WalkState& state, const ir::NodeList& operands,
                                                        Admits&& admits) {
  return operands_until<false>(state, operands, admits);
}

// The lengths a list or tuple node admits: its prefix's, or with a tail at
// least that.
inline bool sequence_length_admitted(const ir::Node& node, size_t length) {
  const size_t p = node.prefix().size();
  return node.tail() ? length >= p : length == p;
}

// Whether a length passes a length limit (MinLen, MaxLen).
inline bool length_admitted(const ir::Constraint& constraint, uint64_t length) {
  return ir::is_lower(constraint.kind) ? length >= constraint.number
                                       : length <= constraint.number;
}

// Whether a refinement's constraints are all length limits: of an array of
// a document, they ask only its element count.
inline bool only_length_constraints(const ir::ConstraintList& constraints) {
  for (const ir::Constraint& c : constraints) {
    if (ir::constraint_kind(c.kind).payload != ir::ConstraintPayload::Length) return false;
  }
  return true;
}

// The kind of key that a record's one catch-all clause admits with any
// value, tested in place (a scalar kind: Str for the usual `str: object`),
// or Nothing when the clauses are not of that form. Such a clause admits a
// key of that kind whether or not a field declares it.
inline ir::NodeKind admitted_key_kind(const ir::ClauseList& clauses) {
  if (clauses.size() != 1 || !clauses[0].value.is(ir::NodeKind::Anything)) return ir::NodeKind::Nothing;
  const ir::NodeKind kind = clauses[0].key.kind();
  return ir::is_scalar_kind(kind) ? kind : ir::NodeKind::Nothing;
}

// Whether some catch-all clause admits an undeclared member, in every walk:
// a clause admits it when its key test `admits(clause.key, true)` and its
// value test `admits(clause.value, false)` both pass.
template <class Admits>
[[gnu::always_inline]] inline bool some_clause_admits(WalkState& state, const ir::ClauseList& clauses,
                                                      Admits&& admits) {
  for (const ir::CatchAllClause& clause : clauses) {
    if (admits(clause.key, true) && admits(clause.value, false)) return true;
    if (state.stop) return false;
  }
  return false;
}

// One walk context: the shared state plus the sinks of the current branch.
// A BooleanOnly context records nothing and has no sinks.
struct Context {
  WalkState* state;
  Path* path;
  std::vector<Violation>* violations;
  WalkMode mode;

  bool recording() const { return mode != WalkMode::BooleanOnly; }
  bool fail_fast() const { return mode != WalkMode::Aggregate; }
};

inline Context boolean_context(WalkState* state) {
  return Context{state, nullptr, nullptr, WalkMode::BooleanOnly};
}

// The walk over a cursor `C` (see the file header). Each rule is defined
// once, in the file of its kind, for every cursor. A value is passed as the
// cursor's `Arg`: the value itself, or a reference to a value being read.
template <class C>
using Arg = typename C::Arg;

template <class C>
bool check(const ir::Node& node, Arg<C> value, Context& context);
// The rule of the node's kind, without opening a check (the caller has).
template <class C>
bool dispatch(const ir::Node& node, Arg<C> value, Context& context);
template <class C>
bool check_sequence(const ir::Node& node, Arg<C> value, Context& context);
template <class C>
bool check_set(const ir::Node& node, Arg<C> value, Context& context);
template <class C>
bool check_record(const ir::Node& node, Arg<C> value, Context& context);
template <class C>
bool check_refinement(const ir::Node& node, Arg<C> value, Context& context);

// The pooled object at `index` of the schema being walked (borrowed), or
// null outside the pool.
inline PyObject* pool_entry(const Context& context, uint64_t index) {
  const ir::ConstPool& pool = context.state->schema->pool;
  return pool.contains(index) ? static_cast<PyObject*>(pool[index]) : nullptr;
}

template <class C>
bool check_container(const ir::Node& node, Arg<C> value, Context& context);

// Takes the pending exception as one normalised exception object.
Ref take_exception();
// The path item of a mapping's key: its text, its integer, or its display.
PathItem key_item(PyObject* key, WalkState& state);

// The host walk, for callers outside it.
bool check(const ir::Node& node, PyObject* value, Context& context);

// Whether a violation recorded now in the context, at its path plus `extra`
// items, is kept: not one past the bound, which is counted instead.
inline bool keeps_violation(const Context& context, size_t extra = 0) {
  ViolationBound& bound = context.state->bound;
  if (context.violations != bound.sink || bound.sink->size() < bound.limit) return true;
  ++bound.omitted;
  bound.shallowest = std::min(bound.shallowest, context.path->size() + extra);
  return false;
}
// Appends a violation made earlier, or counts it when past the bound.
inline void keep_violation(const Context& context, Violation&& violation) {
  if (keeps_violation(context, violation.path.size() - context.path->size())) {
    context.violations->push_back(std::move(violation));
  }
}
// How many violations the context's list has received, counting those past
// the bound.
inline size_t recorded_count(const Context& context) {
  const ViolationBound& bound = context.state->bound;
  return context.violations->size() + (context.violations == bound.sink ? bound.omitted : 0);
}

// Appends a violation at the current path (plus `extra` when given), or
// counts it when past the bound.
void record(Context& context, const char* code, std::string expected, PyObject* value);
void record_text(Context& context, const char* code, std::string expected, std::string value,
                 const PathItem* extra = nullptr);
// `record_text` of a violation the bound lets through.
void append_violation(Context& context, const char* code, std::string expected, std::string value,
                      const PathItem* extra = nullptr);
// The value display, keeping a fatal display failure in the walk state.
std::string display_in_walk(PyObject* value, WalkState& state);
// `record` of a value read through a cursor.
template <class C>
void record_value(Context& context, const char* code, std::string expected, Arg<C> value) {
  if (!keeps_violation(context)) return;
  auto&& cursor = C::of(*context.state);
  std::string shown = cursor.display(value, *context.state);
  append_violation(context, code, std::move(expected), std::move(shown));
}

// What stops an expansion of a definition before it starts.
enum class GuardRefusal : uint8_t { None, Cycle, Limit };
// Whether definition `d` may be expanded on the value `identity`: not when
// it is being expanded on that value already (a cycle) nor past the guard's
// depth. A cycle is counted.
GuardRefusal guard_refusal(WalkState& state, uint64_t d, const void* identity);
// The violation of a refused expansion, shown as `shown`.
void record_guard_refusal(Context& context, GuardRefusal refusal, std::string shown);
// Expands definition `d` on a value (a host object when `host` is set, else
// the document node `identity`) that `guard_refusal` let through: answers
// `body()` with the expansion on the guard, through the memo once the walk
// keeps one.
bool expand_definition(Context& context, uint64_t d, const void* identity, PyObject* host,
                       bool (*body)(void* closure), void* closure);

// Objects are read from host values only.
bool check_object(const ir::Node& node, PyObject* value, Context& context);
// The constraints of a refinement, asked of a host value its base accepts.
bool check_constraints(const ir::Node& node, PyObject* value, Context& context);

// True when the value passes the leaf type test of a scalar kind. These
// tests read type flags and never run user code.
inline bool scalar_member(ir::NodeKind kind, PyObject* value) {
  switch (kind) {
    case ir::NodeKind::Anything: return true;
    case ir::NodeKind::None: return value == Py_None;
    case ir::NodeKind::Bool: return Py_IS_TYPE(value, &PyBool_Type);
    case ir::NodeKind::Int: return PyLong_Check(value);
    case ir::NodeKind::Float: return PyFloat_Check(value);
    case ir::NodeKind::Str: return PyUnicode_Check(value);
    case ir::NodeKind::Bytes: return PyBytes_Check(value);
    default: return false;
  }
}

// Membership by the leaf tests alone, for a scalar kind or a union whose
// operands up to the first the value passes are scalar kinds: 1 or 0, or
// -1 when the node needs the walk (which then tries the operands in their
// order, as always). Runs no user code. The walk would open two levels for
// a union's operand: the caller checks that they are within the nesting
// limit.
template <class C>
inline int type_test(C& cursor, const ir::Node& node, Arg<C> value) {
  const ir::NodeKind kind = node.kind();
  if (ir::is_scalar_kind(kind)) return cursor.scalar_member(kind, value) ? 1 : 0;
  if (kind != ir::NodeKind::Union) return -1;
  for (const ir::Node& operand : node.operands()) {
    if (!ir::is_scalar_kind(operand.kind())) return -1;
    if (cursor.scalar_member(operand.kind(), value)) return 1;
  }
  return 0;
}

// Whether a node at the next level and its operands are within the nesting
// limit, so `type_test` may stand for the walk.
inline bool type_test_allowed(const WalkState& state) {
  return state.depth + 2 <= kMaxWalkDepth && !state.stop;
}

// `check_boolean` of a value of a document read once: a scalar leaf is
// tested where it is read; of the rest, only a union may be settled by the
// leaf tests.
template <class C>
[[gnu::always_inline]] inline bool check_boolean_read_once(const ir::Node& node, Arg<C> value,
                                                           Context& context) {
  WalkState& state = *context.state;
  const ir::NodeKind kind = node.kind();
  if (ir::is_scalar_kind(kind) && state.depth < kMaxWalkDepth && !state.stop) {
    return C::of(state).scalar_member(kind, value);
  }
  if (kind == ir::NodeKind::Union && type_test_allowed(state)) {
    const int member = type_test<C>(C::of(state), node, value);
    if (member >= 0) return member == 1;
  }
  return check<C>(node, value, context);
}

// BooleanOnly membership with scalar leaves and unions of them tested in
// place, without a driver call.
template <class C>
inline bool check_boolean(const ir::Node& node, Arg<C> value, Context& context) {
  if constexpr (C::kStreams) return check_boolean_read_once<C>(node, value, context);
  if (type_test_allowed(*context.state)) {
    auto&& cursor = C::of(*context.state);
    const int member = type_test<C>(cursor, node, value);
    if (member >= 0) return member == 1;
  }
  return check<C>(node, value, context);
}

// Entries. `is_member` answers membership (false with an exception set when
// a fatal host exception ended the walk: check PyErr_Occurred).
bool is_member(const ir::Schema& schema, const Precompute* precompute, PyObject* value);
// What a recording walk reports: at most `max_errors` violations (the first
// ones, in the order of an unbounded walk; 0: no bound), and how many more
// it found.
struct Report {
  bool fail_fast = false;
  size_t max_errors = 0;
  std::vector<Violation> violations;
  size_t omitted = 0;
};
// Returns 1 for a member, 0 with the report filled, -1 with an exception set.
int collect_violations(const ir::Schema& schema, const Precompute* precompute, PyObject* value,
                       Report* report);
// The same of the value a parsed document holds: what `collect_violations`
// reports of the objects the document loads as. The document may be a part
// of a larger one, checked by `node` at `path`, inside `depth` open checks.
int collect_document_violations(const ir::Schema& schema, const Precompute* precompute,
                                const json::Document& document, Report* report);
int collect_document_violations(const ir::Schema& schema, const Precompute* precompute,
                                const ir::Node& node, const json::Document& document, Path path,
                                uint32_t depth, Report* report);

}  // namespace kestrune::py

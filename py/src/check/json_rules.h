// The membership rules for a JSON document read once.
//
// `JsonWalk<StreamCursor>` answers membership (the walk's BooleanOnly mode)
// of a JSON value read from the document itself, at the parser's position:
// a scalar is read whole and can be looked at again, but an array or object
// is read as it is checked, once. Where a rule must look at a container more
// than once (an intersection, a complement, a union with several operands
// that may accept it, a record with several catch-all clauses), the cursor
// parses that one value into a tree and the walk over trees (`check` with a
// `TreeCursor`, the rules every walk shares) decides it: the fallback, chosen
// per schema node.
//
// The cursor provides, for its `Value`: `kind` (for a container not yet
// read, Array or Object), `replayable`, `identity` (the address of the
// value's first byte in the input, the same through the tree), `scalar_member`,
// `int_of`/`text_of` (Int and String only), `to_host`, `elements`, `count`,
// `skip`, the object reading primitives and `fallback`. Nesting, the
// recursion guard, the memo and the stop flag are those of the walk's
// state, shared with the tree walk within one call.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "binding/ref.h"
#include "check/json_tree_cursor.h"
#include "check/walk.h"
#include "json/tree.h"

namespace kestrune::py {

// False when `node` surely rejects every container of kind `kind` (Array or
// Object) without running user code; true when it may accept one.
bool may_accept_container(const ir::Schema& schema, const ir::Node& node, json::Kind kind,
                          int back_edges = 0);

template <class Cursor>
class JsonWalk {
 public:
  using Value = typename Cursor::Value;

  JsonWalk(Cursor& cursor, WalkState& state) : c_(cursor), state_(state) {}

  bool check(const ir::Node& node, Value& value) {
    if (state_.stop) return false;
    if (!state_.open_check()) return false;
    bool member = dispatch(node, value);
    --state_.depth;
    return member && !state_.stop;
  }

  // `check`, with the scalar leaves tested in place, without a check of
  // their own (as the host walk's BooleanOnly mode does).
  bool check_child(const ir::Node& node, Value& value) {
    if (ir::is_scalar_kind(node.kind()) && state_.depth < kMaxWalkDepth && !state_.stop) {
      return c_.scalar_member(node.kind(), value);
    }
    return check(node, value);
  }

  // The rule of the node's kind, without opening a check (the caller has).
  bool dispatch(const ir::Node& node, Value& value) {
    using ir::NodeKind;
    const NodeKind kind = node.kind();
    if (ir::is_scalar_kind(kind)) return c_.scalar_member(kind, value);
    switch (kind) {
      case NodeKind::Literal:
      case NodeKind::Instance:
      case NodeKind::Object:
        return on_host(node, value);
      case NodeKind::Refinement: return refinement(node, value);
      case NodeKind::Sequence: return sequence(node, value);
      case NodeKind::Set: return false;
      case NodeKind::Record: return record(node, value);
      case NodeKind::Union: return union_of(node, value);
      case NodeKind::Intersection: {
        if (!c_.replayable(value)) return c_.fallback(node, value);
        return every_operand_admits(state_, node.operands(),
                                    [&](const ir::Node& operand) { return check(operand, value); });
      }
      case NodeKind::Complement: {
        if (!c_.replayable(value)) return c_.fallback(node, value);
        bool inner = check(node.operand().get(), value);
        return !state_.stop && !inner;
      }
      case NodeKind::BackEdge: return back_edge(node, value);
      default: return false;  // Placeholder
    }
  }

 private:
  using Kind = json::Kind;

  // Hands the value to the host walk as the equivalent host object.
  bool on_host(const ir::Node& node, Value& value) {
    Ref host = c_.to_host(value);
    if (!host) {
      state_.fold_exception();
      return false;
    }
    Context context = boolean_context(&state_);
    --state_.depth;  // the host driver counts this node itself
    bool member = py::check(node, host.get(), context);
    ++state_.depth;
    return member;
  }

  // The base is walked through the cursor; the constraints are asked of the
  // host object, except lengths of arrays, which the cursor counts.
  bool refinement(const ir::Node& node, Value& value) {
    if (!check(node.base().get(), value)) return false;
    const ir::ConstraintList& constraints = node.constraints();
    if (c_.kind(value) == Kind::Array) {
      bool lengths_only = true;
      for (const ir::Constraint& c : constraints) {
        lengths_only = lengths_only && (c.kind == ir::ConstraintKind::MinLen ||
                                        c.kind == ir::ConstraintKind::MaxLen);
      }
      if (lengths_only) {
        const uint64_t n = c_.count(value);
        if (state_.stop) return false;
        for (const ir::Constraint& c : constraints) {
          if (!length_admitted(c, n)) return false;
        }
        return true;
      }
    }
    Ref host = c_.to_host(value);
    if (!host) {
      state_.fold_exception();
      return false;
    }
    Context context = boolean_context(&state_);
    return check_constraints(node, host.get(), context) && !state_.stop;
  }

  bool sequence(const ir::Node& node, Value& value) {
    if (node.is_tuple() || c_.kind(value) != Kind::Array) return false;
    const ir::NodeList& prefix = node.prefix();
    const ir::NodeRef& tail = node.tail();
    const size_t p = prefix.size();
    if (p == 0 && tail && ir::is_scalar_kind(tail.get().kind()) && state_.depth < kMaxWalkDepth) {
      const ir::NodeKind element = tail.get().kind();
      return c_.elements(value, [&](Value& item) { return c_.scalar_member(element, item); });
    }
    size_t i = 0;
    const bool complete = c_.elements(value, [&](Value& item) {
      if (i >= p && !tail) return false;  // longer than the prefix
      const ir::Node& schema = i < p ? prefix[i] : tail.get();
      ++i;
      return check_child(schema, item);
    });
    return complete && i >= p;
  }

  // Every undeclared member has a string key: a clause that admits every
  // str key with any value admits them all.
  static bool admits_every_member(const ir::ClauseList& clauses) {
    const ir::NodeKind admitted = admitted_key_kind(clauses);
    return admitted == ir::NodeKind::Anything || admitted == ir::NodeKind::Str;
  }

  const RecordKeys* record_keys(const ir::FieldList& fields) const {
    return state_.precompute != nullptr ? state_.precompute->record_keys(fields) : nullptr;
  }

  bool record(const ir::Node& node, Value& value) {
    if (c_.kind(value) != Kind::Object) return false;
    // Several clauses may each be tried on one member value.
    if (node.clauses().size() > 1) return c_.fallback(node, value);
    return streamed_record(node, value);
  }

  // A record read once, member by member in document order. Each member is
  // checked as it comes; of duplicate keys the last decides, so a failing
  // member fails the record only when no later member of the same key
  // replaces it. The rest of the object is first scanned for such keys
  // without checking it: when one of the failed keys does not come again the
  // answer is false at once (a document that is not even valid is refused
  // anyway). Otherwise the failed value is skipped and the walk goes on.
  bool streamed_record(const ir::Node& node, Value& value) {
    const ir::FieldList& fields = node.fields();
    const ir::ClauseList& clauses = node.clauses();
    const RecordKeys* keys = record_keys(fields);
    const bool closed = clauses.empty();
    const bool admits_all = admits_every_member(clauses);
    enum : uint8_t { kAbsent, kPassed, kFailed };
    constexpr size_t kInline = 32;
    uint8_t inline_status[kInline] = {};
    std::vector<uint8_t> heap_status;
    uint8_t* status = inline_status;
    if (fields.size() > kInline) {
      heap_status.assign(fields.size(), kAbsent);
      status = heap_status.data();
    }
    std::unordered_set<std::string> failed;  // keys whose last member so far failed
    constexpr int kMaxScans = 8;
    int scans = 0;
    const size_t members_depth = c_.open_object(value);
    if (members_depth == 0) return false;
    for (bool first = true;; first = false) {
      Value key;
      // Where every undeclared member passes, the cursor itself passes the
      // members no field can name.
      const int next =
          c_.next_member(first, &key, admits_all && keys != nullptr ? keys->name_lengths : Cursor::kEveryLength);
      if (next < 0) return false;
      if (next == 0) break;
      const std::string_view text = c_.text_of(key);
      const int position = field_position(fields, keys, text);
      const size_t value_start = c_.position();
      bool ok;
      std::string undeclared_key;
      if (position >= 0) {
        Value member;
        if (!c_.read(&member)) return false;
        ok = check_child(fields[position].node, member);
      } else if (closed) {
        return false;  // a later member cannot declare this key
      } else if (admits_all) {
        if (!c_.skip_member_value()) return false;
        continue;
      } else {
        // One clause: its key test does not depend on the value, so a key
        // it refuses is refused in every later member too.
        if (!check_child(clauses[0].key, key)) return false;
        undeclared_key.assign(text);
        Value member;
        if (!c_.read(&member)) return false;
        ok = check_child(clauses[0].value, member);
      }
      if (state_.stop) return false;
      const std::string_view name =
          position >= 0 ? std::string_view(*fields[position].name) : std::string_view(undeclared_key);
      if (ok) {
        if (position >= 0) status[position] = kPassed;
        if (!failed.empty()) failed.erase(std::string(name));
        continue;
      }
      if (position >= 0) status[position] = kFailed;
      failed.emplace(name);
      // The scan costs the rest of the object: after a few scans that found
      // every failed key again, the record is decided at its end instead.
      if (scans < kMaxScans) {
        ++scans;
        if (!c_.failed_keys_recur(members_depth, failed)) return false;
      }
      // Every failed key may come again: skip the failed value and go on.
      c_.seek(value_start, members_depth);
      if (!c_.skip_member_value()) return false;
    }
    if (!failed.empty()) return false;
    for (size_t i = 0; i < fields.size(); ++i) {
      if (fields[i].required && status[i] == kAbsent) return false;
    }
    return true;
  }

  bool union_of(const ir::Node& node, Value& value) {
    const ir::NodeList& operands = node.operands();
    if (!c_.replayable(value)) {
      // A container read once: only an operand that may accept it is tried,
      // when there is one; several go to the tree.
      const ir::Node* candidate = nullptr;
      for (const ir::Node& operand : operands) {
        if (!may_accept_container(*state_.schema, operand, c_.kind(value))) continue;
        if (candidate != nullptr) return c_.fallback(node, value);
        candidate = &operand;
      }
      return candidate != nullptr && check_child(*candidate, value);
    }
    const Kind kind = c_.kind(value);
    if (state_.precompute != nullptr && (kind == Kind::Int || kind == Kind::String)) {
      if (const LiteralLookup* lookup = state_.precompute->literal_lookup(operands)) {
        if (kind == Kind::Int) return lookup->ints.count(c_.int_of(value)) != 0;
        // The table holds the UTF-8 of literals without surrogates; a
        // string with one is compared with each literal below.
        if (c_.width_of(value) != json::StringWidth::Surrogates) {
          return lookup->texts.find(c_.text_of(value)) != lookup->texts.end();
        }
      }
    }
    return some_operand_admits(state_, operands,
                               [&](const ir::Node& operand) { return check_child(operand, value); });
  }

  bool back_edge(const ir::Node& node, Value& value) {
    const uint64_t definition = node.definition();
    if (definition >= state_.schema->definitions.size()) return false;
    struct Expansion {
      JsonWalk& walk;
      const ir::Node& body;
      Value& value;
      bool walked;
    } expansion{*this, state_.schema->definitions[definition], value, false};
    if (guard_refusal(state_, definition, c_.identity(value)) != GuardRefusal::None) return false;
    Context context = boolean_context(&state_);
    const bool member = expand_definition(context, definition, c_.identity(value), nullptr,
                                          [](void* closure) {
      auto& e = *static_cast<Expansion*>(closure);
      e.walked = true;
      return e.walk.check(e.body, e.value);
    }, &expansion);
    // An outcome the memo knew leaves the value unread.
    if (member && !expansion.walked) return c_.skip(value);
    return member;
  }

  Cursor& c_;
  WalkState& state_;
};

}  // namespace kestrune::py

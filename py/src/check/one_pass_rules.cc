// The rules that read a container of a document read once:
// `check_sequence`, `check_record` and `check_refinement` over a
// `StreamCursor`.
//
// An array or object of such a document is read as it is checked, member by
// member, once, and the position is then past it: these rules decide it in
// that one reading, with the decisions every walk shares (lengths, field
// names, catch-all clauses). Their forms for values that can be looked at
// again are in the files of their kinds.

#include <string>
#include <unordered_set>
#include <vector>

#include "binding/ref.h"
#include "check/json_stream_cursor.h"
#include "check/walk.h"

namespace kestrune::py {

using ir::Constraint;
using ir::Node;
using ir::NodeKind;

// An array read once: its length is known only at its end.
template <>
bool check_sequence<StreamCursor>(const Node& node, StreamCursor::Value& value, Context& context) {
  WalkState& state = *context.state;
  StreamCursor& cursor = StreamCursor::of(state);
  if (node.is_tuple() || cursor.kind(value) != json::Kind::Array) return false;
  const ir::NodeList& prefix = node.prefix();
  const ir::NodeRef& tail = node.tail();
  const size_t p = prefix.size();
  if (p == 0 && tail && ir::is_scalar_kind(tail.get().kind()) && state.depth < kMaxWalkDepth) {
    const NodeKind element = tail.get().kind();
    return cursor.elements(value, [&](StreamCursor::Value& item) { return cursor.scalar_member(element, item); });
  }
  size_t i = 0;
  const bool complete = cursor.elements(value, [&](StreamCursor::Value& item) {
    if (i >= p && !tail) return false;  // longer than the prefix
    const Node& schema = i < p ? prefix[i] : tail.get();
    ++i;
    return check_boolean_read_once<StreamCursor>(schema, item, context);
  });
  return complete && i >= p;
}

// Over a document read once, the base reads the value; an array's length is
// the count of elements it read.
template <>
bool check_refinement<StreamCursor>(const Node& node, StreamCursor::Value& value, Context& context) {
  WalkState& state = *context.state;
  StreamCursor& cursor = StreamCursor::of(state);
  if (!check<StreamCursor>(node.base().get(), value, context)) return false;
  if (cursor.kind(value) == json::Kind::Array && only_length_constraints(node.constraints())) {
    const uint64_t n = cursor.count(value);
    if (state.stop) return false;
    for (const Constraint& c : node.constraints()) {
      if (!length_admitted(c, n)) return false;
    }
    return true;
  }
  Ref host = cursor.to_host(value);
  if (!host) {
    state.fold_exception();
    return false;
  }
  return check_constraints(node, host.get(), context);
}

// A record read once, member by member in document order. Each member is
// checked as it comes; of duplicate keys the last decides, so a failing
// member fails the record only when no later member of the same key
// replaces it. The rest of the object is first scanned for such keys
// without checking it: when one of the failed keys does not come again the
// answer is false at once (a document that is not even valid is refused
// anyway). Otherwise the failed value is skipped and the walk goes on.
namespace {

// Where a record's reading starts: at the object's opening brace, or inside
// it past a first member that passed.
struct RecordStart {
  size_t members_depth = 0;  // 0: at the brace
  size_t passed = 0;         // the first member's field position
};

// A record of at most one clause, on an object.
bool read_record(const Node& node, StreamCursor::Value& value, Context& context, const RecordStart& start) {
  WalkState& state = *context.state;
  StreamCursor& cursor = StreamCursor::of(state);
  const ir::FieldList& fields = node.fields();
  const ir::ClauseList& clauses = node.clauses();
  const RecordKeys* keys = state.precompute != nullptr ? state.precompute->record_keys(fields) : nullptr;
  const bool closed = clauses.empty();
  // Every undeclared member has a string key: a clause that admits every str
  // key with any value admits them all.
  const NodeKind admitted = admitted_key_kind(clauses);
  const bool admits_all = admitted == NodeKind::Anything || admitted == NodeKind::Str;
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
  const bool resumed = start.members_depth != 0;
  if (resumed) {
    if (start.passed >= fields.size()) return false;  // not reached: the tag is a field
    status[start.passed] = kPassed;
  }
  const size_t members_depth = resumed ? start.members_depth : cursor.open_object(value);
  if (members_depth == 0) return false;
  for (bool first = !resumed;; first = false) {
    StreamCursor::Value key;
    // Where every undeclared member passes, the cursor itself passes the
    // members no field can name.
    const uint64_t lengths = admits_all && keys != nullptr ? keys->name_lengths : StreamCursor::kEveryLength;
    const int next = cursor.next_member(first, &key, lengths);
    if (next < 0) return false;
    if (next == 0) break;
    const std::string_view text = cursor.text_of(key);
    const int position = field_position(fields, keys, text);
    const size_t value_start = cursor.position();
    bool ok;
    std::string undeclared_key;
    if (position >= 0) {
      StreamCursor::Value member;
      if (!cursor.read(&member)) return false;
      ok = check_boolean_read_once<StreamCursor>(fields[position].node, member, context);
    } else if (closed) {
      return false;  // a later member cannot declare this key
    } else if (admits_all) {
      if (!cursor.skip_member_value()) return false;
      continue;
    } else {
      // One clause: its key test does not depend on the value, so a key
      // it refuses is refused in every later member too.
      if (!check_boolean_read_once<StreamCursor>(clauses[0].key, key, context)) return false;
      undeclared_key.assign(text);
      StreamCursor::Value member;
      if (!cursor.read(&member)) return false;
      ok = check_boolean_read_once<StreamCursor>(clauses[0].value, member, context);
    }
    if (state.stop) return false;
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
      if (!cursor.failed_keys_recur(members_depth, failed)) return false;
    }
    // Every failed key may come again: skip the failed value and go on.
    cursor.seek(value_start, members_depth);
    if (!cursor.skip_member_value()) return false;
  }
  if (!failed.empty()) return false;
  for (size_t i = 0; i < fields.size(); ++i) {
    if (fields[i].required && status[i] == kAbsent) return false;
  }
  return true;
}

}  // namespace

template <>
bool check_record<StreamCursor>(const Node& node, StreamCursor::Value& value, Context& context) {
  StreamCursor& cursor = StreamCursor::of(*context.state);
  if (cursor.kind(value) != json::Kind::Object) return false;
  // Several clauses may each be tried on one member value: the tree decides.
  if (node.clauses().size() > 1) return cursor.fallback(node, value);
  return read_record(node, value, context, RecordStart{});
}

bool check_tagged_operand(const Node& node, StreamCursor::Value& value, Context& context,
                          size_t members_depth, size_t tag_field) {
  WalkState& state = *context.state;
  if (!node.is(NodeKind::Record) || node.clauses().size() > 1) {
    StreamCursor::of(state).rewind(value, members_depth - 1);
    return check_boolean_read_once<StreamCursor>(node, value, context);
  }
  // As the driver opens a check.
  if (state.stop || !state.open_check()) return false;
  const bool member = read_record(node, value, context, RecordStart{members_depth, tag_field});
  --state.depth;
  return member && !state.stop;
}

}  // namespace kestrune::py

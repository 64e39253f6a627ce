// Records, mappings and objects: `check_record`, `check_object`.
//
// A record is checked in two passes: a fast membership pass that records
// nothing (and, over a dict, looks declared keys up with the validator's
// interned names), and, only when it fails in a recording mode, a violation
// pass. Both read the record through a view of the cursor's kind: a dict
// (`HostRecord`) or a document's object (`TreeRecord`), which hold the same
// members: of a key given several times, the last value. A document read in
// one pass has its own form of the rule, which reads each member once.

#include <string>
#include <unordered_map>
#include <unordered_set>

#include "binding/ref.h"
#include "check/host_cursor.h"
#include "check/json_tree_cursor.h"
#include "check/json_values.h"
#include "check/walk.h"

namespace kestrune::py {

using ir::Node;
using ir::NodeKind;

namespace {

constexpr const char* kMutated = "a value that does not change while it is checked";

bool key_text(PyObject* key, std::string_view* text);

// The names of a record's fields as str objects: the precompute's interned
// ones, or made for this call.
class FieldNames {
 public:
  FieldNames(const ir::FieldList& fields, const Precompute* precompute) : fields_(fields) {
    if (precompute != nullptr) keys_ = precompute->record_keys(fields);
  }
  ~FieldNames() {
    for (PyObject* name : made_) Py_XDECREF(name);
  }
  // Borrowed; null with an exception set when the name could not be made.
  PyObject* name(size_t i) {
    if (keys_ != nullptr) return keys_->names[i];
    if (made_.empty()) made_.resize(fields_.size(), nullptr);
    if (made_[i] == nullptr) made_[i] = interned_name(*fields_[i].name);
    return made_[i];
  }
  const RecordKeys* keys() const { return keys_; }
  // Whether a dictionary key names a declared field: an exact str by its
  // hash and storage, another key by its text (see `key_text`).
  bool declares(PyObject* key) const {
    if (keys_ != nullptr && PyUnicode_CheckExact(key)) {
      if (PyUnicode_READY(key) == 0) return keys_->position_of_str(key) >= 0;
      PyErr_Clear();
    }
    std::string_view text;
    return key_text(key, &text) && declared(text);
  }
  bool declared(std::string_view text) const {
    if (keys_ != nullptr) return keys_->position_of_text(text) >= 0;
    for (const ir::Field& field : fields_) {
      if (*field.name == text) return true;
    }
    return false;
  }

 private:
  const ir::FieldList& fields_;
  const RecordKeys* keys_ = nullptr;
  std::vector<PyObject*> made_;
};

// The text of a dictionary key when it can name a declared field.
bool key_text(PyObject* key, std::string_view* text) {
  if (PyUnicode_CheckExact(key)) return utf8_of(key, text);
  if (!PyUnicode_Check(key)) return false;
  // A str subclass counts only when it hashes and compares like its text.
  if (!utf8_of(key, text)) return false;
  Ref plain = Ref::steal(PyUnicode_FromStringAndSize(text->data(), static_cast<Py_ssize_t>(text->size())));
  if (!plain) {
    PyErr_Clear();
    return false;
  }
  Py_hash_t a = PyObject_Hash(key);
  if (a == -1 && PyErr_Occurred()) {
    PyErr_Clear();
    return false;
  }
  Py_hash_t b = PyObject_Hash(plain.get());
  if (a != b) return false;
  int equal = PyObject_RichCompareBool(key, plain.get(), Py_EQ);
  if (equal < 0) {
    PyErr_Clear();
    return false;
  }
  return equal == 1;
}

}  // namespace

PathItem key_item(PyObject* key, WalkState& state) {
  if (PyUnicode_Check(key)) {
    std::string_view text;
    if (!utf8_of(key, &text)) text = {};
    return PathItem::of_text(ir::make_text(text));
  }
  if (PyLong_Check(key)) {
    int overflow = 0;
    long long v = PyLong_AsLongLongAndOverflow(key, &overflow);
    if (overflow == 0 && !(v == -1 && PyErr_Occurred())) return PathItem::of_signed(v);
    PyErr_Clear();
    // int's own decimal formatting: a subclass's __str__ is not asked.
    Ref digits = Ref::steal(PyNumber_ToBase(key, 10));
    std::string_view text;
    if (digits && utf8_of(digits.get(), &text)) return PathItem::of_big(std::string(text));
    PyErr_Clear();
  }
  return PathItem::of_text(ir::make_text(display_in_walk(key, state)));
}

namespace {

// Looks a declared name up. Returns a new reference, or null when absent (a
// raising lookup is folded and counts as absent).
Ref lookup(PyObject* dict, PyObject* name, WalkState& state) {
  PyObject* found = PyDict_GetItemWithError(dict, name);
  if (found == nullptr) {
    if (PyErr_Occurred()) state.fold_exception();
    return {};
  }
  return Ref::borrow(found);
}

// A dict read as a record. Its checks may run user code that changes it:
// `changed` tells, and so does `undeclared` of a change while it goes
// through the entries.
class HostRecord {
 public:
  using Value = PyObject*;

  HostRecord(const Node& node, PyObject* value, const HostCursor&, const Precompute* precompute)
      : names_(node.fields(), precompute), dict_(value) {}

  bool is_object() const { return PyDict_Check(dict_); }
  Py_ssize_t size() const { return PyDict_GET_SIZE(dict_); }
  bool changed(Py_ssize_t size) const { return PyDict_GET_SIZE(dict_) != size; }
  const RecordKeys* keys() const { return names_.keys(); }
  // No member but the `present` declared fields.
  bool only_declared(size_t present) const { return static_cast<Py_ssize_t>(present) == size(); }

  // The value of field `i`: 1 present (held in `*out`), 0 absent (a raising
  // lookup is folded and counts as absent), -1 when its name could not be
  // made (folded).
  int field(size_t i, WalkState& state, Ref* out) {
    PyObject* name = names_.name(i);
    if (name == nullptr) {
      state.fold_exception();
      return -1;
    }
    *out = lookup(dict_, name, state);
    return *out ? 1 : 0;
  }

  // Whether a key needs nothing more than the leaf test of the kind a
  // catch-all clause admits (see `admitted_key_kind`). Not a str subclass,
  // whose declared test asks its own hash and equality.
  static bool tested_by_kind(NodeKind admitted, PyObject* key) {
    return (PyUnicode_CheckExact(key) || !PyUnicode_Check(key)) && py::scalar_member(admitted, key);
  }

  // With `json_scalars_pass`, a member of an exact str key and a JSON
  // scalar value passes without asking whether a field declares it: the
  // record's one clause admits it (str: any JSON value), so it passes either
  // way.
  void pass_json_scalars(bool json_scalars_pass) { json_scalars_pass_ = json_scalars_pass; }

  // Calls `each(key, value)` for the members no field declares, in the
  // dict's order; `skip(key)` passes a member first. 1 when every member was
  // gone through, 0 when `each` answered false or the walk stopped, -1 when
  // the dict changed (the rest of its entries is not read).
  template <class Skip, class Each>
  int undeclared(WalkState& state, Skip&& skip, Each&& each) {
    const Py_ssize_t size = PyDict_GET_SIZE(dict_);
    Py_ssize_t position = 0, visited = 0;
    PyObject *key_borrowed, *value_borrowed;
    while (PyDict_Next(dict_, &position, &key_borrowed, &value_borrowed)) {
      ++visited;
      if (skip(key_borrowed)) continue;
      if (json_scalars_pass_ && Py_IS_TYPE(key_borrowed, &PyUnicode_Type) && is_json_scalar(value_borrowed)) {
        continue;
      }
      Ref key = Ref::borrow(key_borrowed);
      Ref value = Ref::borrow(value_borrowed);
      if (!names_.declares(key.get()) && !each(key.get(), value.get())) return 0;
      if (state.stop) return 0;
      if (PyDict_GET_SIZE(dict_) != size) return -1;
    }
    return visited == size ? 1 : -1;
  }

  static PathItem key_item(PyObject* key, WalkState& state) { return py::key_item(key, state); }

 private:
  FieldNames names_;
  PyObject* dict_;
  bool json_scalars_pass_ = false;
};

// A document's object read as a record: the members of the dict it loads
// as. The members are gathered once; an object never changes.
class TreeRecord {
 public:
  using Value = TreeCursor::Value;

  TreeRecord(const Node& node, Value value, const TreeCursor& cursor, const Precompute* precompute)
      : fields_(node.fields()), cursor_(cursor) {
    if (precompute != nullptr) keys_ = precompute->record_keys(fields_);
    if (value->kind != json::Kind::Object) return;
    is_object_ = true;
    found_.assign(fields_.size(), nullptr);
    cursor.members(value, [&](Value key, Value member) {
      // The host has no UTF-8 text for a key with a lone surrogate and reads
      // it its own way (see `has_surrogate_keys`).
      if (key->width == json::StringWidth::Surrogates) surrogate_keys_ = true;
      const int position = field_position(fields_, keys_, cursor.text_of(key));
      if (position >= 0) {
        found_[static_cast<size_t>(position)] = member;
      } else {
        undeclared_.emplace_back(key, member);
      }
    });
  }

  bool is_object() const { return is_object_; }
  // Whether a key has a lone surrogate: the walk then checks the object the
  // document loads as, as the host reads such keys.
  bool has_surrogate_keys() const { return surrogate_keys_; }
  static Py_ssize_t size() { return 0; }
  static bool changed(Py_ssize_t) { return false; }
  const RecordKeys* keys() const { return keys_; }
  bool only_declared(size_t) const { return undeclared_.empty(); }
  // Undeclared members are known apart already (see HostRecord).
  static void pass_json_scalars(bool) {}

  int field(size_t i, WalkState&, Value* out) const {
    *out = found_[i];
    return *out != nullptr ? 1 : 0;
  }

  static bool tested_by_kind(NodeKind admitted, Value) {
    return json_scalar_member(admitted, json::Kind::String);
  }

  // As `HostRecord::undeclared`: the undeclared members in the order of
  // their keys' first occurrence, each with its key's last value. `skip`
  // reads only the key, so it passes every occurrence of a key alike.
  template <class Skip, class Each>
  int undeclared(WalkState& state, Skip&& skip, Each&& each) const {
    const size_t n = undeclared_.size();
    // Of many members, each key's last position, made when first asked.
    std::unordered_map<std::string_view, size_t> last;
    std::unordered_set<std::string_view> seen;
    for (size_t i = 0; i < n; ++i) {
      if (skip(undeclared_[i].first)) continue;
      const std::string_view text = cursor_.text_of(undeclared_[i].first);
      size_t latest = i;
      if (n > 16) {
        if (last.empty()) {
          for (size_t j = 0; j < n; ++j) last[cursor_.text_of(undeclared_[j].first)] = j;
        }
        if (!seen.insert(text).second) continue;
        latest = last[text];
      } else {
        bool earlier = false;
        for (size_t j = 0; j < i && !earlier; ++j) earlier = cursor_.text_of(undeclared_[j].first) == text;
        if (earlier) continue;
        for (size_t j = i + 1; j < n; ++j) {
          if (cursor_.text_of(undeclared_[j].first) == text) latest = j;
        }
      }
      if (!each(undeclared_[i].first, undeclared_[latest].second)) return 0;
      if (state.stop) return 0;
    }
    return 1;
  }

  PathItem key_item(Value key, WalkState&) const {
    return PathItem::of_text(ir::make_text(cursor_.text_of(key)));
  }

 private:
  const ir::FieldList& fields_;
  const TreeCursor& cursor_;
  const RecordKeys* keys_ = nullptr;
  bool is_object_ = false;
  bool surrogate_keys_ = false;
  std::vector<Value> found_;
  std::vector<std::pair<Value, Value>> undeclared_;
};

template <class C>
struct RecordView;
template <>
struct RecordView<HostCursor> {
  using Type = HostRecord;
  using Found = Ref;
  static PyObject* get(const Ref& found) { return found.get(); }
};
template <>
struct RecordView<TreeCursor> {
  using Type = TreeRecord;
  using Found = TreeCursor::Value;
  static TreeCursor::Value get(TreeCursor::Value found) { return found; }
};

// Whether some clause admits the undeclared (key, value).
template <class C>
bool clause_admits(const ir::ClauseList& clauses, typename C::Value key, Arg<C> value,
                   Context& context) {
  if (admitted_key_kind(clauses) == NodeKind::Anything) return true;
  Context inner = boolean_context(context.state);
  return some_clause_admits(*context.state, clauses, [&](const Node& test, bool of_key) {
    return check_boolean<C>(test, of_key ? key : value, inner);
  });
}

// Whether the record's one clause is (str: any JSON value) and the walk
// has room for its check of a scalar (a back edge and its union, within the
// guard and the nesting limit), so it admits every str key with a JSON
// scalar.
bool clause_admits_json_scalars(const ir::ClauseList& clauses, const WalkState& state) {
  if (clauses.size() != 1 || !clauses[0].key.is(NodeKind::Str)) return false;
  const Node& value = clauses[0].value;
  return value.is(NodeKind::BackEdge) && state.precompute != nullptr &&
         state.precompute->is_json_values(value.definition()) && state.depth + 4 <= kMaxWalkDepth &&
         state.guard.size() < kMaxRecursionGuard;
}

enum class Scan { Member, NonMember, Stopped, Changed };

// Goes through the undeclared members, calling `on_undeclared(key, value)`
// for each that no clause admits; it returns false to stop. `Changed` when
// the record changed meanwhile.
template <class C, class View, class OnUndeclared>
Scan scan_undeclared(View& record, const ir::ClauseList& clauses, Context& context,
                     OnUndeclared&& on_undeclared) {
  WalkState& state = *context.state;
  bool member = true;
  // The clause check of a key of the kind the one clause admits is its leaf
  // test (see check_boolean); passing it, the key needs nothing more.
  const NodeKind admitted = state.depth < kMaxWalkDepth ? admitted_key_kind(clauses) : NodeKind::Nothing;
  record.pass_json_scalars(clause_admits_json_scalars(clauses, state));
  bool stopped = false;
  const int complete = record.undeclared(
      state,
      [&](typename C::Value key) { return admitted != NodeKind::Nothing && View::tested_by_kind(admitted, key); },
      [&](typename C::Value key, Arg<C> value) {
        if (clause_admits<C>(clauses, key, value, context)) return true;
        member = false;
        if (state.stop) return false;
        if (!on_undeclared(key, value)) {
          stopped = true;
          return false;
        }
        return true;
      });
  if (state.stop) return Scan::Stopped;
  if (complete < 0) return Scan::Changed;
  if (complete == 0 && !stopped) return Scan::Stopped;
  return member ? Scan::Member : Scan::NonMember;
}

struct FastResult {
  bool member = false;
  bool is_dict = false;
  size_t stopped_at = 0;  // the failing declared field, or the field count
  size_t present = 0;     // present fields before stopped_at
  Py_ssize_t size = 0;
  // Bit i: field i (of the first 64) was found present and admitted, which
  // it is again when checked again (only a pass over entries, whose checks
  // run no user code, sets these).
  uint64_t passed = 0;
};

// The fast pass over the dictionary's entries, for records whose fields run
// no user code: 1 member, 0 non-member, 2 when the declared fields pass and
// some undeclared member is left to the clauses, -1 when a key is not an
// exact str (the caller then looks the names up instead). `*passed` gets the
// fields admitted before a 0, 1 or 2.
int walk_entries(const Node& node, PyObject* dict, const RecordKeys& keys, Context& inner,
                 uint64_t* passed) {
  const ir::FieldList& fields = node.fields();
  // Interned strs are unique, so an interned exact str that is none of our
  // names equals none of them: undeclared, and admitted without a look when
  // the one clause admits every str key with any value.
  const NodeKind admitted =
      inner.state->depth < kMaxWalkDepth ? admitted_key_kind(node.clauses()) : NodeKind::Nothing;
  const bool admits_str_keys = admitted == NodeKind::Str || admitted == NodeKind::Anything;
  const bool closed = node.clauses().empty();
  const bool json_scalars_pass = clause_admits_json_scalars(node.clauses(), *inner.state);
  uint64_t seen = 0;
  bool undeclared = false;
  Py_ssize_t position = 0;
  PyObject *key, *value;
  while (PyDict_Next(dict, &position, &key, &value)) {
    int i = keys.position_of(key);
    if (i < 0) {
      if (!PyUnicode_CheckExact(key)) return -1;
      // Another str object (as `json.loads` makes keys) is one of our names
      // when its cached hash and its storage say so.
      if (!PyUnicode_CHECK_INTERNED(key)) i = keys.position_of_str(key);
      if (i < 0) {
        if (admits_str_keys || (json_scalars_pass && is_json_scalar(value))) continue;
        // Fields run no user code, so answering before they are all
        // checked changes nothing but the time.
        if (closed) {
          *passed = seen;
          return 0;
        }
        undeclared = true;
        continue;
      }
    }
    if (!check_boolean<HostCursor>(fields[i].node, value, inner)) {
      *passed = seen;
      return 0;
    }
    seen |= uint64_t{1} << i;
  }
  *passed = seen;
  if ((seen & keys.required) != keys.required) return 0;
  return undeclared ? 2 : 1;
}

// `walk_entries` with user code barred: a field whose check would call
// some (a bound or divisor met with a value other than an exact number) stops
// the walk, which then answers -1 as if it had not started. Nothing was
// observed meanwhile, and no partial outcome was remembered (the memo keeps
// none of a stopped walk). Inside another record's entry walk, the stop is
// left for that walk to undo.
int iterate_entries(const Node& node, PyObject* dict, const RecordKeys& keys, Context& inner,
                    uint64_t* passed) {
  WalkState& state = *inner.state;
  if (state.bars_user_code) return walk_entries(node, dict, keys, inner, passed);
  const uint64_t cycles = state.cycles;
  const uint32_t deepest = state.deepest;
  state.bars_user_code = true;
  const int answer = walk_entries(node, dict, keys, inner, passed);
  state.bars_user_code = false;
  if (!state.met_user_code) return answer;
  *passed = 0;
  state.met_user_code = false;
  state.stop = false;
  state.cycles = cycles;
  state.deepest = deepest;
  return -1;
}

template <class C, class View>
FastResult fast_pass(const Node& node, Arg<C> value, Context& context, View& record) {
  using Found = typename RecordView<C>::Found;
  FastResult result;
  if (!record.is_object()) return result;
  result.is_dict = true;
  result.size = record.size();
  WalkState& state = *context.state;
  const ir::FieldList& fields = node.fields();
  Context inner = boolean_context(context.state);
  const RecordKeys* keys = record.keys();
  if constexpr (C::kHost) {
    if (keys != nullptr && keys->iterate) {
      const int answer = iterate_entries(node, value, *keys, inner, &result.passed);
      if (answer == 2 && !state.stop) {
        // The clauses see the undeclared members after every field passed,
        // as below.
        const Scan scan = scan_undeclared<C>(record, node.clauses(), context,
                                             [](typename C::Value, typename C::Value) { return false; });
        result.member = scan == Scan::Member;
        return result;
      }
      if (answer >= 0) {
        result.member = answer == 1 && !state.stop;
        return result;
      }
    }
  }
  // Only the answer is observed here, so cheap fields may go first; the
  // violation pass then starts over at the first field when this one stops.
  const bool reordered = keys != nullptr && !keys->test_order.empty();
  size_t present = 0;
  for (size_t j = 0; j < fields.size(); ++j) {
    const size_t i = reordered ? keys->test_order[j] : j;
    result.stopped_at = reordered ? 0 : i;
    result.present = reordered ? 0 : present;
    Found found{};
    const int got = record.field(i, state, &found);
    if (got < 0 || state.stop) return result;
    if (got == 0) {
      if (fields[i].required) return result;
      continue;
    }
    if (!check_boolean<C>(fields[i].node, RecordView<C>::get(found), inner)) return result;
    ++present;
  }
  result.stopped_at = fields.size();
  result.present = present;
  // The field checks may have run user code that changed the dictionary:
  // such a dictionary is no member (the caller reports the change), and the
  // present fields are counted against the size it had before them.
  if (record.changed(result.size)) return result;
  if (record.only_declared(present)) {
    result.member = true;
    return result;
  }
  Scan scan = scan_undeclared<C>(record, node.clauses(), context,
                                 [](typename C::Value, typename C::Value) { return false; });
  result.member = scan == Scan::Member;
  return result;
}

// Records the violations of a record the fast pass refused. True when the
// record changed while its undeclared members were gone through.
template <class C, class View>
bool violation_pass(const Node& node, Context& context, View& record, const FastResult& fast) {
  using Found = typename RecordView<C>::Found;
  WalkState& state = *context.state;
  const ir::FieldList& fields = node.fields();
  // Fields before the one the fast pass stopped at passed, and so did those
  // it found admitted, unless the dictionary changed since.
  size_t start = 0, present = 0;
  uint64_t passed = 0;
  if (!record.changed(fast.size)) {
    start = fast.stopped_at;
    present = fast.present;
    passed = fast.passed;
  }
  for (size_t i = start; i < fields.size(); ++i) {
    if (i < 64 && (passed >> i & 1) != 0) {
      ++present;
      continue;
    }
    Found found{};
    const int got = record.field(i, state, &found);
    if (got < 0 || state.stop) return false;
    if (got == 1) {
      ++present;
      context.path->push_back(PathItem::of_text(fields[i].name));
      check<C>(fields[i].node, RecordView<C>::get(found), context);
      context.path->pop_back();
    } else if (fields[i].required) {
      PathItem item = PathItem::of_text(fields[i].name);
      record_text(context, "missing_key", "required key " + quoted_text(*fields[i].name), "missing",
                  &item);
    }
    if (state.stop) return false;
    if (context.mode == WalkMode::FailFast && !context.violations->empty()) return false;
  }
  if (record.only_declared(present)) return false;
  const ir::ClauseList& clauses = node.clauses();
  auto&& cursor = C::of(state);
  const Scan scan = scan_undeclared<C>(record, clauses, context, [&](typename C::Value key, typename C::Value item_value) {
    PathItem item = record.key_item(key, state);
    if (clauses.empty()) {
      record_text(context, "extra_forbidden", "a declared key", cursor.display(key, state), &item);
    } else {
      const size_t before = recorded_count(context);
      context.path->push_back(std::move(item));
      check<C>(clauses[0].key, key, context);
      if (context.mode == WalkMode::Aggregate || recorded_count(context) == before) {
        check<C>(clauses[0].value, item_value, context);
      }
      context.path->pop_back();
    }
    return !(context.mode == WalkMode::FailFast && !context.violations->empty()) && !state.stop;
  });
  return scan == Scan::Changed;
}

}  // namespace

template <class C>
bool check_record(const Node& node, Arg<C> value, Context& context) {
  WalkState& state = *context.state;
  auto&& cursor = C::of(state);
  typename RecordView<C>::Type record(node, value, cursor, state.precompute);
  if constexpr (!C::kHost) {
    if (record.has_surrogate_keys()) {
      Ref host = cursor.to_host(value);
      if (!host) {
        state.fold_exception();
        return false;
      }
      return check_record<HostCursor>(node, host.get(), context);
    }
  }
  [[maybe_unused]] auto hold = C::hold(value);
  const void* identity = cursor.identity(value);
  FastResult fast;
  const Refusals::Entry* refused =
      state.notes_refusals && context.recording() ? state.refused.find(&node, identity) : nullptr;
  if (refused != nullptr) {
    // Refused earlier in this call: report from where that pass stopped.
    fast.is_dict = true;
    fast.stopped_at = refused->stopped_at;
    fast.present = refused->present;
    fast.size = refused->size;
    fast.passed = refused->passed;
  } else {
    fast = fast_pass<C>(node, value, context, record);
    if (fast.member) return !state.stop;
    if (state.stop) return false;
    if (fast.is_dict) {
      state.note_refusal(node, identity, C::host_of(value), fast.stopped_at, fast.present, fast.size,
                         fast.passed);
    }
  }
  if (!context.recording()) return false;
  if (!fast.is_dict) {
    record_value<C>(context, "dict_type", "dict", value);
    return false;
  }
  if (record.changed(fast.size)) {
    record_value<C>(context, "mutated_during_validation", kMutated, value);
    return false;
  }
  const size_t before = recorded_count(context);
  const bool changed = violation_pass<C>(node, context, record, fast);
  // A record that changed, or whose violations the checks did not find
  // again, changed while it was checked.
  if ((changed || recorded_count(context) == before) && !context.state->stop) {
    record_value<C>(context, "mutated_during_validation", kMutated, value);
  }
  return false;
}

template bool check_record<HostCursor>(const Node&, PyObject*, Context&);
template bool check_record<TreeCursor>(const Node&, TreeCursor::Value, Context&);

bool check_object(const Node& node, PyObject* value, Context& context) {
  WalkState& state = *context.state;
  const ir::FieldList& attributes = node.fields();
  const AttributeNames* interned =
      state.precompute != nullptr ? state.precompute->attribute_names(attributes) : nullptr;
  Ref hold = Ref::borrow(value);
  bool member = true;
  for (size_t i = 0; i < attributes.size(); ++i) {
    const ir::Field& field = attributes[i];
    Ref name = interned != nullptr ? Ref::borrow(interned->names[i])
                                   : Ref::steal(interned_name(*field.name));
    if (!name) {
      state.fold_exception();
      return false;
    }
    Ref attribute = Ref::steal(PyObject_GetAttr(value, name.get()));
    if (!attribute) {
      if (pending_exception_is_fatal()) {
        state.fold_exception();
        return false;
      }
      PyErr_Clear();
      if (!field.required) continue;
      if (context.recording()) {
        PathItem item = PathItem::of_text(field.name);
        record_text(context, "missing_attribute", "attribute " + quoted_text(*field.name),
                    "missing", &item);
      }
      member = false;
      if (context.fail_fast()) return false;
      continue;
    }
    bool ok;
    if (context.recording()) {
      context.path->push_back(PathItem::of_text(field.name));
      ok = check<HostCursor>(field.node, attribute.get(), context);
      context.path->pop_back();
    } else {
      ok = check<HostCursor>(field.node, attribute.get(), context);
    }
    if (!ok) {
      member = false;
      if (context.fail_fast() || state.stop) return false;
    }
  }
  return member;
}

}  // namespace kestrune::py

// Records, mappings and objects: `check_record`, `check_object`.
//
// A record is checked in two passes: a fast membership pass that records
// nothing and looks declared keys up with the validator's interned names, and,
// only when it fails in a recording mode, a violation pass.

#include <string>

#include "binding/internal.h"
#include "binding/ref.h"
#include "check/walk.h"

namespace kestrune::py {

using ir::Node;
using ir::NodeKind;

namespace {

constexpr const char* kMutated = "a value that does not change while it is checked";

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
  bool declared(std::string_view text) const {
    if (keys_ != nullptr) return keys_->positions.count(text) != 0;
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

// The path item of an undeclared key.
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

// Whether some clause admits the undeclared (key, value).
bool clause_admits(const ir::ClauseList& clauses, PyObject* key, PyObject* value, Context& context) {
  if (admitted_key_kind(clauses) == NodeKind::Anything) return true;
  Context inner = boolean_context(context.state);
  return some_clause_admits(*context.state, clauses, [&](const Node& test, bool of_key) {
    return check_boolean(test, of_key ? key : value, inner);
  });
}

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

enum class Scan { Member, NonMember, Stopped };

// Iterates the undeclared items, calling `on_undeclared(key, value)` for each
// that no clause admits; it returns false to stop. Detects changes of the
// dictionary during the iteration as an internal failure.
template <class OnUndeclared>
Scan scan_undeclared(PyObject* dict, const ir::ClauseList& clauses, FieldNames& names,
                     Context& context, OnUndeclared&& on_undeclared) {
  WalkState& state = *context.state;
  const Py_ssize_t size = PyDict_GET_SIZE(dict);
  Py_ssize_t position = 0, visited = 0;
  PyObject *key_borrowed, *value_borrowed;
  bool member = true;
  // The clause check of such a key is its leaf test (see check_boolean);
  // passing it, the key needs nothing more. Not for a str subclass, whose
  // declared test below asks its own hash and equality.
  const NodeKind admitted = state.depth < kMaxWalkDepth ? admitted_key_kind(clauses) : NodeKind::Nothing;
  while (PyDict_Next(dict, &position, &key_borrowed, &value_borrowed)) {
    ++visited;
    if (admitted != NodeKind::Nothing && (PyUnicode_CheckExact(key_borrowed) || !PyUnicode_Check(key_borrowed)) &&
        scalar_member(admitted, key_borrowed)) {
      continue;
    }
    Ref key = Ref::borrow(key_borrowed);
    Ref value = Ref::borrow(value_borrowed);
    std::string_view text;
    bool is_declared = key_text(key.get(), &text) && names.declared(text);
    if (!is_declared && !clause_admits(clauses, key.get(), value.get(), context)) {
      member = false;
      if (state.stop) return Scan::Stopped;
      if (!on_undeclared(key.get(), value.get())) return Scan::NonMember;
    }
    if (state.stop) return Scan::Stopped;
    if (PyDict_GET_SIZE(dict) != size) {
      raise_internal_failure("dictionary changed size during iteration");
      state.keep_internal_failure();
      return Scan::Stopped;
    }
  }
  if (visited != size) {
    raise_internal_failure("dictionary keys changed during iteration");
    state.keep_internal_failure();
    return Scan::Stopped;
  }
  return member ? Scan::Member : Scan::NonMember;
}

struct FastResult {
  bool member = false;
  bool is_dict = false;
  size_t stopped_at = 0;  // the failing declared field, or the field count
  size_t present = 0;     // present fields before stopped_at
  Py_ssize_t size = 0;
};

// The fast pass over the dictionary's entries, for records whose fields run
// no user code: 1 member, 0 non-member, -1 when a key is not one of our
// interned names (the caller then looks the names up instead).
int iterate_entries(const Node& node, PyObject* dict, const RecordKeys& keys, Context& inner) {
  const ir::FieldList& fields = node.fields();
  // Interned strs are unique, so an interned exact str that is none of our
  // names equals none of them: undeclared, and admitted without a look when
  // the one clause admits every str key with any value.
  const NodeKind admitted =
      inner.state->depth < kMaxWalkDepth ? admitted_key_kind(node.clauses()) : NodeKind::Nothing;
  const bool admits_str_keys = admitted == NodeKind::Str || admitted == NodeKind::Anything;
  uint64_t seen = 0;
  Py_ssize_t position = 0;
  PyObject *key, *value;
  while (PyDict_Next(dict, &position, &key, &value)) {
    int i = keys.position_of(key);
    if (i < 0) {
      if (admits_str_keys && PyUnicode_CheckExact(key) && PyUnicode_CHECK_INTERNED(key)) continue;
      return -1;
    }
    if (!check_boolean(fields[i].node, value, inner)) return 0;
    seen |= uint64_t{1} << i;
  }
  return (seen & keys.required) == keys.required ? 1 : 0;
}

FastResult fast_pass(const Node& node, PyObject* value, Context& context, FieldNames& names) {
  FastResult result;
  if (!PyDict_Check(value)) return result;
  result.is_dict = true;
  result.size = PyDict_GET_SIZE(value);
  WalkState& state = *context.state;
  const ir::FieldList& fields = node.fields();
  Context inner = boolean_context(context.state);
  if (const RecordKeys* keys = names.keys(); keys != nullptr && keys->iterate) {
    int answer = iterate_entries(node, value, *keys, inner);
    if (answer >= 0) {
      result.member = answer == 1 && !state.stop;
      return result;
    }
  }
  // Only the answer is observed here, so cheap fields may go first; the
  // violation pass then starts over at the first field when this one stops.
  const RecordKeys* keys = names.keys();
  const bool reordered = keys != nullptr && !keys->test_order.empty();
  size_t present = 0;
  for (size_t j = 0; j < fields.size(); ++j) {
    const size_t i = reordered ? keys->test_order[j] : j;
    result.stopped_at = reordered ? 0 : i;
    result.present = reordered ? 0 : present;
    PyObject* name = names.name(i);
    if (name == nullptr) {
      state.fold_exception();
      return result;
    }
    Ref field_value = lookup(value, name, state);
    if (state.stop) return result;
    if (!field_value) {
      if (fields[i].required) return result;
      continue;
    }
    if (!check_boolean(fields[i].node, field_value.get(), inner)) return result;
    ++present;
  }
  result.stopped_at = fields.size();
  result.present = present;
  // The field checks may have run user code that changed the dictionary:
  // such a dictionary is no member (the caller reports the change), and the
  // present fields are counted against the size it had before them.
  if (PyDict_GET_SIZE(value) != result.size) return result;
  if (static_cast<Py_ssize_t>(present) == result.size) {
    result.member = true;
    return result;
  }
  Scan scan = scan_undeclared(value, node.clauses(), names, context,
                              [](PyObject*, PyObject*) { return false; });
  result.member = scan == Scan::Member;
  return result;
}

void violation_pass(const Node& node, PyObject* value, Context& context, FieldNames& names,
                    const FastResult& fast) {
  WalkState& state = *context.state;
  const ir::FieldList& fields = node.fields();
  // Fields before the one the fast pass stopped at passed, unless the
  // dictionary changed since.
  size_t start = 0, present = 0;
  if (PyDict_GET_SIZE(value) == fast.size) {
    start = fast.stopped_at;
    present = fast.present;
  }
  for (size_t i = start; i < fields.size(); ++i) {
    PyObject* name = names.name(i);
    if (name == nullptr) {
      state.fold_exception();
      return;
    }
    Ref field_value = lookup(value, name, state);
    if (state.stop) return;
    if (field_value) {
      ++present;
      context.path->push_back(PathItem::of_text(fields[i].name));
      check(fields[i].node, field_value.get(), context);
      context.path->pop_back();
    } else if (fields[i].required) {
      PathItem item = PathItem::of_text(fields[i].name);
      record_text(context, "missing_key", "required key " + quoted_text(*fields[i].name), "missing",
                  &item);
    }
    if (state.stop) return;
    if (context.mode == WalkMode::FailFast && !context.violations->empty()) return;
  }
  if (static_cast<Py_ssize_t>(present) == PyDict_GET_SIZE(value)) return;
  const ir::ClauseList& clauses = node.clauses();
  scan_undeclared(value, clauses, names, context, [&](PyObject* key, PyObject* item_value) {
    PathItem item = key_item(key, state);
    if (clauses.empty()) {
      record_text(context, "extra_forbidden", "no unexpected key", display_in_walk(key, state),
                  &item);
    } else {
      size_t before = context.violations->size();
      context.path->push_back(std::move(item));
      check(clauses[0].key, key, context);
      if (context.mode == WalkMode::Aggregate || context.violations->size() == before) {
        check(clauses[0].value, item_value, context);
      }
      context.path->pop_back();
    }
    return !(context.mode == WalkMode::FailFast && !context.violations->empty()) && !state.stop;
  });
}

}  // namespace

bool check_record(const Node& node, PyObject* value, Context& context) {
  WalkState& state = *context.state;
  FieldNames names(node.fields(), state.precompute);
  Ref hold = Ref::borrow(value);
  FastResult fast;
  const Refusals::Entry* refused =
      state.notes_refusals && context.recording() ? state.refused.find(&node, value) : nullptr;
  if (refused != nullptr) {
    // Refused earlier in this call: report from where that pass stopped.
    fast.is_dict = true;
    fast.stopped_at = refused->stopped_at;
    fast.present = refused->present;
    fast.size = refused->size;
  } else {
    fast = fast_pass(node, value, context, names);
    if (fast.member) return !state.stop;
    if (state.stop) return false;
    if (fast.is_dict) state.note_refusal(node, value, fast.stopped_at, fast.present, fast.size);
  }
  if (!context.recording()) return false;
  if (!fast.is_dict) {
    record(context, "dict_type", "dict", value);
    return false;
  }
  if (PyDict_GET_SIZE(value) != fast.size) {
    record(context, "mutated_during_validation", kMutated, value);
    return false;
  }
  size_t before = context.violations->size();
  violation_pass(node, value, context, names, fast);
  if (context.violations->size() == before && !context.state->stop) {
    record(context, "mutated_during_validation", kMutated, value);
  }
  return false;
}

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
      ok = check(field.node, attribute.get(), context);
      context.path->pop_back();
    } else {
      ok = check(field.node, attribute.get(), context);
    }
    if (!ok) {
      member = false;
      if (context.fail_fast() || state.stop) return false;
    }
  }
  return member;
}

}  // namespace kestrune::py

// Lists, tuples and sets: `check_sequence`, `check_set`.
//
// Elements and lengths of host containers are read from their own storage,
// so a subclass's `__len__`, `__getitem__` or `__iter__` is never called. A
// list that changes while its elements are checked is reported, never read
// out of bounds.

#include <algorithm>
#include <string>

#include "binding/ref.h"
#include "check/host_cursor.h"
#include "check/json_stream_cursor.h"
#include "check/json_tree_cursor.h"
#include "check/walk.h"

namespace kestrune::py {

using ir::Node;
using ir::NodeKind;

namespace {

constexpr const char* kMutated = "a value that does not change while it is checked";

// The elements of a set of the node's kind.
bool set_elements(const Node& node, PyObject* value, Context& context) {
  const bool frozen = node.is_frozen();
  const Node& element_schema = node.element().get();
  WalkState& state = *context.state;
  Ref hold = Ref::borrow(value);
  // The base type's iterator, whatever a subclass defines.
  PyTypeObject* base = frozen ? &PyFrozenSet_Type : &PySet_Type;
  Ref iterator = Ref::steal(base->tp_iter(value));
  if (!iterator) {
    PyErr_Clear();
    if (context.recording()) record(context, "mutated_during_validation", kMutated, value);
    return false;
  }
  const bool fast_scalar = !context.recording() && ir::is_scalar_kind(element_schema.kind()) &&
                           state.depth < kMaxWalkDepth;

  struct Failure {
    std::string key;
    std::vector<Violation> violations;
  };
  std::vector<Failure> failures;
  auto sort_failures = [&failures] {
    std::stable_sort(failures.begin(), failures.end(),
                     [](const Failure& a, const Failure& b) { return a.key < b.key; });
  };
  // How many violations of the set can still be reported: the first failure
  // of fail_fast, what the bound leaves, else all. The failures sorted past
  // them are dropped as they come (those the bound leaves out counted), so
  // a set of many failing elements is reported in bounded memory.
  ViolationBound& bound = state.bound;
  size_t room = SIZE_MAX;
  if (context.mode == WalkMode::FailFast) {
    room = 1;
  } else if (context.recording() && context.violations == bound.sink) {
    room = bound.limit - std::min(bound.limit, bound.sink->size());
  }
  auto keep_first_failures = [&] {
    sort_failures();
    size_t kept = 0, count = 0;
    while (kept < failures.size() && count < room) count += failures[kept++].violations.size();
    if (context.mode != WalkMode::FailFast) {
      for (size_t i = kept; i < failures.size(); ++i) bound.omitted += failures[i].violations.size();
    }
    failures.resize(kept);
  };
  bool member = true;
  while (true) {
    Ref element = Ref::steal(PyIter_Next(iterator.get()));
    if (!element) {
      if (PyErr_Occurred()) {
        state.fold_exception();
        if (state.stop) return false;
        if (context.recording()) record(context, "mutated_during_validation", kMutated, value);
        return false;
      }
      break;
    }
    if (!context.recording()) {
      bool ok = fast_scalar ? scalar_member(element_schema.kind(), element.get())
                            : check<HostCursor>(element_schema, element.get(), context);
      if (!ok) return false;
      continue;
    }
    std::vector<Violation> collected;
    Context branch{context.state, context.path, &collected, context.mode};
    if (!check<HostCursor>(element_schema, element.get(), branch)) {
      member = false;
      if (state.stop) return false;
      Failure failure;
      if (!collected.empty()) {
        failure.key = collected.front().value + " " + collected.front().code;
      }
      failure.violations = std::move(collected);
      failures.push_back(std::move(failure));
      if (failures.size() >= 64 && room < failures.size() / 2) keep_first_failures();
    }
  }
  if (member) return true;
  sort_failures();
  for (Failure& failure : failures) {
    for (Violation& v : failure.violations) keep_violation(context, std::move(v));
    if (context.mode == WalkMode::FailFast) break;
  }
  return false;
}

}  // namespace

template <class C>
bool check_sequence(const Node& node, Arg<C> value, Context& context) {
  auto&& cursor = C::of(*context.state);
  const bool is_tuple = node.is_tuple();
  const char* kind_text = is_tuple ? "tuple" : "list";
  if (!cursor.is_sequence(value, is_tuple)) {
    if (context.recording()) {
      record_value<C>(context, is_tuple ? "tuple_type" : "list_type", kind_text, value);
    }
    return false;
  }
  const ir::NodeList& prefix = node.prefix();
  const ir::NodeRef& tail = node.tail();
  const size_t p = prefix.size();
  const Py_ssize_t n = cursor.sequence_length(value, is_tuple);
  const size_t length = static_cast<size_t>(n);
  if (!sequence_length_admitted(node, length)) {
    if (context.recording()) {
      std::string expected = std::string(kind_text) + (tail ? " of length at least " : " of length ") +
                             std::to_string(p);
      record_value<C>(context, is_tuple ? "tuple_length" : "list_length", std::move(expected), value);
    }
    return false;
  }
  if (n == 0) return true;

  WalkState& state = *context.state;
  const void* identity = cursor.identity(value);
  // Where the element walk starts: elements before it are known to pass, so
  // they have nothing to report.
  Py_ssize_t start = 0;
  if (p == 0 && tail && ir::is_scalar_kind(tail.get().kind()) && state.depth < kMaxWalkDepth) {
    // The type tests run no user code, so a scan decides membership in every
    // mode; a recording mode then walks the elements from the first failing
    // one to report them.
    start = cursor.first_scalar_failure(tail.get().kind(), value, is_tuple);
    if (start == n) return true;
    if (!context.recording()) return false;
  } else if (context.recording() && state.notes_refusals) {
    const Refusals::Entry* refused = state.refused.find(&node, identity);
    if (refused != nullptr && refused->size == n) start = static_cast<Py_ssize_t>(refused->stopped_at);
  }

  [[maybe_unused]] auto hold = C::hold(value);
  auto items = cursor.items(value, is_tuple, start);
  bool member = true;
  for (Py_ssize_t i = start; i < n; ++i) {
    if (items.changed()) {
      if (context.recording()) record_value<C>(context, "mutated_during_validation", kMutated, value);
      return false;
    }
    const typename C::Value item = items.next();
    const Node& schema = static_cast<size_t>(i) < p ? prefix[i] : tail.get();
    // A test of type flags runs no user code, so the item needs no hold; an
    // item it admits has nothing to report.
    const int tested = type_test_allowed(state) ? type_test<C>(cursor, schema, item) : -1;
    if (tested == 1) continue;
    if (tested == 0 && !context.recording()) {
      state.note_refusal(node, identity, C::host_of(value), static_cast<size_t>(i), 0, n);
      return false;
    }
    [[maybe_unused]] auto element = C::hold(item);
    bool ok;
    if (context.recording()) {
      context.path->push_back(PathItem::of_unsigned(static_cast<uint64_t>(i)));
      ok = check<C>(schema, item, context);
      context.path->pop_back();
    } else {
      ok = check<C>(schema, item, context);
    }
    if (!ok) {
      member = false;
      if (state.stop) return false;
      if (!context.recording()) {
        state.note_refusal(node, identity, C::host_of(value), static_cast<size_t>(i), 0, n);
      }
      if (context.fail_fast()) return false;
    }
  }
  if (items.changed()) {
    if (context.recording()) record_value<C>(context, "mutated_during_validation", kMutated, value);
    return false;
  }
  return member;
}

template <class C>
bool check_set(const Node& node, Arg<C> value, Context& context) {
  const bool frozen = node.is_frozen();
  if constexpr (C::kHost) {
    const bool type_ok =
        frozen ? PyFrozenSet_Check(value) : (PySet_Check(value) && !PyFrozenSet_Check(value));
    if (type_ok) return set_elements(node, value, context);
  }
  // No document value loads as a set.
  if (context.recording()) {
    record_value<C>(context, frozen ? "frozen_set_type" : "set_type", frozen ? "frozenset" : "set", value);
  }
  return false;
}

template bool check_sequence<HostCursor>(const Node&, PyObject*, Context&);
template bool check_sequence<TreeCursor>(const Node&, TreeCursor::Value, Context&);
template bool check_set<HostCursor>(const Node&, PyObject*, Context&);
template bool check_set<TreeCursor>(const Node&, TreeCursor::Value, Context&);
template bool check_set<StreamCursor>(const Node&, StreamCursor::Value&, Context&);

}  // namespace kestrune::py

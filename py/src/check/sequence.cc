// Lists, tuples and sets: `check_sequence`, `check_set`.
//
// Elements and lengths are read from the container's own storage, so a
// subclass's `__len__`, `__getitem__` or `__iter__` is never called. A list
// that changes while its elements are checked is reported, never read out of
// bounds.

#include <algorithm>
#include <string>

#include "binding/ref.h"
#include "check/walk.h"

namespace kestrune::py {

using ir::Node;
using ir::NodeKind;

namespace {

constexpr const char* kMutated = "a value that does not change while it is checked";

// BooleanOnly scan of a list or tuple whose elements all share one scalar kind.
bool scan_scalars(NodeKind kind, PyObject* container, bool is_list) {
  if (kind == NodeKind::Anything) return true;
  Py_ssize_t n = is_list ? PyList_GET_SIZE(container) : PyTuple_GET_SIZE(container);
  PyObject** items = is_list ? reinterpret_cast<PyListObject*>(container)->ob_item
                             : reinterpret_cast<PyTupleObject*>(container)->ob_item;
  // Type tests never run user code, so with the interpreter lock held the
  // storage cannot change under the scan.
  switch (kind) {
    case NodeKind::Int:
      for (Py_ssize_t i = 0; i < n; ++i) {
        if (!PyLong_Check(items[i])) return false;
      }
      return true;
    case NodeKind::Str:
      for (Py_ssize_t i = 0; i < n; ++i) {
        if (!PyUnicode_Check(items[i])) return false;
      }
      return true;
    case NodeKind::Float:
      for (Py_ssize_t i = 0; i < n; ++i) {
        if (!PyFloat_Check(items[i])) return false;
      }
      return true;
    default:
      for (Py_ssize_t i = 0; i < n; ++i) {
        if (!scalar_member(kind, items[i])) return false;
      }
      return true;
  }
}

}  // namespace

bool check_sequence(const Node& node, PyObject* value, Context& context) {
  const bool is_tuple = node.is_tuple();
  const bool type_ok = is_tuple ? PyTuple_Check(value) : PyList_Check(value);
  const char* kind_text = is_tuple ? "tuple" : "list";
  if (!type_ok) {
    if (context.recording()) record(context, is_tuple ? "tuple_type" : "list_type", kind_text, value);
    return false;
  }
  const ir::NodeList& prefix = node.prefix();
  const ir::NodeRef& tail = node.tail();
  const size_t p = prefix.size();
  const Py_ssize_t n = is_tuple ? PyTuple_GET_SIZE(value) : PyList_GET_SIZE(value);
  const size_t length = static_cast<size_t>(n);
  if ((!tail && length != p) || (tail && length < p)) {
    if (context.recording()) {
      std::string expected = std::string(kind_text) + (tail ? " of length at least " : " of length ") +
                             std::to_string(p);
      record(context, is_tuple ? "tuple_length" : "list_length", std::move(expected), value);
    }
    return false;
  }
  if (n == 0) return true;

  WalkState& state = *context.state;
  if (p == 0 && tail && ir::is_scalar_kind(tail.get().kind()) && state.depth < kMaxWalkDepth) {
    // The type tests run no user code, so a passing scan decides membership
    // in every mode; a failing one in a recording mode walks the elements to
    // report them.
    if (scan_scalars(tail.get().kind(), value, !is_tuple)) return true;
    if (!context.recording()) return false;
  }

  Ref hold = Ref::borrow(value);
  bool member = true;
  for (Py_ssize_t i = 0; i < n; ++i) {
    if (!is_tuple && PyList_GET_SIZE(value) != n) {
      if (context.recording()) record(context, "mutated_during_validation", kMutated, value);
      return false;
    }
    PyObject* item = is_tuple ? PyTuple_GET_ITEM(value, i) : PyList_GET_ITEM(value, i);
    const Node& schema = static_cast<size_t>(i) < p ? prefix[i] : tail.get();
    // A test of type flags runs no user code, so the item needs no hold; an
    // item it admits has nothing to report.
    const int tested = type_test_allowed(state) ? type_test(schema, item) : -1;
    if (tested == 1) continue;
    if (tested == 0 && !context.recording()) return false;
    Ref element = Ref::borrow(item);
    bool ok;
    if (context.recording()) {
      context.path->push_back(PathItem::of_unsigned(static_cast<uint64_t>(i)));
      ok = check(schema, element.get(), context);
      context.path->pop_back();
    } else {
      ok = check(schema, element.get(), context);
    }
    if (!ok) {
      member = false;
      if (context.fail_fast() || state.stop) return false;
    }
  }
  if (!is_tuple && PyList_GET_SIZE(value) != n) {
    if (context.recording()) record(context, "mutated_during_validation", kMutated, value);
    return false;
  }
  return member;
}

bool check_set(const Node& node, PyObject* value, Context& context) {
  const bool frozen = node.is_frozen();
  const bool type_ok = frozen ? PyFrozenSet_Check(value) : (PySet_Check(value) && !PyFrozenSet_Check(value));
  if (!type_ok) {
    if (context.recording()) {
      record(context, frozen ? "frozen_set_type" : "set_type", frozen ? "frozenset" : "set", value);
    }
    return false;
  }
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
                            : check(element_schema, element.get(), context);
      if (!ok) return false;
      continue;
    }
    std::vector<Violation> collected;
    Context branch{context.state, context.path, &collected, context.mode};
    if (!check(element_schema, element.get(), branch)) {
      member = false;
      if (state.stop) return false;
      Failure failure;
      if (!collected.empty()) {
        failure.key = collected.front().value + " " + collected.front().code;
      }
      failure.violations = std::move(collected);
      failures.push_back(std::move(failure));
    }
  }
  if (member) return true;
  std::stable_sort(failures.begin(), failures.end(),
                   [](const Failure& a, const Failure& b) { return a.key < b.key; });
  for (Failure& failure : failures) {
    for (Violation& v : failure.violations) context.violations->push_back(std::move(v));
    if (context.mode == WalkMode::FailFast) break;
  }
  return false;
}

}  // namespace kestrune::py

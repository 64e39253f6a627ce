// Reading host values: `HostCursor`, the walk's cursor over Python objects.
//
// A value is the object itself. The rules read a container's storage through
// the cursor (never a subclass's own methods) and ask it whether the
// container changed while its contents were checked, which only host values
// can do: user code run by a check may change them.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <string>

#include "binding/ref.h"
#include "check/walk.h"

namespace kestrune::py {

struct HostCursor {
  using Value = PyObject*;
  using Arg = Value;
  static constexpr bool kHost = true;
  static constexpr bool kStreams = false;

  static HostCursor of(const WalkState&) { return {}; }

  static bool scalar_member(ir::NodeKind kind, Value v) { return py::scalar_member(kind, v); }
  // What the recursion guard and the memo know the value by.
  static const void* identity(Value v) { return v; }
  static PyObject* host_of(Value v) { return v; }
  static Ref to_host(Value v) { return Ref::borrow(v); }
  static std::string display(Value v, WalkState& state) { return display_in_walk(v, state); }
  // Keeps the value alive across checks that may run user code.
  static Ref hold(Value v) { return Ref::borrow(v); }

  // Lists and tuples (a tuple node admits tuples, a list node lists).
  static bool is_sequence(Value v, bool is_tuple) { return is_tuple ? PyTuple_Check(v) : PyList_Check(v); }
  static Py_ssize_t sequence_length(Value v, bool is_tuple) {
    return is_tuple ? PyTuple_GET_SIZE(v) : PyList_GET_SIZE(v);
  }
  // The index of the first element that fails the leaf test of `kind`, or
  // the length when all pass.
  [[gnu::always_inline]] static Py_ssize_t first_scalar_failure(ir::NodeKind kind, Value container,
                                                               bool is_tuple) {
    const Py_ssize_t n = sequence_length(container, is_tuple);
    if (kind == ir::NodeKind::Anything) return n;
    PyObject** items = is_tuple ? reinterpret_cast<PyTupleObject*>(container)->ob_item
                                : reinterpret_cast<PyListObject*>(container)->ob_item;
    // Type tests never run user code, so with the interpreter lock held the
    // storage cannot change under the scan.
    Py_ssize_t i = 0;
    switch (kind) {
      case ir::NodeKind::Int:
        while (i < n && PyLong_Check(items[i])) ++i;
        return i;
      case ir::NodeKind::Str:
        while (i < n && PyUnicode_Check(items[i])) ++i;
        return i;
      case ir::NodeKind::Float:
        while (i < n && PyFloat_Check(items[i])) ++i;
        return i;
      default:
        while (i < n && py::scalar_member(kind, items[i])) ++i;
        return i;
    }
  }
  // The elements from index `start` on, read from the storage each time: a
  // list may change under a check that runs user code (`changed` tells).
  class Items {
   public:
    Items(Value sequence, bool is_tuple, Py_ssize_t start)
        : sequence_(sequence), is_tuple_(is_tuple), size_(sequence_length(sequence, is_tuple)), next_(start) {}
    bool changed() const { return !is_tuple_ && PyList_GET_SIZE(sequence_) != size_; }
    Value next() {
      const Py_ssize_t i = next_++;
      return is_tuple_ ? PyTuple_GET_ITEM(sequence_, i) : PyList_GET_ITEM(sequence_, i);
    }

   private:
    Value sequence_;
    bool is_tuple_;
    Py_ssize_t size_;
    Py_ssize_t next_;
  };
  static Items items(Value v, bool is_tuple, Py_ssize_t start) { return Items(v, is_tuple, start); }

  static ValueKind value_kind(Value v) { return host_value_kind(v); }
  // Whether a value of kind Other is read as a dict by a record.
  static bool is_dict(Value v) { return PyDict_Check(v); }
  // The operand a dict's value under the tag's key names (the value at
  // `*tag_value`, borrowed), UnionTag::kNone, or UnionTag::kMissing; a
  // raising lookup or hash is folded (the key then counts as absent, as in
  // a record, or its value as naming no operand).
  static int tagged_operand(const UnionTag& tag, Value v, WalkState& state, Value* tag_value) {
    PyObject* found = PyDict_GetItemWithError(v, tag.key.get());
    if (found == nullptr) {
      if (PyErr_Occurred()) state.fold_exception();
      return UnionTag::kMissing;
    }
    *tag_value = found;
    const int operand = tag.operand_of_host(found);
    if (operand == UnionTag::kFailed) {
      state.fold_exception();
      return UnionTag::kNone;
    }
    return operand;
  }

  // Membership in a union of literals by its table: 1 or 0, or -1 when the
  // table does not decide (no table, or not an exact int or str).
  static int literal_lookup(const Precompute& precompute, const ir::NodeList& operands, Value v,
                            WalkState& state) {
    const LiteralLookup* lookup = precompute.literal_lookup(operands);
    if (lookup == nullptr || !(PyLong_CheckExact(v) || PyUnicode_CheckExact(v))) return -1;
    const int found = lookup->host.contains(v);
    if (found < 0) {
      state.fold_exception();
      return 0;
    }
    return found;
  }
};

}  // namespace kestrune::py

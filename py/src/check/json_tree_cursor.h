// Reading JSON values from a parsed value tree: `TreeCursor`.
//
// A value is a tree node; any node can be looked at again, as often as a
// rule needs, and an array's length is known before its elements.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <cstdint>
#include <string_view>

#include "binding/ref.h"
#include "check/json_rules.h"
#include "check/json_walk.h"
#include "json/tree.h"

namespace kestrune::py {

class TreeCursor {
 public:
  using Value = const json::TreeNode*;
  static constexpr bool kStreams = false;

  explicit TreeCursor(const json::Document& document) : d_(document) {}

  json::Kind kind(Value v) const { return v->kind; }
  bool replayable(Value) const { return true; }
  const void* identity(Value v) const { return d_.input().data() + v->offset; }
  bool scalar_member(ir::NodeKind kind, Value v) const { return json_scalar_member(kind, v->kind); }
  int64_t int_of(Value v) const { return d_.as_int(*v); }
  std::string_view text_of(Value v) const { return d_.text(*v); }
  json::StringWidth width_of(Value v) const { return v->width; }
  Ref to_host(Value v) const { return Ref::steal(json_to_host(d_, *v)); }
  size_t count(Value v) const { return v->count; }
  bool skip(Value) const { return true; }
  bool present(Value v) const { return v != nullptr; }
  // Never asked: every tree value can be looked at again.
  bool fallback(const ir::Node&, Value) const { return false; }

  // Calls `each(element)` in order until it answers false.
  template <class Each>
  bool elements(Value v, Each&& each) const {
    const json::TreeNode* child = d_.first_child(*v);
    for (uint32_t i = 0; i < v->count; ++i, child = &d_.next_sibling(*child)) {
      Value item = child;
      if (!each(item)) return false;
    }
    return true;
  }

  // Calls `each(key, value)` for every member in document order.
  template <class Each>
  void members(Value v, Each&& each) const {
    const json::TreeNode* key = d_.first_child(*v);
    for (uint32_t i = 0; i < v->count; ++i) {
      Value k = key;
      Value member = &d_.next_sibling(*key);
      each(k, member);
      key = &d_.next_sibling(*member);
    }
  }

 private:
  const json::Document& d_;
};

}  // namespace kestrune::py

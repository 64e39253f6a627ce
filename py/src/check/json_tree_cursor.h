// Reading JSON values from a parsed value tree: `TreeCursor`.
//
// A value is a tree node; any node can be looked at again, as often as a
// rule needs, and an array's length is known before its elements. What the
// walk reports of a node is what it reports of the host object the node
// loads as (`json_to_host`): an object's members are those of the dict the
// document loads as, in the order of their keys' first occurrence, each with
// the value of its key's last occurrence. A value is converted to a host
// object only when a check must hand it to the host or a violation shows it.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "binding/ref.h"
#include "check/json_walk.h"
#include "check/walk.h"
#include "json/tree.h"

namespace kestrune::py {

// Whether a scalar JSON value of kind `value` passes the leaf test of `kind`.
inline bool json_scalar_member(ir::NodeKind kind, json::Kind value) {
  using json::Kind;
  switch (kind) {
    case ir::NodeKind::Anything: return true;
    case ir::NodeKind::None: return value == Kind::Null;
    case ir::NodeKind::Bool: return value == Kind::True || value == Kind::False;
    case ir::NodeKind::Int:
      return value == Kind::Int || value == Kind::BigInt || value == Kind::True || value == Kind::False;
    case ir::NodeKind::Float: return value == Kind::Float;
    case ir::NodeKind::Str: return value == Kind::String;
    default: return false;  // Nothing, Bytes
  }
}

// The display of the object a document value loads as: `host`, or null when
// loading it failed (that exception is folded).
inline std::string loaded_display(Ref host, WalkState& state) {
  if (!host) {
    state.fold_exception();
    return std::string(kUnrepresentable);
  }
  return display_in_walk(host.get(), state);
}

// As `HostCursor::literal_lookup`, of a document value of kind `kind`: for an
// Int that fits 64 bits (`integer`), or a string without surrogates, whose
// text `text()` gives (nullopt when it has a surrogate).
template <class Text>
int document_literal_lookup(const Precompute& precompute, const ir::NodeList& operands, json::Kind kind,
                            int64_t integer, Text&& text) {
  if (kind != json::Kind::Int && kind != json::Kind::String) return -1;
  const LiteralLookup* lookup = precompute.literal_lookup(operands);
  if (lookup == nullptr) return -1;
  if (kind == json::Kind::Int) return lookup->ints.count(integer) != 0 ? 1 : 0;
  // The table holds the UTF-8 of literals without surrogates; a string with
  // one is compared with each literal.
  const std::optional<std::string_view> found = text();
  if (!found) return -1;
  return lookup->texts.contains(*found) ? 1 : 0;
}

// The operand a document value under a tag's key names, or UnionTag::kNone;
// arguments as for `document_literal_lookup`.
template <class Text>
int document_tagged_operand(const UnionTag& tag, json::Kind kind, int64_t integer, Text&& text) {
  if (kind == json::Kind::Int) return tag.operand_of_int(integer);
  if (kind != json::Kind::String) return UnionTag::kNone;
  const std::optional<std::string_view> found = text();
  return found ? tag.operand_of_text(*found) : UnionTag::kNone;
}

class TreeCursor {
 public:
  using Value = const json::TreeNode*;
  using Arg = Value;
  static constexpr bool kHost = false;
  static constexpr bool kStreams = false;

  explicit TreeCursor(const json::Document& document) : d_(document) {}
  static TreeCursor of(const WalkState& state) { return TreeCursor(*state.document); }

  static json::Kind kind(Value v) { return v->kind; }
  const void* identity(Value v) const { return d_.input().data() + v->offset; }
  static PyObject* host_of(Value) { return nullptr; }
  static bool scalar_member(ir::NodeKind kind, Value v) { return json_scalar_member(kind, v->kind); }
  int64_t int_of(Value v) const { return d_.as_int(*v); }
  std::string_view text_of(Value v) const { return d_.text(*v); }
  Ref to_host(Value v) const { return Ref::steal(json_to_host(d_, *v)); }
  // The display of the host object the value loads as.
  std::string display(Value v, WalkState& state) const { return loaded_display(to_host(v), state); }
  // Nothing to keep: the document outlives the walk.
  static int hold(Value) { return 0; }

  // An array loads as a list; no value loads as a tuple.
  static bool is_sequence(Value v, bool is_tuple) { return !is_tuple && v->kind == json::Kind::Array; }
  static Py_ssize_t sequence_length(Value v, bool) { return static_cast<Py_ssize_t>(v->count); }
  Py_ssize_t first_scalar_failure(ir::NodeKind kind, Value array, bool) const {
    const Py_ssize_t n = static_cast<Py_ssize_t>(array->count);
    Items elements(d_, array, 0);
    for (Py_ssize_t i = 0; i < n; ++i) {
      if (!json_scalar_member(kind, elements.next()->kind)) return i;
    }
    return n;
  }
  // The elements from index `start` on; a document never changes.
  class Items {
   public:
    Items(const json::Document& d, Value array, Py_ssize_t start)
        : d_(d), next_(d.first_child(*array)), left_(static_cast<Py_ssize_t>(array->count)) {
      for (Py_ssize_t i = 0; i < start; ++i) next();
    }
    static bool changed() { return false; }
    Value next() {
      Value item = next_;
      if (--left_ > 0) next_ = &d_.next_sibling(*item);
      return item;
    }

   private:
    const json::Document& d_;
    Value next_;
    Py_ssize_t left_;
  };
  Items items(Value v, bool, Py_ssize_t start) const { return Items(d_, v, start); }

  static ValueKind value_kind(Value v) { return json_value_kind(v->kind); }
  static bool is_dict(Value v) { return v->kind == json::Kind::Object; }
  // As `HostCursor::tagged_operand`, of the object's last member of the key.
  int tagged_operand(const UnionTag& tag, Value v, WalkState&, Value* tag_value) const {
    Value found = nullptr;
    members(v, [&](Value key, Value member) {
      if (text_of(key) == *tag.name) found = member;
    });
    if (found == nullptr) return UnionTag::kMissing;
    *tag_value = found;
    const int64_t integer = found->kind == json::Kind::Int ? int_of(found) : 0;
    return document_tagged_operand(tag, found->kind, integer, [&] { return utf8_text(found); });
  }
  // The text of a string, unless it has a lone surrogate (no UTF-8 then).
  std::optional<std::string_view> utf8_text(Value v) const {
    if (v->width == json::StringWidth::Surrogates) return std::nullopt;
    return text_of(v);
  }

  int literal_lookup(const Precompute& precompute, const ir::NodeList& operands, Value v,
                     WalkState&) const {
    return document_literal_lookup(precompute, operands, v->kind, v->kind == json::Kind::Int ? int_of(v) : 0,
                                   [&] { return utf8_text(v); });
  }

  // Calls `each(key, value)` for every member in document order.
  template <class Each>
  void members(Value v, Each&& each) const {
    const json::TreeNode* key = d_.first_child(*v);
    for (uint32_t i = 0; i < v->count; ++i) {
      Value member = &d_.next_sibling(*key);
      each(key, member);
      if (i + 1 < v->count) key = &d_.next_sibling(*member);
    }
  }

 private:
  const json::Document& d_;
};

}  // namespace kestrune::py

// What a union knows before trying its operands: `UnionDispatch`.
//
// Each operand admits values of some kinds only (a record dicts, a list node
// lists, a literal values of its constant's exact type), decided by type
// tests that run no user code. A value of a kind an operand cannot admit is
// refused by it at once, so the union tries only the operands of the value's
// kind, in their order: the same answer, without the refusals. A union whose
// operands that admit dicts are all records requiring one key, each with a
// literal (or a union of literals) of exact int or str constants there, and
// no constant in two of them, is tagged on that key: a dict's value under
// the key names the one operand that may admit it.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "binding/ref.h"
#include "check/host_literals.h"
#include "check/text_table.h"
#include "ir/schema.h"
#include "json/tree.h"

namespace kestrune::py {

// The kind of a value, by its exact type: a subclass of a builtin type, or
// any other object, is `Other`. A document's values are all of builtin kinds.
enum class ValueKind : uint8_t {
  None, Bool, Int, Float, Str, Bytes, List, Tuple, Dict, Set, FrozenSet, Other
};
constexpr size_t kValueKinds = 12;
using KindMask = uint16_t;
constexpr KindMask kEveryKind = (KindMask{1} << kValueKinds) - 1;
constexpr KindMask kind_bit(ValueKind kind) { return KindMask{1} << static_cast<unsigned>(kind); }

inline ValueKind host_value_kind(PyObject* v) {
  PyTypeObject* type = Py_TYPE(v);
  if (v == Py_None) return ValueKind::None;
  if (type == &PyDict_Type) return ValueKind::Dict;
  if (type == &PyUnicode_Type) return ValueKind::Str;
  if (type == &PyLong_Type) return ValueKind::Int;
  if (type == &PyList_Type) return ValueKind::List;
  if (type == &PyBool_Type) return ValueKind::Bool;
  if (type == &PyFloat_Type) return ValueKind::Float;
  if (type == &PyTuple_Type) return ValueKind::Tuple;
  if (type == &PyBytes_Type) return ValueKind::Bytes;
  if (type == &PySet_Type) return ValueKind::Set;
  if (type == &PyFrozenSet_Type) return ValueKind::FrozenSet;
  return ValueKind::Other;
}

inline ValueKind json_value_kind(json::Kind kind) {
  switch (kind) {
    case json::Kind::Null: return ValueKind::None;
    case json::Kind::False:
    case json::Kind::True: return ValueKind::Bool;
    case json::Kind::Int:
    case json::Kind::BigInt: return ValueKind::Int;
    case json::Kind::Float: return ValueKind::Float;
    case json::Kind::String: return ValueKind::Str;
    case json::Kind::Array: return ValueKind::List;
    case json::Kind::Object: return ValueKind::Dict;
  }
  return ValueKind::Other;
}

// The kinds of values `node` may admit (every kind when unsure).
KindMask admitted_kinds(const ir::Schema& schema, const ir::Node& node, int back_edges = 0);

// The kinds of document scalars a scalar test admits, as bits
// `1 << json::Kind`, by the leaf test of every walk (0 for a rule that is
// not a scalar test, and for `Anything`, which admits containers too).
uint16_t scalar_field_kinds(const ir::Node& node);

// The tag of a tagged union.
struct UnionTag {
  ir::Text name;             // the key
  uint64_t name_head = 0, name_tail = 0;  // its `text_words`
  // Whether `text` is the key's text.
  bool names_key(std::string_view text) const {
    uint64_t head;
    uint64_t tail;
    text_words(text, &head, &tail);
    return text_matches(text, head, tail, name->data(), name->size(), name_head, name_tail);
  }
  Ref key;                   // the key as an interned str
  // The constants, in operand order, each with the operand it names.
  std::vector<PyObject*> constants;  // borrowed from the pool
  std::vector<uint32_t> operand_of;  // by constant position
  // By operand position: the key's position among the fields of the record
  // a constant names.
  std::vector<uint32_t> field_of;
  // By operand position: the fields of the record a constant names, as the
  // tight loop of tagged_record.cc reads them; empty for a record it does
  // not read (more than 64 fields, several catch-all clauses, or a check
  // that may call user code).
  struct ScalarField {
    uint64_t head = 0, tail = 0;  // the name's `text_words`
    uint32_t size = 0;            // the name's size
    // The kinds of document scalars the field's rule admits, when that rule
    // is a scalar test (`scalar_field_kinds`); 0 for a field the walk checks.
    uint16_t kinds = 0;
  };
  std::vector<std::vector<ScalarField>> scalar_fields;
  // By operand position, with `scalar_fields`: bit i set when field i is
  // required.
  std::vector<uint64_t> required_fields;
  HostLiterals host;                 // the constants, for host values
  // The same for document values (every constant fits 64 bits or is text).
  std::unordered_map<int64_t, uint32_t> ints;
  TextTable<uint32_t> texts;

  // The operand a host value under the key names, kNone, or kFailed with an
  // exception set.
  static constexpr int kNone = -1;
  static constexpr int kFailed = -2;
  // A dict without the key.
  static constexpr int kMissing = -3;
  int operand_of_host(PyObject* v) const {
    if (!PyUnicode_CheckExact(v) && !PyLong_CheckExact(v)) return kNone;
    const Py_ssize_t found = host.find(v);
    if (found == HostLiterals::kFailed) return kFailed;
    return found < 0 ? kNone : static_cast<int>(operand_of[static_cast<size_t>(found)]);
  }
  int operand_of_int(int64_t v) const {
    auto found = ints.find(v);
    return found == ints.end() ? kNone : static_cast<int>(found->second);
  }
  int operand_of_text(std::string_view v) const {
    const uint32_t* found = texts.find(v);
    return found == nullptr ? kNone : static_cast<int>(*found);
  }
  // "one of: " and the constants' displays in the order of their texts (at
  // most 64, then ", ..."), for a tag no operand names; made with the table.
  std::string expected;
};

struct UnionDispatch {
  // For each value kind, the operands that may admit it, in order.
  std::array<std::vector<uint32_t>, kValueKinds> candidates;
  // Set when the dict candidates are tagged; `tags_subclasses` when a dict
  // subclass's candidates are the same records.
  bool tagged = false;
  bool tags_subclasses = false;
  UnionTag tag;

  // When every operand that may admit an int is `int`, an int literal or an
  // `int` refined by bounds only, all of exact int constants within 64 bits
  // (the JSON Schema `integer` and its ranges): the closed ranges those
  // admit, so an exact int within 64 bits is a member exactly when one holds
  // it, which no check needs the host for. `int_ranged` is false otherwise.
  bool int_ranged = false;
  std::vector<std::pair<int64_t, int64_t>> int_ranges;
  bool admits_int(int64_t v) const {
    for (const auto& [low, high] : int_ranges) {
      if (low <= v && v <= high) return true;
    }
    return false;
  }

  const std::vector<uint32_t>& of(ValueKind kind) const {
    return candidates[static_cast<size_t>(kind)];
  }
  // Builds the dispatch of a union's operands. False with an exception set
  // when the tag's key could not be made.
  bool build(const ir::Schema& schema, const ir::NodeList& operands);
};

}  // namespace kestrune::py

// The lookup tables a validator builds on its first membership check.
//
// Keyed by the identity of a schema's shared child arrays, so a sub-term
// shared by several parents is prepared once: interned `str` keys of record
// fields and object attributes (with a name-to-position map for records), and
// the literal lookup of unions made only of literals. Pattern matchers are
// keyed by their pattern text instead, so a pattern used by several
// refinements is compiled once. The interned keys are the only interpreter
// objects held; the validator's traversal visits them.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "check/host_literals.h"
#include "check/json_values.h"
#include "check/pattern_matcher.h"
#include "check/pointer_map.h"
#include "check/text_table.h"
#include "check/union_dispatch.h"
#include "ir/schema.h"

namespace kestrune::py {

struct RecordKeys {
  std::vector<PyObject*> names;  // interned, owned, in field order
  TextTable<uint32_t> positions;  // by the fields' names
  // Bit n set when a name has n bytes (names of 63 bytes or more set bit
  // 63): a key whose length has no bit is no field's, without hashing it.
  uint64_t name_lengths = 0;
  static uint64_t length_bit(size_t length) { return uint64_t{1} << (length < 63 ? length : 63); }
  bool may_name_a_field(std::string_view key) const { return (name_lengths & length_bit(key.size())) != 0; }
  // The position of the field named `text`, or -1.
  int position_of_text(std::string_view text) const {
    const uint32_t* found = positions.find(text);
    return found == nullptr ? -1 : static_cast<int>(*found);
  }
  // The order a membership test (which only answers) checks the fields in:
  // fields whose schemas are cheap tests of the value itself (scalars,
  // literals, unions of those) first, so a tag rules a record out before its
  // containers are walked. Empty when that is the field order.
  std::vector<uint32_t> test_order;
  size_t tested(size_t j) const { return test_order.empty() ? j : test_order[j]; }
  // When no field's schema can run user code (so nothing can change the
  // dictionary while it is checked, and the order fields are tested in is
  // not observed; recursion included), or only bounds and divisors that run
  // none against exact builtin numbers, and there are at most 64 fields, the
  // fast pass may iterate the dictionary's entries and match exact str keys
  // to fields, by identity or by cached hash and storage, instead of
  // looking each name up.
  bool iterate = false;
  // With `iterate`: bit i set when field i is required.
  uint64_t required = 0;
  // Open addressing from a name's address to its position (+1; 0 is empty),
  // filled when `iterate` is set.
  std::vector<std::pair<PyObject*, uint32_t>> by_identity;

  static size_t identity_slot(PyObject* key, size_t mask) {
    return static_cast<size_t>((reinterpret_cast<uintptr_t>(key) >> 4) * 0x9E3779B97F4A7C15ull >> 40) &
           mask;
  }
  void index_identities() {
    size_t size = 8;
    while (size < names.size() * 4) size *= 2;
    by_identity.assign(size, {nullptr, 0});
    for (size_t i = 0; i < names.size(); ++i) {
      size_t slot = identity_slot(names[i], size - 1);
      while (by_identity[slot].first != nullptr) slot = (slot + 1) & (size - 1);
      by_identity[slot] = {names[i], static_cast<uint32_t>(i + 1)};
    }
  }
  // Open addressing from a name's str hash to its position (+1; 0 is
  // empty), so a str key is matched by its cached hash and its storage.
  std::vector<std::pair<Py_hash_t, uint32_t>> by_hash;
  void index_hashes();
  // The field position of an exact str key, or -1 (also when its hash
  // fails, which a key already in a dict never does).
  int position_of_str(PyObject* key) const;

  // The field position of a key that is one of our interned names, or -1.
  int position_of(PyObject* key) const {
    const size_t mask = by_identity.size() - 1;
    for (size_t slot = identity_slot(key, mask);; slot = (slot + 1) & mask) {
      const auto& entry = by_identity[slot];
      if (entry.first == key) return static_cast<int>(entry.second) - 1;
      if (entry.first == nullptr) return -1;
    }
  }
};

// The position of the declared field named `text` (its UTF-8), or -1; by
// the record's keys when the precompute has them.
inline int field_position(const ir::FieldList& fields, const RecordKeys* keys, std::string_view text) {
  if (keys != nullptr) return keys->may_name_a_field(text) ? keys->position_of_text(text) : -1;
  for (size_t i = 0; i < fields.size(); ++i) {
    if (*fields[i].name == text) return static_cast<int>(i);
  }
  return -1;
}

struct AttributeNames {
  std::vector<PyObject*> names;  // interned, owned, in attribute order
};

struct LiteralLookup {
  // For document values: the int constants that fit 64 bits and the UTF-8
  // of the str constants without surrogates.
  std::unordered_set<int64_t> ints;
  TextTable<bool> texts;
  // For host values: the exact int and exact str constants.
  HostLiterals host;
};

class Precompute {
 public:
  Precompute() = default;
  Precompute(const Precompute&) = delete;
  Precompute& operator=(const Precompute&) = delete;
  ~Precompute();

  // Visits the root and every definition. False with an exception set when
  // an interned key could not be made.
  bool build(const ir::Schema& schema);

  const RecordKeys* record_keys(const ir::FieldList& fields) const {
    return records_.find(fields.identity());
  }
  const AttributeNames* attribute_names(const ir::FieldList& attributes) const {
    return objects_.find(attributes.identity());
  }
  // Every record field name of the schema, by its text, as the interned str
  // the record checks hold (borrowed): the object builder gives a document
  // key that names a field this very object.
  using FieldNameTable = TextTable<PyObject*>;
  const FieldNameTable& field_names() const { return field_names_; }
  // The str constants of the schema's literals, by their UTF-8, as the
  // schema holds them (borrowed, hashed): the object builder gives a
  // document string of that text this very object, which the literal checks
  // then find by identity. Only texts shorter than 64 bytes are looked up:
  // bit n of the lengths is set when a constant has n bytes.
  const TextTable<PyObject*>& literal_strs() const { return literal_strs_; }
  uint64_t literal_str_lengths() const { return literal_str_lengths_; }
  const LiteralLookup* literal_lookup(const ir::NodeList& operands) const {
    return unions_.find(operands.identity());
  }
  // What a union of several operands knows before trying them (null when
  // every operand may admit a value of every kind and no tag is known).
  const UnionDispatch* union_dispatch(const ir::NodeList& operands) const {
    return dispatches_.find(operands.identity());
  }
  // The full-match matcher of a `Regex` constraint's pattern text (the
  // schema's own text object); null when the text did not compile.
  const regex::Matcher* pattern_matcher(const std::string& text) const {
    const MatcherRef* found = patterns_.find(&text);
    return found == nullptr ? nullptr : found->get();
  }

  // Whether definition `d` is that of every JSON value (check/json_values.h).
  bool is_json_values(uint64_t d) const { return json_values_.is_json_values(d); }

  // Whether checking a JSON value may call into user code: a `Predicate`,
  // or an instance test (a metaclass may define it). Without any, checking
  // a document twice is the same as checking it once.
  bool json_checks_call_user_code() const { return json_checks_call_user_code_; }

  // Whether no check of a value can call into user code (nor recurse), so
  // a value may be checked twice unobserved: the reporting entry first asks
  // whether the whole value passes.
  bool checks_run_no_user_code() const { return checks_run_no_user_code_; }
  // Whether no check of `node` can call into user code (nor recurse).
  static bool runs_no_user_code_in(const ir::Schema& schema, const ir::Node& node) {
    return runs_no_user_code(schema, node);
  }

  // Whether the root is a union tagged on a key (see `UnionDispatch`).
  bool root_is_tagged_union() const { return root_is_tagged_union_; }

  int traverse(visitproc visit, void* arg) const;

 private:
  bool visit(const ir::Schema& schema, const ir::Node& node);
  static bool runs_no_user_code(const ir::Schema& schema, const ir::Node& node,
                                const std::vector<bool>* safe_definitions = nullptr,
                                std::vector<uint64_t>* back_edges = nullptr,
                                bool exact_bounds = false);
  // The definitions whose checks, with every definition they reach, run no
  // user code (by definition index); with `exact_bounds`, none but bounds
  // and divisors of exact numbers.
  static std::vector<bool> find_safe_definitions(const ir::Schema& schema, bool exact_bounds);
  // Interns the field names of a record once per field list.
  bool add_record_keys(const ir::Schema& schema, const ir::Node& record);

  PointerMap<RecordKeys> records_;
  FieldNameTable field_names_;
  TextTable<PyObject*> literal_strs_;
  uint64_t literal_str_lengths_ = 0;
  PointerMap<AttributeNames> objects_;
  PointerMap<LiteralLookup> unions_;
  PointerMap<UnionDispatch> dispatches_;
  PointerMap<MatcherRef> patterns_;  // by pattern text object
  JsonValues json_values_;
  bool json_checks_call_user_code_ = false;
  bool checks_run_no_user_code_ = false;
  // By definition index: whether the definition's checks run no user code
  // but bounds and divisors of exact numbers (the record entry walk's test).
  std::vector<bool> safe_definitions_;
  bool root_is_tagged_union_ = false;
};

// A new interned str for a field name.
PyObject* interned_name(const std::string& name);

}  // namespace kestrune::py

// The questions the schema core asks about pooled host objects.
//
// Schema terms name host objects only by pool index. Whatever the normal-form
// constructors or the decision procedures need to know about such an object
// is asked through an `Oracle`. A declined or unknown answer blocks the fold
// or leaves the decision undecided; it never makes one wrong. `NullOracle`
// declines everything and is what every construction uses.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "ir/node.h"

namespace kestrune::ir {

enum class Tri : uint8_t { No = 0, Yes = 1, Unknown = 2 };

enum class Ordering : uint8_t { Less = 0xFF, Equal = 0, Greater = 1, Declined = 0xFE };

// 0 None, 1 bool, 2 int, 3 float, 4 str, 5 bytes, 6 list, 7 tuple, 8 set,
// 9 frozenset, 10 dict; 255 none of these.
using KindCode = uint8_t;
constexpr KindCode kNoKind = 255;

using ClassId = uint32_t;

// `integer_range_empty` takes this in place of a pool index for a side
// without a bound.
constexpr uint64_t kAbsentBound = UINT64_MAX;

struct ClassInfo {
  ClassId id = 0;
  std::vector<ClassId> mro;  // ids of every other entry of __mro__, ordered set
  KindCode kind = kNoKind;
  // An enumeration: its instances are its members, a finite set the class
  // part of a descriptor does not list.
  bool enumeration = false;
};

struct LeafValue {
  enum Tag : uint8_t {
    Bool = 11,
    Int = 12,
    Float = 13,
    String = 14,
    NoneValue = 15,
    Class = 16,  // the constant is a class; `cls` holds its info
    Declined = 254,
  };
  Tag tag = Declined;
  bool boolean = false;
  int64_t integer = 0;
  double floating = 0;
  std::string bytes;       // String: UTF-8 for str, raw for bytes
  KindCode string_kind = kNoKind;  // 4 str, 5 bytes
  ClassInfo cls;
};

class Oracle {
 public:
  virtual ~Oracle() = default;
  virtual LeafValue constant_value(uint64_t index) = 0;
  virtual LeafValue literal_value(uint64_t index) = 0;
  virtual ClassInfo class_info(uint64_t index, bool* declined) = 0;
  virtual Tri leaf_included(const Node& leaf, const Node& schema) = 0;
  virtual Ordering compare(uint64_t a, uint64_t b) = 0;
  virtual Tri literals_disjoint(std::span<const uint64_t> a, std::span<const uint64_t> b) = 0;
  virtual Tri integer_range_empty(uint64_t lower, bool lower_exclusive, uint64_t upper,
                                  bool upper_exclusive) = 0;
  virtual Tri is_multiple(uint64_t divisor, uint64_t value) = 0;
  virtual Tri plain_class(const Node& node) = 0;
  virtual KindCode constant_kind(uint64_t index) = 0;
  virtual Tri class_may_be_kind(uint64_t class_index, KindCode kind) = 0;
  virtual Tri class_derives_kind(uint64_t class_index, KindCode kind) = 0;
  virtual Tri kind_is_subclass(KindCode kind, uint64_t class_index) = 0;
  virtual Tri constants_differ(uint64_t a, uint64_t b) = 0;
};

class NullOracle : public Oracle {
 public:
  LeafValue constant_value(uint64_t) override { return {}; }
  LeafValue literal_value(uint64_t) override { return {}; }
  ClassInfo class_info(uint64_t, bool* declined) override {
    *declined = true;
    return {};
  }
  Tri leaf_included(const Node&, const Node&) override { return Tri::Unknown; }
  Ordering compare(uint64_t, uint64_t) override { return Ordering::Declined; }
  Tri literals_disjoint(std::span<const uint64_t>, std::span<const uint64_t>) override {
    return Tri::Unknown;
  }
  Tri integer_range_empty(uint64_t, bool, uint64_t, bool) override { return Tri::Unknown; }
  Tri is_multiple(uint64_t, uint64_t) override { return Tri::Unknown; }
  Tri plain_class(const Node&) override { return Tri::Unknown; }
  KindCode constant_kind(uint64_t) override { return kNoKind; }
  Tri class_may_be_kind(uint64_t, KindCode) override { return Tri::Unknown; }
  Tri class_derives_kind(uint64_t, KindCode) override { return Tri::Unknown; }
  Tri kind_is_subclass(KindCode, uint64_t) override { return Tri::Unknown; }
  Tri constants_differ(uint64_t, uint64_t) override { return Tri::Unknown; }
};

}  // namespace kestrune::ir

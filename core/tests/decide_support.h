// Test support for the decisions: an oracle over a table of described
// constants (numbers, texts, a NaN, classes) that answers as the host would
// for them, and a context that owns its budget.
#pragma once

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "decide/context.h"
#include "decide/emptiness.h"
#include "decide/inclusion.h"
#include "decide/queries.h"
#include "ir/oracle.h"
#include "ir_support.h"

namespace kestrune::decide::testing {

using namespace kestrune::ir;
using namespace kestrune::ir::testing;

// One described constant. Which fields matter depends on `type`: `number` for the numeric types,
// `text` for Str, and the last three for Class.
struct Constant {
  // No helper below adds a Bool constant; one can only come through `add` with a built Constant.
  enum Type { Int, Bool, Float, Str, Class } type = Int;
  double number = 0;  // Int, Bool, Float (NaN for a float NaN)
  std::string text;   // Str
  bool plain = true;  // Class: built-in instance and subclass checks
  KindCode derives = kNoKind;  // Class: the built-in kind it derives from
  std::vector<uint64_t> ancestors;  // Class: pool indices of its bases
};

// Answers for the constants of `pool`, by index; pool index i is pool[i].
class TableOracle : public NullOracle {
 public:
  // The index into this vector is the pool index that literal, instance and bound nodes carry.
  std::vector<Constant> pool;
  // Membership of a literal in a node, when a test needs it.
  std::function<Tri(const Node& leaf, const Node& schema)> membership;

  // Returns the index of the constant just pushed, so indices run 0, 1, 2, … in call order.
  uint64_t add(Constant c) {
    pool.push_back(std::move(c));
    return pool.size() - 1;
  }
  // Integers are held as doubles, so values beyond 2^53 in magnitude may not be kept exactly.
  uint64_t integer(int64_t v) { return add({Constant::Int, static_cast<double>(v), "", true, kNoKind}); }
  uint64_t real(double v) { return add({Constant::Float, v, "", true, kNoKind}); }
  uint64_t text(std::string t) { return add({Constant::Str, 0, std::move(t), true, kNoKind}); }
  uint64_t klass(bool plain, KindCode derives = kNoKind, std::vector<uint64_t> ancestors = {}) {
    return add({Constant::Class, 0, "", plain, derives, std::move(ancestors)});
  }

  // Kind codes are 1 bool, 2 int, 3 float and 4 str. The same codes appear in `derives`, in the
  // int/bool rules below and in `string_kind`. Classes and out-of-range indices have no kind.
  KindCode constant_kind(uint64_t i) override {
    if (i >= pool.size()) return kNoKind;
    switch (pool[i].type) {
      case Constant::Int: return 2;
      case Constant::Bool: return 1;
      case Constant::Float: return 3;
      case Constant::Str: return 4;
      default: return kNoKind;
    }
  }
  // Class constants and out-of-range indices return a default LeafValue with no tag set here.
  LeafValue literal_value(uint64_t i) override {
    LeafValue v;
    if (i >= pool.size()) return v;
    const Constant& c = pool[i];
    switch (c.type) {
      case Constant::Int: v.tag = LeafValue::Int; v.integer = static_cast<int64_t>(c.number); break;
      case Constant::Bool: v.tag = LeafValue::Bool; v.boolean = c.number != 0; break;
      case Constant::Float: v.tag = LeafValue::Float; v.floating = c.number; break;
      case Constant::Str: v.tag = LeafValue::String; v.bytes = c.text; v.string_kind = 4; break;
      default: break;
    }
    return v;
  }
  LeafValue constant_value(uint64_t i) override { return literal_value(i); }
  // Class identities are pool indices; `ancestors` lists a class's bases by
  // pool index (its mro). Declined for a class without plain checks.
  ClassInfo class_info(uint64_t i, bool* declined) override {
    *declined = true;
    // `declined` was set before this point, so every early return reports a decline; it is cleared
    // only once a plain class is found.
    ClassInfo info;
    const Constant* cls = plain_class_at(i);
    if (cls == nullptr) return info;
    // The id is the pool index itself. The mro is exactly `ancestors` in the given order, without
    // the class itself.
    info.id = static_cast<ClassId>(i);
    for (uint64_t a : cls->ancestors) info.mro.push_back(static_cast<ClassId>(a));
    info.kind = cls->derives;
    *declined = false;
    return info;
  }
  // Texts compare by `std::string` order. Int, Bool and Float compare by numeric value with each
  // other. Any other pairing, an out-of-range index or a NaN gives Declined.
  Ordering compare(uint64_t a, uint64_t b) override {
    if (a >= pool.size() || b >= pool.size()) return Ordering::Declined;
    const Constant& x = pool[a];
    const Constant& y = pool[b];
    if (x.type == Constant::Str && y.type == Constant::Str) return order(x.text, y.text);
    if (!numeric(x) || !numeric(y) || std::isnan(x.number) || std::isnan(y.number)) {
      return Ordering::Declined;
    }
    return order(x.number, y.number);
  }
  // Constants of different types always differ, so Int 1 and Float 1.0 count as different. Classes
  // are equal only to themselves by index. A NaN differs even from its own index, because NaN ==
  // NaN is false.
  Tri constants_differ(uint64_t a, uint64_t b) override {
    if (a >= pool.size() || b >= pool.size()) return Tri::Unknown;
    const Constant& x = pool[a];
    const Constant& y = pool[b];
    if (x.type != y.type) return Tri::Yes;
    if (x.type == Constant::Class) return a == b ? Tri::No : Tri::Yes;
    if (x.type == Constant::Str) return x.text == y.text ? Tri::No : Tri::Yes;
    return x.number == y.number ? Tri::No : Tri::Yes;  // a NaN differs from itself
  }
  // Answers No as soon as some pair is not different. With either span empty the loops never run
  // and the answer is Yes.
  Tri literals_disjoint(std::span<const uint64_t> a, std::span<const uint64_t> b) override {
    for (uint64_t x : a) {
      for (uint64_t y : b) {
        if (constants_differ(x, y) == Tri::No) return Tri::No;
      }
    }
    return Tri::Yes;
  }
  // Turns the bounds into the least and greatest integers admitted, with an absent bound meaning
  // unbounded. For example, lo 3 exclusive gives floor(3)+1 = 4 and hi 4 exclusive gives ceil(4)−1
  // = 3, so 4 > 3 means empty. A NaN bound gives Unknown.
  Tri integer_range_empty(uint64_t lo, bool lo_ex, uint64_t hi, bool hi_ex) override {
    double least = -INFINITY;
    double greatest = INFINITY;
    if (lo != kAbsentBound) {
      if (lo >= pool.size() || !numeric(pool[lo])) return Tri::Unknown;
      least = lo_ex ? std::floor(pool[lo].number) + 1 : std::ceil(pool[lo].number);
    }
    if (hi != kAbsentBound) {
      if (hi >= pool.size() || !numeric(pool[hi])) return Tri::Unknown;
      greatest = hi_ex ? std::ceil(pool[hi].number) - 1 : std::floor(pool[hi].number);
    }
    if (std::isnan(least) || std::isnan(greatest)) return Tri::Unknown;
    return least > greatest ? Tri::Yes : Tri::No;
  }
  // `d` is the divisor and `v` the value. fmod(4, 2) = 0 gives Yes and fmod(2, 4) = 2 gives No. A
  // zero divisor is left Unknown.
  Tri is_multiple(uint64_t d, uint64_t v) override {
    if (d >= pool.size() || v >= pool.size() || !numeric(pool[d]) || !numeric(pool[v])) {
      return Tri::Unknown;
    }
    if (pool[d].number == 0) return Tri::Unknown;
    return std::fmod(pool[v].number, pool[d].number) == 0 ? Tri::Yes : Tri::No;
  }
  // Only instance nodes with an in-range index get an answer; the answer is the `plain` flag of
  // that constant.
  Tri plain_class(const Node& node) override {
    if (!node.is(NodeKind::Instance) || node.pool_index() >= pool.size()) return Tri::Unknown;
    return pool[node.pool_index()].plain ? Tri::Yes : Tri::No;
  }
  // A class deriving int (code 2) is also taken as possibly bool (code 1). A class that derives
  // nothing gives Unknown here, where `class_derives_kind` gives No.
  Tri class_may_be_kind(uint64_t c, KindCode k) override {
    const Constant* cls = plain_class_at(c);
    if (cls == nullptr || cls->derives == kNoKind) return Tri::Unknown;
    return cls->derives == k || (cls->derives == 2 && k == 1) ? Tri::Yes : Tri::No;
  }
  Tri class_derives_kind(uint64_t c, KindCode k) override {
    const Constant* cls = plain_class_at(c);
    if (cls == nullptr) return Tri::Unknown;
    return cls->derives == k || (cls->derives == 2 && k == 1) ? Tri::Yes : Tri::No;
  }
  // Exact match only; unlike the two queries above, there is no int/bool widening.
  Tri kind_is_subclass(KindCode k, uint64_t c) override {
    const Constant* cls = plain_class_at(c);
    if (cls == nullptr) return Tri::Unknown;
    return cls->derives == k ? Tri::Yes : Tri::No;
  }
  // Defers to the membership hook a test sets, and gives Unknown when none is set.
  Tri leaf_included(const Node& leaf, const Node& schema) override {
    return membership ? membership(leaf, schema) : Tri::Unknown;
  }

 private:
  // Bool and Int count as numeric alongside Float, so they compare, bound and divide with each
  // other.
  static bool numeric(const Constant& c) {
    return c.type == Constant::Int || c.type == Constant::Bool || c.type == Constant::Float;
  }
  template <class T>
  static Ordering order(const T& a, const T& b) {
    if (a == b) return Ordering::Equal;
    return a < b ? Ordering::Less : Ordering::Greater;
  }
  // Returns null for an out-of-range index, a non-class or a class without plain checks, so each
  // class query built on it declines for all three.
  const Constant* plain_class_at(uint64_t c) const {
    if (c >= pool.size() || pool[c].type != Constant::Class || !pool[c].plain) return nullptr;
    return &pool[c];
  }
};

// A query's worth of state: the definitions, a budget and a context.
struct Query {
  // Members are built in declaration order, so `definitions` and `budget` already exist when
  // `context` is built from them; moving `context` above them would hand it unbuilt members.
  explicit Query(Oracle& oracle, std::vector<Definition> defs = {},
                 uint32_t steps = WorkBudget::kSteps)
      : definitions(std::move(defs)), budget(steps), context{oracle, definitions, budget} {}

  // The three queries share one context, so successive calls on one Query draw on the same budget.
  Verdict empty(const Node& n) { return query_emptiness(n, context); }
  Verdict includes(const Node& s, const Node& t) { return query_inclusion(s, t, context); }
  Verdict equivalent(const Node& a, const Node& b) { return query_equivalence(a, b, context); }

  std::vector<Definition> definitions;
  WorkBudget budget;
  DecisionContext context;
};

inline const char* name_of(Verdict v) {
  switch (v) {
    case Verdict::Proved: return "proved";
    case Verdict::Refuted: return "refuted";
    default: return "undecided";
  }
}

// The number handed to `numbered` is a pool index, so the bound's value is whatever the oracle's
// pool holds at that index.
inline Constraint bound(ConstraintKind kind, uint64_t index) { return numbered(kind, index); }

}  // namespace kestrune::decide::testing

// Integer sets for the int component of a descriptor: `IntInterval`,
// `IntervalList` (with `normalise`, `list_union`, `list_intersection`,
// `list_complement`) and `IntSet`.
//
// An IntSet is a modulus m (1..kMaxModulus) and, per residue r below m, a
// normalised list of inclusive intervals over quotients: x belongs when
// x = q*m + r with 0 <= r < m and q in residue r's list. So bounds and
// divisors combine exactly, and the admitted integers are not limited to
// 128 bits although every bound is a 128-bit quotient.
//
// Binary operations bring both sets to the least common modulus; when that
// would exceed kMaxModulus they report failure (an empty optional) and the
// caller gives up. Nothing else fails.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace kestrune::descr {

using Int128 = __int128;

constexpr uint32_t kMaxModulus = 4096;

// Inclusive bounds; an absent bound is unbounded on that side.
struct IntInterval {
  std::optional<Int128> lo;
  std::optional<Int128> hi;

  bool operator==(const IntInterval&) const = default;
};

// Normalised: no empty interval, sorted by lower bound (absent first), no two
// intervals overlapping or adjacent.
using IntervalList = std::vector<IntInterval>;

IntervalList normalise(IntervalList list);
IntervalList list_union(const IntervalList& a, const IntervalList& b);
IntervalList list_intersection(const IntervalList& a, const IntervalList& b);
IntervalList list_complement(const IntervalList& a);

class IntSet {
 public:
  static IntSet full();
  static IntSet empty();
  static IntSet point(Int128 v);
  // [v, +inf) and (-inf, v].
  static IntSet at_least(Int128 v);
  static IntSet at_most(Int128 v);
  // Multiples of d: modulus |d| with residue 0 unbounded; d = 0 gives {0};
  // |d| above kMaxModulus reports failure.
  static std::optional<IntSet> multiples(Int128 d);
  // The set with this residue table (each list is normalised here); failure
  // when `modulus` is out of 1..kMaxModulus or the table is longer.
  static std::optional<IntSet> from_residues(uint32_t modulus, std::vector<IntervalList> residues);

  uint32_t modulus() const { return modulus_; }
  // Indexed by residue; entries past the end are empty.
  const std::vector<IntervalList>& residues() const { return residues_; }

  bool is_empty() const;
  bool is_full() const;
  bool contains(Int128 x) const;
  // Some member, preferring one near zero (the least magnitude, the
  // positive one on a tie); empty when the set is empty (or, for sets with
  // bounds at the 128-bit extremes, when no member fits in 128 bits).
  std::optional<Int128> some_member() const;

  // The same set at modulus `m` (a multiple of this one's); failure when m is
  // out of 1..kMaxModulus or not a multiple.
  std::optional<IntSet> rebase(uint32_t m) const;

  IntSet complement() const;
  friend std::optional<IntSet> unite(const IntSet& a, const IntSet& b);
  friend std::optional<IntSet> intersect(const IntSet& a, const IntSet& b);

  bool operator==(const IntSet&) const = default;

 private:
  using ListOp = IntervalList (*)(const IntervalList&, const IntervalList&);
  // Both sets at their least common modulus, combined residue by residue.
  static std::optional<IntSet> combine(const IntSet& a, const IntSet& b, ListOp op);

  IntSet(uint32_t modulus, std::vector<IntervalList> residues)
      : modulus_(modulus), residues_(std::move(residues)) {}

  uint32_t modulus_ = 1;
  std::vector<IntervalList> residues_;
};

std::optional<IntSet> unite(const IntSet& a, const IntSet& b);
std::optional<IntSet> intersect(const IntSet& a, const IntSet& b);

}  // namespace kestrune::descr

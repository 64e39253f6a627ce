// Integer sets: interval lists over 128-bit quotients, and residue tables.
//
// Quotient arithmetic never overflows: rebasing divides with the remainder
// taken first (so no subtraction can leave the 128-bit range), and the gap
// below an interval starting at the smallest 128-bit value (or above one
// ending at the largest) holds no quotient a 128-bit integer can have, so a
// complement leaves it out.
#include "descr/int_set.h"

#include <algorithm>
#include <limits>
#include <numeric>
#include <utility>

namespace kestrune::descr {
namespace {

constexpr Int128 kMax = static_cast<Int128>((~static_cast<unsigned __int128>(0)) >> 1);
constexpr Int128 kMin = -kMax - 1;

// Lower bounds: absent is the smallest.
bool lo_before(const std::optional<Int128>& a, const std::optional<Int128>& b) {
  if (!a) return b.has_value();
  return b && *a < *b;
}

// Upper bounds: absent is the largest.
bool hi_before(const std::optional<Int128>& a, const std::optional<Int128>& b) {
  if (!b) return a.has_value();
  return a && *a < *b;
}

bool is_empty_interval(const IntInterval& i) { return i.lo && i.hi && *i.lo > *i.hi; }

bool is_unbounded(const IntervalList& list) {
  return list.size() == 1 && !list[0].lo && !list[0].hi;
}

// Merges a list sorted by lower bound into normal form (algorithm of
// `normalise` without the sort).
IntervalList merge_sorted(const IntervalList& sorted) {
  IntervalList out;
  out.reserve(sorted.size());
  for (const IntInterval& next : sorted) {
    if (is_empty_interval(next)) continue;
    if (!out.empty()) {
      IntInterval& last = out.back();
      // Starts a new entry only past a gap of at least one integer.
      bool separate = last.hi && next.lo && *last.hi != kMax && *next.lo > *last.hi + 1;
      if (!separate) {
        if (hi_before(last.hi, next.hi)) last.hi = next.hi;
        continue;
      }
    }
    out.push_back(next);
  }
  return out;
}

// Division of `a` by a positive `k`, rounded down, and its remainder in
// [0, k).
std::pair<Int128, Int128> floor_div(Int128 a, Int128 k) {
  Int128 q = a / k, r = a % k;
  if (r < 0) {
    q -= 1;
    r += k;
  }
  return {q, r};
}

// ceiling((lo - s) / k) and floor((hi - s) / k) for 0 <= s < k, exactly.
Int128 shifted_ceiling(Int128 lo, Int128 s, Int128 k) {
  auto [q, r] = floor_div(lo, k);
  return r > s ? q + 1 : q;
}
Int128 shifted_floor(Int128 hi, Int128 s, Int128 k) {
  auto [q, r] = floor_div(hi, k);
  return r < s ? q - 1 : q;
}

bool list_contains(const IntervalList& list, Int128 q) {
  // The first interval whose upper bound is not below q.
  auto it = std::lower_bound(list.begin(), list.end(), q, [](const IntInterval& i, Int128 v) {
    return i.hi && *i.hi < v;
  });
  return it != list.end() && (!it->lo || *it->lo <= q);
}

unsigned __int128 magnitude(Int128 x) {
  return x < 0 ? static_cast<unsigned __int128>(0) - static_cast<unsigned __int128>(x)
               : static_cast<unsigned __int128>(x);
}

// Trims the residues that are empty at the end of the table.
std::vector<IntervalList> trimmed(std::vector<IntervalList> residues) {
  while (!residues.empty() && residues.back().empty()) residues.pop_back();
  return residues;
}

uint32_t lcm(uint32_t a, uint32_t b) {
  uint32_t g = std::gcd(a, b);
  return b * (a / g);  // both at most kMaxModulus: no overflow in 32 bits
}

}  // namespace

IntervalList normalise(IntervalList list) {
  std::stable_sort(list.begin(), list.end(),
                   [](const IntInterval& a, const IntInterval& b) { return lo_before(a.lo, b.lo); });
  return merge_sorted(list);
}

IntervalList list_union(const IntervalList& a, const IntervalList& b) {
  IntervalList both;
  both.reserve(a.size() + b.size());
  std::merge(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(both),
             [](const IntInterval& x, const IntInterval& y) { return lo_before(x.lo, y.lo); });
  return merge_sorted(both);
}

IntervalList list_intersection(const IntervalList& a, const IntervalList& b) {
  // Both are normalised: walk them together, always leaving behind the
  // interval that ends first (it cannot meet anything further on).
  IntervalList out;
  size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    IntInterval meet{lo_before(a[i].lo, b[j].lo) ? b[j].lo : a[i].lo,
                     hi_before(a[i].hi, b[j].hi) ? a[i].hi : b[j].hi};
    if (!is_empty_interval(meet)) out.push_back(meet);
    if (hi_before(a[i].hi, b[j].hi)) {
      ++i;
    } else if (hi_before(b[j].hi, a[i].hi)) {
      ++j;
    } else {
      ++i;
      ++j;
    }
  }
  return merge_sorted(out);
}

IntervalList list_complement(const IntervalList& a) {
  IntervalList out;
  if (a.empty()) {
    out.push_back({});
    return out;
  }
  if (a.front().lo && *a.front().lo != kMin) out.push_back({std::nullopt, *a.front().lo - 1});
  for (size_t k = 0; k + 1 < a.size(); ++k) {
    // Normal form leaves at least one integer between neighbours.
    out.push_back({*a[k].hi + 1, *a[k + 1].lo - 1});
  }
  if (a.back().hi && *a.back().hi != kMax) out.push_back({*a.back().hi + 1, std::nullopt});
  return out;
}

IntSet IntSet::full() { return IntSet(1, {IntervalList{IntInterval{}}}); }
IntSet IntSet::empty() { return IntSet(1, {}); }
IntSet IntSet::point(Int128 v) { return IntSet(1, {IntervalList{IntInterval{v, v}}}); }
IntSet IntSet::at_least(Int128 v) { return IntSet(1, {IntervalList{IntInterval{v, std::nullopt}}}); }
IntSet IntSet::at_most(Int128 v) { return IntSet(1, {IntervalList{IntInterval{std::nullopt, v}}}); }

std::optional<IntSet> IntSet::multiples(Int128 d) {
  if (d == 0) return point(0);
  if (d < -static_cast<Int128>(kMaxModulus) || d > static_cast<Int128>(kMaxModulus)) {
    return std::nullopt;
  }
  return IntSet(static_cast<uint32_t>(d < 0 ? -d : d), {IntervalList{IntInterval{}}});
}

bool IntSet::is_empty() const {
  return std::all_of(residues_.begin(), residues_.end(),
                     [](const IntervalList& list) { return list.empty(); });
}

bool IntSet::is_full() const {
  if (residues_.size() != modulus_) return false;
  return std::all_of(residues_.begin(), residues_.end(), is_unbounded);
}

bool IntSet::contains(Int128 x) const {
  auto [q, r] = floor_div(x, modulus_);
  size_t residue = static_cast<size_t>(r);
  return residue < residues_.size() && list_contains(residues_[residue], q);
}

std::optional<Int128> IntSet::some_member() const {
  // |q*m + r| is least for q in {-1, 0}; within an interval, at one of
  // those clamped into it.
  std::optional<Int128> best;
  const Int128 m = modulus_;
  for (size_t r = 0; r < residues_.size(); ++r) {
    for (const IntInterval& i : residues_[r]) {
      for (Int128 want : {Int128{0}, Int128{-1}}) {
        Int128 q = want;
        if (i.lo && q < *i.lo) q = *i.lo;
        if (i.hi && q > *i.hi) q = *i.hi;
        Int128 x;
        if (__builtin_mul_overflow(q, m, &x) || __builtin_add_overflow(x, static_cast<Int128>(r), &x)) {
          continue;  // this member does not fit in 128 bits
        }
        if (!best || magnitude(x) < magnitude(*best) ||
            (magnitude(x) == magnitude(*best) && x > *best)) {
          best = x;
        }
      }
    }
  }
  return best;
}

std::optional<IntSet> IntSet::rebase(uint32_t m) const {
  if (m == modulus_) return *this;
  if (m < 1 || m > kMaxModulus || m % modulus_ != 0) return std::nullopt;
  const Int128 k = m / modulus_;
  std::vector<IntervalList> out(m);
  for (uint32_t i = 0; i < m; ++i) {
    uint32_t old = i % modulus_;
    if (old >= residues_.size()) continue;
    const Int128 s = i / modulus_;
    IntervalList list;
    list.reserve(residues_[old].size());
    for (const IntInterval& q : residues_[old]) {
      list.push_back({q.lo ? std::optional<Int128>(shifted_ceiling(*q.lo, s, k)) : std::nullopt,
                      q.hi ? std::optional<Int128>(shifted_floor(*q.hi, s, k)) : std::nullopt});
    }
    // Division by k keeps the order; it may empty an interval or make
    // neighbours adjacent, which the merge handles.
    out[i] = merge_sorted(list);
  }
  return IntSet(m, trimmed(std::move(out)));
}

IntSet IntSet::complement() const {
  std::vector<IntervalList> out(modulus_);
  for (uint32_t r = 0; r < modulus_; ++r) {
    out[r] = r < residues_.size() ? list_complement(residues_[r]) : IntervalList{IntInterval{}};
  }
  return IntSet(modulus_, trimmed(std::move(out)));
}

// A full or empty result collapses to modulus 1.
std::optional<IntSet> IntSet::combine(const IntSet& a, const IntSet& b, ListOp list_op) {
  uint32_t m = lcm(a.modulus(), b.modulus());
  if (m > kMaxModulus) return std::nullopt;
  // An operand already at the common modulus is used as it is, not copied.
  std::optional<IntSet> rebased_a, rebased_b;
  if (a.modulus() != m) rebased_a = a.rebase(m);
  if (b.modulus() != m) rebased_b = b.rebase(m);
  const std::vector<IntervalList>& ra = rebased_a ? rebased_a->residues_ : a.residues_;
  const std::vector<IntervalList>& rb = rebased_b ? rebased_b->residues_ : b.residues_;
  static const IntervalList kNone;
  std::vector<IntervalList> residues(m);
  bool all_full = true, all_empty = true;
  for (uint32_t r = 0; r < m; ++r) {
    const IntervalList& x = r < ra.size() ? ra[r] : kNone;
    const IntervalList& y = r < rb.size() ? rb[r] : kNone;
    residues[r] = list_op(x, y);
    all_full = all_full && is_unbounded(residues[r]);
    all_empty = all_empty && residues[r].empty();
  }
  if (all_full) return IntSet::full();
  if (all_empty) return IntSet::empty();
  return IntSet(m, trimmed(std::move(residues)));
}

std::optional<IntSet> IntSet::from_residues(uint32_t modulus, std::vector<IntervalList> residues) {
  if (modulus < 1 || modulus > kMaxModulus || residues.size() > modulus) return std::nullopt;
  for (IntervalList& list : residues) list = normalise(std::move(list));
  return IntSet(modulus, trimmed(std::move(residues)));
}

std::optional<IntSet> unite(const IntSet& a, const IntSet& b) {
  return IntSet::combine(a, b, list_union);
}

std::optional<IntSet> intersect(const IntSet& a, const IntSet& b) {
  return IntSet::combine(a, b, list_intersection);
}

}  // namespace kestrune::descr

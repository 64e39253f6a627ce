// CodeSet operations: insertion with merging, union, complement within
// 0..U+10FFFF, intersection and lookup.
#include "regex/code_set.h"

#include <algorithm>

namespace kestrune::regex {

// A pair with lo greater than hi yields the empty set rather than an error, so callers can pass a
// computed range without checking it.
CodeSet CodeSet::range(uint32_t lo, uint32_t hi) {
  CodeSet s;
  if (lo <= hi) s.ranges_.push_back({lo, hi});
  return s;
}

// Sorting by lo lets one pass merge; a range starting at most one past the last kept hi overlaps
// or touches it and only widens it. For example {[5,9],[1,3],[4,4]} sorts to [1,3],[4,4],[5,9] and
// collapses to [1,9].
CodeSet CodeSet::from_unsorted(std::vector<Range> ranges) {
  std::sort(ranges.begin(), ranges.end(),
            [](const Range& a, const Range& b) { return a.lo < b.lo; });
  CodeSet s;
  for (const Range& r : ranges) {
    if (!s.ranges_.empty() && r.lo <= s.ranges_.back().hi + 1) {
      s.ranges_.back().hi = std::max(s.ranges_.back().hi, r.hi);
    } else {
      s.ranges_.push_back(r);
    }
  }
  return s;
}

void CodeSet::add(uint32_t lo, uint32_t hi) {
  if (lo > hi) return;
  if (ranges_.empty() || lo > ranges_.back().hi + 1) {  // appending in order: the common case
    ranges_.push_back({lo, hi});
    return;
  }
  // The first range that touches or follows [lo, hi].
  auto first = std::lower_bound(ranges_.begin(), ranges_.end(), lo,
                                [](const Range& r, uint32_t v) { return r.hi + 1 < v; });
  auto last = first;
  uint32_t new_lo = lo;
  uint32_t new_hi = hi;
  // Every following range that starts no later than hi+1 touches the new one and is absorbed. For
  // example, with [1,3],[6,8],[20,25] and add(4,10), first is [1,3] because 3+1 is not below 4;
  // [1,3] and [6,8] are absorbed, and the loop stops at 20, which is above 11, giving
  // [1,10],[20,25].
  while (last != ranges_.end() && last->lo <= hi + 1) {
    new_lo = std::min(new_lo, last->lo);
    new_hi = std::max(new_hi, last->hi);
    ++last;
  }
  // No existing range touched [lo, hi], so it goes in before first, which keeps the ranges sorted.
  if (first == last) {
    ranges_.insert(first, {lo, hi});
    return;
  }
  *first = {new_lo, new_hi};
  ranges_.erase(first + 1, last);
}

void CodeSet::add_set(const CodeSet& other) {
  if (other.ranges_.empty()) return;
  if (ranges_.empty()) {
    ranges_ = other.ranges_;
    return;
  }
  // std::merge keeps both sorted inputs in lo order, so the same one-pass coalescing as
  // from_unsorted restores the disjoint, non-adjacent invariant.
  std::vector<Range> merged;
  merged.reserve(ranges_.size() + other.ranges_.size());
  std::merge(ranges_.begin(), ranges_.end(), other.ranges_.begin(), other.ranges_.end(),
             std::back_inserter(merged), [](const Range& a, const Range& b) { return a.lo < b.lo; });
  ranges_.clear();
  for (const Range& r : merged) {
    if (!ranges_.empty() && r.lo <= ranges_.back().hi + 1) {
      ranges_.back().hi = std::max(ranges_.back().hi, r.hi);
    } else {
      ranges_.push_back(r);
    }
  }
}

// Each gap between consecutive ranges becomes an output range. For example {[0,9],[20,30]} gives
// [10,19],[31,0x10FFFF], and the empty set gives the whole 0..kMaxCodePoint span.
CodeSet CodeSet::negated() const {
  CodeSet out;
  uint32_t next = 0;
  for (const Range& r : ranges_) {
    if (r.lo > next) out.ranges_.push_back({next, r.lo - 1});
    next = r.hi + 1;
  }
  if (next <= kMaxCodePoint) out.ranges_.push_back({next, kMaxCodePoint});
  return out;
}

// The range that ends first cannot overlap anything later in the other list, so only it advances;
// on equal hi, j advances.
CodeSet CodeSet::intersected(const CodeSet& other) const {
  CodeSet out;
  size_t i = 0, j = 0;
  while (i < ranges_.size() && j < other.ranges_.size()) {
    const Range& a = ranges_[i];
    const Range& b = other.ranges_[j];
    uint32_t lo = std::max(a.lo, b.lo);
    uint32_t hi = std::min(a.hi, b.hi);
    if (lo <= hi) out.ranges_.push_back({lo, hi});
    if (a.hi < b.hi) {
      ++i;
    } else {
      ++j;
    }
  }
  return out;
}

// upper_bound finds the first range starting after c; because ranges are sorted and disjoint, only
// the range before it can hold c.
bool CodeSet::contains(uint32_t c) const {
  auto it = std::upper_bound(ranges_.begin(), ranges_.end(), c,
                             [](uint32_t v, const Range& r) { return v < r.lo; });
  if (it == ranges_.begin()) return false;
  --it;
  return c <= it->hi;
}

}  // namespace kestrune::regex

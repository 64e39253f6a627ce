// Float sets: intervals compared by total-order key, plus a NaN flag.
//
// Bounds follow the comparisons the membership test makes, so at zero they
// see -0.0 and +0.0 as equal: x >= 0.0 holds for -0.0 and x < 0.0 does not.
// The intervals themselves keep the two zeros as distinct neighbouring
// points; `equal_to` gives both for either zero, as equality does.
#include "descr/float_set.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

namespace kestrune::descr {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

// The key map is its own inverse: it leaves the sign bit alone.
double from_key(int64_t key) {
  uint64_t bits = static_cast<uint64_t>(key) ^ (static_cast<uint64_t>(key >> 63) >> 1);
  return std::bit_cast<double>(bits);
}

// The next double up or down in the total order (from -0.0 up is +0.0).
double step_up(double x) { return from_key(total_order_key(x) + 1); }
double step_down(double x) { return from_key(total_order_key(x) - 1); }

int64_t key_of(double x) { return total_order_key(x); }

// The keys of the first and last doubles an interval end admits: an open
// end excludes its own point, so it starts (or stops) one double further
// in. Comparing these rather than raw keys and flags also sees that (x, y)
// holds nothing when y is the double after x, and that [a, x] and [y, b]
// leave no double between them.
int64_t first_key(const FloatInterval& i) { return key_of(i.lo) + (i.lo_closed ? 0 : 1); }
int64_t last_key(const FloatInterval& i) { return key_of(i.hi) - (i.hi_closed ? 0 : 1); }

// Lower ends in order of the first double admitted (the raw key breaks
// ties, so that the order does not depend on the input's).
bool lo_before(const FloatInterval& a, const FloatInterval& b) {
  int64_t fa = first_key(a), fb = first_key(b);
  return fa < fb || (fa == fb && key_of(a.lo) < key_of(b.lo));
}

// Whether interval `a`'s upper end lies below `b`'s.
bool hi_below(const FloatInterval& a, const FloatInterval& b) {
  int64_t la = last_key(a), lb = last_key(b);
  return la < lb || (la == lb && key_of(a.hi) < key_of(b.hi));
}

std::vector<FloatInterval> normalised(std::vector<FloatInterval> list) {
  std::erase_if(list, [](const FloatInterval& i) { return i.is_empty(); });
  std::stable_sort(list.begin(), list.end(), lo_before);
  std::vector<FloatInterval> out;
  out.reserve(list.size());
  for (const FloatInterval& next : list) {
    // Overlapping, or touching with no double left out between them.
    if (!out.empty() && first_key(next) <= last_key(out.back()) + 1) {
      FloatInterval& last = out.back();
      if (hi_below(last, next)) {
        last.hi = next.hi;
        last.hi_closed = next.hi_closed;
      }
      continue;
    }
    out.push_back(next);
  }
  return out;
}

}  // namespace

int64_t total_order_key(double x) {
  int64_t bits = std::bit_cast<int64_t>(x);
  return bits ^ static_cast<int64_t>(static_cast<uint64_t>(bits >> 63) >> 1);
}

bool FloatInterval::is_empty() const {
  if (std::isnan(lo) || std::isnan(hi)) return true;
  return last_key(*this) < first_key(*this);
}

bool FloatInterval::operator==(const FloatInterval& other) const {
  return std::bit_cast<uint64_t>(lo) == std::bit_cast<uint64_t>(other.lo) &&
         std::bit_cast<uint64_t>(hi) == std::bit_cast<uint64_t>(other.hi) &&
         lo_closed == other.lo_closed && hi_closed == other.hi_closed;
}

FloatSet::FloatSet(std::vector<FloatInterval> intervals, bool nan)
    : intervals_(normalised(std::move(intervals))), nan_(nan) {}

FloatSet FloatSet::full() { return FloatSet({{-kInf, kInf, true, true}}, true); }
FloatSet FloatSet::empty() { return FloatSet({}, false); }

FloatSet FloatSet::point(double v) {
  if (std::isnan(v)) return FloatSet({}, true);
  return FloatSet({{v, v, true, true}}, false);
}

FloatSet FloatSet::equal_to(double v) {
  if (std::isnan(v)) return empty();
  if (v == 0) return FloatSet({{-0.0, 0.0, true, true}}, false);
  return point(v);
}

FloatSet FloatSet::bound(BoundKind kind, double v) {
  if (std::isnan(v)) return empty();  // no comparison with NaN holds
  bool zero = v == 0;
  switch (kind) {
    case BoundKind::Ge: return FloatSet({{zero ? -0.0 : v, kInf, true, true}}, false);
    case BoundKind::Gt: return FloatSet({{zero ? 0.0 : v, kInf, false, true}}, false);
    case BoundKind::Le: return FloatSet({{-kInf, zero ? 0.0 : v, true, true}}, false);
    case BoundKind::Lt: return FloatSet({{-kInf, zero ? -0.0 : v, true, false}}, false);
  }
  return empty();
}

FloatSet FloatSet::integer_bound(BoundKind kind, int64_t v) {
  double d = static_cast<double>(v);  // rounded to nearest
  // |d| <= 2**63, so it converts back exactly.
  __int128 back = static_cast<__int128>(d);
  if (back == v) return bound(kind, d);
  // v lies strictly between two neighbouring doubles: a strict and a
  // non-strict bound admit the same doubles, everything from the neighbour
  // on the admitted side (never across zero: |v| is above 2**53).
  if (kind == BoundKind::Ge || kind == BoundKind::Gt) {
    double up = back > v ? d : step_up(d);
    return FloatSet({{up, kInf, true, true}}, false);
  }
  double down = back < v ? d : step_down(d);
  return FloatSet({{-kInf, down, true, true}}, false);
}

bool FloatSet::contains(double x) const {
  if (std::isnan(x)) return nan_;
  int64_t k = key_of(x);
  // The first interval whose upper end is not below x.
  auto it = std::lower_bound(intervals_.begin(), intervals_.end(), k,
                             [](const FloatInterval& i, int64_t key) { return last_key(i) < key; });
  return it != intervals_.end() && first_key(*it) <= k;
}

std::optional<double> FloatSet::some_member() const {
  if (contains(0.0)) return 0.0;
  if (contains(-0.0)) return -0.0;
  // No interval holds a zero, so each lies wholly on one side of it; take
  // its member nearest zero.
  std::optional<double> best;
  for (const FloatInterval& i : intervals_) {
    double x = first_key(i) > key_of(0.0) ? from_key(first_key(i)) : from_key(last_key(i));
    if (!best || std::fabs(x) < std::fabs(*best)) best = x;
  }
  if (!best && nan_) return std::numeric_limits<double>::quiet_NaN();
  return best;
}

FloatSet FloatSet::complement() const {
  std::vector<FloatInterval> gaps;
  gaps.reserve(intervals_.size() + 1);
  double lo = -kInf;
  bool lo_closed = true;
  for (const FloatInterval& i : intervals_) {
    gaps.push_back({lo, i.lo, lo_closed, !i.lo_closed});
    lo = i.hi;
    lo_closed = !i.hi_closed;
  }
  gaps.push_back({lo, kInf, lo_closed, true});
  return FloatSet(std::move(gaps), !nan_);  // empty gaps are dropped
}

FloatSet unite(const FloatSet& a, const FloatSet& b) {
  std::vector<FloatInterval> both = a.intervals_;
  both.insert(both.end(), b.intervals_.begin(), b.intervals_.end());
  return FloatSet(std::move(both), a.nan_ || b.nan_);
}

FloatSet intersect(const FloatSet& a, const FloatSet& b) {
  // Both are normalised: walk them together, always leaving behind the
  // interval that ends first.
  const std::vector<FloatInterval>& x = a.intervals_;
  const std::vector<FloatInterval>& y = b.intervals_;
  std::vector<FloatInterval> out;
  size_t i = 0, j = 0;
  while (i < x.size() && j < y.size()) {
    const FloatInterval& lo_end = lo_before(x[i], y[j]) ? y[j] : x[i];
    const FloatInterval& hi_end = hi_below(x[i], y[j]) ? x[i] : y[j];
    FloatInterval meet{lo_end.lo, hi_end.hi, lo_end.lo_closed, hi_end.hi_closed};
    if (!meet.is_empty()) out.push_back(meet);
    if (hi_below(x[i], y[j])) {
      ++i;
    } else if (hi_below(y[j], x[i])) {
      ++j;
    } else {
      ++i;
      ++j;
    }
  }
  return FloatSet(std::move(out), a.nan_ && b.nan_);
}

}  // namespace kestrune::descr

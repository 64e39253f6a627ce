// Float sets for the float component of a descriptor: `FloatInterval`,
// `FloatSet`, and `total_order_key`.
//
// Doubles are ordered by their total-order key, so -inf is lowest, +inf is
// highest and -0.0 lies just below +0.0 (they are distinct points here). A
// set is a normalised list of intervals with open or closed ends plus a NaN
// flag. Every operation is exact and none fails.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace kestrune::descr {

// The bit pattern as a signed integer with the sign smeared over the other
// bits: monotone in the usual order, with -0.0 just below +0.0.
int64_t total_order_key(double x);

struct FloatInterval {
  double lo;
  double hi;
  bool lo_closed;
  bool hi_closed;

  bool is_empty() const;
  bool operator==(const FloatInterval&) const;  // bitwise on the ends
};

enum class BoundKind : uint8_t { Ge, Gt, Le, Lt };

class FloatSet {
 public:
  static FloatSet full();  // [-inf, +inf] and NaN
  static FloatSet empty();
  static FloatSet point(double v);  // NaN gives the set holding only NaN
  // The doubles x with x == v, as a float literal's membership test reads
  // it: both zeros for either zero, nothing for NaN.
  static FloatSet equal_to(double v);
  // The doubles x with x `kind` v (never NaN).
  static FloatSet bound(BoundKind kind, double v);
  // The doubles x with x `kind` v for an integer bound, exactly: a bound a
  // double cannot represent becomes the neighbouring double on the side that
  // keeps exactly the doubles satisfying it.
  static FloatSet integer_bound(BoundKind kind, int64_t v);

  const std::vector<FloatInterval>& intervals() const { return intervals_; }
  bool has_nan() const { return nan_; }

  bool is_empty() const { return intervals_.empty() && !nan_; }
  bool contains(double x) const;
  std::optional<double> some_member() const;

  FloatSet complement() const;
  friend FloatSet unite(const FloatSet& a, const FloatSet& b);
  friend FloatSet intersect(const FloatSet& a, const FloatSet& b);

  bool operator==(const FloatSet&) const = default;

 private:
  FloatSet(std::vector<FloatInterval> intervals, bool nan);
  std::vector<FloatInterval> intervals_;
  bool nan_ = false;
};

FloatSet unite(const FloatSet& a, const FloatSet& b);
FloatSet intersect(const FloatSet& a, const FloatSet& b);

}  // namespace kestrune::descr

// Float sets: the total order of doubles, the worked cases of intervals,
// zeros, NaN, infinities and integer bounds a double cannot hold, as
// tables; and the algebra checked against membership of sampled doubles:
// random sets built from bounds, integer bounds and points, combined by
// union, intersection and complement, must contain exactly the doubles that
// the same boolean combination of comparisons admits. Integer bounds are
// compared exactly, never through a rounded conversion.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdio>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "descr/float_set.h"

namespace kestrune::descr {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kTiny = std::numeric_limits<double>::denorm_min();  // 5e-324
constexpr double kMaxD = std::numeric_limits<double>::max();
// 2^53, above which not every integer is a double; from there to 2^54 doubles are spaced 2 apart.
constexpr double kTwo53 = 9007199254740992.0;
// 2^63, exactly representable, unlike INT64_MAX; its negation equals INT64_MIN.
constexpr double kTwo63 = 9223372036854775808.0;

std::string show(double x) {
  char buf[64];
  // %.17g prints enough digits for any double to read back as the same value.
  std::snprintf(buf, sizeof buf, "%.17g", x);
  return buf;
}

// Compares bits, so -0.0 and 0.0 differ, and two NaNs match only with the same sign and payload.
bool same(double a, double b) { return std::bit_cast<uint64_t>(a) == std::bit_cast<uint64_t>(b); }

double next_up(double x) { return std::nextafter(x, kInf); }
double next_down(double x) { return std::nextafter(x, -kInf); }

// -1, 0 or 1 as the double x is below, equal to or above the integer v,
// exactly: x is split into its integral part, which fits in 128 bits
// whenever it could be near v, and the fraction.
int compare_exact(double x, int64_t v) {
  // Infinities and magnitudes of 2^64 or more are settled before the cast, so the integral part
  // always fits in __int128. Worked case: x = 1.5 and v = 1 give floor 1, which equals v, and
  // since x ≠ 1 the answer is 1. NaN must not reach the cast; every caller here tests `isnan`
  // first.
  if (x == kInf) return 1;
  if (x == -kInf) return -1;
  if (x >= 0x1p64) return 1;
  if (x <= -0x1p64) return -1;
  double f = std::floor(x);
  __int128 whole = static_cast<__int128>(f);
  if (whole < v) return -1;
  if (whole > v) return 1;
  return x == f ? 0 : 1;
}

// Maps a three-way result to whether the bound kind admits it; Ge admits 0 and 1, Lt admits only
// −1.
bool satisfies(BoundKind kind, int c) {
  switch (kind) {
    case BoundKind::Ge: return c >= 0;
    case BoundKind::Gt: return c > 0;
    case BoundKind::Le: return c <= 0;
    case BoundKind::Lt: return c < 0;
  }
  return false;
}

// The comparison the membership test makes.
bool compare(BoundKind kind, double x, double v) {
  switch (kind) {
    case BoundKind::Ge: return x >= v;
    case BoundKind::Gt: return x > v;
    case BoundKind::Le: return x <= v;
    case BoundKind::Lt: return x < v;
  }
  return false;
}

const char* name(BoundKind kind) {
  // Indexed by the enum's integer value, so the names must stay in the enum's order.
  static const char* kNames[] = {"Ge", "Gt", "Le", "Lt"};
  return kNames[static_cast<int>(kind)];
}

TEST(DescrFloatSet, TotalOrderKey) {
  const double ordered[] = {-kInf, -kMaxD, -1.5, -1.0, -kTiny, -0.0, 0.0, kTiny,
                            std::numeric_limits<double>::min(), 1.0, kTwo53, kMaxD, kInf};
  for (size_t i = 0; i + 1 < std::size(ordered); ++i) {
    // The key must order doubles as the table lists them, from −∞ up through both zeros to +∞.
    EXPECT_LT(total_order_key(ordered[i]), total_order_key(ordered[i + 1]))
        << show(ordered[i]) << " < " << show(ordered[i + 1]);
  }
  // Neighbouring doubles have neighbouring keys, across zero too.
  EXPECT_EQ(total_order_key(-0.0) + 1, total_order_key(0.0));
  EXPECT_EQ(total_order_key(-kTiny) + 1, total_order_key(-0.0));
  EXPECT_EQ(total_order_key(0.0) + 1, total_order_key(kTiny));
  EXPECT_EQ(total_order_key(1.0) + 1, total_order_key(next_up(1.0)));
  EXPECT_EQ(total_order_key(-1.0) - 1, total_order_key(next_down(-1.0)));
  // NaNs sit outside the numbers: positive NaN above +∞ and negative NaN below −∞.
  EXPECT_GT(total_order_key(kNaN), total_order_key(kInf));
  EXPECT_LT(total_order_key(-kNaN), total_order_key(-kInf));
}

TEST(DescrFloatSet, WorkedCases) {
  using I = FloatInterval;
  // [0, 1), [1, 2] and (1, 2], built as intersections of two bounds.
  FloatSet zero_one = intersect(FloatSet::bound(BoundKind::Ge, 0.0), FloatSet::bound(BoundKind::Lt, 1.0));
  FloatSet one_two = intersect(FloatSet::bound(BoundKind::Ge, 1.0), FloatSet::bound(BoundKind::Le, 2.0));
  FloatSet open_one_two = intersect(FloatSet::bound(BoundKind::Gt, 1.0), FloatSet::bound(BoundKind::Le, 2.0));
  // [0, 1) | [1, 2] is [0, 2] (the lower end at -0.0: x >= 0 holds for it).
  EXPECT_EQ(unite(zero_one, one_two).intervals(), (std::vector<I>{{-0.0, 2.0, true, true}}));
  // [0, 1) | (1, 2] keeps 1 out.
  FloatSet gap = unite(zero_one, open_one_two);
  EXPECT_EQ(gap.intervals(), (std::vector<I>{{-0.0, 1.0, true, false}, {1.0, 2.0, false, true}}));
  EXPECT_FALSE(gap.contains(1.0));
  EXPECT_TRUE(gap.contains(next_down(1.0)));
  EXPECT_TRUE(gap.contains(next_up(1.0)));
  // The complement of the gap is everything below -0.0, the point 1, and everything above 2, plus
  // NaN, as the next line checks.
  EXPECT_EQ(gap.complement().intervals(),
            (std::vector<I>{{-kInf, -0.0, true, false}, {1.0, 1.0, true, true}, {2.0, kInf, false, true}}));
  EXPECT_TRUE(gap.complement().has_nan());

  EXPECT_TRUE(FloatSet::full().complement().is_empty());
  EXPECT_EQ(FloatSet::empty().complement(), FloatSet::full());
  EXPECT_TRUE(intersect(FloatSet::bound(BoundKind::Gt, 1.0), FloatSet::bound(BoundKind::Lt, 1.0)).is_empty());
  EXPECT_EQ(intersect(FloatSet::bound(BoundKind::Ge, 1.0), FloatSet::bound(BoundKind::Le, 1.0)),
            FloatSet::point(1.0));

  // The full set minus NaN keeps both infinities.
  FloatSet numbers = intersect(FloatSet::full(), FloatSet::point(kNaN).complement());
  EXPECT_TRUE(numbers.contains(kInf));
  EXPECT_TRUE(numbers.contains(-kInf));
  EXPECT_FALSE(numbers.contains(kNaN));
  // Every non-NaN double is ≥ −∞ and ≤ +∞, so both single bounds equal the full set without NaN.
  EXPECT_EQ(numbers, FloatSet::bound(BoundKind::Ge, -kInf));
  EXPECT_EQ(numbers, FloatSet::bound(BoundKind::Le, kInf));

  // NaN: only the NaN flag holds it, every payload and sign alike.
  EXPECT_TRUE(FloatSet::point(kNaN).contains(-kNaN));
  EXPECT_FALSE(FloatSet::point(kNaN).contains(0.0));
  EXPECT_TRUE(FloatSet::full().contains(std::bit_cast<double>(0x7ff0000000000001ULL)));
  for (BoundKind k : {BoundKind::Ge, BoundKind::Gt, BoundKind::Le, BoundKind::Lt}) {
    // A comparison with NaN is never true, so a NaN bound admits nothing. A numeric bound never
    // admits NaN.
    EXPECT_TRUE(FloatSet::bound(k, kNaN).is_empty()) << name(k);
    EXPECT_FALSE(FloatSet::bound(k, 0.0).has_nan()) << name(k);
  }
  // Past the infinities nothing is left.
  EXPECT_TRUE(FloatSet::bound(BoundKind::Gt, kInf).is_empty());
  EXPECT_TRUE(FloatSet::bound(BoundKind::Lt, -kInf).is_empty());
  // Only +∞ itself is ≥ +∞.
  EXPECT_EQ(FloatSet::bound(BoundKind::Ge, kInf), FloatSet::point(kInf));

  // Points: -0.0 and +0.0 are distinct points.
  EXPECT_TRUE(FloatSet::point(-0.0).contains(-0.0));
  EXPECT_FALSE(FloatSet::point(-0.0).contains(0.0));
  EXPECT_EQ(unite(FloatSet::point(-0.0), FloatSet::point(0.0)).intervals(),
            (std::vector<I>{{-0.0, 0.0, true, true}}));
  EXPECT_EQ(FloatSet::point(0.0).complement().intervals(),
            (std::vector<I>{{-kInf, 0.0, true, false}, {0.0, kInf, false, true}}));

  // Equality as a literal's membership reads it: either zero equals both,
  // NaN equals nothing.
  for (double v : {0.0, -0.0, 1.5, -kInf, kTiny, kNaN}) {
    // `equal_to` follows ==, unlike `point`. Thus `equal_to(0.0)` holds -0.0 as well, and
    // `equal_to(NaN)` holds nothing, not even NaN.
    FloatSet s = FloatSet::equal_to(v);
    for (double x : {0.0, -0.0, 1.5, -kInf, kInf, kTiny, -kTiny, kNaN, next_up(1.5)}) {
      EXPECT_EQ(s.contains(x), x == v) << show(v) << " == " << show(x);
    }
  }
}

// Emptiness and merging go by the doubles an interval holds, not by its
// written ends: no double lies strictly between neighbouring doubles.
TEST(DescrFloatSet, NeighbouringDoublesLeaveNoGap) {
  using I = FloatInterval;
  // No double lies strictly between 1 and its successor, so the open interval is empty, while
  // closing the lower end keeps 1.
  EXPECT_TRUE((I{1.0, next_up(1.0), false, false}).is_empty());
  EXPECT_FALSE((I{1.0, next_up(1.0), true, false}).is_empty());
  EXPECT_TRUE((I{-0.0, 0.0, false, false}).is_empty());
  // x <= 1 or x >= the next double: every number.
  FloatSet split = unite(FloatSet::bound(BoundKind::Le, 1.0), FloatSet::bound(BoundKind::Ge, next_up(1.0)));
  EXPECT_EQ(split, FloatSet::bound(BoundKind::Ge, -kInf));
  EXPECT_EQ(split.complement(), FloatSet::point(kNaN));
  // No double equals 2**54 + 3: above it or below it covers every number.
  constexpr int64_t v = (int64_t{1} << 54) + 3;
  // Doubles between 2^54 and 2^55 are spaced 4 apart, so 2^54 + 3 falls between 2^54 and 2^54 + 4.
  // Gt starts at 2^54 + 4 and Lt ends at 2^54, and together they cover every number.
  FloatSet around = unite(FloatSet::integer_bound(BoundKind::Gt, v), FloatSet::integer_bound(BoundKind::Lt, v));
  EXPECT_TRUE(intersect(around.complement(), FloatSet::bound(BoundKind::Ge, -kInf)).is_empty());
  EXPECT_EQ(around.complement().some_member().has_value(), true);
  // With every number covered, the complement holds only NaN, so NaN is the member it returns.
  EXPECT_TRUE(std::isnan(*around.complement().some_member()));
}

// Bounds read as the comparisons of the membership test: at zero, -0.0 and
// +0.0 compare equal.
TEST(DescrFloatSet, BoundsAtZero) {
  struct Case {
    BoundKind kind;
    double v;
    bool neg_zero, pos_zero;
  };
  const Case cases[] = {
      {BoundKind::Ge, 0.0, true, true},    {BoundKind::Ge, -0.0, true, true},
      {BoundKind::Gt, 0.0, false, false},  {BoundKind::Gt, -0.0, false, false},
      {BoundKind::Le, 0.0, true, true},    {BoundKind::Le, -0.0, true, true},
      {BoundKind::Lt, 0.0, false, false},  {BoundKind::Lt, -0.0, false, false},
      {BoundKind::Ge, kTiny, false, false}, {BoundKind::Le, -kTiny, false, false},
      {BoundKind::Gt, -kTiny, true, true}, {BoundKind::Lt, kTiny, true, true},
  };
  for (const Case& c : cases) {
    FloatSet s = FloatSet::bound(c.kind, c.v);
    EXPECT_EQ(s.contains(-0.0), c.neg_zero) << name(c.kind) << "(" << show(c.v) << ")";
    EXPECT_EQ(s.contains(0.0), c.pos_zero) << name(c.kind) << "(" << show(c.v) << ")";
  }
  // Integer zero: the first members on either side are the smallest
  // subnormals.
  EXPECT_EQ(FloatSet::integer_bound(BoundKind::Gt, 0).some_member(), kTiny);
  EXPECT_EQ(FloatSet::integer_bound(BoundKind::Lt, 0).some_member(), -kTiny);
  // -0.0 equals the integer 0, so it fails Gt 0 and passes Ge 0.
  EXPECT_FALSE(FloatSet::integer_bound(BoundKind::Gt, 0).contains(-0.0));
  EXPECT_TRUE(FloatSet::integer_bound(BoundKind::Ge, 0).contains(-0.0));
}

TEST(DescrFloatSet, IntegerBoundsTakeTheNeighbourOnTheAdmittedSide) {
  // 2^53 + 1 is not a double; its neighbours are 2^53 and 2^53 + 2. Gt and Ge therefore both start
  // closed at 2^53 + 2, and Le and Lt both end closed at 2^53. INT64_MAX likewise lies between
  // next_down(2^63) and 2^63.
  constexpr int64_t k53p1 = (int64_t{1} << 53) + 1;
  struct Case {
    BoundKind kind;
    int64_t v;
    FloatInterval interval;
  };
  const Case cases[] = {
      {BoundKind::Gt, k53p1, {kTwo53 + 2, kInf, true, true}},
      {BoundKind::Ge, k53p1, {kTwo53 + 2, kInf, true, true}},
      {BoundKind::Le, k53p1, {-kInf, kTwo53, true, true}},
      {BoundKind::Lt, k53p1, {-kInf, kTwo53, true, true}},
      {BoundKind::Gt, -k53p1, {-kTwo53, kInf, true, true}},
      {BoundKind::Lt, -k53p1, {-kInf, -kTwo53 - 2, true, true}},
      {BoundKind::Gt, INT64_MAX, {kTwo63, kInf, true, true}},
      {BoundKind::Le, INT64_MAX, {-kInf, next_down(kTwo63), true, true}},
      // Representable: the plain bound.
      {BoundKind::Ge, INT64_MIN, {-kTwo63, kInf, true, true}},
      {BoundKind::Lt, INT64_MIN, {-kInf, -kTwo63, true, false}},
      {BoundKind::Gt, int64_t{1} << 53, {kTwo53, kInf, false, true}},
      {BoundKind::Le, 7, {-kInf, 7.0, true, true}},
  };
  for (const Case& c : cases) {
    FloatSet s = FloatSet::integer_bound(c.kind, c.v);
    EXPECT_EQ(s.intervals(), std::vector<FloatInterval>{c.interval}) << name(c.kind) << "(" << c.v << ")";
    EXPECT_FALSE(s.has_nan());
  }
}

TEST(DescrFloatSet, SomeMemberIsNearZero) {
  struct Case {
    FloatSet set;
    std::optional<double> member;
  };
  // As the rows show, the member nearest zero is chosen. That is +0.0 for the full set, 2 over −3
  // for the union, and NaN only when no number is in the set.
  const Case cases[] = {
      {FloatSet::full(), 0.0},
      {FloatSet::empty(), std::nullopt},
      {FloatSet::point(-0.0), -0.0},
      {FloatSet::bound(BoundKind::Gt, 2.5), next_up(2.5)},
      {FloatSet::bound(BoundKind::Le, -3.0), -3.0},
      {unite(FloatSet::bound(BoundKind::Le, -3.0), FloatSet::bound(BoundKind::Ge, 2.0)), 2.0},
      {FloatSet::point(kInf), kInf},
      {FloatSet::point(kNaN), kNaN},
      {unite(FloatSet::point(kNaN), FloatSet::point(-kInf)), -kInf},
  };
  for (const Case& c : cases) {
    std::optional<double> got = c.set.some_member();
    ASSERT_EQ(got.has_value(), c.member.has_value());
    if (!got) continue;
    // Bitwise match, so a -0.0 expectation needs -0.0 back. Any NaN is accepted for a NaN
    // expectation, whatever its payload.
    EXPECT_TRUE(same(*got, *c.member) || (std::isnan(*got) && std::isnan(*c.member))) << show(*got);
    EXPECT_TRUE(c.set.contains(*got)) << show(*got);
  }
}

// A random set paired with a predicate built from plain comparisons that must admit the same
// doubles, plus text naming the set for failure messages.
struct Sample {
  FloatSet set;
  std::function<bool(double)> holds;
  std::string text;
};

class RandomSets {
 public:
  // A fixed seed into mt19937_64 makes every run draw the same sets and probes.
  explicit RandomSets(uint64_t seed) : rng_(seed) {}

  double value() {
    static const double kSpecial[] = {0.0, -0.0, 1.0, -1.0, 0.5, -2.5, kTiny, -kTiny,
                                      std::numeric_limits<double>::min(), kMaxD, -kMaxD, kInf, -kInf,
                                      kTwo53, kTwo63, -kTwo63, 1e300, -1e-300, kNaN};
    // Half the draws come from the special table and a quarter are halves from −5 to 5 (−10..10
    // over 2). The last quarter are raw 64-bit patterns, which may be NaNs, subnormals or
    // infinities.
    switch (rng_() % 4) {
      case 0:
      case 1: return kSpecial[rng_() % std::size(kSpecial)];
      case 2: return static_cast<double>(static_cast<int>(rng_() % 21) - 10) / 2;
      default: return std::bit_cast<double>(rng_());
    }
  }

  int64_t integer() {
    static const int64_t kSpecial[] = {0, 1, -1, 7, (int64_t{1} << 53) + 1, -(int64_t{1} << 53) - 1,
                                       (int64_t{1} << 53) - 1, (int64_t{1} << 54) + 3, INT64_MAX,
                                       INT64_MIN, INT64_MAX - 1, INT64_MIN + 1, INT64_MAX - 512,
                                       INT64_MAX - 511};
    if (rng_() % 2) return kSpecial[rng_() % std::size(kSpecial)];
    // A random arithmetic right shift spreads magnitudes; for example, a shift of 60 leaves a
    // value from −8 to 7.
    return static_cast<int64_t>(rng_()) >> (rng_() % 64);
  }

  // Relies on the four bound kinds being the enum values 0 to 3.
  BoundKind kind() { return static_cast<BoundKind>(rng_() % 4); }

  Sample leaf() {
    switch (rng_() % 5) {
      case 0: {
        BoundKind k = kind();
        double v = value();
        values_.push_back(v);
        return {FloatSet::bound(k, v), [k, v](double x) { return compare(k, x, v); },
                std::string(name(k)) + "(" + show(v) + ")"};
      }
      case 1: {
        BoundKind k = kind();
        int64_t v = integer();
        // Only the probe position is recorded as a rounded double. The predicate below compares
        // against the exact integer.
        values_.push_back(static_cast<double>(v));
        return {FloatSet::integer_bound(k, v),
                [k, v](double x) { return !std::isnan(x) && satisfies(k, compare_exact(x, v)); },
                std::string(name(k)) + "(int " + std::to_string(v) + ")"};
      }
      case 2: {
        double v = value();
        values_.push_back(v);
        // `point(NaN)` is tested with `isnan` because it holds every NaN. Other points are tested
        // bitwise, so a point at -0.0 rejects 0.0.
        if (std::isnan(v)) return {FloatSet::point(v), [](double x) { return std::isnan(x); }, "{nan}"};
        return {FloatSet::point(v), [v](double x) { return same(x, v); }, "{" + show(v) + "}"};
      }
      case 3: return {FloatSet::full(), [](double) { return true; }, "all"};
      default: return {FloatSet::empty(), [](double) { return false; }, "none"};
    }
  }

  Sample combination(int depth) {
    // A leaf comes at depth 0 or, at any level, with chance 1 in 4. Otherwise op 0 complements one
    // subtree, op 1 unites two and op 2 intersects two.
    if (depth == 0 || rng_() % 4 == 0) return leaf();
    uint32_t op = rng_() % 3;
    Sample a = combination(depth - 1);
    auto f = a.holds;
    if (op == 0) return {a.set.complement(), [f](double x) { return !f(x); }, "~(" + a.text + ")"};
    Sample b = combination(depth - 1);
    auto g = b.holds;
    if (op == 1) {
      return {unite(a.set, b.set), [f, g](double x) { return f(x) || g(x); },
              "(" + a.text + " | " + b.text + ")"};
    }
    return {intersect(a.set, b.set), [f, g](double x) { return f(x) && g(x); },
            "(" + a.text + " & " + b.text + ")"};
  }

  // The values drawn so far and their neighbours (by total order, so across
  // zero too), zeros, subnormals, infinities, NaNs, and random doubles.
  std::vector<double> points() {
    // Fixed probes, including a negative NaN with a nonzero payload.
    std::vector<double> out{0.0, -0.0, kTiny, -kTiny, kInf, -kInf, kNaN, -kNaN, kMaxD, -kMaxD,
                            std::bit_cast<double>(0xfff8000000000123ULL)};
    for (double v : values_) {
      if (std::isnan(v)) continue;
      int64_t key = total_order_key(v);
      for (int64_t d = -2; d <= 2; ++d) {
        int64_t k = key + d;
        // Inverts `total_order_key`: for a negative key, k >> 63 is all ones, and shifting it
        // right by one flips every bit but the sign. For example, key −1 becomes
        // 0x8000000000000000, which is -0.0. Keys from d = −2 to 2 probe each value and two
        // neighbours per side. Steps past an infinity land on NaN patterns and are skipped.
        uint64_t bits = static_cast<uint64_t>(k) ^ (static_cast<uint64_t>(k >> 63) >> 1);
        double x = std::bit_cast<double>(bits);
        if (!std::isnan(x)) out.push_back(x);
      }
    }
    for (int k = 0; k < 30; ++k) out.push_back(value());
    return out;
  }

  void reset() { values_.clear(); }

 private:
  std::mt19937_64 rng_;
  std::vector<double> values_;
};

TEST(DescrFloatSet, AlgebraAgreesWithMembership) {
  RandomSets gen(1213);
  // 3000 sets, each at most four operations deep, with the recorded values cleared so the probes
  // follow only this set's bounds.
  for (int round = 0; round < 3000; ++round) {
    gen.reset();
    Sample s = gen.combination(4);
    // Normal form: sorted, no interval without a double, at least one
    // double left out between neighbours.
    const std::vector<FloatInterval>& list = s.set.intervals();
    for (size_t k = 0; k < list.size(); ++k) {
      ASSERT_FALSE(list[k].is_empty()) << s.text;
      if (k == 0) continue;
      // Keys of the last double of the previous interval and the first double of this one. A gap
      // of at least 2 means some double lies between them. For [0, 1) then (1, 2], the keys are
      // key(1)−1 and key(1)+1, and 1.0 is the double left out.
      int64_t prev_last = total_order_key(list[k - 1].hi) - (list[k - 1].hi_closed ? 0 : 1);
      int64_t first = total_order_key(list[k].lo) + (list[k].lo_closed ? 0 : 1);
      ASSERT_GE(first, prev_last + 2) << s.text;
    }
    bool any = false;
    for (double x : gen.points()) {
      bool want = s.holds(x);
      any = any || want;
      ASSERT_EQ(s.set.contains(x), want) << s.text << " at " << show(x);
    }
    // Only this direction can be checked by probing: the probes may miss every member of a set
    // that is not empty.
    if (any) {
      EXPECT_FALSE(s.set.is_empty()) << s.text;
    }
    std::optional<double> m = s.set.some_member();
    // `some_member` must exist exactly when the set is not empty, and must pass the reference
    // predicate.
    EXPECT_EQ(m.has_value(), !s.set.is_empty()) << s.text;
    if (m) {
      EXPECT_TRUE(s.holds(*m)) << s.text << " member " << show(*m);
    }
  }
}

// Integer bounds against every double near them and near the doubles on
// either side, exactly.
TEST(DescrFloatSet, IntegerBoundsAgreeWithExactComparison) {
  std::vector<int64_t> bounds = {0, 1, -1, (int64_t{1} << 53) + 1, -(int64_t{1} << 53) - 1,
                                 (int64_t{1} << 53) + 3, INT64_MAX, INT64_MIN, INT64_MAX - 1,
                                 INT64_MIN + 1, INT64_MAX - 512, INT64_MAX - 511, INT64_MIN + 1025};
  std::mt19937_64 rng(77);
  // Random integers with a random shift, so bounds of all magnitudes are tried.
  for (int k = 0; k < 200; ++k) bounds.push_back(static_cast<int64_t>(rng()) >> (rng() % 64));
  for (int64_t v : bounds) {
    std::vector<double> xs{kNaN, kInf, -kInf, 0.0, -0.0, kTiny, -kTiny};
    // `d` is v rounded to a double. Four doubles upward and four downward from it give probes on
    // both sides of the exact integer even when v itself is not a double.
    double d = static_cast<double>(v);
    for (double x = d, k = 0; k < 4; ++k, x = next_up(x)) xs.push_back(x);
    for (double x = d, k = 0; k < 4; ++k, x = next_down(x)) xs.push_back(x);
    for (BoundKind kind : {BoundKind::Ge, BoundKind::Gt, BoundKind::Le, BoundKind::Lt}) {
      FloatSet s = FloatSet::integer_bound(kind, v);
      for (double x : xs) {
        // NaN is screened out first, both because no bound admits it and because `compare_exact`
        // must not see it.
        bool want = !std::isnan(x) && satisfies(kind, compare_exact(x, v));
        ASSERT_EQ(s.contains(x), want) << name(kind) << "(" << v << ") at " << show(x);
      }
    }
  }
}

}  // namespace
}  // namespace kestrune::descr

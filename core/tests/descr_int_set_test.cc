// Integer sets: the worked cases of bounds, divisors and their
// combinations as tables, and the algebra checked against membership of
// sampled integers: random sets built from bounds, points and multiples
// (up to the 128-bit extremes and modulus 4096) combined by union,
// intersection and complement must contain exactly the integers that the
// same boolean combination of the operands' predicates admits.
#include <gtest/gtest.h>

#include <functional>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "descr/int_set.h"

namespace kestrune::descr {
namespace {

// The largest Int128: every bit of an unsigned 128-bit zero is flipped, then shifted right once to
// clear the sign bit before the cast back.
constexpr Int128 kMax128 = static_cast<Int128>((~static_cast<unsigned __int128>(0)) >> 1);
// Written as -kMax128 - 1 so that no step of the constant expression overflows.
constexpr Int128 kMin128 = -kMax128 - 1;
constexpr Int128 kMax64 = INT64_MAX;
constexpr Int128 kMin64 = INT64_MIN;
// In the interval tables below, an absent lo or hi means the interval is unbounded on that side,
// printed by show as -inf or +inf.
constexpr std::nullopt_t kNone = std::nullopt;

// Renders an Int128 in decimal for failure messages, taking digits from the least significant end
// and inserting each at the front: -305 gives m = 305, then "5", "05", "305", then "-305".
std::string show(Int128 v) {
  if (v == kMin128) return "-2**127";
  // Negation happens in unsigned arithmetic, where it is defined for every value; kMin128 has
  // already returned its fixed text.
  unsigned __int128 m = v < 0 ? -static_cast<unsigned __int128>(v) : v;
  std::string digits;
  // A do-while loop, so that zero still yields the single digit "0".
  do {
    digits.insert(digits.begin(), static_cast<char>('0' + static_cast<int>(m % 10)));
    m /= 10;
  } while (m != 0);
  return v < 0 ? "-" + digits : digits;
}

std::string show(const IntervalList& list) {
  std::string out = "{";
  for (const IntInterval& i : list) {
    out += "[" + (i.lo ? show(*i.lo) : std::string("-inf")) + ", " +
           (i.hi ? show(*i.hi) : std::string("+inf")) + "]";
  }
  return out + "}";
}

// Residues at or past the stored size read as empty, because trailing empty residues are not
// stored; the static list gives a reference that outlives the call.
const IntervalList& residue(const IntSet& s, size_t r) {
  static const IntervalList kEmpty;
  return r < s.residues().size() ? s.residues()[r] : kEmpty;
}

// Wraps IntSet::multiples so a refused divisor becomes a test failure plus the empty set, and the
// calling test keeps running.
IntSet multiples(Int128 d) {
  std::optional<IntSet> s = IntSet::multiples(d);
  EXPECT_TRUE(s.has_value()) << show(d);
  return s.value_or(IntSet::empty());
}

// Same pattern as multiples: a failed intersect is recorded, and the empty set stands in so later
// checks still run.
IntSet meet(const IntSet& a, const IntSet& b) {
  std::optional<IntSet> s = intersect(a, b);
  EXPECT_TRUE(s.has_value());
  return s.value_or(IntSet::empty());
}

IntSet join(const IntSet& a, const IntSet& b) {
  std::optional<IntSet> s = unite(a, b);
  EXPECT_TRUE(s.has_value());
  return s.value_or(IntSet::empty());
}

// One interval with both bounds absent, so every quotient at that residue is admitted.
const IntervalList kUnbounded{IntInterval{}};

// The invariants every set keeps: the modulus in range, no stored residue
// past it, every list normalised, no empty residue at the end.
void expect_well_formed(const IntSet& s) {
  ASSERT_GE(s.modulus(), 1u);
  ASSERT_LE(s.modulus(), kMaxModulus);
  ASSERT_LE(s.residues().size(), s.modulus());
  if (!s.residues().empty()) {
    ASSERT_FALSE(s.residues().back().empty());
  }
  for (const IntervalList& list : s.residues()) {
    for (size_t k = 0; k < list.size(); ++k) {
      const IntInterval& i = list[k];
      // Only an interval with both bounds present can be checked for lo <= hi.
      if (i.lo && i.hi) {
        ASSERT_LE(*i.lo, *i.hi) << show(list);
      }
      if (k == 0) continue;
      const IntInterval& prev = list[k - 1];
      // Only the first interval may lack a lower bound, and only the last may lack an upper one.
      // An absent bound between two intervals fails here.
      ASSERT_TRUE(prev.hi && i.lo) << show(list);
      // With prev.hi = 4, a following lo of 6 passes and leaves 5 uncovered; a lo of 5 fails,
      // because adjacent intervals should already have been merged.
      ASSERT_GE(*i.lo - 2, *prev.hi) << show(list);  // a gap of at least one
    }
  }
}

// The extreme cases show that the rule has no special treatment at the edges. kMax128 - 1 and
// kMax128 are adjacent and merge, while kMin128 and kMin128 + 2 keep their one-integer gap.
TEST(DescrIntervalList, NormaliseSortsMergesAndDrops) {
  struct Case {
    IntervalList in, out;
  };
  const Case cases[] = {
      {{{0, 4}, {5, 9}}, {{0, 9}}},                        // adjacent merge
      {{{0, 4}, {6, 9}}, {{0, 4}, {6, 9}}},                // a gap of one stays
      {{{6, 9}, {0, 4}, {kNone, -3}}, {{kNone, -3}, {0, 4}, {6, 9}}},
      {{{3, 1}, {5, 5}}, {{5, 5}}},                        // empty dropped
      {{{0, 10}, {2, 3}, {9, kNone}}, {{0, kNone}}},       // absent upper wins
      {{{kNone, 0}, {kNone, 5}, {-7, -7}}, {{kNone, 5}}},
      {{{kMax128, kMax128}, {0, kMax128}}, {{0, kMax128}}},
      {{{kMax128 - 1, kMax128 - 1}, {kMax128, kMax128}}, {{kMax128 - 1, kMax128}}},
      {{{kMin128, kMin128}, {kMin128 + 2, kMin128 + 2}}, {{kMin128, kMin128}, {kMin128 + 2, kMin128 + 2}}},
      {{}, {}},
  };
  // Compares whole lists, so the output order and the merging are both checked.
  for (const Case& c : cases) EXPECT_EQ(normalise(c.in), c.out) << show(c.in);
}

TEST(DescrIntervalList, UnionIntersectionComplement) {
  IntervalList a{{0, 4}}, b{{5, 9}}, c{{6, 9}};
  EXPECT_EQ(list_union(a, b), (IntervalList{{0, 9}}));
  EXPECT_EQ(list_union(a, c), (IntervalList{{0, 4}, {6, 9}}));
  // The complement of [0, +inf) is (-inf, -1]; the lower bound stays absent rather than becoming
  // kMin128.
  EXPECT_EQ(list_complement({{0, kNone}}), (IntervalList{{kNone, -1}}));
  EXPECT_EQ(list_complement({}), kUnbounded);
  EXPECT_EQ(list_complement(kUnbounded), IntervalList{});
  EXPECT_EQ(list_complement({{0, 4}, {6, 9}}), (IntervalList{{kNone, -1}, {5, 5}, {10, kNone}}));
  // Nothing of 128 bits lies outside the extremes.
  EXPECT_EQ(list_complement({{kMin128, 0}}), (IntervalList{{1, kNone}}));
  EXPECT_EQ(list_complement({{0, kMax128}}), (IntervalList{{kNone, -1}}));
  // Each overlapping pair gives one piece: (-inf, 4] with [3, 9] gives [3, 4], and [20, +inf) with
  // [11, 25] gives [20, 25].
  EXPECT_EQ(list_intersection({{kNone, 4}, {8, 12}, {20, kNone}}, {{3, 9}, {11, 25}}),
            (IntervalList{{3, 4}, {8, 9}, {11, 12}, {20, 25}}));
  EXPECT_EQ(list_intersection({{0, 4}}, {{5, 9}}), IntervalList{});
  EXPECT_EQ(list_intersection(kUnbounded, {{kNone, 3}}), (IntervalList{{kNone, 3}}));
}

TEST(DescrIntSet, WorkedCases) {
  // Ge(0), MultipleOf(2), Le(4): modulus 2, quotients [0, 2] at residue 0.
  IntSet even_0_4 = meet(meet(IntSet::at_least(0), multiples(2)), IntSet::at_most(4));
  EXPECT_EQ(even_0_4.modulus(), 2u);
  EXPECT_EQ(residue(even_0_4, 0), (IntervalList{{0, 2}}));
  EXPECT_EQ(residue(even_0_4, 1), IntervalList{});

  // MultipleOf(2) | MultipleOf(3): modulus 6.
  IntSet two_or_three = join(multiples(2), multiples(3));
  EXPECT_EQ(two_or_three.modulus(), 6u);
  for (size_t r = 0; r < 6; ++r) {
    // Residues 1 and 5 are the only ones modulo 6 that are neither even nor multiples of 3.
    EXPECT_EQ(residue(two_or_three, r), (r == 1 || r == 5) ? IntervalList{} : kUnbounded) << r;
  }

  // lcm(64, 128) = 128, and every multiple of 128 is a multiple of 64, so the meet is exactly
  // multiples(128).
  EXPECT_EQ(meet(multiples(64), multiples(128)).modulus(), 128u);
  EXPECT_EQ(meet(multiples(64), multiples(128)), multiples(128));
  // lcm(64, 4095) = 262080: both operations fail.
  EXPECT_FALSE(intersect(multiples(64), multiples(4095)).has_value());
  EXPECT_FALSE(unite(multiples(64), multiples(4095)).has_value());
  // lcm(4096, 2048) = 4096 is still within the limit, and the sign of -2048 does not matter.
  EXPECT_TRUE(intersect(multiples(4096), multiples(-2048)).has_value());

  // Collapse to modulus 1 when full or empty; complement keeps the modulus.
  IntSet odd = multiples(2).complement();
  EXPECT_EQ(odd.modulus(), 2u);
  EXPECT_EQ(residue(odd, 0), IntervalList{});
  EXPECT_EQ(residue(odd, 1), kUnbounded);
  EXPECT_EQ(join(odd, multiples(2)), IntSet::full());
  EXPECT_EQ(meet(odd, multiples(2)), IntSet::empty());
  // Multiples of 6 together with the integers that are neither even nor multiples of 3 cover
  // residues 0, 1 and 5. That is neither full nor empty, so modulus 6 stays.
  EXPECT_EQ(join(multiples(6), join(multiples(2), multiples(3)).complement()).modulus(), 6u);
  EXPECT_EQ(IntSet::full().complement(), IntSet::empty());
  EXPECT_EQ(IntSet::empty().complement(), IntSet::full());
  EXPECT_EQ(IntSet::at_least(0).complement(), IntSet::at_most(-1));

  // Divisor 0 admits only 0, and divisor 1 admits every integer.
  EXPECT_EQ(multiples(0), IntSet::point(0));
  EXPECT_EQ(multiples(1), IntSet::full());
  EXPECT_EQ(multiples(-12), multiples(12));
  EXPECT_TRUE(IntSet::multiples(-4096).has_value());
  // The magnitude limit is 4096 on either sign. kMin128 is refused as well, because its magnitude
  // exceeds kMax128.
  EXPECT_FALSE(IntSet::multiples(4097).has_value());
  EXPECT_FALSE(IntSet::multiples(kMin128).has_value());

  EXPECT_TRUE(IntSet::empty().is_empty());
  EXPECT_TRUE(IntSet::full().is_full());
  EXPECT_FALSE(multiples(2).is_full());
  // rebase returns an optional; the full set at modulus 8 must still report is_full.
  EXPECT_TRUE(IntSet::full().rebase(8)->is_full());
  EXPECT_TRUE(meet(IntSet::at_least(5), IntSet::at_most(4)).is_empty());
}

// Rebasing writes x = m*q + r and turns a bound on x into a bound on q for each residue: a lower
// bound rounds up and an upper bound rounds down. For x >= 1 at m = 3, residue 0 needs 3q >= 1, so
// q >= 1, while residue 1 needs 3q + 1 >= 1, so q >= 0.
TEST(DescrIntSet, RebaseDividesOnTheRightSide) {
  struct Case {
    IntSet in;
    uint32_t m;
    std::vector<IntervalList> residues;
  };
  const Case cases[] = {
      // x = 3q + r >= 1
      {IntSet::at_least(1), 3, {{{1, kNone}}, {{0, kNone}}, {{0, kNone}}}},
      // x = 3q + r <= -1
      {IntSet::at_most(-1), 3, {{{kNone, -1}}, {{kNone, -1}}, {{kNone, -1}}}},
      // x in [-7, 7] at modulus 4: r0 -4..4, r1 -7..5, r2 -6..6, r3 -5..7
      {meet(IntSet::at_least(-7), IntSet::at_most(7)), 4,
       {{{-1, 1}}, {{-2, 1}}, {{-2, 1}}, {{-2, 1}}}},
      // {5} at modulus 4 lives in residue 1 only.
      {IntSet::point(5), 4, {{}, {{1, 1}}}},
      // Even integers at modulus 6: residues 0, 2, 4.
      {multiples(2), 6, {kUnbounded, {}, kUnbounded, {}, kUnbounded}},
      // The largest 128-bit integer at modulus 2: odd, so residue 1; the
      // even members from 2**127 on need quotients of 2**126.
      {IntSet::at_least(kMax128), 2, {{{kMax128 / 2 + 1, kNone}}, {{kMax128 / 2, kNone}}}},
      // -2**127 = 3t + 1: quotients up to t at residues 0 and 1, t - 1 at 2.
      {IntSet::at_most(kMin128), 3,
       {{{kNone, kMin128 / 3 - 1}}, {{kNone, kMin128 / 3 - 1}}, {{kNone, kMin128 / 3 - 2}}}},
  };
  for (const Case& c : cases) {
    std::optional<IntSet> got = c.in.rebase(c.m);
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(got->modulus(), c.m);
    for (size_t r = 0; r < c.m; ++r) {
      // Residues past the case's table are expected to be empty.
      const IntervalList& want = r < c.residues.size() ? c.residues[r] : IntervalList{};
      EXPECT_EQ(residue(*got, r), want) << "residue " << r << ": " << show(residue(*got, r));
    }
  }
  EXPECT_EQ(multiples(4).rebase(4), multiples(4));
  // 6 is not a multiple of the current modulus 4, so the rebase is refused; 4095 is a multiple of
  // 3, so it is accepted.
  EXPECT_FALSE(multiples(4).rebase(6).has_value());
  EXPECT_FALSE(IntSet::full().rebase(0).has_value());
  EXPECT_FALSE(IntSet::full().rebase(4097).has_value());
  EXPECT_TRUE(multiples(3).rebase(4095).has_value());
}

// The expected answers are members of least magnitude. For the complement of {0}, 1 is expected
// rather than -1.
TEST(DescrIntSet, SomeMemberIsNearZero) {
  struct Case {
    IntSet set;
    std::optional<Int128> member;
  };
  const Case cases[] = {
      {IntSet::full(), 0},
      {IntSet::empty(), kNone},
      {IntSet::at_least(1), 1},
      {IntSet::at_most(-5), -5},
      {IntSet::point(0).complement(), 1},
      {meet(multiples(7), IntSet::at_least(10)), 14},
      {meet(multiples(7), IntSet::at_most(-1)), -7},
      {meet(multiples(2).complement(), IntSet::at_most(-2)), -3},
      {IntSet::point(kMin128), kMin128},
      {IntSet::at_least(kMax128).rebase(4096).value(), kMax128},
      {meet(multiples(4096), IntSet::at_least(kMax64)), (kMax64 / 4096 + 1) * 4096},
  };
  for (const Case& c : cases) {
    std::optional<Int128> got = c.set.some_member();
    EXPECT_EQ(got, c.member) << (got ? show(*got) : "none");
    if (got) {
      // Any member that is returned must also pass contains.
      EXPECT_TRUE(c.set.contains(*got));
    }
  }
  // Members past 128 bits only: none to show.
  std::optional<IntSet> beyond = IntSet::at_least(kMax128).rebase(2);
  ASSERT_TRUE(beyond.has_value());
  EXPECT_EQ(meet(*beyond, multiples(2)).some_member(), std::nullopt);
}

// A set with the predicate it should equal.
struct Sample {
  IntSet set;
  // A reference predicate for membership, built alongside the set. text describes the expression
  // for failure messages.
  std::function<bool(Int128)> holds;
  std::string text;
};

// Draws bounds, divisors and nested combinations from one seeded generator. It records drawn
// bounds and divisors so that points can sample around them. reset clears those records between
// rounds, but the failure count accumulates.
class RandomSets {
 public:
  explicit RandomSets(uint64_t seed) : rng_(seed) {}

  // Each draw picks one of four sources with equal odds: special values at the 64- and 128-bit
  // edges, small values in [-30, 30], any int64, or any 128-bit pattern.
  Int128 bound() {
    static const Int128 kSpecial[] = {0, 1, -1, 2, -2, 7, -7, 100, -100, kMax64, kMin64, kMax64 - 1,
                                      kMin64 + 1, kMax128, kMin128, kMax128 - 1, kMin128 + 1,
                                      kMax64 + 1, kMin64 - 1, kMax128 / 4096, kMin128 / 4096};
    switch (rng_() % 4) {
      case 0: return kSpecial[rng_() % std::size(kSpecial)];
      case 1: return static_cast<Int128>(static_cast<int64_t>(rng_() % 61) - 30);
      case 2: return static_cast<Int128>(static_cast<int64_t>(rng_()));
      default: {
        // Two 64-bit draws are joined into 128 bits; the signed cast makes about half of these
        // negative.
        unsigned __int128 bits = (static_cast<unsigned __int128>(rng_()) << 64) | rng_();
        return static_cast<Int128>(bits);
      }
    }
  }

  // Divisors are mostly 1 to 12, sometimes a special value (including 0 and the refused 4097 and
  // 5000), one time in five any of 1 to 4096, and one time in four negated.
  Int128 divisor() {
    static const Int128 kSpecial[] = {1, 2, 3, 4, 6, 64, 128, 4095, 4096, 2048, 4097, 0, 5000};
    Int128 d = rng_() % 3 == 0 ? kSpecial[rng_() % std::size(kSpecial)]
                               : static_cast<Int128>(1 + rng_() % 12);
    if (rng_() % 5 == 0) d = static_cast<Int128>(1 + rng_() % 4096);
    return rng_() % 4 == 0 ? -d : d;
  }

  Sample leaf() {
    Int128 v = bound();
    // The bound is recorded before the kind is chosen, so it also serves as a sample centre for
    // kinds that do not use it.
    bounds_.push_back(v);
    uint32_t kind = rng_() % 6;
    if (kind == 0) return {IntSet::at_least(v), [v](Int128 x) { return x >= v; }, ">=" + show(v)};
    if (kind == 1) return {IntSet::at_most(v), [v](Int128 x) { return x <= v; }, "<=" + show(v)};
    if (kind == 2) return {IntSet::point(v), [v](Int128 x) { return x == v; }, "==" + show(v)};
    if (kind == 3) {
      for (;;) {
        Int128 d = divisor();
        std::optional<IntSet> s = IntSet::multiples(d);
        bool fits = d >= -4096 && d <= 4096;
        // IntSet::multiples must accept exactly the divisors of magnitude at most 4096; refused
        // ones are drawn again.
        EXPECT_EQ(s.has_value(), fits) << show(d);
        if (!s) continue;
        Int128 a = d < 0 ? -d : d;
        divisors_.push_back(a);
        // The predicate uses the magnitude, and divisor 0 is handled apart, since x % 0 is
        // undefined.
        if (a == 0) return {*s, [](Int128 x) { return x == 0; }, "%0"};
        return {*s, [a](Int128 x) { return x % a == 0; }, "%" + show(a)};
      }
    }
    if (kind == 4) return {IntSet::full(), [](Int128) { return true; }, "all"};
    return {IntSet::empty(), [](Int128) { return false; }, "none"};
  }

  // A random combination of `depth` levels; operations whose common
  // modulus would pass the limit must fail, and are drawn again.
  Sample combination(int depth) {
    // Stopping at a leaf one time in four below full depth gives trees of uneven shape.
    if (depth == 0 || rng_() % 4 == 0) return leaf();
    uint32_t op = rng_() % 3;
    if (op == 0) {
      Sample a = combination(depth - 1);
      auto f = a.holds;
      // complement never fails, so unlike union and intersection it needs no redraw.
      return {a.set.complement(), [f](Int128 x) { return !f(x); }, "~(" + a.text + ")"};
    }
    for (;;) {
      Sample a = combination(depth - 1), b = combination(depth - 1);
      // The lcm of the operand moduli predicts the result modulus; for example, 64 with 4095 gives
      // 262080, which is over the limit.
      uint32_t m = std::lcm(a.set.modulus(), b.set.modulus());
      std::optional<IntSet> s = op == 1 ? unite(a.set, b.set) : intersect(a.set, b.set);
      EXPECT_EQ(s.has_value(), m <= kMaxModulus) << a.text << " / " << b.text;
      if (!s) {
        // Counted so the test can confirm that the limit was actually reached.
        ++failures_;
        continue;
      }
      auto f = a.holds, g = b.holds;
      if (op == 1) {
        return {*s, [f, g](Int128 x) { return f(x) || g(x); }, "(" + a.text + " | " + b.text + ")"};
      }
      return {*s, [f, g](Int128 x) { return f(x) && g(x); }, "(" + a.text + " & " + b.text + ")"};
    }
  }

  // Integers near the bounds drawn so far, near zero, near multiples, at the
  // extremes, and anywhere.
  std::vector<Int128> points(std::vector<Int128> bounds) {
    bounds.insert(bounds.end(), bounds_.begin(), bounds_.end());
    std::vector<Int128> out;
    auto near = [&](Int128 v, Int128 width) {
      for (Int128 k = -width; k <= width; ++k) {
        Int128 x;
        // Offsets that would overflow are skipped, so around kMax128 only values at or below it
        // are kept.
        if (!__builtin_add_overflow(v, k, &x)) out.push_back(x);
      }
    };
    near(0, 20);
    near(kMax128, 3);
    near(kMin128, 3);
    near(kMax64, 3);
    near(kMin64, 3);
    for (Int128 v : bounds) near(v, 2);
    for (Int128 d : divisors_) {
      if (d == 0) continue;
      near(d, 1);
      near(-d, 1);
      // kMax128 - kMax128 % d is the largest multiple of d that fits. % truncates toward zero, so
      // kMin128 % d is zero or negative, and the second line gives the smallest multiple that
      // fits.
      near(kMax128 - kMax128 % d, 1);
      near(kMin128 - kMin128 % d, 1);
    }
    // Forty more points drawn anywhere, to catch cases the neighbourhoods miss.
    for (int k = 0; k < 40; ++k) out.push_back(bound());
    return out;
  }

  int failures() const { return failures_; }
  void reset() {
    bounds_.clear();
    divisors_.clear();
  }
  // Exposes the generator so the test can draw rebase moduli from the same sequence.
  std::mt19937_64& rng() { return rng_; }

 private:
  std::mt19937_64 rng_;
  std::vector<Int128> bounds_;
  std::vector<Int128> divisors_;
  int failures_ = 0;
};

// Collects every bound a set stores, scaled back to integers, so that the
// sample points straddle them.
std::vector<Int128> stored_bounds(const IntSet& s) {
  std::vector<Int128> out;
  for (size_t r = 0; r < s.residues().size(); ++r) {
    for (const IntInterval& i : s.residues()[r]) {
      for (const std::optional<Int128>& b : {i.lo, i.hi}) {
        Int128 x;
        if (b && !__builtin_mul_overflow(*b, static_cast<Int128>(s.modulus()), &x) &&
            !__builtin_add_overflow(x, static_cast<Int128>(r), &x)) {
          out.push_back(x);
        }
      }
    }
  }
  return out;
}

TEST(DescrIntSet, AlgebraAgreesWithMembership) {
  // A fixed seed, so any failing round can be reproduced.
  RandomSets gen(20261213);
  for (int round = 0; round < 1500; ++round) {
    gen.reset();
    Sample s = gen.combination(4);
    expect_well_formed(s.set);
    // A union or intersection never leaves a full or empty table above
    // modulus 1.
    if (s.set.modulus() > 1 && s.text[0] == '(') {
      EXPECT_FALSE(s.set.is_empty()) << s.text;
      EXPECT_FALSE(s.set.is_full()) << s.text;
    }
    std::vector<Int128> xs = gen.points(stored_bounds(s.set));
    bool any = false;
    for (Int128 x : xs) {
      bool want = s.holds(x);
      any = any || want;
      ASSERT_EQ(s.set.contains(x), want) << s.text << " at " << show(x);
    }
    // A sampled member proves the set is not empty.
    if (any) {
      EXPECT_FALSE(s.set.is_empty()) << s.text;
    }
    if (std::optional<Int128> m = s.set.some_member()) {
      EXPECT_TRUE(s.holds(*m)) << s.text << " member " << show(*m);
    } else if (!s.set.is_empty()) {
      // Only sets whose members all lie beyond 128 bits have none to show.
      for (Int128 x : xs) ASSERT_FALSE(s.holds(x)) << s.text;
    }
    // The same set at a larger modulus.
    uint32_t m = s.set.modulus() * (1 + gen.rng()() % (kMaxModulus / s.set.modulus()));
    std::optional<IntSet> rebased = s.set.rebase(m);
    ASSERT_TRUE(rebased.has_value());
    expect_well_formed(*rebased);
    for (Int128 x : xs) ASSERT_EQ(rebased->contains(x), s.holds(x)) << s.text << " at " << show(x);
  }
  // Counts failures across all rounds, since reset leaves this count alone.
  EXPECT_GT(gen.failures(), 0);  // the limit was met along the way
}

// Refinements of int: the bounds of one constraint list met in turn, as a
// descriptor builds them, against the constraints read directly.
TEST(DescrIntSet, ConstraintsAgreeWithTheirPredicates) {
  std::mt19937_64 rng(4242);
  static const int64_t kValues[] = {0, 1, -1, 5, -5, 12, 1000, INT64_MAX, INT64_MIN, INT64_MAX - 1,
                                    INT64_MIN + 1};
  for (int round = 0; round < 800; ++round) {
    IntSet set = IntSet::full();
    std::vector<std::function<bool(Int128)>> preds;
    std::vector<Int128> near{0};
    // Each round builds one to four constraints and meets them in order into set.
    int count = 1 + static_cast<int>(rng() % 4);
    for (int k = 0; k < count; ++k) {
      Int128 v = rng() % 2 ? kValues[rng() % std::size(kValues)]
                           : static_cast<Int128>(static_cast<int64_t>(rng() % 401) - 200);
      near.push_back(v);
      std::optional<IntSet> part;
      switch (rng() % 5) {
        case 0:  // Ge(v)
          part = IntSet::at_least(v);
          preds.push_back([v](Int128 x) { return x >= v; });
          break;
        case 1:  // Gt(v)
          // Gt and Lt become inclusive bounds by shifting v by one; v is an int64, so v + 1 and v
          // - 1 fit in Int128.
          part = IntSet::at_least(v + 1);
          preds.push_back([v](Int128 x) { return x > v; });
          break;
        case 2:  // Le(v)
          part = IntSet::at_most(v);
          preds.push_back([v](Int128 x) { return x <= v; });
          break;
        case 3:  // Lt(v)
          part = IntSet::at_most(v - 1);
          preds.push_back([v](Int128 x) { return x < v; });
          break;
        default: {  // MultipleOf(d)
          // Divisors run from -20 to 20, including 0, and are sometimes 4096, so every one is
          // within the limit.
          Int128 d = static_cast<Int128>(static_cast<int64_t>(rng() % 41) - 20);
          if (rng() % 8 == 0) d = 4096;
          part = IntSet::multiples(d);
          Int128 a = d < 0 ? -d : d;
          preds.push_back([a](Int128 x) { return a == 0 ? x == 0 : x % a == 0; });
        }
      }
      // Each single constraint is within the limit, so only the intersection can be refused.
      ASSERT_TRUE(part.has_value());
      std::optional<IntSet> next = intersect(set, *part);
      if (!next) {
        // The predicate is removed along with the constraint, so the reference stays equal to the
        // set.
        preds.pop_back();  // the modulus limit: this constraint cannot join
        continue;
      }
      set = *next;
    }
    expect_well_formed(set);
    // Checks 61 integers around 0 and around each drawn value, skipping any that would overflow.
    for (Int128 c : near) {
      for (Int128 k = -30; k <= 30; ++k) {
        Int128 x;
        if (__builtin_add_overflow(c, k, &x)) continue;
        bool want = true;
        for (const auto& p : preds) want = want && p(x);
        ASSERT_EQ(set.contains(x), want) << show(x) << " round " << round;
      }
    }
  }
}

}  // namespace
}  // namespace kestrune::descr

// Decimal literals to doubles, correctly rounded: `decimal_to_double`,
// `literal_to_double`.
//
// The parser checks a number's grammar and gathers its digits into a
// `Decimal` as it goes (`accumulate_digits`); `decimal_to_double` turns that
// into the nearest double, ties to even, the way `float()` and `json.loads`
// read the literal. Three paths:
//
//   1. at most 19 significant digits forming an integer below 2**53 and a
//      decimal exponent in [-22, 22]: one exact multiplication or division
//      by an exact power of ten (Clinger);
//   2. otherwise at most 19 significant digits: Eisel-Lemire, the mantissa
//      times a 128-bit power of five (power_of_five_table.cc), which is
//      always precise enough for a 64-bit mantissa;
//   3. more digits: the first 19 give a lower bound w and an upper bound
//      w + 1; when both round to the same double that is the answer, and
//      otherwise std::from_chars reads the whole literal.
//
// `literal_to_double` does both steps for a literal checked earlier.
// Nothing here allocates or depends on the locale.

#pragma once

#include <cstddef>
#include <cstdint>

namespace kestrune::json {

// A literal's digits as gathered: `mantissa` holds the integer and fraction
// digits read as one integer (wrapped when there are more than 19), and
// `exponent` the written exponent less the count of fraction digits.
struct Decimal {
  uint64_t mantissa = 0;
  int64_t exponent = 0;
  size_t digits = 0;  // integer and fraction digits, leading zeros included
  bool negative = false;
};

// Appends the digits from p (before end) to *mantissa and returns the first
// byte after them.
[[gnu::always_inline]] inline const uint8_t* accumulate_digits(const uint8_t* p,
                                                               const uint8_t* end,
                                                               uint64_t* mantissa) {
  uint64_t m = *mantissa;
  for (; p != end; ++p) {
    const unsigned digit = static_cast<unsigned>(*p) - '0';
    if (digit > 9) break;
    m = m * 10 + digit;
  }
  *mantissa = m;
  return p;
}

// The exponent written at [p, last) as [+-]digits, saturated far beyond
// any a double can need.
inline int64_t read_exponent(const uint8_t* p, const uint8_t* last) {
  bool negative = false;
  if (*p == '+' || *p == '-') negative = *p++ == '-';
  int64_t e = 0;
  for (; p != last; ++p) {
    if (e < 0x10000000) e = e * 10 + (*p - '0');
  }
  return negative ? -e : e;
}

// Writes the double nearest `d` to *out; [first, last) is the literal it was
// read from, read again only when it has more than 19 digits. Returns false
// when the value is too large for a double (it would round to an infinity);
// one too small reads as a zero of its sign.
bool decimal_to_double(const Decimal& d, const uint8_t* first, const uint8_t* last, double* out);

// The same for the checked literal [first, last).
bool literal_to_double(const uint8_t* first, const uint8_t* last, double* out);

namespace detail {

inline constexpr int kSmallestPowerOfTen = -342;
inline constexpr int kLargestPowerOfTen = 308;
extern const uint64_t kPowerOfFive128[kLargestPowerOfTen - kSmallestPowerOfTen + 1][2];

}  // namespace detail
}  // namespace kestrune::json

// Decimal literals to doubles, correctly rounded: `literal_to_double`.
//
// The parser checks a number's grammar; this reads a checked literal
// (-?digits[.digits][(e|E)[+-]digits]) into the nearest double, ties to
// even, the way `float()` and `json.loads` read it. Three paths:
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
// Nothing here allocates or depends on the locale.

#pragma once

#include <cstdint>

namespace kestrune::json {

// Writes the double nearest the checked literal [first, last) to *out.
// Returns false when it is too large for a double (it would round to an
// infinity); a literal too small for one reads as a zero of its sign.
bool literal_to_double(const uint8_t* first, const uint8_t* last, double* out);

namespace detail {

inline constexpr int kSmallestPowerOfTen = -342;
inline constexpr int kLargestPowerOfTen = 308;
extern const uint64_t kPowerOfFive128[kLargestPowerOfTen - kSmallestPowerOfTen + 1][2];

}  // namespace detail
}  // namespace kestrune::json

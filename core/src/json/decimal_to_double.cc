// Decimal literals to doubles: `decimal_to_double`, `literal_to_double`
// (see the header for the three paths). The Eisel-Lemire step follows Lemire, "Number Parsing at a
// Gigabyte per Second" (2021), with the truncated product that Mushtak and
// Lemire show always suffices for a mantissa of at most 19 digits.

#include "json/decimal_to_double.h"

#include <bit>
#include <charconv>

namespace kestrune::json {
namespace {

using detail::kLargestPowerOfTen;
using detail::kPowerOfFive128;
using detail::kSmallestPowerOfTen;

constexpr int kMantissaBits = 52;           // explicit bits of a double's mantissa
constexpr int kMinimumExponent = -1023;     // the exponent bias, negated
constexpr int kInfinitePower = 0x7FF;       // biased exponent of the infinities
constexpr uint64_t kNineteenDigits = 1000000000000000000ull;

// A double's fields before they are packed: biased exponent and mantissa
// without its implicit bit.
struct Binary {
  uint64_t mantissa = 0;
  int32_t power2 = 0;
  bool operator==(const Binary&) const = default;
};

// The value to convert: mantissa * 10**exponent, where a mantissa of more
// than 19 significant digits is cut to its first 19 (`truncated`).
struct Significand {
  uint64_t mantissa = 0;
  int64_t exponent = 0;
  bool truncated = false;
};

bool is_digit(uint8_t c) { return static_cast<unsigned>(c - '0') < 10u; }

const uint8_t* skip_digits(const uint8_t* p, const uint8_t* last) {
  while (p != last && is_digit(*p)) ++p;
  return p;
}

// The significand of `d`, read again from its literal when it has more than
// 19 digits: leading zeros do not count, and past 19 significant digits the
// rest are cut.
Significand significand_of(const Decimal& d, const uint8_t* first, const uint8_t* last) {
  if (d.digits <= 19) return {d.mantissa, d.exponent, false};
  const uint8_t* integer = first + (*first == '-');
  const uint8_t* integer_end = skip_digits(integer, last);
  const uint8_t* fraction = integer_end;
  const uint8_t* fraction_end = integer_end;
  if (fraction != last && *fraction == '.') fraction_end = skip_digits(++fraction, last);
  const int64_t written_exponent = d.exponent + (fraction_end - fraction);
  size_t significant = d.digits;
  for (const uint8_t* s = integer; s != fraction_end && (*s == '0' || *s == '.'); ++s) {
    if (*s == '0') --significant;
  }
  // Only zeros were cut: the mantissa is exact.
  if (significant <= 19) return {d.mantissa, d.exponent, false};
  Significand cut;
  cut.truncated = true;
  const uint8_t* q = integer;
  while (cut.mantissa < kNineteenDigits && q != integer_end) cut.mantissa = cut.mantissa * 10 + (*q++ - '0');
  if (cut.mantissa >= kNineteenDigits) {
    cut.exponent = written_exponent + (integer_end - q);
  } else {
    q = fraction;
    while (cut.mantissa < kNineteenDigits && q != fraction_end) cut.mantissa = cut.mantissa * 10 + (*q++ - '0');
    cut.exponent = written_exponent - (q - fraction);
  }
  return cut;
}

// floor(log2(10**q)) + 63, for q in the table's range.
int32_t binary_power(int32_t q) { return (((152170 + 65536) * q) >> 16) + 63; }

// w * 5**q, the high 128 bits of the product, with the second table word
// consulted only when the first product leaves the low bits undecided.
unsigned __int128 product_with_power_of_five(int64_t q, uint64_t w) {
  const auto& power = kPowerOfFive128[q - kSmallestPowerOfTen];
  constexpr uint64_t precision_mask = 0xFFFFFFFFFFFFFFFFull >> (kMantissaBits + 3);
  unsigned __int128 first = static_cast<unsigned __int128>(w) * power[0];
  uint64_t high = static_cast<uint64_t>(first >> 64);
  uint64_t low = static_cast<uint64_t>(first);
  if ((high & precision_mask) == precision_mask) {
    const unsigned __int128 second = static_cast<unsigned __int128>(w) * power[1];
    const uint64_t carry_in = static_cast<uint64_t>(second >> 64);
    low += carry_in;
    if (carry_in > low) ++high;
  }
  return static_cast<unsigned __int128>(high) << 64 | low;
}

// The double nearest w * 10**q (w at most 19 digits), ties to even.
Binary eisel_lemire(int64_t q, uint64_t w) {
  Binary answer;
  if (w == 0 || q < kSmallestPowerOfTen) return answer;
  if (q > kLargestPowerOfTen) {
    answer.power2 = kInfinitePower;
    return answer;
  }
  const int leading_zeros = std::countl_zero(w);
  w <<= leading_zeros;
  const unsigned __int128 product = product_with_power_of_five(q, w);
  const uint64_t high = static_cast<uint64_t>(product >> 64);
  const uint64_t low = static_cast<uint64_t>(product);
  const int upper_bit = static_cast<int>(high >> 63);
  const int shift = upper_bit + 64 - kMantissaBits - 3;
  answer.mantissa = high >> shift;
  answer.power2 = binary_power(static_cast<int32_t>(q)) + upper_bit - leading_zeros - kMinimumExponent;
  if (answer.power2 <= 0) {
    // Subnormal (or zero): shift the mantissa into place, then round.
    if (-answer.power2 + 1 >= 64) return Binary{};
    answer.mantissa >>= -answer.power2 + 1;
    answer.mantissa += answer.mantissa & 1;
    answer.mantissa >>= 1;
    answer.power2 = answer.mantissa < (uint64_t{1} << kMantissaBits) ? 0 : 1;
    return answer;
  }
  // A product that is exactly halfway between two doubles can only come from
  // a small power of ten; round it to even instead of up.
  if (low <= 1 && q >= -4 && q <= 23 && (answer.mantissa & 3) == 1 &&
      (answer.mantissa << shift) == high) {
    answer.mantissa &= ~uint64_t{1};
  }
  answer.mantissa += answer.mantissa & 1;
  answer.mantissa >>= 1;
  if (answer.mantissa >= (uint64_t{2} << kMantissaBits)) {
    answer.mantissa = uint64_t{1} << kMantissaBits;
    ++answer.power2;
  }
  answer.mantissa &= ~(uint64_t{1} << kMantissaBits);
  if (answer.power2 >= kInfinitePower) return Binary{0, kInfinitePower};
  return answer;
}

double pack(Binary b, bool negative) {
  return std::bit_cast<double>(b.mantissa | uint64_t(b.power2) << kMantissaBits |
                               uint64_t{negative} << 63);
}

constexpr double kExactPowersOfTen[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                        1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                        1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

}  // namespace

bool decimal_to_double(const Decimal& d, const uint8_t* first, const uint8_t* last, double* out) {
  const Significand v = significand_of(d, first, last);
  if (!v.truncated && v.exponent >= -22 && v.exponent <= 22 && v.mantissa <= uint64_t{1} << 53) {
    // Both operands are exact doubles, so one rounding gives the answer.
    double value = static_cast<double>(v.mantissa);
    if (v.exponent < 0) {
      value /= kExactPowersOfTen[-v.exponent];
    } else {
      value *= kExactPowersOfTen[v.exponent];
    }
    *out = d.negative ? -value : value;
    return true;
  }
  const Binary lower = eisel_lemire(v.exponent, v.mantissa);
  if (v.truncated && !(eisel_lemire(v.exponent, v.mantissa + 1) == lower)) {
    // The cut digits decide the rounding: read the whole literal.
    double value = 0;
    const auto result = std::from_chars(reinterpret_cast<const char*>(first),
                                        reinterpret_cast<const char*>(last), value);
    if (result.ec == std::errc::result_out_of_range) {
      // Either an overflow or an underflow to zero; the lower bound tells
      // which (it is at least 1 only when the literal is large).
      if (lower.power2 >= -kMinimumExponent) return false;
      value = d.negative ? -0.0 : 0.0;
    }
    *out = value;
    return true;
  }
  if (lower.power2 == kInfinitePower) return false;
  *out = pack(lower, d.negative);
  return true;
}

bool literal_to_double(const uint8_t* first, const uint8_t* last, double* out) {
  Decimal d;
  const uint8_t* p = first;
  if (*p == '-') {
    d.negative = true;
    ++p;
  }
  const uint8_t* integer = p;
  p = accumulate_digits(p, last, &d.mantissa);
  d.digits = static_cast<size_t>(p - integer);
  if (p != last && *p == '.') {
    const uint8_t* fraction = ++p;
    p = accumulate_digits(p, last, &d.mantissa);
    d.digits += static_cast<size_t>(p - fraction);
    d.exponent = -(p - fraction);
  }
  if (p != last) d.exponent += read_exponent(p + 1, last);
  return decimal_to_double(d, first, last, out);
}

}  // namespace kestrune::json

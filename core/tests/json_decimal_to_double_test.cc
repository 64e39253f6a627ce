// Number literals to doubles, against glibc's strtod (correctly rounded):
// hand-picked boundaries, random doubles written short and long, random
// digit strings, and exact midpoints between neighbouring doubles.

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

#include "json/decimal_to_double.h"
#include "json/tree.h"

namespace kestrune::json {
namespace {

// The JSON spelling of printf's %e/%g output: no '+' in the exponent.
std::string json_spelling(const char* printed) {
  std::string out;
  for (const char* p = printed; *p; ++p) {
    if (*p == '+') continue;
    out += *p;
  }
  return out;
}

// Checks one literal: the same bits as strtod, or refused exactly when
// strtod overflows. It is read twice: by `literal_to_double`, and as a
// document by the parser, which gathers the digits as it checks them.
void expect_as_strtod(const std::string& literal) {
  const double expected = std::strtod(literal.c_str(), nullptr);
  double alone = 12345.0;
  const auto* first = reinterpret_cast<const uint8_t*>(literal.data());
  const bool finite = literal_to_double(first, first + literal.size(), &alone);
  Document document;
  const Status parsed = Document::parse(literal, Options{}, &document);
  // A literal without a point or an exponent is an integer to the parser.
  const bool is_float = literal.find_first_of(".eE") != std::string::npos;
  if (std::isinf(expected)) {
    EXPECT_FALSE(finite) << literal;
    if (is_float) {
      EXPECT_EQ(parsed.code, ErrorCode::NumberOutOfRange) << literal;
    }
    return;
  }
  ASSERT_TRUE(finite) << literal;
  ASSERT_TRUE(parsed.ok()) << literal;
  const TreeNode& root = document.root();
  ASSERT_EQ(root.kind == Kind::Float, is_float) << literal;
  const double in_document = is_float ? document.as_float(root) : alone;
  for (const double got : {alone, in_document}) {
    uint64_t a, b;
    std::memcpy(&a, &expected, 8);
    std::memcpy(&b, &got, 8);
    EXPECT_EQ(a, b) << literal << ": expected " << expected << ", got " << got;
  }
}

TEST(DecimalToDouble, Boundaries) {
  const char* const cases[] = {
      "0", "-0", "0.0", "-0.0", "0e999999999999", "-0E-5", "1", "-1", "9007199254740993",
      "9007199254740992", "18446744073709551615", "18446744073709551616", "123456789012345678901234567890",
      "0.1", "0.30000000000000004", "1e22", "1e23", "9.999999999999999e22", "1.5e-22", "3e-23",
      "1.7976931348623157e308", "1.7976931348623158e308", "1.7976931348623159e308", "1e308",
      "1e309", "-1e309", "1e400", "2.2250738585072011e-308", "2.2250738585072014e-308",
      "2.2250738585072012e-308", "4.9406564584124654e-324", "2.4703282292062327e-324",
      "2.4703282292062328e-324", "5e-324", "3e-324", "2e-324", "1e-400", "-1e-400",
      "1e-342", "9.9999999999999999999e-343", "1e-343", "1e-99999999999999999999",
      "0.000000000000000000000000000000000000000000001234567890123456789012",
      "7.038531e-26", "1.00000000000000011102230246251565404236316680908203125",
      "1.00000000000000011102230246251565404236316680908203124",
      "1.00000000000000011102230246251565404236316680908203126",
      "9007199254740993.0000000000000000000000000001", "45035996273704985",
      "4503599627370497.5", "4503599627370496.5", "2.0000000000000004440892098500626161694526672363281250",
      "179769313486231580793728971405303415079934132710037826936173778980444968292764750946649017977587207096330286416692887910946555547851940402630657488671505820681908902000708383676273854845817711531764475730270069855571366959622842914819860834936475292719074168444365510704342711559699508093042880177904174497791",
      "179769313486231580793728971405303415079934132710037826936173778980444968292764750946649017977587207096330286416692887910946555547851940402630657488671505820681908902000708383676273854845817711531764475730270069855571366959622842914819860834936475292719074168444365510704342711559699508093042880177904174497792",
  };
  for (const char* literal : cases) expect_as_strtod(literal);
  double value = 1;
  const char negative_zero[] = "-1e-400";
  const auto* first = reinterpret_cast<const uint8_t*>(negative_zero);
  ASSERT_TRUE(literal_to_double(first, first + sizeof negative_zero - 1, &value));
  EXPECT_TRUE(value == 0 && std::signbit(value));
}

TEST(DecimalToDouble, RandomDoublesWrittenShortAndLong) {
  std::mt19937_64 random(20261213);
  char buffer[64];
  for (int i = 0; i < 200000; ++i) {
    const uint64_t bits = random();
    double d;
    std::memcpy(&d, &bits, 8);
    if (!std::isfinite(d)) continue;
    std::snprintf(buffer, sizeof buffer, "%.17g", d);
    expect_as_strtod(json_spelling(buffer));
    std::snprintf(buffer, sizeof buffer, "%.*e", static_cast<int>(random() % 17), d);
    expect_as_strtod(json_spelling(buffer));
    std::snprintf(buffer, sizeof buffer, "%.*f", static_cast<int>(random() % 20),
                  std::ldexp(static_cast<double>(random() >> 11), -static_cast<int>(random() % 64)));
    expect_as_strtod(buffer);
  }
}

TEST(DecimalToDouble, RandomDigitStrings) {
  std::mt19937_64 random(7);
  for (int i = 0; i < 200000; ++i) {
    std::string literal;
    if (random() & 1) literal += '-';
    const int integer_digits = 1 + static_cast<int>(random() % 25);
    for (int k = 0; k < integer_digits; ++k) {
      literal += static_cast<char>('0' + (k == 0 ? 1 + random() % 9 : random() % 10));
    }
    if (random() % 8 == 0) literal = literal[0] == '-' ? "-0" : "0";
    if (random() & 1) {
      literal += '.';
      const int fraction_digits = 1 + static_cast<int>(random() % 30);
      for (int k = 0; k < fraction_digits; ++k) literal += static_cast<char>('0' + random() % 10);
    }
    if (random() & 1) {
      literal += (random() & 1) ? 'e' : 'E';
      const int exponent = static_cast<int>(random() % 700) - 360;
      if (exponent >= 0 && (random() & 1)) literal += '+';
      literal += std::to_string(exponent);
    }
    expect_as_strtod(literal);
  }
}

TEST(DecimalToDouble, ExactMidpointsAndTheirNeighbours) {
  // The midpoint of two neighbouring doubles has at most 54 significant
  // bits, so a long double holds it and glibc prints it exactly. Ties go
  // to the even neighbour; a last digit more or less decides the rounding.
  std::mt19937_64 random(99);
  std::string buffer(900, '\0');
  for (int i = 0; i < 20000; ++i) {
    const uint64_t bits = random() >> 1;
    double d;
    std::memcpy(&d, &bits, 8);
    if (!std::isfinite(d) || d == DBL_MAX) continue;
    const long double midpoint =
        (static_cast<long double>(d) + static_cast<long double>(std::nextafter(d, INFINITY))) / 2;
    const int written = std::snprintf(buffer.data(), buffer.size(), "%.780Le", midpoint);
    ASSERT_LT(written, static_cast<int>(buffer.size()));
    std::string exact = json_spelling(buffer.c_str());
    // Drop the trailing zeros of the mantissa so the literal ends in a
    // significant digit.
    const size_t e = exact.find('e');
    size_t last = e - 1;
    while (exact[last] == '0') --last;
    std::string mantissa = exact.substr(0, last + 1), exponent = exact.substr(e);
    if (mantissa.back() == '.') mantissa.pop_back();
    expect_as_strtod(mantissa + exponent);
    if (mantissa.find('.') == std::string::npos) continue;
    std::string above = mantissa + "1" + exponent;
    expect_as_strtod(above);
    std::string below = mantissa;
    size_t k = below.size() - 1;
    while (below[k] == '0' || below[k] == '.') --k;
    below[k] = static_cast<char>(below[k] - 1);
    expect_as_strtod(below + "9" + exponent);
  }
}

}  // namespace
}  // namespace kestrune::json

#include "zolt/syntax/numbers.h"

#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <limits>
#include <random>

namespace zolt::syntax {
namespace {

TEST(FormatNumber, Layout) {
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    double x;
    const char* text;
  } cases[] = {
      {std::numeric_limits<double>::quiet_NaN(), "NaN"},
      {0.0, "0"},
      {-0.0, "0"},
      {inf, "Infinity"},
      {-inf, "-Infinity"},
      {1, "1"},
      {-128, "-128"},
      {9007199254740991.0, "9007199254740991"},
      {-9007199254740991.0, "-9007199254740991"},
      // 2^53 and above leave the integer path: shortest digits, then zeros.
      {9007199254740992.0, "9007199254740992"},
      {std::ldexp(1, 60), "1152921504606847000"},
      {123.456, "123.456"},
      {-123.456, "-123.456"},
      {0.1, "0.1"},
      {0.000001, "0.000001"},
      {-0.0000012345678901234567, "-0.0000012345678901234567"},
      {1e-7, "1e-7"},
      {1.5e-7, "1.5e-7"},
      {-1.5e-9, "-1.5e-9"},
      {1e20, "100000000000000000000"},
      {123456789012345680000.0, "123456789012345680000"},
      {1e21, "1e+21"},
      {1.23e22, "1.23e+22"},
      {1.5e300, "1.5e+300"},
      {std::numeric_limits<double>::max(), "1.7976931348623157e+308"},
      {std::numeric_limits<double>::denorm_min(), "5e-324"},
      {-std::numeric_limits<double>::denorm_min(), "-5e-324"},
      {std::numeric_limits<double>::min(), "2.2250738585072014e-308"},
      {0.1 + 0.2, "0.30000000000000004"},
      {1.0 / 3, "0.3333333333333333"},
      {100.5, "100.5"},
      {4.35, "4.35"},
      {1e-6 * 1.5, "0.0000015"},
      {5e-7, "5e-7"},
      {1.7e-6, "0.0000017"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(NumberToHostString(c.x), c.text) << c.text;
  }
  std::string buf = "x=";
  AppendNumber(buf, 2.5);
  AppendNumber(buf, -1e21);
  EXPECT_EQ(buf, "x=2.5-1e+21");
}

// Every text reads back as the same double, and stays within the buffer.
TEST(FormatNumber, RoundTripsRandomBits) {
  std::mt19937_64 rng(12345);
  for (int i = 0; i < 200000; i++) {
    double x = std::bit_cast<double>(rng());
    if (!std::isfinite(x)) continue;
    char text[kNumberTextMax];
    char* end = FormatNumber(x, text);
    ASSERT_LE(end - text, 25);
    double back = 0;
    std::from_chars(text, end, back);
    ASSERT_EQ(std::bit_cast<std::uint64_t>(back), std::bit_cast<std::uint64_t>(x == 0 ? 0.0 : x))
        << std::string(text, end);
  }
}

}  // namespace
}  // namespace zolt::syntax

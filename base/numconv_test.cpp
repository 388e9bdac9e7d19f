#include "base/numconv.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

namespace base {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

TEST(NumConv, DoubleToInt) {
  struct Case {
    double d;
    std::optional<std::int32_t> checked;
    std::int32_t saturated;
  } cases[] = {
      {0.0, 0, 0},
      {-0.0, 0, 0},
      {1.9, 1, 1},
      {-1.9, -1, -1},
      {2147483647.0, 2147483647, 2147483647},
      {2147483647.9, 2147483647, 2147483647},
      {2147483648.0, std::nullopt, 2147483647},
      {-2147483648.0, -2147483647 - 1, -2147483647 - 1},
      {-2147483648.9, -2147483647 - 1, -2147483647 - 1},
      {-2147483649.0, std::nullopt, -2147483647 - 1},
      {kNaN, std::nullopt, 0},
      {kInf, std::nullopt, 2147483647},
      {-kInf, std::nullopt, -2147483647 - 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.d);
    EXPECT_EQ(CheckedInt<std::int32_t>(c.d), c.checked);
    EXPECT_EQ(SaturatedInt<std::int32_t>(c.d), c.saturated);
  }
  // 64-bit limits are not exactly representable as doubles: 2^63 is the first value out.
  EXPECT_EQ(CheckedInt<std::int64_t>(9223372036854775808.0), std::nullopt);
  EXPECT_EQ(CheckedInt<std::int64_t>(-9223372036854775808.0),
            std::numeric_limits<std::int64_t>::min());
  EXPECT_EQ(SaturatedInt<std::int64_t>(1e300), std::numeric_limits<std::int64_t>::max());
  EXPECT_EQ(CheckedInt<std::uint64_t>(18446744073709549568.0), 18446744073709549568u);
  EXPECT_EQ(CheckedInt<std::uint64_t>(18446744073709551616.0), std::nullopt);
  EXPECT_EQ(CheckedInt<std::uint8_t>(-0.5), 0);
  EXPECT_EQ(CheckedInt<std::uint8_t>(-1.0), std::nullopt);
  EXPECT_EQ(SaturatedInt<std::uint8_t>(-5.0), 0);
}

TEST(NumConv, IntegerCastsAndArithmetic) {
  EXPECT_EQ(CheckedCast<std::uint8_t>(255), 255);
  EXPECT_EQ(CheckedCast<std::uint8_t>(256), std::nullopt);
  EXPECT_EQ(CheckedCast<std::uint32_t>(-1), std::nullopt);
  EXPECT_EQ(CheckedCast<std::int32_t>(std::uint64_t(1) << 40), std::nullopt);
  EXPECT_EQ(SaturatedCast<std::int8_t>(-1000), -128);
  EXPECT_EQ(SaturatedCast<std::uint16_t>(-3), 0);

  constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
  constexpr auto kMin = std::numeric_limits<std::int64_t>::min();
  EXPECT_EQ(CheckedAdd(kMax, std::int64_t(1)), std::nullopt);
  EXPECT_EQ(CheckedSub(kMin, std::int64_t(1)), std::nullopt);
  EXPECT_EQ(CheckedMul(kMin, std::int64_t(-1)), std::nullopt);
  EXPECT_EQ(CheckedAdd(std::int64_t(2), std::int64_t(3)), 5);
  EXPECT_EQ(SaturatedAdd(kMax, std::int64_t(1)), kMax);
  EXPECT_EQ(SaturatedAdd(kMin, std::int64_t(-1)), kMin);
  EXPECT_EQ(SaturatedSub(kMin, std::int64_t(1)), kMin);
  EXPECT_EQ(SaturatedSub(std::int64_t(0), kMin), kMax);
  EXPECT_EQ(SaturatedMul(kMin, std::int64_t(-1)), kMax);
  EXPECT_EQ(SaturatedMul(kMax, std::int64_t(-2)), kMin);
  EXPECT_EQ(SaturatedSub(std::uint32_t(1), std::uint32_t(2)), 0u);
}

}  // namespace
}  // namespace base

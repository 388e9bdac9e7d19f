#include "zolt/object/number_text.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>

#include "zolt/gc/heap.h"

namespace zolt::object {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

bool same(double a, double b) {
  return (a != a && b != b) || std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
}

class NumberTextTest : public ::testing::Test {
 protected:
  gc::Heap heap;
};

TEST_F(NumberTextTest, StringToNumber) {
  struct Case {
    std::u16string text;
    double want;
  } cases[] = {
      {u"", 0},
      {u"   ", 0},
      {u"\u3000", 0},
      {u"  12  ", 12},
      {u"12\u00a0", 12},
      {u" 7\u3000", 7},
      {u"\ufeff\u2028-3.5e2\t", -350},
      {u"1_000", NAN},
      {u"0x", NAN},
      {u"0b2", NAN},
      {u"-0x10", NAN},
      {u"infinity", NAN},
      {u"+Infinity", kInf},
      {u"-Infinity", -kInf},
      {u"Infinity ", kInf},
      {u"0x1F", 31},
      {u"0X1f", 31},
      {u"0b101", 5},
      {u"0o17", 15},
      {u".5e1", 5},
      {u"5.", 5},
      {u"+.5", 0.5},
      {u".", NAN},
      {u"e5", NAN},
      {u"1e", NAN},
      {u"0x1p3", NAN},
      {u"1e400", kInf},
      {u"-1e400", -kInf},
      {u"1e-400", 0},
      {u"-1e-400", -0.0},
      {u"-0", -0.0},
      {u"4.9406564584124654e-324", 5e-324},
      {u"2.4703282292062328e-324", 5e-324},
      {u"2.4703282292062327e-324", 0},
      {u"1.7976931348623158e308", 1.7976931348623157e308},
      {u"1.7976931348623159e308", kInf},
      {u"0.0000000000000000000000000000000000000000001e400", std::ldexp(1.0, 1023) * 0 + kInf},
      {u"100000000000000000000000000000000000000000000e-400", 0},
      {u"00012", 12},
      {u"12\u00e9", NAN},
      {u"0x10000000000001", 4503599627370497.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text.begin(), c.text.end()));
    EXPECT_TRUE(same(StringToNumber(FromUTF16(heap, c.text)), c.want))
        << StringToNumber(FromUTF16(heap, c.text));
  }
  // The UTF-16 string trims to one byte-sized unit.
  EXPECT_EQ(TrimJSWhitespace(heap, FromUTF16(heap, u" 7\u3000"))->kind, kindASCII);
}

TEST_F(NumberTextTest, RadixParsing) {
  // 2^53 + 1 and 2^53 + 3 in hexadecimal round to even.
  EXPECT_EQ(parseRadixInteger("20000000000001", 16), 9007199254740992.0);
  EXPECT_EQ(parseRadixInteger("20000000000003", 16), 9007199254740996.0);
  EXPECT_EQ(parseRadixInteger("1FFFFFFFFFFFFF", 16), 9007199254740991.0);
  EXPECT_TRUE(std::isnan(parseRadixInteger("", 16)));
  EXPECT_TRUE(std::isnan(parseRadixInteger("12", 2)));
  // Ties with bits below the halfway point round up.
  EXPECT_EQ(radixToFloat("20000000000001"
                         "00000001",
                         16),
            std::ldexp(1.0, 85) + std::ldexp(1.0, 33));
  EXPECT_EQ(radixToFloat("zz", 36), 1295);
  EXPECT_EQ(radixToFloat("000000000012", 3), 5);
  EXPECT_EQ(radixToFloat(std::string(1025, '1'), 2), kInf);
  EXPECT_EQ(radixToFloat(std::string(1024, '1'), 2), kInf);  // 2^1024 - 1 rounds up
  EXPECT_EQ(radixToFloat(std::string(1023, '1'), 2), std::ldexp(1.0, 1023));
  EXPECT_EQ(radixToFloat(std::string(53, '1'), 2), std::ldexp(1.0, 53) - 1);
  EXPECT_EQ(digitValue('Z'), 35);
  EXPECT_EQ(digitValue('_'), 255);
}

TEST_F(NumberTextTest, NumberToStringAndCache) {
  EXPECT_EQ(NumberToString(heap, -0.0)->HostString(), "0");
  EXPECT_EQ(NumberToString(heap, 1023), NumberToString(heap, 1023));
  EXPECT_EQ(NumberToString(heap, -128), intString(-128));
  EXPECT_NE(NumberToString(heap, 1024), NumberToString(heap, 1024));
  EXPECT_NE(NumberToString(heap, -129), NumberToString(heap, -129));
  String* c = intString(42);
  EXPECT_NE(c->flags & flagConst, 0);
  EXPECT_EQ(c->json, 1);
  EXPECT_NE(c->hash, 0u);
  EXPECT_EQ(NumberToString(heap, 1.5e300)->HostString(), "1.5e+300");
  EXPECT_EQ(NumberToString(heap, 0.5)->HostString(), "0.5");
}

TEST(NumberText, Radix) {
  struct Case {
    int radix;
    double x;
    const char* want;
  } cases[] = {
      {2, 0.5, "0.1"},
      {16, 255.5, "ff.8"},
      {36, 0.5, "0.i"},
      {36, 1e21, "5v1j4f4ds7a000"},
      {2, 0.1, "0.0001100110011001100110011001100110011001100110011001101"},
      {2, -3, "-11"},
      {3, 1.0 / 3, "0.1"},
      {10, 1e21, "1e+21"},
      {16, -0.0, "0"},
      {7, std::nan(""), "NaN"},
      {36, -kInf, "-Infinity"},
      {16, 9007199254740991.0, "1fffffffffffff"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(NumberToStringRadix(c.radix, c.x), c.want) << c.radix << " " << c.x;
  }
  EXPECT_EQ(NumberToStringRadix(2, 5e-324), "0." + std::string(1073, '0') + "1");
}

// Shortest radix digits read back as the same double.
TEST(NumberText, RadixDigitsRoundTrip) {
  std::uint64_t state = 0x9E3779B97F4A7C15;
  for (int i = 0; i < 3000; i++) {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    const double v = std::fabs(std::bit_cast<double>(state));
    if (!std::isfinite(v) || v == 0) continue;
    const int radix = 2 + static_cast<int>(state % 35);
    RadixDigits rd = shortestRadixDigits(radix, v);
    // v = 0.digits x radix^point, evaluated exactly enough through the integer reader.
    const double mantissa = radixToFloat(rd.digits, radix);
    const int shift = rd.point - static_cast<int>(rd.digits.size());
    if (radix == 2 || radix == 4 || radix == 8 || radix == 16 || radix == 32) {
      const int bits = std::countr_zero(static_cast<unsigned>(radix));
      std::string all = rd.digits;
      if (shift >= 0) {
        all.append(static_cast<std::size_t>(shift), '0');
        ASSERT_EQ(radixToFloat(all, radix), v) << radix << " " << rd.digits << " " << rd.point;
      } else {
        ASSERT_EQ(std::ldexp(mantissa, shift * bits), v) << radix << " " << rd.digits;
      }
    }
    ASSERT_NE(rd.digits.back(), '0');
  }
}

TEST(NumberText, Float16) {
  struct To {
    double x;
    std::uint16_t h;
  } to[] = {
      {65504, 0x7BFF},
      {65519.99, 0x7BFF},
      {65520, 0x7C00},
      {std::ldexp(1.0, -24), 0x0001},
      {std::ldexp(1.0, -25), 0x0000},
      {1.5 * std::ldexp(1.0, -25), 0x0001},
      {-0.0, 0x8000},
      {std::nan(""), 0x7E00},
      {-std::nan(""), 0xFE00},
      {1 + std::ldexp(1.0, -11), 0x3C00},
      {1 + 3 * std::ldexp(1.0, -11), 0x3C02},
      {std::ldexp(1023.5, -24), 0x0400},  // rounds up into the smallest normal
      {-kInf, 0xFC00},
      {1e300, 0x7C00},
      {5e-324, 0x0000},
      {-1, 0xBC00},
  };
  for (const To& c : to) {
    EXPECT_EQ(float64ToFloat16(c.x), c.h) << c.x;
  }
  EXPECT_TRUE(std::isnan(float16ToFloat64(0x7E00)));
  EXPECT_TRUE(std::isnan(float16ToFloat64(0xFE00)));
  EXPECT_TRUE(same(float16ToFloat64(0x8000), -0.0));
  EXPECT_EQ(float16ToFloat64(0x0001), std::ldexp(1.0, -24));
  EXPECT_EQ(float16ToFloat64(0x7BFF), 65504);
  // Every non-NaN pattern goes there and back.
  for (int h = 0; h < 0x10000; h++) {
    const double d = float16ToFloat64(static_cast<std::uint16_t>(h));
    if (d != d) continue;
    ASSERT_EQ(float64ToFloat16(d), h);
  }
}

}  // namespace
}  // namespace zolt::object

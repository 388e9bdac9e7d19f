#include "pellam/json/number.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace pellam::json {
namespace {

TEST(IsValidNumber, Table) {
  for (std::string_view s : {"0", "-0", "1.5e+10", "12", "0.5E-3"})
    EXPECT_TRUE(isValidNumber(s)) << s;
  for (std::string_view s : {"", "-", "01", "1.", ".5", "+1", "1e", "0x10", " 1", "1 "}) {
    EXPECT_FALSE(isValidNumber(s)) << s;
  }
}

// Decodes a token into an integer of type T the way the decoder does.
template <typename T>
bool decodeInt(std::string_view tok, T* out) {
  IntScan s = scanInt(tok, 0);
  if (s.end != static_cast<std::int64_t>(tok.size())) return false;
  return storeScannedInt(s, tok, base::TypeOf<T>()->kind, out);
}

TEST(Integers, RangesAndRefusals) {
  std::int64_t i64 = 7;
  EXPECT_TRUE(decodeInt("9223372036854775807", &i64));
  EXPECT_EQ(i64, std::numeric_limits<std::int64_t>::max());
  EXPECT_TRUE(decodeInt("-9223372036854775808", &i64));
  EXPECT_EQ(i64, std::numeric_limits<std::int64_t>::min());
  i64 = 7;
  EXPECT_FALSE(decodeInt("9223372036854775808", &i64));
  EXPECT_FALSE(decodeInt("1.0", &i64));
  EXPECT_FALSE(decodeInt("1e2", &i64));
  EXPECT_EQ(i64, 7);  // refused values leave the target alone
  EXPECT_TRUE(decodeInt("-0", &i64));
  EXPECT_EQ(i64, 0);

  std::uint64_t u64 = 0;
  EXPECT_TRUE(decodeInt("18446744073709551615", &u64));
  EXPECT_EQ(u64, std::numeric_limits<std::uint64_t>::max());
  EXPECT_FALSE(decodeInt("18446744073709551616", &u64));
  EXPECT_FALSE(decodeInt("-1", &u64));
  EXPECT_FALSE(decodeInt("-0", &u64));

  struct Case {
    std::string tok;
    bool i8, i16, i32, u8, u16, u32;
  };
  const Case cases[] = {
      {"127", true, true, true, true, true, true},
      {"128", false, true, true, true, true, true},
      {"-128", true, true, true, false, false, false},
      {"-129", false, true, true, false, false, false},
      {"255", false, true, true, true, true, true},
      {"256", false, true, true, false, true, true},
      {"65535", false, false, true, false, true, true},
      {"-32769", false, false, true, false, false, false},
      {"2147483648", false, false, false, false, false, true},
      {"-2147483648", false, false, true, false, false, false},
      {"4294967296", false, false, false, false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tok);
    std::int8_t a;
    std::int16_t b;
    std::int32_t d;
    std::uint8_t e;
    std::uint16_t f;
    std::uint32_t g;
    EXPECT_EQ(decodeInt(c.tok, &a), c.i8);
    EXPECT_EQ(decodeInt(c.tok, &b), c.i16);
    EXPECT_EQ(decodeInt(c.tok, &d), c.i32);
    EXPECT_EQ(decodeInt(c.tok, &e), c.u8);
    EXPECT_EQ(decodeInt(c.tok, &f), c.u16);
    EXPECT_EQ(decodeInt(c.tok, &g), c.u32);
  }
  EXPECT_EQ(scanInt("01", 0).end, -1);
  EXPECT_EQ(scanInt("-", 0).end, -1);
}

// As the decoder converts a token: the fast path, else the conversion floatAt chose.
double decodeFloat(std::string_view tok, int bits, bool* ok) {
  FloatAt f = floatAt(tok, 0, bits);
  EXPECT_FALSE(f.syntax);
  EXPECT_EQ(f.end, static_cast<std::int64_t>(tok.size())) << tok;
  if (f.ok) {
    *ok = true;
    return f.value;
  }
  double v = 0;
  *ok = convertScanned(f, tok, bits, &v);
  return v;
}

TEST(Floats, RoundingAndRange) {
  struct Case {
    std::string tok;
    int bits;
    bool ok;
    double want;
  };
  const Case cases[] = {
      {"0.1", 64, true, 0.1},
      {"0.1", 32, true, static_cast<double>(0.1f)},
      {"1e400", 64, false, 0},
      {"1e-400", 64, true, 0},
      {"-1e-400", 64, true, -0.0},
      {"3.4028235e38", 32, true, static_cast<double>(3.4028235e38f)},
      {"3.5e38", 32, false, 0},
      {"1e-50", 32, true, 0},
      {"0.1234567890123456789012345", 64, true, 0.1234567890123456789012345},
      {"0.1234567890123456789012", 64, true, 0.1234567890123456789012},
      {"123456789012345678901234567890", 64, true, 123456789012345678901234567890.0},
      {"-12.5", 64, true, -12.5},
      {"1.7976931348623157e308", 64, true, 1.7976931348623157e308},
      {"1.7976931348623159e308", 64, false, 0},
      {"4.9e-324", 64, true, 4.9e-324},
      {"16777217", 32, true, 16777216.0},
      {"0.000000000000000000000000000000000000000000001", 32, true, 1.401298464324817e-45},
      {"-0.0", 64, true, -0.0},
      {"0.5e1", 64, true, 5},
      {"0.9007199254740993", 64, true, 0.9007199254740993},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tok + "/" + std::to_string(c.bits));
    bool ok = false;
    double v = decodeFloat(c.tok, c.bits, &ok);
    EXPECT_EQ(ok, c.ok);
    if (c.ok) {
      EXPECT_EQ(v, c.want);
      EXPECT_EQ(std::signbit(v), std::signbit(c.want));
    }
  }
  for (std::string_view bad :
       {"01.5", "1.", "-", "-.5", "1e", "1e+", "1.5E-", "00", "0.", "-0.", "0.e1", "00.5"}) {
    EXPECT_TRUE(floatAt(bad, 0, 64).syntax) << bad;
  }
  // The token ends at the first byte that cannot continue it.
  EXPECT_EQ(floatAt("12.5e3,", 0, 64).end, 6);
  EXPECT_EQ(floatAt("[0.25]", 1, 32).end, 5);
  EXPECT_EQ(floatAt("0.", 0, 64).end, -1);
  EXPECT_EQ(floatAt("[0.0625]", 1, 64).value, 0.0625);
}

TEST(Floats, AgreeWithTheLibraryConversion) {
  // Random tokens of every shape (long fractions read eight digits at a time, many digits,
  // exponents) convert exactly as the standard library's correctly rounded conversion does.
  std::mt19937_64 rng(3);
  auto digits = [&](int n) {
    std::string d;
    for (int k = 0; k < n; ++k) d += static_cast<char>('0' + rng() % 10);
    return d;
  };
  for (int k = 0; k < 20000; ++k) {
    std::string tok = rng() % 4 == 0 ? "-" : "";
    const int whole = 1 + static_cast<int>(rng() % 12);
    std::string w = digits(whole);
    if (w.size() > 1 && w[0] == '0') w[0] = '1';
    tok += w;
    if (rng() % 4 != 0) tok += "." + digits(1 + static_cast<int>(rng() % 30));
    if (rng() % 5 == 0)
      tok += "e" + std::to_string(static_cast<int>(rng() % 29) - 8);  // in float range
    for (int bits : {32, 64}) {
      bool ok = false;
      const double got = decodeFloat(tok, bits, &ok);
      ASSERT_TRUE(ok) << tok;
      if (bits == 64) {
        double want = 0;
        std::from_chars(tok.data(), tok.data() + tok.size(), want);
        ASSERT_EQ(got, want) << tok;
      } else {
        float want = 0;
        std::from_chars(tok.data(), tok.data() + tok.size(), want);
        ASSERT_EQ(static_cast<float>(got), want) << tok;
      }
    }
  }
}

// Mantissas of 16 to 19 digits without an exponent, past the double's 53 bits (the extended
// division's range), midpoints between doubles among them, convert as the library does.
TEST(Floats, LongMantissasAgreeWithTheLibraryConversion) {
  std::mt19937_64 rng(5);
  std::vector<std::string> toks = {
      "9007199254740993",    "9007199254740995",   "-18014398509481986", "9223372036854775807",
      "9999999999999999999", "0.9007199254740993", "4503599627370497.5"};
  for (int k = 0; k < 50000; ++k) {
    std::string d = std::to_string(rng() % 9000000000000000000ull + 1000000000000000000ull);
    d.resize(16 + rng() % 4);
    const std::size_t point = rng() % d.size();
    std::string tok = (rng() % 2 ? "-" : "") + d.substr(0, point == 0 ? 1 : point);
    if (point != 0) tok += "." + d.substr(point);
    toks.push_back(tok);
  }
  for (const std::string& tok : toks) {
    bool ok = false;
    const double got = decodeFloat(tok, 64, &ok);
    ASSERT_TRUE(ok) << tok;
    double want = 0;
    std::from_chars(tok.data(), tok.data() + tok.size(), want);
    ASSERT_EQ(got, want) << tok;
  }
}

// Mantissas of up to 19 digits times every power of ten a double can reach, and the tokens at
// the edges (subnormals, the largest double, midpoints that round to even) convert as the
// library does.
TEST(Floats, PowersOfTenAcrossTheRangeAgreeWithTheLibraryConversion) {
  std::mt19937_64 rng(11);
  std::vector<std::string> toks = {"2.2250738585072011e-308",
                                   "2.2250738585072012e-308",
                                   "4.9406564584124654e-324",
                                   "2.4703282292062327e-324",
                                   "2.4703282292062328e-324",
                                   "1.7976931348623158e308",
                                   "7.2057594037927933e+16",
                                   "9007199254740993e0",
                                   "1e23",
                                   "8.98846567431158e307",
                                   "5e-324",
                                   "1.00000000000000011102230246251565e0",
                                   "9223372036854775808e-20",
                                   "1844674407370955161e-3",
                                   "3.0000000000000004e22"};
  for (int k = 0; k < 60000; ++k) {
    std::string d = std::to_string(rng() % 9000000000000000000ull + 1000000000000000000ull);
    d.resize(1 + rng() % 19);
    if (rng() % 3 == 0) d.back() = '5';  // near midpoints more often
    const int e = static_cast<int>(rng() % 700) - 360;
    std::string tok = (rng() % 2 ? "-" : "") + d;
    if (rng() % 2 && d.size() > 1) tok.insert(tok.size() - d.size() + 1, ".");
    tok += (rng() % 2 ? "e" : "E") + std::to_string(e);
    toks.push_back(tok);
  }
  for (const std::string& tok : toks) {
    bool ok = false;
    const double got = decodeFloat(tok, 64, &ok);
    double want = 0;
    const auto r = std::from_chars(tok.data(), tok.data() + tok.size(), want);
    if (r.ec == std::errc::result_out_of_range) {
      // Overflow is refused, underflow gives a zero of the token's sign.
      if (ok) {
        ASSERT_EQ(got, 0.0) << tok;
        ASSERT_EQ(std::signbit(got), tok[0] == '-') << tok;
      }
      continue;
    }
    ASSERT_TRUE(ok) << tok;
    ASSERT_EQ(got, want) << tok;
    ASSERT_EQ(std::signbit(got), std::signbit(want)) << tok;
  }
}

TEST(Floats, StringOptionText) {
  double v = 0;
  EXPECT_TRUE(parseFloatText("0x1p-2", 64, &v));
  EXPECT_EQ(v, 0.25);
  EXPECT_TRUE(parseFloatText("-Infinity", 64, &v));
  EXPECT_TRUE(std::isinf(v) && v < 0);
  EXPECT_TRUE(parseFloatText("NaN", 32, &v));
  EXPECT_TRUE(std::isnan(v));
  EXPECT_TRUE(parseFloatText("+1.5", 64, &v));
  EXPECT_EQ(v, 1.5);
  EXPECT_FALSE(parseFloatText("12x", 64, &v));
  EXPECT_FALSE(parseFloatText("", 64, &v));
}

}  // namespace
}  // namespace pellam::json

#include "vantu/i18n/number.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace vantu::i18n {
namespace {

constexpr std::string_view kNbsp = "\u00A0";
constexpr std::string_view kNnbsp = "\u202F";

NumberOptions cur(std::string_view code) {
  NumberOptions o;
  o.Currency = CurrencyOf(code);
  return o;
}

TEST(NumberFormat, Table) {
  NumberOptions pct;
  pct.Percent = true;
  NumberOptions pad;
  pad.MinIntegerDigits = 2;
  pad.NoGrouping = true;
  NumberOptions min2;
  min2.MinFractionDigits = 2;
  NumberOptions min2max1;
  min2max1.MinFractionDigits = 2;
  min2max1.MaxFractionDigits = 1;
  NumberOptions intEven;
  intEven.Integer = true;
  intEven.HalfEven = true;
  NumberOptions two;
  two.MaxFractionDigits = 2;
  NumberOptions twoEven = two;
  twoEven.HalfEven = true;
  NumberOptions twoMin = two;
  twoMin.MinFractionDigits = 2;
  NumberOptions signNeg;
  signNeg.Sign = SignNegative;
  NumberOptions signAlways;
  signAlways.Sign = SignAlways;
  NumberOptions signExcept;
  signExcept.Sign = SignExceptZero;
  NumberOptions signNever;
  signNever.Sign = SignNever;
  NumberOptions acct = cur("USD");
  acct.Accounting = true;
  NumberOptions code = cur("EUR");
  CurrencyDisplay isoDisplay{'c', nullptr};
  code.CurrencyDisplay = &isoDisplay;
  NumberOptions narrow = cur("CAD");
  CurrencyDisplay narrowDisplay{'n', nullptr};
  narrow.CurrencyDisplay = &narrowDisplay;
  NumberOptions usdMax3 = cur("USD");
  usdMax3.MaxFractionDigits = 3;
  NumberOptions usdMin3 = cur("USD");
  usdMin3.MinFractionDigits = 3;
  NumberOptions usdInt = cur("USD");
  usdInt.Integer = true;
  NumberOptions latnPct = pct;
  latnPct.Sign = SignAlways;

  struct Case {
    std::string locale;
    base::Dynamic v;
    NumberOptions o;
    std::string want;
  } cases[] = {
      {"en", 1234.5, {}, "1,234.5"},
      {"en", 0.1 + 0.2, {}, "0.3"},
      {"en", 1e21, {}, "1,000,000,000,000,000,000,000"},
      {"en", -0.0001, {}, "-0"},
      {"en", -0.0001, signNeg, "0"},
      {"en", 123, {}, "123"},
      {"en", 1234, {}, "1,234"},
      {"en", std::int64_t(-9223372036854775807LL - 1), {}, "-9,223,372,036,854,775,808"},
      {"en", std::uint64_t(18446744073709551615ULL), {}, "18,446,744,073,709,551,615"},
      {"en", "12345.678901", {}, "12,345.679"},
      {"en", " 2.50 ", {}, "2.5"},
      {"en", "abc", {}, "abc"},
      {"en", true, {}, "true"},
      {"de", 1234.5, {}, "1.234,5"},
      {"fr", 1234.5, {}, std::string("1") + std::string(kNnbsp) + "234,5"},
      {"de-CH", 1234.5, {}, "1'234.5"},
      {"es", 1234, {}, "1234"},
      {"es", 12345, {}, "12.345"},
      {"pl", 1234, {}, "1234"},
      {"en-IN", 1234567, {}, "12,34,567"},
      {"en", 0.256, pct, "26%"},
      {"de", 0.256, pct, std::string("26") + std::string(kNbsp) + "%"},
      {"en", 5, pad, "05"},
      {"en", 12345, pad, "12345"},
      {"en", 1.5, min2, "1.50"},
      {"en", 1.555, min2max1, "1.56"},
      {"en", 2.5, intEven, "2"},
      {"en", 3.5, intEven, "4"},
      {"en", "2.345", two, "2.35"},
      {"en", "2.345", twoEven, "2.34"},
      {"en", "2.3450001", twoEven, "2.35"},
      {"en", "0.995", twoMin, "1.00"},
      {"en", "0.995", two, "1"},
      {"en", "999.999", two, "1,000"},
      {"en", 1234.5, cur("USD"), "$1,234.50"},
      {"en", -1, acct, "($1.00)"},
      {"en", 1234.5, cur("JPY"), "\u00A51,235"},
      {"de", 1234.5, cur("EUR"), std::string("1.234,50") + std::string(kNbsp) + "\u20AC"},
      {"en-CA", 1234.5, cur("USD"), "US$1,234.50"},
      {"en", 1, cur("usd"), "$1.00"},
      {"en", 1, cur("XYZ"), std::string("XYZ") + std::string(kNbsp) + "1.00"},
      {"en", 1, code, std::string("EUR") + std::string(kNbsp) + "1.00"},
      {"en", 1, narrow, "$1.00"},
      {"en", 1.2345, usdMax3, "$1.235"},
      {"en", 1.5, usdMax3, "$1.50"},
      {"en", 1.5, usdMin3, "$1.500"},
      {"en", 1.5, usdInt, "$2"},
      {"en", 1, cur("BHD"), "BHD" + std::string(kNbsp) + "1.000"},
      {"ar-SA", 123, {}, "\u0661\u0662\u0663"},
      {"ar-SA-u-nu-latn", 1234.5, {}, "1,234.5"},
      {"en", std::nan(""), {}, "NaN"},
      {"en", std::nan(""), signAlways, "+NaN"},
      {"en", std::numeric_limits<double>::infinity(), {}, "\u221E"},
      {"en", -std::numeric_limits<double>::infinity(), {}, "-\u221E"},
      {"en", 1, signAlways, "+1"},
      {"en", 0, signAlways, "+0"},
      {"en", 0, signExcept, "0"},
      {"en", -0.0001, signExcept, "0"},
      {"en", -2, signExcept, "-2"},
      {"en", -2, signNever, "2"},
      {"en", 0.5, latnPct, "+50%"},
      {"en-XA", 1234.5, {}, "1,234.5"},
      {"haw", 1234.5, {}, "1,234.5"},
      {"not a tag!", 1234.5, {}, "1,234.5"},
      {"en", base::Dynamic::Box(1.5f), {}, "1.5"},
      {"en", base::Dynamic::Box(std::int8_t(-7)), {}, "-7"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.locale + " " + c.want);
    EXPECT_EQ(FormatNumber(c.locale, c.v, c.o), c.want);
  }
}

TEST(NumberFormat, CurrencyOf) {
  EXPECT_EQ(CurrencyOf("usd").Code(), "USD");
  EXPECT_EQ(CurrencyOf("EuR").Code(), "EUR");
  for (std::string_view bad : {"US", "USDX", "U$D", "", "ÜSD"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(CurrencyOf(bad));
    EXPECT_EQ(CurrencyOf(bad).Code(), "");
  }
}

TEST(NumberFormat, Patterns) {
  numberSystem sys;
  sys.minus = "-";
  sys.percentSign = "%";
  sys.plus = "+";
  auto p = parseNumberPattern("#,##0.###", sys);
  EXPECT_EQ(p.primary, 3);
  EXPECT_EQ(p.secondary, 3);
  EXPECT_EQ(p.minInt, 1);
  EXPECT_EQ(p.minFrac, 0);
  EXPECT_EQ(p.maxFrac, 3);
  auto q = parseNumberPattern("#,##,##0.00", sys);
  EXPECT_EQ(q.primary, 3);
  EXPECT_EQ(q.secondary, 2);
  EXPECT_EQ(q.minFrac, 2);
  auto r = parseNumberPattern("'#'#0%;(#0%)", sys);
  EXPECT_EQ(r.prefix, "#");
  EXPECT_EQ(r.suffix, "%");
  EXPECT_EQ(r.negPrefix, "(");
  EXPECT_EQ(r.negSuffix, "%)");
  auto s = parseNumberPattern("abc", sys);
  EXPECT_EQ(s.prefix, "abc");
  EXPECT_EQ(s.negPrefix, "-abc");
}

TEST(NumberFormat, LongNamesAndNotation) {
  CurrencyDisplay names{
      's', [](const localeKey&, std::string_view code, std::array<std::string, 6>& out) {
        for (auto& n : out) n = std::string(code) + " units";
        out[1] = std::string(code) + " unit";
      }};
  NumberOptions o = cur("USD");
  o.CurrencyDisplay = &names;
  EXPECT_EQ(FormatNumber("en", 1, o), "1.00 USD units");  // "1.00" is plural other in English
  o.Integer = true;
  EXPECT_EQ(FormatNumber("en", 1, o), "1 USD unit");
  EXPECT_EQ(FormatNumber("en", -1234, o), "-1,234 USD units");

  Notation sci{false,
               [](const NumberFormatter&, const Notation&, bool negative, std::string_view i,
                  std::string_view f) {
                 return std::string(negative ? "neg " : "") + std::string(i) + "|" + std::string(f);
               },
               nullptr};
  NumberOptions n;
  n.Notation = &sci;
  EXPECT_EQ(FormatNumber("en", "-0012.50", n), "neg 12|50");
}

TEST(NumberFormat, CacheBound) {
  std::string first = FormatNumber("en", 1234.5, {});
  for (int i = 0; i < 600; ++i) {
    NumberOptions o;
    o.MinIntegerDigits = i;
    NewNumberFormatter("en", o);
    EXPECT_LE(numberCacheSize(), 513u);
  }
  EXPECT_EQ(FormatNumber("en", 1234.5, {}), first);
}

}  // namespace
}  // namespace vantu::i18n

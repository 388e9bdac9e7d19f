#include "vantu/i18n/plural.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "base/errorf.h"

namespace vantu::i18n {
namespace {

Operands ops(std::string_view s) {
  auto o = parseOperands(s);
  EXPECT_TRUE(o.has_value()) << s;
  return o.value_or(Operands{});
}

TEST(Operands, Parse) {
  struct Case {
    std::string in;
    Operands want;
  } cases[] = {
      {"1", {1, 0, 0, 0, 0, 0}},
      {"1.0", {1, 1, 0, 0, 0, 0}},
      {"1.50", {1, 2, 1, 50, 5, 0}},
      {".5", {0, 1, 1, 5, 5, 0}},
      {"1e3", {1000, 0, 0, 0, 0, 3}},
      {"1c3", {1000, 0, 0, 0, 0, 3}},
      {"1.25e1", {12, 1, 1, 5, 5, 1}},
      {"1e+2", {100, 0, 0, 0, 0, 2}},
      {"1.0000001c6", {1000000, 1, 1, 1, 1, 6}},
      {" -5 ", {5, 0, 0, 0, 0, 0}},
      {"+5", {5, 0, 0, 0, 0, 0}},
      {"-+5", {5, 0, 0, 0, 0, 0}},
      {"007.0100", {7, 4, 2, 100, 1, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(ops(c.in), c.want);
  }
}

TEST(Operands, Errors) {
  for (const char* bad : {"5.", "", "abc", "1.2.3", "1e-1", "1e101", "0x10", "- 5", "+-5", "1e",
                          ".", "1e2.5", "١"}) {
    auto o = parseOperands(bad);
    ASSERT_FALSE(o.has_value()) << bad;
    EXPECT_EQ(o.error().message(), "i18n: " + base::Quote(bad) + " is not a decimal number");
  }
  EXPECT_EQ(parseOperands("a\"b").error().message(), R"(i18n: "a\"b" is not a decimal number)");
}

TEST(Operands, LargeIntegers) {
  // 25 digits: the last 18 digits plus 10^18, so remainders stay right and 0/1 never match.
  Operands o = ops("1234567890123456789012301");
  EXPECT_EQ(o.I % 100, 1u);
  EXPECT_GT(o.I, 1'000'000'000'000'000'000ull);
  EXPECT_EQ(digitsValue("000000000000000000000000"), 0u);
  EXPECT_EQ(digitsValue("999999999999999999"), 999999999999999999u);
  EXPECT_EQ(digitsValue("1000000000000000000"), 1'000'000'000'000'000'000ull);
  EXPECT_EQ(PluralCategory("ru", o), One);  // ...01 as i % 10 = 1, i % 100 != 11
  EXPECT_EQ(PluralCategory("en", ops("1000000000000000000000001")), Other);
}

TEST(Plural, Categories) {
  struct Case {
    const char* locale;
    const char* number;
    int cardinal;
  } cases[] = {
      {"en", "1", One},          {"en", "1.0", Other},       {"en", "0", Other},
      {"fr", "0", One},          {"fr", "1.5", One},         {"fr", "1000000", Many},
      {"fr", "1c6", Many},       {"fr", "2", Other},         {"ru", "1", One},
      {"ru", "21", One},         {"ru", "2", Few},           {"ru", "5", Many},
      {"ru", "11", Many},        {"ru", "1.5", Other},       {"ar", "0", Zero},
      {"ar", "1", One},          {"ar", "2", Two},           {"ar", "3", Few},
      {"ar", "110", Few},        {"ar", "11", Many},         {"ar", "100", Other},
      {"pt-PT", "0", Other},     {"pt", "0", One},           {"pt-BR", "0", One},
      {"de-u-co-phonebk", "1", One}, {"sr-Latn", "21", One}, {"zh-Hant", "1", Other},
      {"not a tag", "1", Other}, {"haw", "1", One},          {"tl", "1", One},
      {"iw", "2", Two},          {"da", "0.1", One},         {"ja", "1", Other},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.locale) + " " + c.number);
    EXPECT_EQ(PluralCategory(c.locale, ops(c.number)), c.cardinal);
  }
}

TEST(Plural, Ordinals) {
  struct Case {
    const char* locale;
    const char* number;
    int ordinal;
  } cases[] = {
      {"en", "1", One},  {"en", "21", One},   {"en", "101", One},  {"en", "11", Other},
      {"en", "12", Other}, {"en", "13", Other}, {"en", "2", Two},   {"en", "3", Few},
      {"en-GB", "22", Two}, {"fr", "1", One},  {"fr", "2", Other},  {"de", "1", Other},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.locale) + " " + c.number);
    EXPECT_EQ(OrdinalCategory(c.locale, ops(c.number)), c.ordinal);
  }
}

// Expands a CLDR sample ("2~17", "0.0~1.5", "1c6") into the numbers it stands for.
std::vector<std::string> expand(const std::string& sample) {
  std::size_t tilde = sample.find('~');
  if (tilde == std::string::npos) return {sample};
  std::string lo = sample.substr(0, tilde), hi = sample.substr(tilde + 1);
  if (lo.find_first_of("ce") != std::string::npos) return {lo, hi};
  std::size_t dot = lo.find('.');
  std::size_t frac = dot == std::string::npos ? 0 : lo.size() - dot - 1;
  auto scaled = [](std::string s) {
    s.erase(std::remove(s.begin(), s.end(), '.'), s.end());
    return std::stoull(s);
  };
  std::vector<std::string> out;
  for (unsigned long long v = scaled(lo), end = scaled(hi); v <= end && out.size() < 2000; ++v) {
    std::string digits = std::to_string(v);
    if (frac > 0) {
      if (digits.size() <= frac) digits.insert(0, frac + 1 - digits.size(), '0');
      digits.insert(digits.size() - frac, ".");
    }
    out.push_back(digits);
  }
  return out;
}

TEST(Plural, EveryCldrSampleSelectsItsCategory) {
  std::ifstream in(std::string(DORVEL_TESTDATA) + "/plural_samples_gen.txt");
  ASSERT_TRUE(in) << "missing plural samples";
  static const std::string kNames[] = {"zero", "one", "two", "few", "many", "other"};
  std::string line;
  int checked = 0;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream ls(line);
    std::string kind, lang, category, sample;
    ls >> kind >> lang >> category;
    int want = static_cast<int>(std::find(std::begin(kNames), std::end(kNames), category) -
                                std::begin(kNames));
    while (ls >> sample) {
      for (const auto& number : expand(sample)) {
        Operands o = ops(number);
        int got = kind == "ordinal" ? OrdinalCategory(lang, o) : PluralCategory(lang, o);
        EXPECT_EQ(got, want) << kind << " " << lang << " " << number;
        ++checked;
      }
    }
  }
  EXPECT_GT(checked, 10000);
}

}  // namespace
}  // namespace vantu::i18n

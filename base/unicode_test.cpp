#include "base/unicode.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace base::unicode {
namespace {

TEST(Unicode, GeneralCategory) {
  struct Case {
    char32_t r;
    Category want;
  } cases[] = {
      {U'A', Category::kLu},     {U'z', Category::kLl},     {0x01C5, Category::kLt},
      {0x02B0, Category::kLm},   {0x4E00, Category::kLo},   {0x0301, Category::kMn},
      {0x0903, Category::kMc},   {0x20DD, Category::kMe},   {0x0660, Category::kNd},
      {0x2160, Category::kNl},   {0x00BD, Category::kNo},   {U'_', Category::kPc},
      {U'-', Category::kPd},     {U'(', Category::kPs},     {U')', Category::kPe},
      {0x00AB, Category::kPi},   {0x00BB, Category::kPf},   {U'!', Category::kPo},
      {U'+', Category::kSm},     {U'$', Category::kSc},     {U'^', Category::kSk},
      {0x1F600, Category::kSo},  {U' ', Category::kZs},     {0x2028, Category::kZl},
      {0x2029, Category::kZp},   {0x0000, Category::kCc},   {0x00AD, Category::kCf},
      {0xD800, Category::kCs},   {0xE000, Category::kCo},   {0x0378, Category::kCn},
      {0x10FFFF, Category::kCn}, {0x110000, Category::kCn}, {0x10FFFD, Category::kCo},
      {0x0D7F, Category::kLo},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << "U+" << std::uint32_t(c.r));
    EXPECT_EQ(GeneralCategory(c.r), c.want);
  }
}

TEST(Unicode, Predicates) {
  struct Case {
    char32_t r;
    bool print, letter, digit, number, upper, lower, space, punct, symbol, id_start, id_continue;
  } cases[] = {
      // clang-format off
      // r       print letter digit number upper lower space punct symbol start continue
      {U' ',     1,    0,     0,    0,     0,    0,    1,    0,    0,     0,    0},
      {U'\t',    0,    0,     0,    0,     0,    0,    1,    0,    0,     0,    0},
      {U'a',     1,    1,     0,    0,     0,    1,    0,    0,    0,     1,    1},
      {U'Q',     1,    1,     0,    0,     1,    0,    0,    0,    0,     1,    1},
      {U'7',     1,    0,     1,    1,     0,    0,    0,    0,    0,     0,    1},
      {U'_',     1,    0,     0,    0,     0,    0,    0,    1,    0,     0,    1},
      {U'$',     1,    0,     0,    0,     0,    0,    0,    0,    1,     0,    0},
      {0x7F,     0,    0,     0,    0,     0,    0,    0,    0,    0,     0,    0},
      {0x85,     0,    0,     0,    0,     0,    0,    1,    0,    0,     0,    0},
      {0xA0,     0,    0,     0,    0,     0,    0,    1,    0,    0,     0,    0},
      {0xE9,     1,    1,     0,    0,     0,    1,    0,    0,    0,     1,    1},
      {0x0663,   1,    0,     1,    1,     0,    0,    0,    0,    0,     0,    1},
      {0x00B2,   1,    0,     0,    1,     0,    0,    0,    0,    0,     0,    0},
      {0x2160,   1,    0,     0,    1,     0,    0,    0,    0,    0,     1,    1},
      {0x0301,   1,    0,     0,    0,     0,    0,    0,    0,    0,     0,    1},
      {0x200D,   0,    0,     0,    0,     0,    0,    0,    0,    0,     0,    1},
      {0x2028,   0,    0,     0,    0,     0,    0,    1,    0,    0,     0,    0},
      {0x3000,   0,    0,     0,    0,     0,    0,    1,    0,    0,     0,    0},
      {0xFEFF,   0,    0,     0,    0,     0,    0,    0,    0,    0,     0,    0},
      {0x2118,   1,    0,     0,    0,     0,    0,    0,    0,    1,     1,    1},
      {0x00B7,   1,    0,     0,    0,     0,    0,    0,    1,    0,     0,    1},
      {0x1D400,  1,    1,     0,    0,     1,    0,    0,    0,    0,     1,    1},
      {0x1F600,  1,    0,     0,    0,     0,    0,    0,    0,    1,     0,    0},
      {0xE0100,  1,    0,     0,    0,     0,    0,    0,    0,    0,     0,    1},
      {0x0378,   0,    0,     0,    0,     0,    0,    0,    0,    0,     0,    0},
      {0xD800,   0,    0,     0,    0,     0,    0,    0,    0,    0,     0,    0},
      {0x110000, 0,    0,     0,    0,     0,    0,    0,    0,    0,     0,    0},
      // clang-format on
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << "U+" << std::uint32_t(c.r));
    EXPECT_EQ(IsPrint(c.r), c.print);
    EXPECT_EQ(IsLetter(c.r), c.letter);
    EXPECT_EQ(IsDigit(c.r), c.digit);
    EXPECT_EQ(IsNumber(c.r), c.number);
    EXPECT_EQ(IsUpper(c.r), c.upper);
    EXPECT_EQ(IsLower(c.r), c.lower);
    EXPECT_EQ(IsSpace(c.r), c.space);
    EXPECT_EQ(IsPunct(c.r), c.punct);
    EXPECT_EQ(IsSymbol(c.r), c.symbol);
    EXPECT_EQ(IsIDStart(c.r), c.id_start);
    EXPECT_EQ(IsIDContinue(c.r), c.id_continue);
  }
}

// The ASCII fast paths must agree with the tables.
TEST(Unicode, AsciiAgreesWithCategories) {
  for (char32_t r = 0; r < 0x80; ++r) {
    SCOPED_TRACE(std::uint32_t(r));
    Category c = GeneralCategory(r);
    EXPECT_EQ(IsLetter(r), c <= Category::kLo);
    EXPECT_EQ(IsDigit(r), c == Category::kNd);
    EXPECT_EQ(IsPrint(r), c <= Category::kSo || r == U' ');
  }
}

TEST(Unicode, CaseMapping) {
  struct Case {
    char32_t r, upper, lower, fold;
  } cases[] = {
      {U'a', U'A', U'a', U'a'},
      {U'A', U'A', U'a', U'a'},
      {U'1', U'1', U'1', U'1'},
      {0xDF, 0xDF, 0xDF, 0xDF},  // ß: full mappings only
      {0x1E9E, 0x1E9E, 0xDF, 0xDF},
      {0x01C4, 0x01C4, 0x01C6, 0x01C6},
      {0x01C5, 0x01C4, 0x01C6, 0x01C6},
      {0x212A, 0x212A, U'k', U'k'},  // Kelvin sign
      {0x017F, U'S', 0x017F, U's'},
      {0x0130, 0x0130, U'i', 0x0130},
      {0x03C2, 0x03A3, 0x03C2, 0x03C3},
      {0x10400, 0x10400, 0x10428, 0x10428},
      {0x1E921, 0x1E921, 0x1E943, 0x1E943},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << "U+" << std::uint32_t(c.r));
    EXPECT_EQ(ToUpper(c.r), c.upper);
    EXPECT_EQ(ToLower(c.r), c.lower);
    EXPECT_EQ(FoldCase(c.r), c.fold);
  }
}

TEST(Unicode, SimpleFoldVisitsTheWholeOrbit) {
  struct Case {
    char32_t start;
    std::set<char32_t> orbit;
  } cases[] = {
      {U'k', {U'K', U'k', 0x212A}},
      {0x212A, {U'K', U'k', 0x212A}},
      {U's', {U'S', U's', 0x017F}},
      {0x03B8, {0x0398, 0x03B8, 0x03D1, 0x03F4}},
      {0x01C5, {0x01C4, 0x01C5, 0x01C6}},
      {U'1', {U'1'}},
      {0x0130, {0x0130}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << "U+" << std::uint32_t(c.start));
    std::set<char32_t> seen;
    char32_t r = c.start;
    do {
      ASSERT_TRUE(seen.insert(r).second) << "cycle skips back";
      r = SimpleFold(r);
    } while (r != c.start && seen.size() < 10);
    EXPECT_EQ(seen, c.orbit);
  }
  EXPECT_EQ(SimpleFold(U'A'), U'a');  // the next larger member
  EXPECT_EQ(SimpleFold(U'a'), U'A');  // wraps around to the smallest
}

TEST(Unicode, CasedAndCaseIgnorable) {
  struct {
    char32_t r;
    bool cased, ignorable;
  } cases[] = {
      {U'A', true, false},       {U'\u01C5', true, false},  {U'\u24B6', true, false},
      {U'\u2170', true, false},  {U'\u02B0', true, true},   {U'\u0345', true, true},
      {U'\u0387', false, true},  {U'\u00AD', false, true},  {U'\'', false, true},
      {U'\u0301', false, true},  {U'1', false, false},      {U'\u4E2D', false, false},
      {U'\U0001F130', true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<std::uint32_t>(c.r));
    EXPECT_EQ(IsCased(c.r), c.cased);
    EXPECT_EQ(IsCaseIgnorable(c.r), c.ignorable);
  }
}

TEST(Unicode, UpperExpansion) {
  struct {
    char32_t r;
    std::u32string want;
  } cases[] = {
      {U'\u00DF', U"SS"},      {U'\uFB03', U"FFI"}, {U'\u0390', U"\u0399\u0308\u0301"},
      {U'\u0149', U"\u02BCN"}, {U'a', U""},         {U'\u0130', U""},  // a one-to-one mapping
      {U'\U0010FFFF', U""},
  };
  for (const auto& c : cases) {
    const auto got = UpperExpansion(c.r);
    EXPECT_EQ(std::u32string(got.begin(), got.end()), c.want) << static_cast<std::uint32_t>(c.r);
  }
}

}  // namespace
}  // namespace base::unicode

#include <gtest/gtest.h>

#include "base/utf16.h"
#include "base/utf8.h"

namespace base {
namespace {

TEST(UTF8, DecodeRune) {
  struct Case {
    std::string_view in;
    char32_t rune;
    std::size_t width;
  } cases[] = {
      {"", utf8::kRuneError, 0},
      {"a", U'a', 1},
      {"\xc3\xa9", 0xE9, 2},
      {"\xe2\x80\xa8", 0x2028, 3},
      {"\xf0\x9f\x98\x80", 0x1F600, 4},
      {"\xf4\x8f\xbf\xbf", 0x10FFFF, 4},
      {"\xef\xbf\xbd", 0xFFFD, 3},                // a real U+FFFD is valid
      {"\x80", utf8::kRuneError, 1},              // lone continuation
      {"\xc0\x80", utf8::kRuneError, 1},          // overlong
      {"\xe0\x80\x80", utf8::kRuneError, 1},      // overlong
      {"\xed\xa0\x80", utf8::kRuneError, 1},      // surrogate
      {"\xf4\x90\x80\x80", utf8::kRuneError, 1},  // above U+10FFFF
      {"\xe2\x82", utf8::kRuneError, 1},          // truncated
      {"\xff", utf8::kRuneError, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(std::string(c.in)));
    auto d = utf8::DecodeRune(c.in);
    EXPECT_EQ(d.rune, c.rune);
    EXPECT_EQ(d.width, c.width);
  }
}

TEST(UTF8, CountValidateReplace) {
  struct Case {
    std::string_view in;
    bool valid;
    std::size_t runes;
    std::string_view replaced;
  } cases[] = {
      {"", true, 0, ""},
      {"h\xc3\xa9llo", true, 5, "h\xc3\xa9llo"},
      {"\xf0\x9f\x98\x80!", true, 2, "\xf0\x9f\x98\x80!"},
      {"a\xffz", false, 3, "a\xef\xbf\xbdz"},
      {"\xe2\x82", false, 2, "\xef\xbf\xbd\xef\xbf\xbd"},
      {"\xed\xa0\x80", false, 3, "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(std::string(c.in)));
    EXPECT_EQ(utf8::Valid(c.in), c.valid);
    EXPECT_EQ(utf8::RuneCount(c.in), c.runes);
    EXPECT_EQ(utf8::ReplaceInvalid(c.in), c.replaced);
  }
}

TEST(UTF8, AppendRune) {
  struct Case {
    char32_t r;
    std::string_view want;
  } cases[] = {
      {U'a', "a"},
      {0x7FF, "\xdf\xbf"},
      {0xFFFF, "\xef\xbf\xbf"},
      {0x10000, "\xf0\x90\x80\x80"},
      {0xD800, "\xef\xbf\xbd"},
      {0x110000, "\xef\xbf\xbd"},
  };
  for (const auto& c : cases) {
    std::string out;
    utf8::AppendRune(out, c.r);
    EXPECT_EQ(out, c.want);
    EXPECT_EQ(utf8::RuneLen(c.r), c.want.size());
  }
}

TEST(UTF16, Conversion) {
  struct Case {
    std::u16string_view utf16;
    std::string_view utf8;
    bool valid;
    std::size_t runes;
  } cases[] = {
      {u"", "", true, 0},
      {u"caf\u00e9", "caf\xc3\xa9", true, 4},
      {u"\U0001F600x", "\xf0\x9f\x98\x80x", true, 2},
      {u"\U0010FFFF", "\xf4\x8f\xbf\xbf", true, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.utf8));
    EXPECT_EQ(utf16::ToUTF8(c.utf16), c.utf8);
    EXPECT_EQ(utf16::FromUTF8(c.utf8), c.utf16);
    EXPECT_EQ(utf16::Valid(c.utf16), c.valid);
    EXPECT_EQ(utf16::RuneCount(c.utf16), c.runes);
  }
}

TEST(UTF16, LoneSurrogatesAndInvalidBytesBecomeReplacement) {
  const char16_t high = 0xD83D, low = 0xDE00;
  struct Case {
    std::u16string in;
    std::string_view want;
    std::size_t runes;
  } cases[] = {
      {{high}, "\xef\xbf\xbd", 1},
      {{low}, "\xef\xbf\xbd", 1},
      {{low, high}, "\xef\xbf\xbd\xef\xbf\xbd", 2},  // reversed pair
      {{high, u'a', low},
       "\xef\xbf\xbd"
       "a"
       "\xef\xbf\xbd",
       3},
      {{u'a', high, low}, "a\xf0\x9f\x98\x80", 2},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(utf16::ToUTF8(c.in), c.want);
    EXPECT_EQ(utf16::RuneCount(c.in), c.runes);
    EXPECT_EQ(utf16::Valid(c.in), c.runes == 2 && c.in.size() == 3);
  }
  EXPECT_EQ(utf16::FromUTF8("a\xff\xed\xa0\x80"), u"a\uFFFD\uFFFD\uFFFD\uFFFD");
  std::u16string out;
  utf16::AppendRune(out, 0xDC00);
  utf16::AppendRune(out, 0x1F600);
  EXPECT_EQ(out, u"\uFFFD\U0001F600");
}

}  // namespace
}  // namespace base

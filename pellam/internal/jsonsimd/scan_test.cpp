#include "pellam/internal/jsonsimd/scan.h"

#include <gtest/gtest.h>

#include <string>

#include "pellam/internal/jsonsimd/cpu.h"
#include "pellam/internal/jsonsimd/validate.h"

namespace pellam::jsonsimd {
namespace {

TEST(ScanString, EndsAndFlags) {
  struct Case {
    std::string body;  // text after the opening quote
    std::int64_t end;
    int flags;
  };
  const std::string a40(40, 'a');
  const Case cases[] = {
      {"abc", -1, 0},
      {"ab\\", -1, 0},
      {"ab\\u12", -1, 0},
      {a40 + "\"", 40, 0},
      {a40 + "\\n\"", 42, 1},
      {a40 + "\xc3\xa9\"", 42, 2},
      {std::string(100, 'b') + "\\u00e9" + std::string(60, 'c') + "\xe2\x82\xac\"", 169, 3},
      {std::string(100, 'b') + "\x01\"", -1, 0},
      {std::string(200, 'b') + "\\q\"", -1, 0},
      {"\\\"\"", 2, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    ScanResult r = ScanString(c.body, 0);
    EXPECT_EQ(r.end, c.end);
    EXPECT_EQ(r.flags, c.flags);
    EXPECT_EQ(StringEnd(c.body, 0), c.end);
    if (c.end >= 0) {
      EXPECT_EQ(StringFlags(std::string_view(c.body).substr(0, c.end)), c.flags);
    }
  }
}

TEST(SpaceEnd, KernelAndTwinAgree) {
  // Runs of every length around the vector and word widths, ended by a token byte, by each
  // near miss of a whitespace byte (0x0B, 0x0C, 0x1F, 0x21, 0xA0) or by the end of the text.
  const std::string pattern = " \n\t\r";
  for (std::size_t len : {0, 1, 7, 8, 9, 31, 32, 33, 63, 64, 65, 100, 257}) {
    std::string run;
    for (std::size_t k = 0; k < len; ++k) run += pattern[k * 7 % 4];
    for (std::string end : {"", "{", "\x0b", "\x0c", "\x1f", "!", "\xa0", "\"x\""}) {
      const std::string text = "ab" + run + end + std::string(40, ' ');
      SCOPED_TRACE(testing::Message() << len << " " << static_cast<int>(end.empty() ? 0 : end[0]));
      const std::size_t want = end.empty() ? text.size() : 2 + len;
      EXPECT_EQ(spaceEndPortable(text, 2), want);
      EXPECT_EQ(SpaceEnd(text, 2), want);
      if (CPUHasAVX2()) {
        EXPECT_EQ(spaceEndAVX2(text, 2), want);
      }
      EXPECT_EQ(SpaceEnd(text, 0), 0u);
    }
  }
}

TEST(PlainRun, Stops) {
  RunResult r = PlainRun("abcdefghij", 0, 0);
  EXPECT_EQ(r.offset, 10u);
  r = PlainRun("\"abc", 0, 7);
  EXPECT_EQ(r.offset, 0u);
  EXPECT_EQ(r.acc, 7u);
  std::string s = std::string(300, 'x') + "\xc3\xa9" + std::string(50, 'y') + "\\";
  r = PlainRun(s, 0, 0);
  EXPECT_EQ(r.offset, s.size() - 1);
  EXPECT_NE(r.acc & 0x8080808080808080ull, 0u);
}

TEST(CheckUTF8, Flags) {
  EXPECT_EQ(checkUTF8("\xc0\xaf"), 1);
  EXPECT_EQ(checkUTF8("\xe2\x80\xa8"), 2);
  EXPECT_EQ(checkUTF8("\xef\xbf\xbd"), 0);
  EXPECT_EQ(checkUTF8("\xed\xa0\x80"), 1);      // surrogate
  EXPECT_EQ(checkUTF8("\xf4\x90\x80\x80"), 1);  // above U+10FFFF
  EXPECT_EQ(checkUTF8("ab\xe2\x82"), 1);        // truncated
  EXPECT_EQ(checkUTF8("\xf0\x9f\x98\x80 ok"), 0);
}

// The kernels against their portable twins at every start and bound near the block sizes.
TEST(Kernels, MatchPortableTwins) {
  if (!CPUHasAVX2()) GTEST_SKIP() << "no AVX2";
  std::string text(400, 'a');
  text[150] = '\xc3';
  text[151] = '\xa9';
  for (std::size_t stop : {63u, 64u, 127u, 128u, 200u, 399u}) {
    for (char c : {'"', '\\', '\x1f', '<', '\xe2'}) {
      std::string t = text;
      t[stop] = c;
      for (std::size_t pos = 0; pos < 70; pos += 3) {
        for (std::size_t end : {t.size(), std::size_t(pos + 63), std::size_t(pos + 64),
                                std::size_t(pos + 100), std::size_t(pos + 256)}) {
          end = std::min(end, t.size());
          SCOPED_TRACE(std::to_string(stop) + "/" + std::to_string(pos) + "/" +
                       std::to_string(end));
          SkipResult a = strSkipAVX2(t, end, pos), b = strSkipPortable(t, end, pos);
          EXPECT_EQ(a.offset, b.offset);
          EXPECT_EQ(a.flag, b.flag);
          a = strEndAVX2(t, end, pos);
          b = strEndPortable(t, end, pos);
          EXPECT_EQ(a.offset, b.offset);
          EXPECT_EQ(a.flag, b.flag);
          EXPECT_EQ(htmlSkipAVX2(t, end, pos), htmlSkipPortable(t, end, pos));
        }
      }
    }
  }
  std::string q(200, 'a');
  q[63] = '"';
  EXPECT_EQ(strSkipAVX2(q, q.size(), 0).offset, 0u);
  q[63] = 'a';
  q[64] = '"';
  EXPECT_EQ(strSkipAVX2(q, q.size(), 0).offset, 64u);
  EXPECT_EQ(strSkipAVX2(q, 63, 0).offset, 0u);
}

TEST(HasHTMLIn, Candidates) {
  std::string s(300, 'a');
  EXPECT_FALSE(HasHTMLIn(s, 0, s.size()));
  s[250] = '&';
  EXPECT_TRUE(HasHTMLIn(s, 0, s.size()));
  EXPECT_FALSE(HasHTMLIn(s, 0, 250));
  s[250] = '\xe2';
  EXPECT_FALSE(HasHTMLIn(s, 0, s.size()));
  s[251] = '\x80';
  s[252] = '\xa9';
  EXPECT_TRUE(HasHTMLIn(s, 0, 251));  // the sequence may run past `to`
}

}  // namespace
}  // namespace pellam::jsonsimd

// The JSON string kernels: the word-wise scan against a byte-wise reading, the escape forms in
// each output, and the quoted lengths against what the writers write.
#include "zolt/engine/json_quote.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace zolt::engine {
namespace {

std::size_t scanBytewise(std::string_view s, std::size_t start, bool nonASCII) {
  for (std::size_t i = start; i < s.size(); i++) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x20 || c == '"' || c == '\\' || (nonASCII && c >= 0x80)) return i;
  }
  return s.size();
}

TEST(JSONQuote, ScanFindsTheFirstSpecialByteFromEveryStart) {
  std::string s(64, 'a');
  s[40] = '"';
  for (std::size_t start = 0; start <= 40; start++) EXPECT_EQ(jsonScan(s, start), 40u) << start;
  EXPECT_EQ(jsonScan(s, 41), 64u);
  // With the non-ASCII mask the scan stops at the lead byte of a UTF-8 sequence.
  std::string u = std::string(20, 'a') + "\xC3\xA9" + std::string(20, 'b') + "\\";
  EXPECT_EQ(jsonScan(u, 0), u.size() - 1);
  EXPECT_EQ(jsonScan(u, 0, kJSONScanNonASCII), 20u);
}

// Random texts of the bytes that sit at the edges of the word tests (borrows between bytes
// included), at every length across the 8- and 32-byte steps.
TEST(JSONQuote, ScanAgreesWithBytewiseReading) {
  static constexpr unsigned char kBytes[] = {0x00, 0x01, 0x1F, 0x20, 0x21, 0x22, 0x23, 0x5B,
                                             0x5C, 0x5D, 0x7F, 0x80, 0xA3, 0xDD, 0xFF, 'a'};
  std::mt19937 rng(7);
  for (int round = 0; round < 20000; round++) {
    const std::size_t n = rng() % 80;
    std::string s(n, 'a');
    const int specials = static_cast<int>(rng() % 4);
    for (std::size_t i = 0; i < n; i++) {
      if (static_cast<int>(rng() % 16) < specials) s[i] = static_cast<char>(kBytes[rng() % 16]);
    }
    const std::size_t start = n == 0 ? 0 : rng() % (n + 1);
    ASSERT_EQ(jsonScan(s, start), scanBytewise(s, start, false)) << round;
    ASSERT_EQ(jsonScan(s, start, kJSONScanNonASCII), scanBytewise(s, start, true)) << round;
  }
}

TEST(JSONQuote, EscapeForms) {
  struct Case {
    std::u16string in;
    std::string utf8;
  };
  const Case cases[] = {
      {u"\x08\x0C\x01\x7F", "\\b\\f\\u0001\x7F"},
      {u"\"\\\n\r\t/", "\\\"\\\\\\n\\r\\t/"},
      {u"ab\xD800", "ab\\ud800"},
      {u"\xDC00x\xDBFF", "\\udc00x\\udbff"},
      {u"\xD83D\xDE00", "\xF0\x9F\x98\x80"},
      {u"\xE9\x2028\xFFFF", "\xC3\xA9\xE2\x80\xA8\xEF\xBF\xBF"},
  };
  for (const Case& c : cases) {
    std::string out;
    quoteUTF8(out, c.in);
    EXPECT_EQ(out, c.utf8);
    // The UTF-16 writer writes the same escapes, and the pairs and other units unchanged.
    std::u16string units;
    quoteUTF16(units, c.in);
    std::string narrowed;
    for (char16_t u : units) {
      if (u < 0x80) narrowed.push_back(static_cast<char>(u));
    }
    std::string asciiOfUTF8;
    for (char b : out) {
      if (static_cast<unsigned char>(b) < 0x80) asciiOfUTF8.push_back(b);
    }
    EXPECT_EQ(narrowed, asciiOfUTF8);
    EXPECT_EQ(jsonQuotedLenUTF16(c.in), static_cast<std::int64_t>(units.size()) + 2);
  }
  std::string bytes;
  quoteASCII(bytes, "\x08\x0C\x01\x7F q\"");
  EXPECT_EQ(bytes, "\\b\\f\\u0001\x7F q\\\"");
  std::u16string wide;
  quoteASCII(wide, "a\x1F\\");
  EXPECT_EQ(wide, u"a\\u001f\\\\");
}

TEST(JSONQuote, QuotedLength) {
  EXPECT_EQ(jsonQuotedLenUTF16(u"\"\x01"
                               u"a"),
            11);
  EXPECT_EQ(jsonQuotedLenASCII("\"\x01"
                               "a"),
            11);
  std::mt19937 rng(3);
  for (int round = 0; round < 2000; round++) {
    std::string s(rng() % 70, 'x');
    for (char& c : s) {
      if (rng() % 5 == 0) c = static_cast<char>(rng() % 0x80);
    }
    std::string out;
    quoteASCII(out, s);
    ASSERT_EQ(jsonQuotedLenASCII(s), static_cast<std::int64_t>(out.size()) + 2) << round;
  }
}

}  // namespace
}  // namespace zolt::engine

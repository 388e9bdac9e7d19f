#include "pellam/json/strings.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <limits>
#include <memory>
#include <random>
#include <vector>

#include "pellam/internal/jsonsimd/cpu.h"

namespace pellam::json {
namespace {

std::string enc(std::string_view s, bool html) {
  std::string b = "x";
  appendString(b, s, html);
  return b.substr(1);
}

TEST(AppendString, EscapingRules) {
  struct Case {
    std::string in;
    bool html;
    std::string want;
  };
  const std::string a63(63, 'a');
  const Case cases[] = {
      {"", true, R"("")"},
      {"<&\">", true, R"("\u003c\u0026\"\u003e")"},
      {"<&\">", false, R"("<&\">")"},
      {"\xe2\x80\xa8|\xe2\x80\xa9", false, R"("\u2028|\u2029")"},
      {"\x7f/", true, "\"\x7f/\""},
      {"\x1f\x0b\t\b\f\n\r\\", true, R"("\u001f\u000b\t\b\f\n\r\\")"},
      {"\xe2\x82q", true, "\"\xef\xbf\xbd\xef\xbf\xbdq\""},
      {"\xff", true, "\"\xef\xbf\xbd\""},
      {"\xed\xa0\x80", true, "\"\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\""},
      {"h\xc3\xa9llo \xf0\x9f\x98\x80", true, "\"h\xc3\xa9llo \xf0\x9f\x98\x80\""},
      {a63, true, "\"" + a63 + "\""},
      {a63.substr(0, 62) + "\xc3", true, "\"" + a63.substr(0, 62) + "\xef\xbf\xbd\""},
      {"abcdefgh<", true, R"("abcdefgh\u003c")"},
      {"abcdefghi\"", true, R"("abcdefghi\"")"},
      {std::string(100, 'z') + "\"" + std::string(30, 'y'), true,
       "\"" + std::string(100, 'z') + "\\\"" + std::string(30, 'y') + "\""},
  };
  // Long texts take the block routines when the kernels are on; the text must be the same.
  auto times = [](std::string_view chunk, int n) {
    std::string r;
    for (int i = 0; i < n; ++i) r += chunk;
    return r;
  };
  const Case long_cases[] = {
      {times("ab\"\\<\x01\n\xc3\xa9 xyz", 20), true,
       "\"" + times(R"(ab\"\\\u003c\u0001\n)" "\xc3\xa9 xyz", 20) + "\""},
      {times("ab\"\\<\x01\n\xc3\xa9 xyz", 20), false,
       "\"" + times(R"(ab\"\\<\u0001\n)" "\xc3\xa9 xyz", 20) + "\""},
      {times("\xe2\x80\xa8q\"", 30) + "\xff", false,
       "\"" + times(R"(\u2028q\")", 30) + "\xef\xbf\xbd\""},
      {times("0123456789\"abcdef", 40), false, "\"" + times(R"(0123456789\"abcdef)", 40) + "\""},
  };
  std::vector<Case> all(std::begin(cases), std::end(cases));
  all.insert(all.end(), std::begin(long_cases), std::end(long_cases));
  for (const Case& c : all) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(enc(c.in, c.html), c.want);
    std::string slow;
    appendStringSlow(slow, c.in, c.html);
    EXPECT_EQ(slow, c.want);
  }
}

// The short path writes text in other scripts as it stands (with the kernels on) or leaves it
// to the slow path; invalid UTF-8, U+2028, U+2029 and escapes next to high bytes always go there.
TEST(AppendString, ShortPathTakesOnlyValidUTF8) {
  const std::string cyr = "\xd0\x9b\xd0\xb5\xd0\xbe\xd0\xbd\xd0\xb0\xd1\x80\xd0\xb4";  // 14 bytes
  for (std::size_t pad : {0u, 1u, 3u, 10u, 20u, 40u}) {
    const std::string a(pad, 'a');
    SCOPED_TRACE(pad);
    for (const std::string& bad :
         {a + "ab\xc3", a + "\xff" + cyr, cyr + a + "\xe2\x80\xa8", a + "\xe2\x80\xa9" + cyr,
          a + "a<bcdefghijk\xc3\xa9", cyr + "\"" + a, a + "\x01" + cyr}) {
      if (bad.size() >= 64) continue;
      std::string b = "pre";
      EXPECT_FALSE(appendShortString(b, bad, true));
      EXPECT_EQ(b, "pre");
    }
    for (const std::string& good : {a + cyr, cyr + a + "<", a + "\xf0\x9f\x98\x80" + a}) {
      if (good.size() >= 64) continue;
      std::string b = "pre";
      if (appendShortString(b, good, false)) {
        EXPECT_TRUE(jsonsimd::Kernels().short_strings);
        EXPECT_EQ(b, "pre\"" + good + "\"");
      } else {
        EXPECT_EQ(b, "pre");
      }
      EXPECT_EQ(enc(good, false), "\"" + good + "\"");
    }
  }
}

TEST(EscapeTo, MatchesAppendString) {
  std::string long_mixed;
  for (int i = 0; i < 40; ++i) long_mixed += "ab\"\\<\x01\n\xc3\xa9xyz0123456789";
  for (std::string s : {std::string("plain"), std::string("a<b>\"\\\x01\xc3\xa9"), long_mixed,
                        std::string(500, 'q')}) {
    std::int64_t n = escapedLen(s, true);
    ASSERT_GE(n, 0);
    std::string out(static_cast<std::size_t>(n) + 320, '\0');
    EXPECT_EQ(escapeTo(out.data(), out.size(), 0, s, true), static_cast<std::size_t>(n));
    out.resize(static_cast<std::size_t>(n));
    EXPECT_EQ("\"" + out + "\"", enc(s, true));
  }
  EXPECT_EQ(escapedLen("\xe2\x80\xa8", true), -1);
  EXPECT_EQ(escapedLen("\xff", false), -1);
}

TEST(AppendHTMLEscape, Text) {
  std::string b;
  appendHTMLEscape(b, "{\"<b>\":\"a&\xe2\x80\xa8\"}\xe2\x80");
  EXPECT_EQ(b, "{\"\\u003cb\\u003e\":\"a\\u0026\\u2028\"}\xe2\x80");
}

TEST(AppendFloat, Texts) {
  struct Case {
    double x;
    int bits;
    std::string want;
  };
  const Case cases[] = {
      {1e21, 64, "1e+21"},
      {1e20, 64, "100000000000000000000"},
      {1e15, 64, "1000000000000000"},
      {0.000001, 64, "0.000001"},
      {1e-7, 64, "1e-7"},
      {123.456, 64, "123.456"},
      {0.001234, 64, "0.001234"},
      {-0.0, 64, "-0"},
      {5, 64, "5"},
      {-1.5e-9, 64, "-1.5e-9"},
      {0.1, 64, "0.1"},
      {1.0 / 3, 64, "0.3333333333333333"},
      {123456789012.5, 64, "123456789012.5"},
      {std::numeric_limits<double>::max(), 64, "1.7976931348623157e+308"},
      {5e-324, 64, "5e-324"},
      {static_cast<float>(0.1), 32, "0.1"},
      {static_cast<float>(1e21), 32, "1e+21"},
      {static_cast<float>(3.4028235e38), 32, "3.4028235e+38"},
      {static_cast<float>(16777216.0), 32, "16777216"},
      // Past 2^53 (doubles) and 2^24 (floats) the exact integer is longer than the shortest
      // digits that read back; the shortest digits win, padded with zeros.
      {45913141877270640000.0, 64, "45913141877270640000"},
      {9223372036854775808.0, 64, "9223372036854776000"},
      {1152921504606846976.0, 64, "1152921504606847000"},
      {9007199254740992.0, 64, "9007199254740992"},
      {123456789012345680000.0 / 10, 64, "12345678901234570000"},
      {1234567890123456.8, 64, "1234567890123456.8"},
      {static_cast<float>(1.234e10), 32, "12340000000"},
      {static_cast<float>(2147483648.0), 32, "2147483600"},
      {static_cast<float>(3e9), 32, "3000000000"},
      {static_cast<float>(123456.79), 32, "123456.79"},
      {static_cast<float>(1e-6), 32, "0.000001"},
      {static_cast<float>(-0.0), 32, "-0"},
      {static_cast<float>(0.0), 32, "0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.want);
    std::string b;
    appendFloat(b, c.bits, c.x);
    EXPECT_EQ(b, c.want);
  }
}

// The integer writers agree with the library's digits at every digit-count edge, at the ends of
// both ranges and on random values of every width, written after text already in the buffer.
TEST(AppendInt, MatchesLibraryDigits) {
  std::vector<std::uint64_t> mags = {0, std::numeric_limits<std::uint64_t>::max(),
                                     std::numeric_limits<std::uint64_t>::max() - 1};
  for (std::uint64_t p = 1;; p *= 10) {
    mags.insert(mags.end(), {p - 1, p, p + 1});
    if (p > std::numeric_limits<std::uint64_t>::max() / 10) break;
  }
  std::mt19937_64 rng(21);
  for (int k = 0; k < 2000; ++k) mags.push_back(rng() >> (rng() % 64));
  auto lib = [](auto v) {
    char t[24];
    return "x" + std::string(t, std::to_chars(t, t + sizeof t, v).ptr);
  };
  for (std::uint64_t m : mags) {
    SCOPED_TRACE(m);
    std::string b = "x";
    appendUint(b, m);
    EXPECT_EQ(b, lib(m));
    for (std::int64_t v : {static_cast<std::int64_t>(m), static_cast<std::int64_t>(0 - m)}) {
      b = "x";
      appendInt(b, v);
      EXPECT_EQ(b, lib(v));
    }
  }
  std::string b = "x";
  appendInt(b, std::numeric_limits<std::int64_t>::min());
  EXPECT_EQ(b, "x-9223372036854775808");
}

// appendShortDecimal never disagrees with the shortest fixed text.
TEST(AppendShortDecimal, AgreesWithShortest) {
  for (double x : {0.1, 0.2, 0.3, 1.5, 123.456, 99.99, 0.000123, 1e-6, 314159.26535,
                   999999999999999.9, 0.1 + 0.2, 1234567.125}) {
    std::string a, b;
    if (appendShortDecimal(a, x)) {
      char tmp[64];
      auto r = std::to_chars(tmp, tmp + 64, x, std::chars_format::fixed);
      b.assign(tmp, r.ptr);
      EXPECT_EQ(a, b) << x;
    }
  }
  // Random doubles of every magnitude the fast path takes, and short decimals among them.
  std::mt19937_64 rng(9);
  int taken = 0;
  for (int k = 0; k < 200000; ++k) {
    double x;
    if (k % 2) {
      x = static_cast<double>(rng() % 100000000) / std::pow(10.0, static_cast<double>(rng() % 14));
    } else {
      x = std::ldexp(static_cast<double>(rng() >> 11), static_cast<int>(rng() % 100) - 73);
    }
    if (rng() % 2) x = -x;
    std::string a = "p";
    if (!appendShortDecimal(a, x)) continue;
    ++taken;
    char tmp[400];
    auto r = std::to_chars(tmp, tmp + sizeof tmp, x, std::chars_format::fixed);
    ASSERT_EQ(a, "p" + std::string(tmp, r.ptr)) << x;
  }
  EXPECT_GT(taken, 50000);
  std::string s;
  EXPECT_TRUE(appendShortDecimal(s, 0.001234));
  EXPECT_EQ(s, "0.001234");
  EXPECT_FALSE(appendShortDecimal(s, 1e15));
}

TEST(Unquote, Rules) {
  struct Case {
    std::string raw;
    std::string want;
  };
  const Case cases[] = {
      {"", ""},
      {R"(\ud83d\ude00)", "\xf0\x9f\x98\x80"},
      {R"(\ud83d)", "\xef\xbf\xbd"},
      {R"(\ude00\ud83d)", "\xef\xbf\xbd\xef\xbf\xbd"},
      {R"(\ud83d\u0041)", "\xef\xbf\xbd" "A"},
      {R"(\"\\\/\b\f\n\r\t\u00e9\u20AC)", "\"\\/\b\f\n\r\t\xc3\xa9\xe2\x82\xac"},
      {"a\xffz", "a\xef\xbf\xbdz"},
      {std::string(3, 'x') + "\\n" + std::string(1000, 'y') + "\xc3", "xxx\n" + std::string(1000, 'y') + "\xef\xbf\xbd"},
  };
  // Long bodies go through the unescape kernel when it is on.
  std::string raw, want;
  for (int i = 0; i < 30; ++i) {
    raw += R"(ab\"\\\n\u00e9\ud83d\ude00xyz0123456789\ud83dq)";
    want += "ab\"\\\n\xc3\xa9\xf0\x9f\x98\x80xyz0123456789\xef\xbf\xbdq";
  }
  std::vector<Case> all(std::begin(cases), std::end(cases));
  all.push_back({raw, want});
  all.push_back({raw + "\xc3(", want + "\xef\xbf\xbd("});
  all.push_back({"\xff" + raw, "\xef\xbf\xbd" + want});
  for (const Case& c : all) {
    SCOPED_TRACE(c.raw);
    std::string out;
    unquote(out, c.raw);
    EXPECT_EQ(out, c.want);
    // Into a fixed area (exactly as large as given, so that the address sanitizer sees any
    // store past it): the raw length, the text's length, and one byte less.
    for (std::size_t cap : {c.raw.size(), c.want.size(), c.want.size() - 1}) {
      if (cap == std::size_t(-1)) continue;
      auto area = std::make_unique<char[]>(cap);
      const std::size_t n = unquoteTo(area.get(), cap, c.raw);
      if (c.want.size() > cap) {
        EXPECT_EQ(n, cap + 1) << cap;
      } else {
        ASSERT_EQ(n, c.want.size()) << cap;
        EXPECT_EQ(std::string_view(area.get(), n), c.want) << cap;
      }
    }
  }
}

TEST(AppendKeyBytes, KeysAroundTheWordSizes) {
  // Keys stored as the encode plans store them (24 zero bytes after each), appended to buffers
  // with room just below, at and above the 24 bytes the word copy needs; the buffer ends exactly
  // at the key, and what is appended next follows it directly.
  const std::string prefix(64, 'p');
  for (std::size_t len : {0u, 1u, 7u, 8u, 23u, 24u, 25u, 100u}) {
    std::string storage;
    for (std::size_t k = 0; k < len; ++k) storage += static_cast<char>('a' + k % 26);
    storage.append(24, '\0');
    const std::string_view key(storage.data(), len);
    for (std::size_t room : {0u, 1u, 23u, 24u, 25u, 200u}) {
      for (bool padded : {false, true}) {
        SCOPED_TRACE(::testing::Message() << len << " " << room << " " << padded);
        std::string buf;
        buf.reserve(prefix.size() + room);
        buf = prefix;
        if (buf.capacity() - buf.size() != room) GTEST_SKIP() << "capacity not as reserved";
        padded ? appendPadded(buf, key) : appendKeyBytes(buf, key);
        EXPECT_EQ(buf, prefix + std::string(key));
        appendKeyBytes(buf, key);
        buf += '}';
        EXPECT_EQ(buf, prefix + std::string(key) + std::string(key) + "}");
      }
    }
  }
}

}  // namespace
}  // namespace pellam::json

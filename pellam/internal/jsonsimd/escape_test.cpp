#include "pellam/internal/jsonsimd/escape.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "pellam/internal/jsonsimd/cpu.h"
#include "pellam/internal/jsonsimd/scan.h"
#include "pellam/internal/jsonsimd/tables.h"

namespace pellam::jsonsimd {
namespace {

// The byte-at-a-time escaping every path must reproduce (valid UTF-8 input).
std::string escapeRef(std::string_view s, bool html) {
  static const char hex[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : s) {
    bool sp = c < 0x20 || c == '"' || c == '\\' || (html && (c == '<' || c == '>' || c == '&'));
    if (!sp) {
      out.push_back(static_cast<char>(c));
    } else if (kShortEscape[c]) {
      out += '\\';
      out += static_cast<char>(kShortEscape[c]);
    } else {
      out += "\\u00";
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

// Block routine first, then the scalar loop from where it stopped.
std::string escapeBlocksThenScalar(std::string_view s, bool html, std::size_t* stop = nullptr) {
  std::string out(s.size() * 6 + 400, '\0');
  Positions r = EscapeBlocks(out.data(), out.size(), s, 0, 0, html);
  if (stop) *stop = r.text;
  out.resize(r.out);
  return out + escapeRef(s.substr(r.text), html);
}

std::string randomText(std::mt19937& rng, std::size_t n, int kind) {
  const char* chunks[] = {"a", "b", "\"", "\\", "\n", "\x01", "<", "&", "\xc3\xa9", "\xe2\x82\xac",
                          "\xf0\x9f\x98\x80", "/", " ", "\x1f", "\t"};
  std::string s;
  while (s.size() < n) s += chunks[rng() % (kind == 0 ? 2 : kind == 1 ? 8 : 15)];
  return s;
}

TEST(EscapeBlocks, MatchesScalar) {
  std::mt19937 rng(3);
  for (int i = 0; i < 2000; ++i) {
    std::string s = randomText(rng, rng() % 400, i % 3);
    for (bool html : {false, true}) {
      SCOPED_TRACE(s);
      EXPECT_EQ(escapeBlocksThenScalar(s, html), escapeRef(s, html));
      EXPECT_EQ(EscapedLen(s, html),
                Kernels().escape ? static_cast<std::int64_t>(escapeRef(s, html).size()) : -1);
    }
  }
}

TEST(EscapeBlocks, Cases) {
  // A two-byte character starting at byte 31 of a 50-byte text: one block, then a step back.
  std::string s(31, 'a');
  s += "\xc3\xa9";
  s += std::string(17, 'b');
  std::size_t stop = 0;
  EXPECT_EQ(escapeBlocksThenScalar(s, false, &stop), s);
  if (Kernels().escape) {
    EXPECT_EQ(stop, 31u);
  }
  std::string quotes(64, '"');
  for (int i = 0; i < 64; i += 2) quotes[static_cast<std::size_t>(i)] = '\\';
  EXPECT_EQ(escapeBlocksThenScalar(quotes + "xx", false), escapeRef(quotes + "xx", false));
  std::string one = std::string(40, 'x') + "\x01" + std::string(40, 'y');
  EXPECT_EQ(escapeBlocksThenScalar(one, false), std::string(40, 'x') + "\\u0001" + std::string(40, 'y'));
  EXPECT_EQ(EscapedLen("\xe2\x80\xa8" + std::string(40, 'a'), false), -1);
  EXPECT_EQ(EscapedLen(std::string(40, 'a') + "\xff", false), -1);
}

TEST(CheckUTF8, KernelMatchesScalar) {
  std::string four = std::string(30, 'a') + "\xf0\x9f\x98\x80" + std::string(6, 'b');
  EXPECT_EQ(CheckUTF8(four), 0);
  EXPECT_EQ(CheckUTF8(four.substr(0, 33)), 1);
  EXPECT_EQ(CheckShortUTF8(four.substr(28, 5)), 1);  // cut at the text's end, inside the block
  EXPECT_EQ(CheckShortUTF8("Леонард \xe2\x80\xa8"), 2);
  std::mt19937 rng(11);
  const unsigned char bytes[] = {'a', 0x80, 0xBF, 0xC2, 0xC3, 0xE0, 0xE2, 0xED, 0xF0, 0xF4,
                                 0xF5, 0xA8, 0x9F, 0xC0, 0xFF, 0xA0};
  for (int i = 0; i < 20000; ++i) {
    // Short texts too: they go through the kernel as one zero-padded block.
    std::string s = randomText(rng, i % 2 ? 1 + rng() % 31 : 32 + rng() % 100, 2);
    for (int k = static_cast<int>(rng() % 3); k > 0; --k) {
      s[rng() % s.size()] = static_cast<char>(bytes[rng() % sizeof bytes]);
    }
    if (i % 5 == 0) s.insert(rng() % s.size(), "\xe2\x80\xa9");
    ASSERT_EQ(CheckUTF8(s), checkUTF8(s)) << testing::PrintToString(s);
    ASSERT_EQ(CheckShortUTF8(s), checkUTF8(s)) << testing::PrintToString(s);
  }
}

// Reference decoding of well-formed bodies without surrogate escapes.
std::string unescapeRef(std::string_view s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '\\') {
      out += s[i];
      continue;
    }
    char l = s[++i];
    if (l != 'u') {
      out += static_cast<char>(kUnescapeLetter[static_cast<unsigned char>(l)]);
      continue;
    }
    std::uint32_t cp = 0;
    for (int k = 1; k <= 4; ++k) cp = cp << 4 | kHexDigit[static_cast<unsigned char>(s[i + k])];
    i += 4;
    if (cp < 0x80) {
      out += static_cast<char>(cp);
    } else if (cp < 0x800) {
      out += static_cast<char>(0xC0 | (cp >> 6));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
      out += static_cast<char>(0xE0 | (cp >> 12));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    }
  }
  return out;
}

TEST(UnescapeBlocks, MatchesScalar) {
  std::mt19937 rng(8);
  const char* chunks[] = {"abcdefgh", "x", "\\\"", "\\\\", "\\n", "\\t", "\\/", "\\b", "\\u00e9",
                          "\\u20ac", "\\u0041", "\xc3\xa9", "\\r\\f"};
  for (int i = 0; i < 3000; ++i) {
    std::string s;
    std::size_t n = rng() % 300;
    while (s.size() < n) s += chunks[rng() % (i % 2 ? 2 : 13)];
    if (i % 7 == 0) s = std::string(31, 'a') + "\\n" + s;  // escape straddling a block
    std::string out(s.size() + 200, '\0');
    std::size_t c = 0, o = 0;
    for (;;) {
      Unescaped r = UnescapeBlocks(out.data(), out.size(), s, c, o);
      c = r.content;
      o = r.out;
      if (s.size() - c < 34 || !Kernels().escape) break;
      // Stopped at a \u escape it leaves to its caller.
      ASSERT_EQ(s.substr(c, 2), "\\u") << s;
      std::string d = unescapeRef(s.substr(c, 6));
      out.replace(o, d.size(), d);
      o += d.size();
      c += 6;
    }
    out.resize(o);
    // Step back to a character start as the caller does, then decode the rest.
    ASSERT_EQ(out + unescapeRef(s.substr(c)), unescapeRef(s)) << s;
  }
}

TEST(QuoteBlocks, MatchesScalar) {
  std::mt19937 rng(4);
  for (int i = 0; i < 1000; ++i) {
    std::string s = randomText(rng, rng() % 600, i % 3 == 0 ? 0 : 1);
    for (bool html : {false, true}) {
      QuoteCount q = QuoteCountBlocks(s, 0, html);
      std::string out(s.size() * 2 + 200, '\0');
      Positions r = QuoteBlocks(out.data(), out.size(), s, 0, 0, html);
      EXPECT_EQ(r.text, q.end);
      EXPECT_EQ(r.out, q.end + q.count);
      EXPECT_EQ(out.substr(0, r.out), escapeRef(s.substr(0, r.text), html));
      if (Kernels().quote && r.text < s.size() && s.size() - r.text >= 64) {
        // It stopped at a block that is not simple.
        std::string_view b = std::string_view(s).substr(r.text, 64);
        bool simple = true;
        for (unsigned char c : b) {
          simple &= c == '"' || c == '\\' || (html ? kPlainHTML[c] : kPlain[c]);
        }
        EXPECT_FALSE(simple);
      }
    }
  }
}

TEST(CopyRoutines, PlainShortLongZero) {
  std::string plain(200, 'p'), out(264, '\0');
  EXPECT_EQ(CopyPlainBlocks(out.data(), plain, false), Kernels().quote ? 192u : 0u);
  plain[70] = '<';
  EXPECT_EQ(CopyPlainBlocks(out.data(), plain, true), Kernels().quote ? 64u : 0u);
  for (std::size_t n : {0u, 1u, 31u, 32u, 33u, 63u}) {
    std::string s(n, 'q');
    std::string o(64, '\0');
    EXPECT_TRUE(CopyShortAVX2(o.data(), s, false));
    EXPECT_EQ(o.substr(0, n), s);
    if (n) {
      s[n - 1] = '"';
      EXPECT_FALSE(CopyShortAVX2(o.data(), s, false));
      s[n - 1] = '<';
      EXPECT_TRUE(CopyShortAVX2(o.data(), s, false));
      EXPECT_FALSE(CopyShortAVX2(o.data(), s, true));
    }
  }
  std::string big(300000, '\0');
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 7);
  std::string dst(big.size() + 7, '\0');
  CopyLong(dst.data() + 7, big);
  EXPECT_EQ(dst.substr(7), big);
  std::string zeros(1000, '\0');
  for (std::size_t n : {32u, 33u, 127u, 128u, 1000u}) {
    EXPECT_TRUE(IsZero(zeros.data(), n));
    for (std::size_t at : {std::size_t{0}, n / 2, n - 1}) {
      zeros[at] = 1;
      EXPECT_FALSE(IsZero(zeros.data(), n));
      zeros[at] = 0;
    }
  }
}

}  // namespace
}  // namespace pellam::jsonsimd

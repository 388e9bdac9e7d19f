#include "zolt/syntax/lexer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <sstream>

#include "zolt/syntax/numbers.h"

namespace zolt::syntax {
namespace {

// Integers below 1e21 in full, other values with 17 significant digits.
std::string formatNumber(double v) {
  char buf[64];
  if (std::isfinite(v) && v == std::floor(v) && std::fabs(v) < 1e21) {
    std::snprintf(buf, sizeof buf, "%.0f", v);
  } else {
    std::snprintf(buf, sizeof buf, "%.17g", v);
  }
  return buf;
}

struct Scanned {
  std::string tokens;  // "kind(value)" per token, separated by blanks
  std::string error;   // "line:col: message", empty on success
  std::uint8_t legacy = 0;
  bool nlBefore = false;  // of the last token (end of input)
  std::int64_t eofStart = -1, eofEnd = -1;  // span of the end-of-input token
};

Scanned scan(const std::string& src, bool html = true, bool strict = false) {
  File file("t.js", std::make_shared<const std::string>(src));
  Arena arena;
  LexContext ctx;
  ctx.file = &file;
  ctx.arena = &arena;
  Lexer lx;
  lx.html = html;
  lx.strict = strict;
  lx.init(&ctx);
  Scanned out;
  try {
    for (;;) {
      lx.next();
      if (lx.legacy) out.legacy = lx.legacy;
      if (lx.tok == Token::EOF_) break;
      std::ostringstream s;
      switch (lx.tok) {
        case Token::Ident:
        case Token::EscapedKeyword:
        case Token::PrivateName:
        case Token::BigInt:
        case Token::String:
          s << String(lx.tok) << "(" << lx.val << ")";
          break;
        case Token::Template:
          s << "template(" << lx.val << "|" << lx.raw << (lx.badEscape ? "|bad" : "") << ")";
          break;
        case Token::Number:
          s << "number(" << formatNumber(lx.num) << ")";
          break;
        default:
          s << String(lx.tok);
      }
      if (!out.tokens.empty()) out.tokens += " ";
      out.tokens += s.str();
    }
    out.nlBefore = lx.nlBefore;
    out.eofStart = lx.start;
    out.eofEnd = lx.end;
  } catch (const Bailout&) {
    out.error = std::to_string(ctx.err->Line) + ":" + std::to_string(ctx.err->Col) + ": " +
                ctx.err->Message();
  }
  return out;
}

struct LexCase {
  std::string src;
  std::string want;  // tokens, or "line:col: message"
};

void check(const LexCase& c, bool html = true, bool strict = false) {
  SCOPED_TRACE(c.src);
  Scanned s = scan(c.src, html, strict);
  EXPECT_EQ(s.error.empty() ? s.tokens : s.error, c.want);
}

TEST(Lexer, Tokens) {
  const LexCase cases[] = {
      {" /* a\n */ // c", ""},
      {"#!shebang\nx", "identifier(x)"},
      {"x #!y", "1:3: Invalid or unexpected token"},
      {"a?.5:b", "identifier(a) ? number(0.5) : identifier(b)"},
      {"a?.b", "identifier(a) ?. identifier(b)"},
      {"a >>>= b ?? c ?\?= d", "identifier(a) >>>= identifier(b) ?? identifier(c) ?\?= identifier(d)"},
      {"\\u006cet", "escaped keyword(let)"},
      {"l\\u0065t x", "escaped keyword(let) identifier(x)"},
      {"\\u{61}b", "identifier(ab)"},
      {"a\\u0062", "identifier(ab)"},
      {"a\xE2\x80\x8D" "b", "identifier(a\xE2\x80\x8D" "b)"},  // ZWJ continues a name
      {"#x #class", "private name(x) private name(class)"},
      {"# x", "1:1: Invalid or unexpected token"},
      {"@", "1:1: Invalid or unexpected token"},
      {"\\x", "1:1: Invalid Unicode escape sequence"},
      {"a\\u{110000}", "1:2: Undefined Unicode code-point"},
      {"\\u0031", "1:1: Invalid or unexpected token"},
      {"a\\u0020", "1:2: Invalid Unicode escape sequence"},
      {"/* x", "1:1: Unterminated comment"},
      {"x\xC2\xA0\xE3\x80\x80y", "identifier(x) identifier(y)"},  // NBSP and ideographic space
      {"x\xEF\xBB\xBFy", "identifier(x) identifier(y)"},            // BOM
      {"\xE2\x82\xAC", "1:1: Invalid or unexpected token"},          // euro sign
      {"if yield static", "if yield static"},
  };
  for (const auto& c : cases) check(c);
}

// Identifier characters above ASCII come from the Unicode ID_Start / ID_Continue tables.
TEST(Lexer, UnicodeIdentifiers) {
  const LexCase cases[] = {
      {"a\xE2\x80\x8C" "b", "identifier(a\xE2\x80\x8C" "b)"},  // ZWNJ continues a name
      {"a\\u200C", "identifier(a\xE2\x80\x8C)"},
      {"\\u200C", "1:1: Invalid or unexpected token"},  // but starts none
      {"\xE2\x84\x98", "identifier(\xE2\x84\x98)"},      // U+2118, Other_ID_Start
      {"a\xC2\xB7", "identifier(a\xC2\xB7)"},              // U+00B7, Other_ID_Continue
      {"\xC2\xB7", "1:1: Invalid or unexpected token"},
      {"a\xE1\x8D\xA9", "identifier(a\xE1\x8D\xA9)"},    // U+1369, Other_ID_Continue
      {"\xF0\x96\xBA\xA0", "identifier(\xF0\x96\xBA\xA0)"},  // U+16EA0, new in Unicode 17
      {"a\xE0\xAD\x95", "identifier(a\xE0\xAD\x95)"},    // U+0B55, a combining mark
      {"\xE0\xAD\x95", "1:1: Invalid or unexpected token"},
      {"\\u0B55", "1:1: Invalid or unexpected token"},
      {"\\u{1E4EC}", "1:1: Invalid or unexpected token"},  // a digit
      {"\\u{10D6A}", "1:1: Invalid or unexpected token"},  // a mark
      {"a\xF0\x96\xAB\xB5", "1:2: Invalid or unexpected token"},  // U+16AF5, punctuation
      {"a\\u{16AF5}", "1:2: Invalid Unicode escape sequence"},
      {"\xF0\xAB\xA0\x9E", "1:1: Invalid or unexpected token"},  // U+2B81E, unassigned
      {"a\\uD800", "1:2: Invalid Unicode escape sequence"},       // a lone surrogate
  };
  for (const auto& c : cases) check(c);
}

TEST(Lexer, HtmlComments) {
  check({"x --> y", "identifier(x) -- > identifier(y)"});
  check({"x\n--> y\nz", "identifier(x) identifier(z)"});
  check({"--> y\nz", "identifier(z)"});
  check({"x <!-- y\nz", "identifier(x) identifier(z)"});
  check({"x <!-- y", "identifier(x) < ! -- identifier(y)"}, /*html=*/false);
}

TEST(Lexer, Strings) {
  const LexCase cases[] = {
      {"'a\\'b' \"c\\\"d\"", "string(a'b) string(c\"d)"},
      {"'\\x41\\u0042\\u{43}'", "string(ABC)"},
      {"'\\b\\f\\n\\r\\t\\v'", "string(\b\f\n\r\t\v)"},
      {"'\\08'", std::string("string(") + '\0' + "8)"},
      {"'\\101\\400'", "string(A 0)"},
      {"'\\ud83d\\ude00'", "string(\xF0\x9F\x98\x80)"},
      {"'\\ud83d'", "string(\xED\xA0\xBD)"},
      {"'a\\\nb'", "string(ab)"},
      {"'a\xE2\x80\xA8" "b'", "string(a\xE2\x80\xA8" "b)"},
      {"'abc", "1:1: Unterminated string constant"},
      {"'a\nb'", "1:1: Unterminated string constant"},
      {"'a\\", "1:3: Unterminated string constant"},
      {"'\\x4'", "1:2: Invalid hexadecimal escape sequence"},
      {"'\\u{110000}'", "1:2: Undefined Unicode code-point"},
      {"'\\u00'", "1:2: Invalid Unicode escape sequence"},
  };
  for (const auto& c : cases) check(c);
  EXPECT_EQ(scan("'\\08'").legacy, kLegacyOctalEscape);
  EXPECT_EQ(scan("'\\9'").legacy, kLegacyEightNine);
  check({"'a\\01'", "1:3: Octal escape sequences are not allowed in strict mode."}, true, true);
  check({"'\\8'", "1:2: \\8 and \\9 are not allowed in strict mode."}, true, true);
}

TEST(Lexer, Templates) {
  const LexCase cases[] = {
      {"`a${", "template(a|a)"},
      {"`a\r\nb`", "template(a\nb|a\nb)"},
      {"`\\n`", "template(\n|\\n)"},
      {"`\\u{110000}`", "template(|\\u{110000}|bad)"},
      {"`\\01`", "template(|\\01|bad)"},
      {"`abc", "1:1: Unterminated template literal"},
  };
  for (const auto& c : cases) check(c);
}

TEST(Lexer, OnlyTriviaEndsWithNewlineFlag) {
  Scanned s = scan("  /* x */\n// y");
  EXPECT_EQ(s.tokens, "");
  EXPECT_TRUE(s.nlBefore);
  EXPECT_FALSE(scan("  ").nlBefore);
  // End of input stands at the source length, after any trailing trivia.
  for (std::string src : {"", "  /* x */\n// y", "/* a */", "x // c", "a\r\n"}) {
    Scanned t = scan(src);
    EXPECT_EQ(t.eofStart, std::int64_t(src.size())) << src;
    EXPECT_EQ(t.eofEnd, std::int64_t(src.size())) << src;
  }
}

TEST(NumericLiterals, Values) {
  const LexCase cases[] = {
      {"1_000 .5 5. 0x10 0o17 0b101", "number(1000) number(0.5) number(5) number(16) number(15) "
                                       "number(5)"},
      {"0x10000000000000000", "number(18446744073709551616)"},
      {"0x10000000000000000n", "bigint(0x10000000000000000)"},
      {"255n 0xffn 0n 1_0n", "bigint(255) bigint(255) bigint(0) bigint(10)"},
      {"0_0n", "1:2: Numeric separator can not be used after leading 0."},
      {"0b" + std::string(65, '1') + "n", "bigint(0x1ffffffffffffffff)"},
      {"1e400 1e-400", "number(inf) number(0)"},
      {"08 09 07 0777", "number(8) number(9) number(7) number(511)"},
      {"07.5", "number(7) number(0.5)"},
      {"08.5", "number(8.5)"},
      {"3 in", "number(3) in"},
      {"1e", "1:1: Invalid or unexpected token"},
      {"1e+", "1:1: Invalid or unexpected token"},
      {"0b", "1:1: Invalid or unexpected token"},
      {"0b12", "1:1: Invalid or unexpected token"},
      {"0o78", "1:1: Invalid or unexpected token"},
      {"3in", "1:2: Identifier directly after number"},
      {"1.n", "1:1: Invalid BigInt literal"},
      {"1e3n", "1:1: Invalid BigInt literal"},
      {"000n", "1:1: Invalid BigInt literal"},
      {"1__0", "1:2: Only one underscore is allowed as numeric separator"},
      {"1_", "1:2: Numeric separators are not allowed at the end of numeric literals"},
      {"0_1", "1:2: Numeric separator can not be used after leading 0."},
      {"01_1", "1:3: Numeric separator can not be used after leading 0."},
      {"0x_1", "1:3: Numeric separators are not allowed here."},
      {"0x1_", "1:4: Numeric separators are not allowed here."},
      {"1._5", "1:3: Numeric separators are not allowed here."},
  };
  for (const auto& c : cases) check(c);
  std::string b1025 = "0b1" + std::string(1024, '0');
  EXPECT_EQ(scan(b1025).tokens, "number(inf)");
  std::string b1024 = "0b1" + std::string(1023, '0');
  EXPECT_EQ(scan(b1024).tokens, "number(" + formatNumber(std::ldexp(1.0, 1023)) + ")");
}

TEST(NumericLiterals, RoundsBigRadixLiteralsToNearest) {
  // 2^64 + 2^11 + 1 lies just above the midpoint between two doubles: it rounds up.
  Scanned s = scan("0x10000000000000801");
  EXPECT_EQ(s.tokens, "number(18446744073709555712)");
  // 2^64 + 2^11 is exactly the midpoint: ties go to the even neighbour, 2^64.
  EXPECT_EQ(scan("0x10000000000000800").tokens, "number(18446744073709551616)");
}

TEST(NumericLiterals, LegacyFormsInStrictCode) {
  EXPECT_EQ(scan("07").legacy, kLegacyOctalLiteral);
  EXPECT_EQ(scan("08").legacy, kLegacyLeadingZero);
  check({"x = 07", "1:5: Octal literals are not allowed in strict mode."}, true, true);
  check({"08", "1:1: Decimals with leading zeros are not allowed in strict mode."}, true, true);
}

TEST(NumericLiterals, BigIntSizeLimit) {
  std::string ok = "1" + std::string(315652, '0') + "n";  // 10^315652 < 2^1048576
  EXPECT_EQ(scan(ok).error, "");
  std::string over = std::string(315653, '9') + "n";
  EXPECT_EQ(scan(over).error, "1:1: Maximum BigInt size exceeded");
  std::string longer = "1" + std::string(315653, '0') + "n";
  EXPECT_EQ(scan(longer).error, "1:1: Maximum BigInt size exceeded");
  EXPECT_EQ(scan("0b1" + std::string(1048576, '0') + "n").error,
            "1:1: Maximum BigInt size exceeded");
  EXPECT_EQ(scan("0b1" + std::string(1048575, '0') + "n").error, "");
}

TEST(NumericLiterals, DecimalBitLen) {
  EXPECT_EQ(DecimalBitLen("0"), 0);
  EXPECT_EQ(DecimalBitLen("255"), 8);
  EXPECT_EQ(DecimalBitLen("18446744073709551616"), 65);
}

}  // namespace
}  // namespace zolt::syntax

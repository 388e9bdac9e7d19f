#include "base/errorf.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>

namespace base {
namespace {

struct Case {
  Case(std::string g, std::string w) : got(std::move(g)), want(std::move(w)) {}
  Case(std::size_t g, std::string w) : got(std::to_string(g)), want(std::move(w)) {}
  std::string got;
  std::string want;
};

TEST(Sprintf, Verbs) {
  const Case cases[] = {
      {Sprintf("%s %d", "a", 42), "a 42"},
      {Sprintf("%v|%v|%v", true, -7, 2.5), "true|-7|2.5"},
      {Sprintf("%5d|%-5d|%05d", 42, 42, -42), "   42|42   |-0042"},
      {Sprintf("%x %X %#x", 255, 255, 255), "ff FF 0xff"},
      {Sprintf("%x", std::string_view("hi")), "6869"},
      {Sprintf("%c%c", 0x41, 0x263A), "A\u263A"},
      {Sprintf("%t", false), "false"},
      {Sprintf("%f %.2f %e", 3.14159, 3.14159, 1234.5678), "3.141590 3.14 1.234568e+03"},
      {Sprintf("%g %g %g %g", 0.1, 100000000.0, 1e21, 1e-5), "0.1 1e+08 1e+21 1e-05"},
      {Sprintf("%v", 123456.0), "123456"},
      {Sprintf("%v", 1234567.0), "1.234567e+06"},
      {Sprintf("%.3g", 1.0), "1"},
      {Sprintf("%v %v", std::numeric_limits<double>::infinity(), std::nan("")), "+Inf NaN"},
      {Sprintf("%v", 0.1f), "0.1"},
      {Sprintf("%d", std::numeric_limits<std::int64_t>::min()), "-9223372036854775808"},
      {Sprintf("%d", std::numeric_limits<std::uint64_t>::max()), "18446744073709551615"},
      {Sprintf("100%%"), "100%"},
      {Sprintf("%d"), "%!d(MISSING)"},
      {Sprintf("%d", "x"), "%!d(string=x)"},
      {Sprintf("a", 1), "a%!(EXTRA int32=1)"},
      {Sprintf("%.99999999d", 1), "%!(NOVERB)%!(EXTRA int32=1)"},
      {Sprintf("%12345678d|", 1), "%!(NOVERB)%!(EXTRA int32=1)"},
      {Sprintf("%.1000000d", 7).size(), "1000000"},
      {Sprintf("%U", 0x1F600), "U+1F600"},
      {Sprintf("%.2s", "h\u00e9llo"), "h\u00e9"},
      {Sprintf("%v|%s", New("eof"), Error()), "eof|<nil>"},
      {Errorf("read %s: %w", "a", New("eof")).message(), "read a: eof"},
      {Sprintf("%.70e", 1.0), "1." + std::string(70, '0') + "e+00"},
      {Sprintf("%.120f", 1e308).substr(0, 20), "10000000000000000109"},
      {Sprintf("%.120f", 1e308).size(), std::to_string(309 + 1 + 120)},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.got, c.want);
  }
}

TEST(Sprintf, Quote) {
  const Case cases[] = {
      {Sprintf("%q", "plain"), R"("plain")"},
      {Sprintf("%q", "a\"b\\c"), R"("a\"b\\c")"},
      {Sprintf("%q", "\a\b\f\n\r\t\v"), R"("\a\b\f\n\r\t\v")"},
      {Sprintf("%q", std::string_view("\x00\x01\x1f\x7f", 4)), R"("\x00\x01\x1f\x7f")"},
      {Sprintf("%q", "\xff\xc3"), R"("\xff\xc3")"},
      {Sprintf("%q", "caf\u00e9 \u65e5\u672c"), "\"caf\u00e9 \u65e5\u672c\""},
      {Sprintf("%q", "\u2028"), R"("\u2028")"},
      {Sprintf("%q", "\U0001F600"), "\"\U0001F600\""},
      {Sprintf("%q", "\U000E0001"), R"("\U000e0001")"},
      {Sprintf("%+q", "\u00e9"), R"("\u00e9")"},
      {Sprintf("%#q", "raw\\"), "`raw\\`"},
      {Sprintf("%q", 'x'), "'x'"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.got, c.want);
  }
}

TEST(Errorf, WrapsAndMatches) {
  const Error sentinel = New("store: not found");
  Error l1 = Errorf("load %q: %w", "a.json", sentinel);
  Error l2 = Errorf("quib: %s: %w", "permissions", l1);
  Error l3 = Errorf("open: %w", l2);
  EXPECT_EQ(l3.message(), "open: quib: permissions: load \"a.json\": store: not found");
  EXPECT_TRUE(Is(l3, sentinel));
  EXPECT_FALSE(Is(l3, New("store: not found")));
  EXPECT_TRUE(Is(Unwrap(Unwrap(Unwrap(l3))), sentinel));

  const Error other = New("other");
  Error two = Errorf("%w and %w", sentinel, other);
  EXPECT_EQ(two.message(), "store: not found and other");
  EXPECT_TRUE(Is(two, sentinel));
  EXPECT_TRUE(Is(two, other));
  EXPECT_FALSE(Unwrap(two));

  // %v does not wrap.
  EXPECT_FALSE(Is(Errorf("x: %v", sentinel), sentinel));
}

struct ParseError {
  std::string Path;
  std::string Message;
  std::string Error() const { return "quib: " + Path + ": " + Message; }
};

TEST(Errorf, AsFindsTypedErrorsThroughWrapping) {
  Error typed = Error::Typed(ParseError{"dashboard/script", "missing src"});
  Error wrapped = Errorf("a: %w", Errorf("b: %w", Errorf("c: %w", typed)));
  const ParseError* pe = As<ParseError>(wrapped);
  ASSERT_NE(pe, nullptr);
  EXPECT_EQ(pe->Path, "dashboard/script");
  EXPECT_EQ(wrapped.message(), "a: b: c: quib: dashboard/script: missing src");
  EXPECT_EQ(As<ParseError>(New("x")), nullptr);
}

TEST(Join, SkipsEmptyAndMatchesEach) {
  const Error a = New("a"), b = New("b");
  EXPECT_FALSE(Join({Error(), Error()}));
  Error j = Join({a, Error(), b});
  EXPECT_EQ(j.message(), "a\nb");
  EXPECT_TRUE(Is(j, a));
  EXPECT_TRUE(Is(j, b));
}

}  // namespace
}  // namespace base

#include "base/time.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace base {
namespace {

TEST(TimeTest, CivilDays) {
  struct Case {
    std::int64_t year;
    int month, day;
    std::int64_t days;
  };
  const Case cases[] = {
      {1970, 1, 1, 0},           {1969, 12, 31, -1},    {2000, 2, 29, 11016},
      {2000, 3, 1, 11017},       {1900, 3, 1, -25508},  {0, 1, 1, -719528},
      {-1, 12, 31, -719529},     {2024, 12, 31, 20088}, {9999, 12, 31, 2932896},
      {-4713, 11, 24, -2440588},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.year << "-" << c.month << "-" << c.day);
    EXPECT_EQ(DaysFromCivil(c.year, c.month, c.day), c.days);
    std::int64_t y;
    int m, d;
    CivilFromDays(c.days, y, m, d);
    EXPECT_EQ(y, c.year);
    EXPECT_EQ(m, c.month);
    EXPECT_EQ(d, c.day);
  }
}

TEST(TimeTest, FieldsInUTC) {
  struct Case {
    std::int64_t sec;
    std::int64_t nsec;
    std::int64_t year;
    int month, day, hour, minute, second, ns, weekday, yearDay;
  };
  const Case cases[] = {
      {0, 0, 1970, 1, 1, 0, 0, 0, 0, 4, 1},
      {-1, 0, 1969, 12, 31, 23, 59, 59, 0, 3, 365},
      {0, -1, 1969, 12, 31, 23, 59, 59, 999999999, 3, 365},
      {1709647629, 123456789, 2024, 3, 5, 14, 7, 9, 123456789, 2, 65},
      {951782400, 0, 2000, 2, 29, 0, 0, 0, 0, 2, 60},
      {-62135596800, 0, 1, 1, 1, 0, 0, 0, 0, 1, 1},
      {-63517824000, 0, -43, 3, 15, 0, 0, 0, 0, 5, 74},
      {253402300799, 0, 9999, 12, 31, 23, 59, 59, 0, 5, 365},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sec);
    Civil f = Time::Unix(c.sec, c.nsec).Fields();
    EXPECT_EQ(f.year, c.year);
    EXPECT_EQ(f.month, c.month);
    EXPECT_EQ(f.day, c.day);
    EXPECT_EQ(f.hour, c.hour);
    EXPECT_EQ(f.minute, c.minute);
    EXPECT_EQ(f.second, c.second);
    EXPECT_EQ(f.nanosecond, c.ns);
    EXPECT_EQ(f.weekday, c.weekday);
    EXPECT_EQ(f.yearDay, c.yearDay);
    EXPECT_EQ(f.offset, 0);
    EXPECT_EQ(f.abbrev, "UTC");
  }
  EXPECT_TRUE(Time().Location().IsUTC());
  EXPECT_EQ(UTC().Name(), "UTC");
}

// Instants around transitions of system zones, both inside the table and past it, where the
// footer's rule decides.
TEST(TimeTest, SystemZoneTransitions) {
  struct Case {
    const char* zone;
    std::int64_t sec;
    std::int32_t offset;
    bool dst;
    const char* abbrev;
  };
  const Case cases[] = {
      {"America/New_York", 1710053999, -18000, false, "EST"},  // 2024-03-10 06:59:59Z
      {"America/New_York", 1710054000, -14400, true, "EDT"},
      {"America/New_York", 1730613599, -14400, true, "EDT"},  // 2024-11-03 05:59:59Z
      {"America/New_York", 1730613600, -18000, false, "EST"},
      {"America/New_York", -2717668800, -17762, false, "LMT"},  // 1883, before the first change
      {"America/New_York", 4118054400, -14400, true, "EDT"},    // 2100-07-01, past the table
      {"America/New_York", 4102444800, -18000, false, "EST"},   // 2100-01-01
      {"America/New_York", 4129250399, -14400, true, "EDT"},    // 2100-11-07 05:59:59Z
      {"America/New_York", 4129250400, -18000, false, "EST"},   // 2100-11-07 06:00Z
      {"Europe/Berlin", 1711846799, 3600, false, "CET"},        // 2024-03-31 00:59:59Z
      {"Europe/Berlin", 1711846800, 7200, true, "CEST"},
      {"Europe/Berlin", 7258118400, 3600, false, "CET"},      // 2200-01-01
      {"Europe/Berlin", 7273497600, 7200, true, "CEST"},      // 2200-06-28
      {"Australia/Sydney", 1704067200, 39600, true, "AEDT"},  // January: southern summer
      {"Australia/Sydney", 1719792000, 36000, false, "AEST"},
      {"Australia/Sydney", 4102444800, 39600, true, "AEDT"},    // 2100-01-01
      {"Australia/Lord_Howe", 1704067200, 39600, true, "+11"},  // half-hour daylight saving
      {"Australia/Lord_Howe", 1719792000, 37800, false, "+1030"},
      {"Asia/Kolkata", 1709647629, 19800, false, "IST"},
      {"America/Sao_Paulo", 4118054400, -10800, false, "-03"},
      {"Etc/UTC", 1709647629, 0, false, "UTC"},
      {"US/Eastern", 1710054000, -14400, true, "EDT"},  // an alias
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.zone << " " << c.sec);
    auto z = LoadZone(c.zone);
    ASSERT_TRUE(z.has_value()) << z.error().message();
    EXPECT_EQ(z->Name(), c.zone);
    EXPECT_FALSE(z->IsUTC());
    const ZoneType& t = z->Lookup(c.sec);
    EXPECT_EQ(t.offset, c.offset);
    EXPECT_EQ(t.isDst, c.dst);
    EXPECT_EQ(t.abbrev, c.abbrev);
  }
}

TEST(TimeTest, TZRules) {
  struct Case {
    const char* rule;
    std::int64_t sec;
    std::int32_t offset;
    const char* abbrev;
  };
  const Case cases[] = {
      {"CET-1CEST,M3.5.0,M10.5.0/3", 1711846799, 3600, "CET"},
      {"CET-1CEST,M3.5.0,M10.5.0/3", 1711846800, 7200, "CEST"},
      {"CET-1CEST,M3.5.0,M10.5.0/3", 1729990799, 7200, "CEST"},  // 2024-10-27 00:59:59Z
      {"CET-1CEST,M3.5.0,M10.5.0/3", 1729990800, 3600, "CET"},
      {"AEST-10AEDT,M10.1.0,M4.1.0/3", 1704067200, 39600, "AEDT"},
      {"AEST-10AEDT,M10.1.0,M4.1.0/3", 1719792000, 36000, "AEST"},
      {"<-03>3", 1709647629, -10800, "-03"},
      {"<+0530>-5:30", 0, 19800, "+0530"},
      {"<+1245>-12:45<+1345>,M9.5.0/2:45,M4.1.0/3:45", 1704067200, 49500, "+1345"},
      // Permanent daylight time: daylight time ends at the very instant it starts again.
      {"EST5EDT,0/0,J365/25", 1704067200, -14400, "EDT"},
      {"EST5EDT,0/0,J365/25", 1719792000, -14400, "EDT"},
      // Hours beyond 24 (version 3): Thursday before the last Friday of March at 26:00.
      {"IST-2IDT,M3.4.4/26,M10.5.0", 1711670399, 7200, "IST"},  // 2024-03-28 23:59:59Z
      {"IST-2IDT,M3.4.4/26,M10.5.0", 1711670400, 10800, "IDT"},
      // Jn never counts February 29: J60 is March 1 in 2024 too.
      {"XST3XDT,J60/0,J300/0", 1709175600, -10800, "XST"},  // 2024-02-29 03:00Z
      {"XST3XDT,J60/0,J300/0", 1709262000, -7200, "XDT"},   // 2024-03-01 03:00Z
      // n counts from 0 with February 29: day 59 is February 29 in 2024.
      {"XST3XDT,59/0,300/0", 1709175600, -7200, "XDT"},
      // Daylight time without dates follows M3.2.0,M11.1.0.
      {"EST5EDT", 1710054000, -14400, "EDT"},
      {"EST5EDT", 1710053999, -18000, "EST"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.rule << " " << c.sec);
    auto z = ParseTZRule("Test", c.rule);
    ASSERT_TRUE(z.has_value()) << z.error().message();
    const ZoneType& t = z->Lookup(c.sec);
    EXPECT_EQ(t.offset, c.offset);
    EXPECT_EQ(t.abbrev, c.abbrev);
  }
}

TEST(TimeTest, BadTZRules) {
  struct Case {
    const char* rule;
    const char* error;
  };
  const Case cases[] = {
      {"", "base: zone \"T\": bad TZ rule \"\": zone name shorter than three characters"},
      {"EST", "base: zone \"T\": bad TZ rule \"EST\": number expected"},
      {"<EST5", "base: zone \"T\": bad TZ rule \"<EST5\": unterminated <name>"},
      {"EST25", "base: zone \"T\": bad TZ rule \"EST25\": number out of range"},
      {"EST5EDT,M13.1.0,M1.1.0",
       "base: zone \"T\": bad TZ rule \"EST5EDT,M13.1.0,M1.1.0\": number out of range"},
      {"EST5EDT,M3.0.0,M11.1.0",
       "base: zone \"T\": bad TZ rule \"EST5EDT,M3.0.0,M11.1.0\": week out of range"},
      {"EST5EDT,M3.2.0", "base: zone \"T\": bad TZ rule \"EST5EDT,M3.2.0\": ',' expected"},
      {"EST5EDT,J0,J100",
       "base: zone \"T\": bad TZ rule \"EST5EDT,J0,J100\": Julian day out of range"},
      {"EST5EDT,M3.2.0,M11.1.0x",
       "base: zone \"T\": bad TZ rule \"EST5EDT,M3.2.0,M11.1.0x\": unexpected text after the rule"},
      {"<A@B>5", "base: zone \"T\": bad TZ rule \"<A@B>5\": bad character in zone name"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rule);
    auto z = ParseTZRule("T", c.rule);
    ASSERT_FALSE(z.has_value());
    EXPECT_EQ(z.error().message(), c.error);
  }
}

// Builds a compiled zone file: the 32-bit block and, for versions 2 and up, the 64-bit block
// and the footer.
struct TZifParts {
  char version = '2';
  char version2 = -1;  // the second header's version when it differs
  std::vector<std::int64_t> times;
  std::vector<std::uint8_t> idx;
  struct Type {
    std::int32_t off;
    std::uint8_t dst, abbr;
  };
  std::vector<Type> types = {{-18000, 0, 0}, {-14400, 1, 4}};
  std::string chars = std::string("EST\0EDT\0", 8);
  std::uint32_t leap = 0;
  std::uint32_t stdCount = 0;
  std::string footer = "\nEST5EDT,M3.2.0,M11.1.0\n";
  std::uint32_t typeCountOverride = UINT32_MAX;

  std::string Build() const {
    std::string out;
    auto u32 = [&](std::uint32_t v) {
      for (int s = 24; s >= 0; s -= 8) out += static_cast<char>(v >> s & 0xFF);
    };
    auto block = [&](int tb, char ver) {
      out += "TZif";
      out += ver;
      out += std::string(15, '\0');
      u32(0);
      u32(stdCount);
      u32(leap);
      u32(static_cast<std::uint32_t>(times.size()));
      u32(typeCountOverride != UINT32_MAX ? typeCountOverride
                                          : static_cast<std::uint32_t>(types.size()));
      u32(static_cast<std::uint32_t>(chars.size()));
      for (auto t : times) {
        if (tb == 8) u32(static_cast<std::uint32_t>(static_cast<std::uint64_t>(t) >> 32));
        u32(static_cast<std::uint32_t>(t));
      }
      for (auto i : idx) out += static_cast<char>(i);
      for (const auto& t : types) {
        u32(static_cast<std::uint32_t>(t.off));
        out += static_cast<char>(t.dst);
        out += static_cast<char>(t.abbr);
      }
      out += chars;
      for (std::uint32_t k = 0; k < leap; ++k) {
        if (tb == 8) u32(0);
        u32(78796800 + k);
        u32(k + 1);
      }
      for (std::uint32_t k = 0; k < stdCount; ++k) out += '\0';
    };
    block(4, version);
    if (version != '\0') {
      block(8, version2 != -1 ? version2 : version);
      out += footer;
    }
    return out;
  }
};

TEST(TimeTest, ParsesBuiltFiles) {
  TZifParts parts;
  parts.times = {1710054000, 1730613600};
  parts.idx = {1, 0};
  auto z = ParseTZif("Test/Zone", parts.Build());
  ASSERT_TRUE(z.has_value()) << z.error().message();
  EXPECT_EQ(z->Lookup(0).abbrev, "EST");  // before the first change: type 0
  EXPECT_EQ(z->Lookup(1710054000).abbrev, "EDT");
  EXPECT_EQ(z->Lookup(1730613599).abbrev, "EDT");
  EXPECT_EQ(z->Lookup(1730613600).abbrev, "EST");
  EXPECT_EQ(z->Lookup(1741503600).abbrev, "EDT");  // 2025-03-09 07:00Z, from the footer

  // An empty footer keeps the last type after the table.
  parts.footer = "\n\n";
  z = ParseTZif("Test/Zone", parts.Build());
  ASSERT_TRUE(z.has_value()) << z.error().message();
  EXPECT_EQ(z->Lookup(1741503600).abbrev, "EST");

  // Version 1: 32-bit times and no footer.
  parts.version = '\0';
  z = ParseTZif("Test/Zone", parts.Build());
  ASSERT_TRUE(z.has_value()) << z.error().message();
  EXPECT_EQ(z->Lookup(1710054000).offset, -14400);
  EXPECT_EQ(z->Lookup(1741503600).offset, -18000);

  // Version 3 footers may name hours past 24.
  parts = TZifParts{};
  parts.version = '3';
  parts.footer = "\nEST5EDT,M3.2.0/-1,M11.1.0/49\n";
  EXPECT_TRUE(ParseTZif("Test/Zone", parts.Build()).has_value());
  parts.version = '2';
  EXPECT_FALSE(ParseTZif("Test/Zone", parts.Build()).has_value());
}

TEST(TimeTest, RefusesMalformedFiles) {
  struct Case {
    const char* name;
    std::function<std::string()> data;
    const char* error;
  };
  auto with = [](auto change) {
    return [change] {
      TZifParts s;
      s.times = {1710054000, 1730613600};
      s.idx = {1, 0};
      change(s);
      return s.Build();
    };
  };
  const Case cases[] = {
      {"empty", [] { return std::string(); }, "not a compiled time-zone file"},
      {"magic", [] { return std::string(60, 'x'); }, "not a compiled time-zone file"},
      {"version", with([](TZifParts& s) { s.version = '5'; }), "unknown file version 53"},
      {"second version", with([](TZifParts& s) { s.version2 = '\0'; }),
       "second header has version 0, first 50"},
      {"second version differs", with([](TZifParts& s) { s.version2 = '3'; }),
       "second header has version 51, first 50"},
      {"second block truncated",
       [] {
         TZifParts s;
         s.times = {1, 2};
         s.idx = {1, 0};
         std::string full = s.Build();
         return full.substr(0, full.size() - s.footer.size() - 1);
       },
       "file is truncated"},
      {"truncated",
       [] {
         TZifParts s;
         s.times = {1, 2};
         s.idx = {1, 0};
         return s.Build().substr(0, 60);
       },
       "file is truncated"},
      {"no types", with([](TZifParts& s) {
         s.types.clear();
         s.typeCountOverride = 0;
       }),
       "0 local time types (want 1 to 256)"},
      {"no chars", with([](TZifParts& s) { s.chars.clear(); }), "no abbreviation characters"},
      {"type index", with([](TZifParts& s) {
         s.idx = {1, 2};
       }),
       "transition names type 2 of 2"},
      {"order", with([](TZifParts& s) {
         s.times = {1730613600, 1710054000};
       }),
       "transition times are not ascending"},
      {"equal times", with([](TZifParts& s) {
         s.times = {5, 5};
       }),
       "transition times are not ascending"},
      {"offset", with([](TZifParts& s) { s.types[0].off = 100000; }),
       "UT offset 100000 out of range"},
      {"dst flag", with([](TZifParts& s) { s.types[1].dst = 2; }), "daylight flag 2 is not 0 or 1"},
      {"abbrev index", with([](TZifParts& s) { s.types[1].abbr = 8; }),
       "abbreviation index 8 is not a terminated string"},
      {"unterminated abbrev", with([](TZifParts& s) { s.chars = std::string("EST\0EDT", 7); }),
       "abbreviation index 4 is not a terminated string"},
      {"indicator counts", with([](TZifParts& s) { s.stdCount = 1; }),
       "standard/UT indicator counts do not match the type count"},
      {"leap seconds", with([](TZifParts& s) { s.leap = 1; }),
       "leap-second records are not supported"},
      {"no footer", with([](TZifParts& s) { s.footer = ""; }), "footer is missing"},
      {"open footer", with([](TZifParts& s) { s.footer = "\nEST5"; }), "footer is not terminated"},
      {"bad footer", with([](TZifParts& s) { s.footer = "\nE5\n"; }),
       "bad TZ rule \"E5\": zone name shorter than three characters"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto z = ParseTZif("Bad/Zone", c.data());
    ASSERT_FALSE(z.has_value());
    EXPECT_EQ(z.error().message(), std::string("base: zone \"Bad/Zone\": ") + c.error);
  }
}

TEST(TimeTest, RangeIsClamped) {
  auto tokyo = LoadZone("Asia/Tokyo");
  ASSERT_TRUE(tokyo.has_value()) << tokyo.error().message();
  auto ny = LoadZone("America/New_York");  // ends in a daylight-saving rule
  ASSERT_TRUE(ny.has_value()) << ny.error().message();
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
  for (std::int64_t s : {kMax - 10, kMax, kMin, kMin + 10}) {
    SCOPED_TRACE(s);
    for (const Zone& z : {*tokyo, *ny}) {
      Time t = Time::Unix(s, 999999999, z);
      EXPECT_EQ(t.UnixSeconds(), s > 0 ? Time::kMaxSeconds : Time::kMinSeconds);
      Civil c = t.Fields();
      EXPECT_EQ(std::abs(c.year) / 1000000000, 146);
      Time back =
          Time::FromCivil(c.year, c.month, c.day, c.hour, c.minute, c.second, c.nanosecond, z);
      EXPECT_EQ(back, t);
      (void)z.Lookup(s);
    }
  }
  EXPECT_EQ(Time::Unix(0, kMin).UnixSeconds(), -9223372037);
  EXPECT_EQ(Time::Unix(0, kMin).Nanosecond(), 145224192);
  EXPECT_EQ(Time::FromCivil(kMax, 1, 1, 0, 0, 0, 0, *tokyo).UnixSeconds(), Time::kMaxSeconds);
  EXPECT_EQ(Time::FromCivil(kMin, 12, 31, 0, 0, 0, 0, *ny).UnixSeconds(), Time::kMinSeconds);
}

TEST(TimeTest, ZoneNames) {
  for (const char* bad : {"", "/etc/passwd", "../../etc/passwd", "Europe/../../x", "a//b",
                          "Europe/Berlin/", "Europe\\Berlin", "Europe/Ber lin", "./UTC"}) {
    SCOPED_TRACE(bad);
    auto z = LoadZone(bad);
    ASSERT_FALSE(z.has_value());
    EXPECT_TRUE(z.error().message().starts_with("base: invalid zone name \""));
  }
  auto z = LoadZone("Mars/Olympus_Mons");
  ASSERT_FALSE(z.has_value());
  EXPECT_EQ(z.error().message(), "base: unknown zone \"Mars/Olympus_Mons\"");
  auto utc = LoadZone("UTC");
  ASSERT_TRUE(utc.has_value());
  EXPECT_TRUE(utc->IsUTC());
}

TEST(TimeTest, FromCivil) {
  auto ny = LoadZone("America/New_York");
  ASSERT_TRUE(ny.has_value());
  struct Case {
    int month, day, hour, minute;
    std::int64_t want;
  };
  const Case cases[] = {
      {3, 5, 14, 7, 1709665620},   // plain winter time
      {7, 1, 12, 0, 1719849600},   // summer time
      {3, 10, 2, 30, 1710055800},  // skipped: read with the offset before (EST), 07:30Z
      {11, 3, 1, 30, 1730611800},  // repeated: the first occurrence (EDT), 05:30Z
      {13, 1, 0, 0, 1735707600},   // month 13 is January 2025
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.month << "-" << c.day << " " << c.hour);
    Time t = Time::FromCivil(2024, c.month, c.day, c.hour, c.minute, 0, 0, *ny);
    EXPECT_EQ(t.UnixSeconds(), c.want);
  }
  Civil f = Time::FromCivil(2024, 3, 5, 14, 7, 9, 5, *ny).Fields();
  EXPECT_EQ(f.hour, 14);
  EXPECT_EQ(f.nanosecond, 5);
  EXPECT_EQ(f.abbrev, "EST");
  Time fixed = Time::Unix(0).In(FixedZone("Test", 19800));
  EXPECT_EQ(fixed.Fields().hour, 5);
  EXPECT_EQ(fixed.Fields().minute, 30);
  // The local zone is whatever the machine says; it must at least give sane fields.
  Civil now = Time::Now(Local()).Fields();
  EXPECT_GE(now.year, 2020);
}

}  // namespace
}  // namespace base

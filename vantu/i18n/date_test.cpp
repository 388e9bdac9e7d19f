#include <gtest/gtest.h>

// Options are written with designated initialisers that leave fields at their defaults.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

#include <string>
#include <thread>
#include <vector>

#include "base/time.h"
#include "vantu/i18n/date.h"
#include "vantu/i18n/date_pattern.h"
#include "vantu/i18n/localedata.h"

namespace vantu::i18n {
namespace {

const std::string kNNBSP = "\xE2\x80\xAF";

TEST(DatePatternTest, Tokenizer) {
  auto items = parsePattern("h:mm 'Uhr'");
  ASSERT_EQ(items.size(), 4u);
  EXPECT_EQ(items[0].ch, 'h');
  EXPECT_EQ(items[0].n, 1);
  EXPECT_EQ(items[1].ch, 0);
  EXPECT_EQ(items[1].text, ":");
  EXPECT_EQ(items[2].raw, "mm");
  EXPECT_EQ(items[3].ch, 0);
  EXPECT_EQ(items[3].text, " Uhr");
  EXPECT_EQ(items[3].raw, " 'Uhr'");

  struct Case {
    const char* pattern;
    std::vector<std::string> texts;  // literal text, or the field's raw letters
  };
  const Case cases[] = {
      {"''", {"'"}},
      {"'o''clock' h", {"o'clock ", "h"}},
      {"'unclosed yyyy", {"unclosed yyyy"}},
      {"yyyyMMdd", {"yyyy", "MM", "dd"}},
      {"d.\xC3\xA9M", {"d", ".\xC3\xA9", "M"}},
      {"", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pattern);
    auto got = parsePattern(c.pattern);
    std::vector<std::string> texts;
    for (const auto& it : got) texts.push_back(it.ch ? it.raw : it.text);
    EXPECT_EQ(texts, c.texts);
  }
}

TEST(DatePatternTest, Skeletons) {
  skeleton s = newSkeleton("MMMMd");
  EXPECT_EQ(s.typ[fMonth], -260);
  EXPECT_EQ(s.base[fMonth], "MMMM");
  EXPECT_EQ(newSkeleton("MM").typ[fMonth], 258);
  EXPECT_EQ(newSkeleton("MMM").typ[fMonth], -259);
  EXPECT_EQ(newSkeleton("H").typ[fHour], 417);
  EXPECT_EQ(newSkeleton("HH").typ[fHour], 418);
  EXPECT_EQ(newSkeleton("MM").base[fMonth], "M");
  // A 12-hour hour gets a day period; any other hour loses one.
  skeleton h = newSkeleton("hmm");
  EXPECT_TRUE(h.addedDayPeriod);
  EXPECT_EQ(h.originalString(), "ahmm");
  EXPECT_EQ(newSkeleton("aHmm").originalString(), "Hmm");
  // A later item of the same field replaces an earlier one; letters without rows are ignored.
  EXPECT_EQ(newSkeleton("yyMMMyyyyP").originalString(), "yyyyMMM");

  struct Case {
    const char* pattern;
    const char* skeleton;
  };
  const Case cases[] = {
      {"h:mm a", "ahmm"}, {"h:mm", "hmm"}, {"HH:mm", "HHmm"}, {"EEEE, MMMM d, y", "yMMMMEEEEd"},
      {"K:mm", "Kmm"},
  };
  for (const auto& c : cases) EXPECT_EQ(patternSkeleton(c.pattern), c.skeleton) << c.pattern;

  // Distance: a field not asked for costs 0x10000, a missing one 0x1000, else the type gap.
  auto [d1, m1] = newSkeleton("yMMMd").distance(newSkeleton("yMMMMd"), 0xFFFF);
  EXPECT_EQ(d1, 1);
  EXPECT_EQ(m1, 0);
  auto [d2, m2] = newSkeleton("yMd").distance(newSkeleton("Md"), 0xFFFF);
  EXPECT_EQ(d2, 0x1000);
  EXPECT_EQ(m2, 1 << fYear);
  auto [d3, m3] = newSkeleton("Md").distance(newSkeleton("yMd"), 0xFFFF);
  EXPECT_EQ(d3, 0x10000);
  EXPECT_EQ(m3, 0);
}

TEST(DatePatternTest, HourMetacharacters) {
  patternGenerator g;
  struct Case {
    char hour;
    const char* in;
    const char* out;
  };
  const Case cases[] = {
      {'h', "jj", "ahh"},  {'h', "jjj", "aaaah"}, {'h', "jjjjj", "aaaaah"},
      {'H', "jmm", "Hmm"}, {'K', "Cmm", "ahmm"},  {'h', "Jmm", "Hmm"},
      {'k', "Cmm", "kmm"}, {'h', "yMd", "yMd"},   {'h', "j", "ah"},
  };
  for (const auto& c : cases) {
    g.defaultHour = c.hour;
    EXPECT_EQ(g.mapHourMetacharacters(c.in), c.out) << c.in << " " << c.hour;
  }
}

TEST(DatePatternTest, BestPattern) {
  struct Case {
    const char* locale;
    char hour;
    const char* skeleton;
    std::string pattern;
  };
  const Case cases[] = {
      {"en", 'h', "yMd", "M/d/y"},
      {"en", 'h', "yMMMd", "MMM d, y"},
      {"en", 'h', "yMMMMd", "MMMM d, y"},
      {"en", 'h', "yMMMMEEEEd", "EEEE, MMMM d, y"},
      {"en", 'h', "MMMEd", "EEE, MMM d"},
      {"en", 'h', "MMMMdd", "MMMM dd"},
      {"en", 'h', "jmm", "h:mm" + kNNBSP + "a"},
      {"en", 'H', "jmm", "HH:mm"},
      {"en", 'h', "Hmm", "HH:mm"},
      {"en", 'h', "hmm", "h:mm" + kNNBSP + "a"},
      {"en", 'h', "ahmm", "h:mm" + kNNBSP + "a"},
      {"en-GB", 'H', "jmm", "H:mm"},
      {"en", 'h', "yMMMMdjmm", "MMMM d, y 'at' h:mm" + kNNBSP + "a"},
      {"en", 'h', "Ppp", ""},
      {"de", 'H', "yMd", "d.M.y"},
      {"en", 'h', "yQQQ", "y QQQ"},  // no available format: year and quarter appended
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.locale << " " << c.skeleton);
    patternGenerator g = generator(dataAt(keyOf(c.locale).data));
    g.defaultHour = c.hour;
    EXPECT_EQ(g.bestPattern(c.skeleton), c.pattern);
  }
}

TEST(DatePatternTest, Add) {
  patternGenerator g;
  g.add("d.M.", "", false);
  g.add("M/d", "", false);  // same base, not specified: the first stays
  EXPECT_EQ(g.bestPattern("Md"), "d.M.");
  g.add("dd.MM.", "MMdd", true);  // same base but other types: a second entry
  EXPECT_EQ(g.bestPattern("Md"), "d.M.");
  g.add("M-d", "Md", true);  // same base and types: replaces the pattern, now specified
  EXPECT_EQ(g.bestPattern("Md"), "M-d");
  g.add("d/M", "", false);  // the specified entry gives way to a pattern without skeleton text
  EXPECT_EQ(g.bestPattern("Md"), "M-d");
  g.add("'x'", "", false);  // no fields: nothing added
  std::size_t entries = 0;
  for (const auto& b : *g.buckets) entries += b.size();
  EXPECT_EQ(entries, 2u);
  EXPECT_EQ(patternGenerator{}.bestPattern("yMd"), "");
}

base::Time at(int y, int mo, int d, int h, int mi, int s, int ns = 0, base::Zone z = base::UTC()) {
  return base::Time::FromCivil(y, mo, d, h, mi, s, ns, z);
}

TEST(DateFormatTest, StylesAndSkeletons) {
  auto ny = base::LoadZone("America/New_York");
  ASSERT_TRUE(ny.has_value());
  const base::Time t = at(2024, 3, 5, 14, 7, 9);
  const base::Time morning = at(2024, 3, 5, 9, 5, 0);
  struct Case {
    const char* locale;
    DateOptions opts;
    base::Time time;
    const char* want;
  };
  const Case cases[] = {
      {"en", {.Date = 2, .Time = 1}, t, "Mar 5, 2024, 2:07 PM"},
      {"en",
       {.Date = 4, .Time = 4},
       at(2024, 3, 5, 14, 7, 9, 0, *ny),
       "Tuesday, March 5, 2024 at 2:07:09 PM GMT-05:00"},
      {"en", {.Time = 1, .HourCycle = 24}, t, "14:07"},
      {"de",
       {.Time = 1, .HourCycle = 12},
       t,
       "02:07 PM"},  // "hh:mm a": hm widened to HH's two digits
      {"en", {.Skeleton = "yMMMMd"}, t, "March 5, 2024"},
      {"en", {}, t, "3/5/2024"},
      {"de", {}, t, "5.3.2024"},
      {"en-US", {.Skeleton = "jmm"}, t, "2:07 PM"},
      {"en-GB", {.Skeleton = "jmm"}, t, "14:07"},
      {"en-GB", {.Skeleton = "jmm"}, morning, "9:05"},
      {"en-US-u-hc-h23", {.Skeleton = "jmm"}, t, "14:07"},
      {"en-US-u-hc-h23", {.Skeleton = "jmm"}, morning, "09:05"},
      {"en", {.Skeleton = "hmm", .HourCycle = 0}, t, "2:07 PM"},
      {"en-GB", {.Skeleton = "hmm"}, t, "2:07 pm"},  // an hour letter in the skeleton wins
      {"en", {.Date = 1}, t, "3/5/24"},
      {"en", {.Date = 9}, t, "Tuesday, March 5, 2024"},  // above full reads as full
      {"en", {.Skeleton = "Ppp"}, t, ""},
      {"haw", {.Date = 2}, t, "Mar 5, 2024"},  // no data: English
      {"not a tag!", {.Date = 2}, t, "Mar 5, 2024"},
      {"ar-EG",
       {.Skeleton = "yMd"},
       t,
       "\xD9\xA5\xE2\x80\x8F/\xD9\xA3\xE2\x80\x8F/\xD9\xA2\xD9\xA0\xD9\xA2\xD9\xA4"},
      {"ar-EG-u-nu-latn", {.Skeleton = "yMd"}, t, "5\xE2\x80\x8F/3\xE2\x80\x8F/2024"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << c.locale << " " << NewDateFormatter(c.locale, c.opts)->Pattern());
    EXPECT_EQ(FormatDate(c.locale, c.time, c.opts), c.want);
  }
}

// Formats with an explicit pattern through a formatter of the given locale.
std::string withPattern(const char* locale, const char* pattern, const base::Time& t) {
  DateFormatter f = *NewDateFormatter(locale, {});
  f.setPattern(pattern);
  return f.Format(t);
}

TEST(DateFormatTest, Fields) {
  auto ny = base::LoadZone("America/New_York");
  auto kolkata = base::LoadZone("Asia/Kolkata");
  auto lmt = base::LoadZone("Europe/Amsterdam");
  ASSERT_TRUE(ny && kolkata && lmt);
  const base::Time t = at(2024, 3, 5, 14, 7, 9, 123456789);
  const base::Time sunday = at(2024, 3, 3, 8, 0, 0);
  struct Case {
    const char* locale;
    const char* pattern;
    base::Time time;
    const char* want;
  };
  const Case cases[] = {
      {"en", "y G", at(-43, 3, 15, 0, 0, 0), "44 BC"},
      {"en", "u", at(-43, 3, 15, 0, 0, 0), "-43"},
      {"en", "y GGGG", t, "2024 Anno Domini"},
      {"en", "GGGGG", t, "A"},
      {"en", "yy yyy yyyyy uu", at(2005, 1, 1, 0, 0, 0), "05 2005 02005 05"},
      {"en", "M MM MMM MMMM MMMMM L LLL LLLL", t, "3 03 Mar March M 3 Mar March"},
      {"en", "d dd D DDD", t, "5 05 65 065"},
      {"en", "E EEEE EEEEE EEEEEE EEEEEEE", t, "Tue Tuesday T Tu Tue"},
      {"en-US", "e c", sunday, "1 1"},
      {"de", "e c", sunday, "7 7"},
      {"en-US-u-fw-mon", "e", sunday, "7"},
      {"de", "eeee cccc ccccc", sunday, "Sonntag Sonntag S"},
      {"en", "a aaaa aaaaa b", t, "PM PM p PM"},
      {"en", "h hh H HH K k", at(2024, 1, 1, 0, 5, 0), "12 12 0 00 0 24"},
      {"en", "h K k", at(2024, 1, 1, 12, 5, 0), "12 0 12"},
      {"en", "m mm s ss", at(2024, 1, 1, 1, 2, 3), "2 02 3 03"},
      {"en", "S SSS SSSSSSSSS SSSSSSSSSSS", at(2024, 1, 1, 12, 0, 0, 123456789),
       "1 123 123456789 12345678900"},
      {"en", "SSS", at(2024, 1, 1, 12, 0, 0, 999999999), "999"},
      {"en", "QQQ w W F g A U r l", t, "QQQ w W F g A U r l"},
      {"en", "'It''s' h 'o''clock'", t, "It's 2 o'clock"},
      {"en", "z zzzz O OOOO v V X", t, "UTC Coordinated Universal Time GMT GMT UTC GMT GMT"},
      {"en", "z zzzz O V", at(2024, 1, 15, 12, 0, 0, 0, *ny), "GMT-5 GMT-05:00 GMT-5 GMT-05:00"},
      {"en", "z", at(2024, 7, 15, 12, 0, 0, 0, *ny), "GMT-4"},
      {"en", "O OOOO", at(2024, 1, 15, 12, 0, 0, 0, *kolkata), "GMT+5:30 GMT+05:30"},
      {"en", "O", at(1900, 1, 1, 12, 0, 0, 0, *lmt), "GMT+0:19"},  // seconds are dropped
      {"fr", "O", at(2024, 1, 15, 12, 0, 0, 0, *ny),
       "UTC\xE2\x88\x92"
       "5"},
      {"en", "Y-'W'", at(2021, 1, 3, 0, 0, 0), "2021-W"},  // en (US): Sunday starts the week
      {"de", "Y", at(2021, 1, 3, 0, 0, 0), "2020"},        // ISO 8601 week rules
      {"de", "Y", at(2024, 12, 30, 0, 0, 0), "2025"},
      {"de", "Y", at(2024, 12, 29, 0, 0, 0), "2024"},
      {"en-US", "YYYY", at(2024, 12, 29, 0, 0, 0), "2025"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.locale << " " << c.pattern);
    EXPECT_EQ(withPattern(c.locale, c.pattern, c.time), c.want);
  }
}

TEST(DateFormatTest, FlexibleDayPeriods) {
  struct Case {
    const char* locale;
    const char* pattern;
    int hour, minute;
    const char* want;
  };
  const Case cases[] = {
      {"zh-Hant", "B", 13, 30, "\xE4\xB8\x8B\xE5\x8D\x88"},     // 下午 afternoon2
      {"zh-Hant", "B", 12, 30, "\xE4\xB8\xAD\xE5\x8D\x88"},     // 中午 afternoon1
      {"zh-Hant", "B", 3, 0, "\xE5\x87\x8C\xE6\x99\xA8"},       // 凌晨 night1
      {"zh-Hant", "B", 20, 0, "\xE6\x99\x9A\xE4\xB8\x8A"},      // 晚上 evening1
      {"zh-Hant", "B", 7, 0, "\xE6\xB8\x85\xE6\x99\xA8"},       // 清晨 morning1
      {"zh-Hant", "B", 9, 0, "\xE4\xB8\x8A\xE5\x8D\x88"},       // 上午 morning2
      {"zh", "B", 9, 0, "\xE4\xB8\x8A\xE5\x8D\x88"},            // no names: 上午 of "a"
      {"zh", "B", 13, 30, "\xE4\xB8\x8B\xE5\x8D\x88"},          // 下午
      {"zh-Hant-HK", "B", 13, 30, "\xE4\xB8\x8B\xE5\x8D\x88"},  // names hidden: "a"
      {"en", "B", 13, 30, "PM"},
      {"en", "BBBB", 9, 0, "AM"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.locale << " " << c.hour << ":" << c.minute);
    EXPECT_EQ(withPattern(c.locale, c.pattern, at(2024, 3, 5, c.hour, c.minute, 0)), c.want);
  }

  // A range across midnight; an item whose numbers do not read counts as 0:0-0, the whole day.
  dayPeriodRules r = parsePeriodRules("3@720 5:1320-120 2@0");
  EXPECT_TRUE(r.noon);
  EXPECT_EQ(r.hours[21], 1);
  EXPECT_EQ(r.hours[22], 5);
  EXPECT_EQ(r.hours[23], 5);
  EXPECT_EQ(r.hours[0], 5);
  EXPECT_EQ(r.hours[1], 5);
  EXPECT_EQ(r.hours[2], 0);
  r = parsePeriodRules("x:y-z 7:600-660");
  EXPECT_EQ(r.hours[10], 7);
  EXPECT_EQ(r.hours[12], 0);
  EXPECT_FALSE(parsePeriodRules("2@0").noon);
  EXPECT_EQ(periodRules("en", "en"), nullptr);
  EXPECT_NE(periodRules("zh", "zh-Hant"), nullptr);
  EXPECT_EQ(replaceHours("h:mm 'h' a HH", 'k'), "k:mm 'h' a kk");
}

TEST(DateFormatTest, CacheAndThreads) {
  auto a = NewDateFormatter("en", {.Date = 2});
  EXPECT_EQ(a, NewDateFormatter("en", {.Date = 2}));
  EXPECT_NE(a, NewDateFormatter("en", {.Date = 3}));
  EXPECT_NE(a, NewDateFormatter("en-GB", {.Date = 2}));
  // Filling the cache past its bound empties it; formatters already handed out stay usable.
  for (int i = 0; i < 600; ++i)
    NewDateFormatter("en", {.Skeleton = "y" + std::string(i % 50, 'd'), .HourCycle = i});
  EXPECT_EQ(a->Format(at(2024, 3, 5, 0, 0, 0)), "Mar 5, 2024");
  std::vector<std::thread> threads;
  std::vector<std::string> got(8);
  for (int i = 0; i < 8; ++i) {
    threads.emplace_back([&got, i] {
      for (int k = 0; k < 50; ++k) {
        got[i] = FormatDate(i % 2 ? "fr" : "ja", at(2024, 3, 5, 14, 7, 9), {.Date = 3, .Time = 2});
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(got[0], got[2]);
  EXPECT_EQ(got[1], got[3]);
}

}  // namespace
}  // namespace vantu::i18n

#include "vantu/i18n/localedata.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace vantu::i18n {
namespace {

using ::testing::ElementsAre;

TEST(LocaleData, ListAndParents) {
  EXPECT_EQ(localeName(0), "");
  auto indexOf = [](std::string_view name) {
    for (std::size_t i = 0; i < kLocaleCount; ++i)
      if (localeName(i) == name) return i;
    return kLocaleCount;
  };
  for (std::size_t i = 2; i < kLocaleCount; ++i) EXPECT_LT(localeName(i - 1), localeName(i));
  struct Case {
    const char *child, *parent;
  } cases[] = {
      {"en-AT", "en-150"}, {"en-150", "en-001"}, {"en-001", "en"},      {"es-AR", "es-419"},
      {"pt-AO", "pt-PT"},  {"nb", "no"},         {"nn", "no"},          {"ht", "fr-HT"},
      {"hi-Latn", "en-IN"}, {"ca-ES-valencia", "ca"}, {"zh-Hant-MO", "zh-Hant-HK"},
      {"zh-Hant", ""},     {"sr-Latn", ""},      {"yue-Hans", ""},      {"kk-Arab", ""},
      {"de", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.child);
    std::size_t i = indexOf(c.child);
    ASSERT_LT(i, kLocaleCount);
    EXPECT_EQ(localeName(localeParent(i)), c.parent);
  }
  EXPECT_EQ(indexOf("de-DE"), kLocaleCount);
}

TEST(LocaleData, RootAndNumberSlots) {
  const localeData& root = dataAt(0);
  EXPECT_EQ(root.v[191], "0123456789");
  EXPECT_EQ(root.v[194], "-");
  EXPECT_EQ(root.v[195], "+");
  EXPECT_EQ(root.v[196], "%");
  EXPECT_EQ(root.v[197], "E");
  EXPECT_EQ(root.v[198], "∞");
  EXPECT_EQ(root.v[199], "NaN");
  EXPECT_EQ(root.v[200], "#,##0.###");
  EXPECT_EQ(root.v[201], "#,##0%");
  EXPECT_EQ(root.v[213], "1");
  EXPECT_EQ(root.v[202], "");
  const localeData& de = dataAt(keyOf("de").data);
  EXPECT_EQ(de.tag, "de");
  EXPECT_EQ(de.v[192], ",");
  EXPECT_EQ(de.v[193], ".");
  // Locales with non-Latin default digits carry the Latin system too.
  const localeData& arEG = dataAt(keyOf("ar-EG").data);
  EXPECT_EQ(arEG.v[191], "٠١٢٣٤٥٦٧٨٩");
  EXPECT_EQ(arEG.v[202], "0123456789");
  EXPECT_EQ(&dataAt(3), &dataAt(3));
}

TEST(LocaleData, DateSlots) {
  localeData& root = dataAt(0).withDates();
  EXPECT_EQ(root.v[176], "HH:mm:ss");
  EXPECT_EQ(root.v[177], "HH:mm");
  EXPECT_EQ(root.v[178], "{1} {0}");
  EXPECT_EQ(root.v[186], "GMT{0}");
  EXPECT_EQ(root.v[187], "GMT");
  EXPECT_EQ(root.v[188], "+HH:mm;-HH:mm");
  EXPECT_EQ(root.v[190], "UTC");
  localeData& en = dataAt(keyOf("en").data).withDates();
  EXPECT_EQ(en.v[2 * 12 + 0], "January");         // format, wide, January
  EXPECT_EQ(en.v[72 + 7 * 3 + 6], "Saturday");     // format, wide, Saturday
  EXPECT_EQ(en.v[164 + 4 + 1], "Anno Domini");     // wide, common era
  EXPECT_EQ(en.v[214 + 37], "h:mm\u202Fa");         // skeleton hm
  EXPECT_EQ(en.v[189], "Coordinated Universal Time");
  // Flexible day periods: zh-Hant has them, zh-Hant-HK sets them back to empty.
  EXPECT_NE(keyOf("zh-Hant").dates().v[128 + 4], "");
  EXPECT_EQ(keyOf("zh-Hant-HK").dates().v[128 + 4], "");
  EXPECT_EQ(keyOf("en").dates().v[128 + 2], "");
}

TEST(LocaleData, KeyResolution) {
  struct Case {
    const char* locale;
    const char* record;
    const char* lang;
    const char* region;
  } cases[] = {
      {"zh-TW", "zh-Hant", "zh", "TW"},  {"zh", "zh", "zh", "CN"},
      {"zh-SG", "zh", "zh", "SG"},       {"de-DE", "de", "de", "DE"},
      {"sr-ME", "sr-Latn-ME", "sr", "ME"}, {"haw", "en", "en", "US"},
      {"not a tag", "en", "und", ""},    {"en-XA", "en", "en", "US"},
      {"ar-XB", "en", "en", "US"},       {"en_GB.UTF-8", "en-GB", "en", "GB"},
      {"pt-BR", "pt", "pt", "BR"},       {"es-MX", "es-MX", "es", "MX"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.locale);
    const localeKey& k = keyOf(c.locale);
    EXPECT_EQ(localeName(k.data), c.record);
    EXPECT_EQ(k.lang, c.lang);
    EXPECT_EQ(k.region, c.region);
  }
  EXPECT_EQ(keyOf("de").tagRegion, "");
  EXPECT_EQ(keyOf("de-AT").tagRegion, "AT");
  EXPECT_TRUE(keyOf("ar-SA-u-nu-latn").latn);
  EXPECT_FALSE(keyOf("ar-SA-u-nu-arab").latn);
  EXPECT_EQ(&keyOf("fr-CA"), &keyOf("fr-CA"));
}

TEST(LocaleData, FirstWeekdayAndHourCycle) {
  struct Case {
    const char* locale;
    int firstWeekday;
    int hourCycle;
  } cases[] = {
      {"en-US", 0, 12}, {"de", 1, 24},          {"en-GB", 1, 24}, {"ar-SA", 0, 12},
      {"fa", 6, 24},    {"en-US-u-fw-mon", 1, 12}, {"not a tag", 1, 24}, {"ja", 0, 24},
      {"de-u-hc-h12", 1, 12}, {"en-US-u-hc-h23", 0, 24}, {"zh-TW", 0, 12},
      {"en-XA", 0, 12}, {"ar-XB-u-fw-sat-hc-h23", 6, 24}, {"en-US-u-hc-h11", 0, 12},
      {"en-US-u-hc-h24", 0, 24}, {"en-US-u-fw-xyz", 0, 12},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.locale);
    EXPECT_EQ(FirstWeekday(c.locale), c.firstWeekday);
    EXPECT_EQ(HourCycle(c.locale), c.hourCycle);
  }
  auto r = RegionFor("en_US");
  EXPECT_EQ(r.Locale, "en-US");
  EXPECT_EQ(r.FirstWeekday, 0);
  EXPECT_EQ(r.HourCycle, 12);
}

TEST(LocaleData, WeekAndHourTables) {
  EXPECT_EQ(weekData("001"), std::make_pair(1, 1));
  EXPECT_EQ(weekData("US"), std::make_pair(0, 1));
  EXPECT_EQ(weekData("DE"), std::make_pair(1, 4));
  EXPECT_EQ(weekData("GB"), std::make_pair(1, 4));
  EXPECT_EQ(weekData("PT"), std::make_pair(0, 4));
  EXPECT_EQ(weekData("AF"), std::make_pair(6, 1));
  EXPECT_EQ(weekData("MV"), std::make_pair(5, 1));
  EXPECT_EQ(weekData("QQ"), std::make_pair(1, 1));
  EXPECT_EQ(preferredHour("de", "001"), 'H');
  EXPECT_EQ(preferredHour("en", "001"), 'h');  // the en-001 row
  EXPECT_EQ(preferredHour("en", "US"), 'h');
  EXPECT_EQ(preferredHour("xx", "QQ"), 'H');
}

TEST(LocaleData, WeekdaysAndDayPeriods) {
  EXPECT_THAT(Weekdays("en", 2, true), ElementsAre("Su", "Mo", "Tu", "We", "Th", "Fr", "Sa"));
  EXPECT_THAT(Weekdays("en", 0, false), ElementsAre("Sunday", "Monday", "Tuesday", "Wednesday",
                                                    "Thursday", "Friday", "Saturday"));
  EXPECT_THAT(Weekdays("en", 1, false), ElementsAre("Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"));
  EXPECT_THAT(Weekdays("en", 3, false), ElementsAre("S", "M", "T", "W", "T", "F", "S"));
  EXPECT_EQ(DayPeriods("en", 1), std::make_pair(std::string("AM"), std::string("PM")));
  EXPECT_EQ(DayPeriods("en", 2), std::make_pair(std::string("AM"), std::string("PM")));
  EXPECT_EQ(DayPeriods("en", 3), std::make_pair(std::string("a"), std::string("p")));
  EXPECT_EQ(Weekdays("de", 0, false)[1], "Montag");
}

TEST(LocaleData, FormatLocale) {
  struct Case {
    const char* s;
    Region r;
    const char* want;
  } cases[] = {
      {"en-US", {"de-CH", 1, 24}, "en-CH-u-fw-mon-hc-h23"},
      {"zh-Hant", {"en-US", 0, 12}, "zh-Hant-US-u-fw-sun-hc-h12"},
      {"fr", {"fr", 1, 24}, "fr-u-fw-mon-hc-h23"},
      {"en-US", {"de-CH", 1, 0}, "en-CH"},
      {"not a tag", {"de-AT", 1, 24}, "en-AT-u-fw-mon-hc-h23"},
      {"en-XA", {"fr", 0, 12}, "en-u-fw-sun-hc-h12"},
      {"de-CH-u-co-phonebk", {"", 1, 24}, "de-CH-u-fw-mon-hc-h23"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.s);
    EXPECT_EQ(c.r.FormatLocale(c.s), c.want);
  }
}

TEST(LocaleData, ConcurrentFirstUse) {
  std::vector<std::thread> threads;
  std::vector<const localeData*> seen(8);
  for (int i = 0; i < 8; ++i) {
    threads.emplace_back([&seen, i] { seen[i] = &keyOf("it-CH").dates(); });
  }
  for (auto& t : threads) t.join();
  for (auto* p : seen) EXPECT_EQ(p, seen[0]);
  EXPECT_EQ(seen[0]->tag, "it-CH");
}

TEST(LocaleData, Currencies) {
  auto en = currencySlots(keyOf("en").data);
  EXPECT_EQ(en[0], "¤#,##0.00");
  EXPECT_EQ(en[4], "");  // Latin digits already
  EXPECT_EQ(currencySlots(0)[13], "{0} {1}");
  auto cv = currencySlots(keyOf("pt-CV").data);
  int cve = overrideIndex("CVE");
  ASSERT_EQ(cve, 0);
  using namespace std::string_view_literals;
  EXPECT_EQ(cv[14 + cve], "#,##0.00\u00A0¤\0$\0\u00A0"sv);
  EXPECT_EQ(cv[14 + overrideIndex("TRY")], "");
  EXPECT_EQ(overrideIndex("USD"), -1);
  EXPECT_EQ(currencySymbols(0, "USD"), std::make_pair(std::string("US$"), std::string("$")));
  EXPECT_EQ(currencySymbols(keyOf("en").data, "USD").first, "$");
  EXPECT_EQ(currencySymbols(keyOf("en-CA").data, "USD").first, "US$");
  EXPECT_EQ(currencySymbols(keyOf("de").data, "EUR").first, "€");
  EXPECT_EQ(currencySymbols(keyOf("en").data, "QQQ"), std::make_pair(std::string(), std::string()));
  EXPECT_EQ(currencyDigits("JPY"), 0);
  EXPECT_EQ(currencyDigits("USD"), 2);
  EXPECT_EQ(currencyDigits("BHD"), 3);
  EXPECT_EQ(currencyDigits("CLF"), 4);
  EXPECT_EQ(regionCurrency("DE"), "EUR");
  EXPECT_EQ(regionCurrency("CV"), "CVE");
  EXPECT_EQ(regionCurrency("TR"), "TRY");
  EXPECT_EQ(regionCurrency("US"), "");
}

TEST(LocaleDataDeathTest, DamagedDataStops) {
  const unsigned char junk[] = {0xff, 0xff, 0xff};
  const std::size_t lengths[] = {4};
  EXPECT_DEATH(unpack(junk, lengths), "i18n: the formatting data does not inflate: ");
}

}  // namespace
}  // namespace vantu::i18n

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "vantu/locale_internal.h"

namespace vantu {
namespace {

using ::testing::ElementsAre;

TEST(LocaleResolve, ChosenPreferredAndApplicationLanguages) {
  struct Case {
    std::string chosen;
    std::vector<std::string> preferred;
    std::vector<std::string> languages;
    std::string want;
  };
  const Case cases[] = {
      {"", {"de-DE"}, {"en", "ja"}, "en"},           // nothing matches: the first language
      {"", {"de-DE", "ja-JP"}, {"en", "ja"}, "ja"},  // a later preference still matches
      {"ja", {"en-US"}, {"en", "ja"}, "ja"},         // the choice comes first
      {"en-XA", {"ja"}, {"en", "ja"}, "en-XA"},      // a pseudo-locale stands as it is
      {"", {}, {"fr"}, "fr"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(resolveLocale(c.chosen, c.preferred, c.languages), c.want) << c.chosen;
  }
}

TEST(LocaleResolve, PreferredLanguagesNormalisedWithoutDuplicates) {
  const std::vector<std::string> in{"fr-FR", "fr-fr", "not a tag!", "", "en_US.UTF-8"};
  EXPECT_THAT(normalizeLanguages(in), ElementsAre("fr-FR", "en-US"));
  LocaleSnapshot shown{"en-US", {"fr-FR", "en-us", "de"}, {}};
  EXPECT_THAT(webLanguages(shown), ElementsAre("en-US", "fr-FR", "de"));
}

TEST(LocaleRegion, RegionLocaleAndCompletion) {
  struct Case {
    const char* value;
    const char* want;
  };
  const Case cases[] = {
      {"en_US@rg=gbzzzz", "en-GB"},
      {"de_DE@rg=chzzzz", "de-CH"},
      {"de_DE@collation=phonebook;RG=atzzzz", "de-AT"},
      {"de_DE@rg=at;rg=chzzzz", "de-CH"},  // the last entry wins
      {"de_DE@rg=c", "de-DE"},             // too short: ignored
      {"de@rg=chzzzz", "de-CH"},           // no region to remove
      {"es_419", "es-419"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(regionLocale(c.value), c.want) << c.value;
  EXPECT_EQ(regionCode("zh-Hant-TW"), "TW");
  EXPECT_EQ(regionCode("es-419"), "419");
  EXPECT_EQ(regionCode("en"), "");

  // The platform's values stand when in range; otherwise the region locale decides.
  i18n::Region r = regionOf(platform::Region{"de_DE@rg=chzzzz", 9, 0}, {});
  EXPECT_EQ(r.Locale, "de-CH");
  EXPECT_EQ(r.FirstWeekday, i18n::FirstWeekday("de-CH"));
  EXPECT_EQ(r.HourCycle, i18n::HourCycle("de-CH"));
  r = regionOf(platform::Region{"en_US", 0, 24}, {});
  EXPECT_EQ(r.FirstWeekday, 0);
  EXPECT_EQ(r.HourCycle, 24);
  r = regionOf(platform::Region{"", -1, 0}, std::vector<std::string>{"en-US"});
  EXPECT_EQ(r.Locale, "en-US");
  EXPECT_EQ(r.HourCycle, 12);
  // No data at all: Monday and 24 hours.
  r = regionOf(platform::Region{"", -1, 0}, {});
  EXPECT_EQ(r.Locale, "");
  EXPECT_EQ(r.FirstWeekday, 1);
  EXPECT_EQ(r.HourCycle, 24);
}

}  // namespace
}  // namespace vantu

#include "vantu/i18n/locale.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "vantu/i18n/tag.h"

namespace vantu::i18n {
namespace {

using ::testing::ElementsAre;

TEST(Normalize, CanonicalForms) {
  struct Case {
    std::string in, want;
  } cases[] = {
      {"", ""},
      {"C", ""},
      {"POSIX", ""},
      {"und", ""},
      {"   ", ""},
      {"no tag at all", ""},
      {"x-private", ""},
      {"en_US.UTF-8", "en-US"},
      {"en_US.UTF-8@euro", "en-US"},
      {"  fr_CA\t", "fr-CA"},
      {"zh-hant-tw", "zh-Hant-TW"},
      {"iw", "he"},
      {"in-ID", "id-ID"},
      {"sr_RS@latin", "sr-Latn-RS"},
      {"sr@latin", "sr-Latn-RS"},
      {"uz@cyrillic", "uz-Cyrl-UZ"},
      {"de_DE@euro", "de-DE"},
      {"de_DE@unknownmod", "de-DE"},
      {"EN-gb", "en-GB"},
      {"eng", "en"},
      {"en-840", "en-US"},
      {"de-DD", "de-DE"},
      {"sh", "sr-Latn"},
      {"i-klingon", "tlh"},
      {"zh-min-nan", "nan"},
      {"zh-yue-HK", "yue-HK"},
      {"cmn", "cmn"},  // macrolanguages are not applied
      {"und-US", "und-US"},
      {"en-US-u-nu-latn-ca-gregory", "en-US-u-ca-gregory-nu-latn"},
      {"en-x-foo-u-bar", "en-x-foo-u-bar"},
      {"en-u-fw-mon", "en-u-fw-mon"},
      {"en-US-POSIX", "en-US-posix"},
      {"de-1996-1996", ""},  // duplicate variant
      {"en-u-a-u-b", ""},    // duplicate extension
      {"en--US", ""},
      {"en-", ""},
      {"toolongsubtag", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(Normalize(c.in), c.want);
  }
}

TEST(Normalize, CacheStopsGrowingButStaysCorrect) {
  for (int i = 0; i < 300; ++i) Normalize("en-" + std::to_string(100 + i));
  EXPECT_LE(normalizeCacheSize(), 256u);
  std::size_t before = normalizeCacheSize();
  EXPECT_EQ(Normalize("zh_hans_sg"), "zh-Hans-SG");
  EXPECT_EQ(Normalize("fr-be"), "fr-BE");
  EXPECT_EQ(normalizeCacheSize(), before);
}

TEST(Normalize, ConcurrentCallsAgree) {
  std::vector<std::thread> threads;
  std::vector<std::string> got(8);
  for (int i = 0; i < 8; ++i) {
    threads.emplace_back([&got, i] {
      for (int k = 0; k < 200; ++k) got[i] = Normalize("pt_br");
    });
  }
  for (auto& t : threads) t.join();
  for (const auto& g : got) EXPECT_EQ(g, "pt-BR");
}

TEST(Match, PicksFirstPreferredWithGoodMatch) {
  struct Case {
    std::vector<std::string> preferred, supported;
    std::string want;
  } cases[] = {
      {{"fr-CA", "de"}, {"de", "fr"}, "fr"},
      {{"ko"}, {"en", "ja"}, ""},
      {{"zh-Hant-TW"}, {"zh_TW"}, "zh_TW"},
      {{"zh-TW"}, {"zh-Hans", "zh-Hant"}, "zh-Hant"},
      {{"zh-Hant"}, {"zh-Hans"}, ""},  // another script is no good match
      {{"en-AU"}, {"en", "en-GB"}, "en-GB"},
      {{"en-CA"}, {"en-GB", "en"}, "en"},
      {{"es-MX"}, {"es", "es-419"}, "es-419"},
      {{"nb"}, {"de", "no"}, "no"},
      {{"pt"}, {"pt-PT", "pt-BR"}, "pt-BR"},
      {{"iw"}, {"he"}, "he"},
      {{"@@", "de-AT"}, {"fr", "de"}, "de"},
      {{"ja"}, {"not a tag", "ja-JP"}, "ja-JP"},  // bad entry does not shift the index
      {{"ja"}, {}, ""},
      {{}, {"en"}, ""},
      {{"xx-yy-zz-bad!"}, {"en"}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.preferred) + " in " +
                 ::testing::PrintToString(c.supported));
    EXPECT_EQ(Match(c.preferred, c.supported), c.want);
    EXPECT_EQ(Match(c.preferred, c.supported), c.want);  // the cached answer too
  }
}

TEST(Match, CacheKeyKeepsListsApart) {
  // Joined strings would collide; the length-prefixed key does not.
  std::vector<std::string> a1{"de", "fr"}, b1{"fr"};
  std::vector<std::string> a2{"de"}, b2{"fr", "fr"};
  EXPECT_EQ(Match(a1, b1), "fr");
  EXPECT_EQ(Match(a2, b2), "");
}

TEST(Match, CacheIsBounded) {
  std::vector<std::string> supported{"en", "fr"};
  for (int i = 0; i < 300; ++i) {
    std::vector<std::string> preferred{"fr-" + std::to_string(100 + i)};
    EXPECT_EQ(Match(preferred, supported), "fr");
  }
  EXPECT_LE(matchCacheSize(), 256u);
}

TEST(Direction, RightToLeftScripts) {
  for (const char* rtl : {"ar", "he", "fa", "ur", "ar-XB", "ar-EG", "ckb", "dv", "en-Arab", "yi"}) {
    EXPECT_TRUE(Direction(rtl)) << rtl;
  }
  for (const char* ltr : {"en", "zh-Hant", "en-XA", "", "no tag", "az-Latn", "und-Zzzz", "qaa"}) {
    EXPECT_FALSE(Direction(ltr)) << ltr;
  }
}

TEST(Parent, FallbackParents) {
  struct Case {
    std::string in, want;
  } cases[] = {
      {"en", ""},          {"en-US", "en"},        {"en-GB", "en-001"},
      {"en-001", "en"},    {"en-AT", "en-150"},    {"zh-Hant-HK", "zh-Hant"},
      {"zh-Hant", ""},     {"zh-Hans", "zh"},      {"sr-Latn", ""},
      {"sr-Cyrl", "sr"},   {"ja-Latn", ""},        {"es-419", "es"},
      {"es-AR", "es-419"}, {"zh-Hant-MO", "zh-Hant-HK"}, {"nb", "no"},
      {"en-GB-u-fw-mon", "en-001"}, {"not a tag", ""}, {"", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(Parent(c.in), c.want);
  }
}

TEST(Chain, WalksParentsToTheRoot) {
  EXPECT_THAT(chain("en-GB"), ElementsAre("en-GB", "en-001", "en"));
  EXPECT_THAT(chain("en-AT"), ElementsAre("en-AT", "en-150", "en-001", "en"));
  EXPECT_THAT(chain("zh-Hant-MO"), ElementsAre("zh-Hant-MO", "zh-Hant-HK", "zh-Hant"));
  EXPECT_THAT(chain("pt_BR.UTF-8"), ElementsAre("pt-BR", "pt"));
  EXPECT_THAT(chain("de-CH-u-co-phonebk"), ElementsAre("de-CH", "de"));
  EXPECT_TRUE(chain("").empty());
  // A long tag is cut after eight entries and never lists the root.
  auto long_chain = chain("de-Latn-DE-1901-1996-abcde-fghij-klmno-pqrst-uvwxy");
  EXPECT_EQ(long_chain.size(), 8u);
  for (const auto& e : long_chain) EXPECT_FALSE(e.empty());
}

TEST(Declare, KeepsFirstOrderWithoutDuplicates) {
  std::vector<std::string> first{"ja", "", "zh-Hans"};
  declare("en", first);
  declare("en", first);
  std::vector<std::string> more{"ko", "ja"};
  declare("", more);
  EXPECT_THAT(Languages(), ElementsAre("en", "ja", "zh-Hans", "ko"));
}

TEST(Tag, LikelySubtagsWithConfidence) {
  auto t = parseTag("zh-TW");
  ASSERT_TRUE(t);
  EXPECT_EQ(scriptOf(*t), std::make_pair(std::string("Hant"), Confidence::Low));
  EXPECT_EQ(regionOf(*t), std::make_pair(std::string("TW"), Confidence::Exact));
  auto und = parseTag("und-Arab");
  ASSERT_TRUE(und);
  EXPECT_EQ(languageOf(*und).first, "ar");
  auto unknown = parseTag("qaa");
  ASSERT_TRUE(unknown);
  EXPECT_EQ(scriptOf(*unknown).second, Confidence::No);
  auto ext = parseTag("en-a-bbb-u-fw-mon-hc-h23-x-priv");
  ASSERT_TRUE(ext);
  EXPECT_EQ(extensionOf(*ext, 'u'), "u-fw-mon-hc-h23");
  EXPECT_EQ(extensionOf(*ext, 'a'), "a-bbb");
  EXPECT_EQ(extensionOf(*ext, 'x'), "x-priv");
  EXPECT_EQ(extensionOf(*ext, 't'), "");
}

TEST(Tag, CutExtensions) {
  EXPECT_EQ(cutExtensions("en-US-u-fw-mon"), "en-US");
  EXPECT_EQ(cutExtensions("en-x-a"), "en");
  EXPECT_EQ(cutExtensions("zh-Hant-TW"), "zh-Hant-TW");
  EXPECT_EQ(cutExtensions(""), "");
}

}  // namespace
}  // namespace vantu::i18n

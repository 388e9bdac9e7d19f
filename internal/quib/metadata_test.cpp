#include "internal/quib/metadata.h"

#include <gtest/gtest.h>

#include "internal/quib/testutil_test.h"

namespace dorvel::quib {
namespace {

using testing::isParseError;
using testing::parseText;
using testing::withRoot;

TEST(LocaleLang, CanonicalOrRefused) {
  struct Case {
    const char* in;
    const char* canonical;  // "" when refused
  } cases[] = {
      {"en-us", "en-US"},       {"EN-us", "en-US"},       {"zh-hant-tw", "zh-Hant-TW"},
      {"iw", "he"},             {"zh-min-nan", "nan"},    {"en-x-a-a", "en-x-a-a"},
      {"de-CH-1996", "de-CH-1996"},                       {"sgn-BE-FR", "sfb"},
      {"en_US", ""},            {"und", ""},              {"", ""},
      {"en-aaa-bbb", ""},       {"de-1996-1996", ""},     {"en-a-foo-a-baz", ""},
      {" en", ""},              {"en-", ""},              {"zzq", ""},
      {"en-YY", ""},            {"english", ""},          {"en-u", ""},
      // Canonical forms come from the locale library: legacy tags, deprecated codes, extended
      // languages folded into their macrolanguage.
      {"i-klingon", "tlh"},     {"art-lojban", "jbo"},    {"in", "id"},
      {"my-BU", "my-MM"},       {"zh-cmn-Hans", "zh-Hans"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    auto got = parseLocaleLang("quib/locale", c.in);
    if (*c.canonical) {
      ASSERT_TRUE(got) << got.error().message();
      EXPECT_EQ(*got, c.canonical);
    } else {
      ASSERT_FALSE(got) << *got;
      EXPECT_TRUE(isParseError(got.error(), "quib/locale@lang", "expected a valid BCP 47 language tag"));
    }
  }
}

TEST(MetadataLocales, ParseRules) {
  struct Case {
    std::string body;
    std::string path;
    std::string message;
  } cases[] = {
      {"<locale lang=\"en-us\"/><locale lang=\"EN-US\"/>", "quib/locale@lang", "duplicate locale \"en-US\""},
      {"<locale title=\"x\"/>", "quib/locale@lang", "required attribute missing"},
      {"<locale lang=\"de\">Text</locale>", "locale", "<locale> must be empty"},
      {"<docs><locale lang=\"de\"/><locale lang=\"DE\"/></docs>", "docs/locale@lang", "duplicate locale \"de\""},
      {"<docs><locale lang=\"de_DE\"/></docs>", "docs/locale@lang", "expected a valid BCP 47 language tag"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    auto def = parseText(withRoot(c.body));
    ASSERT_FALSE(def);
    EXPECT_TRUE(isParseError(def.error(), c.path, c.message));
  }
}

TEST(MetadataLocales, DisplayTitleAndDescription) {
  auto def = parseText(withRoot(
      "<locale lang=\"de\" title=\"Wetter\"/><locale lang=\"en\" title=\"Weather (en)\"/>"
      "<locale lang=\"fr\" description=\"M\u00e9t\u00e9o actuelle\"/>",
      " title=\"Root\" description=\"Root description\""));
  ASSERT_TRUE(def) << def.error().message();
  EXPECT_EQ(def->DisplayTitle("en-GB"), "Weather (en)");
  EXPECT_EQ(def->DisplayTitle("de"), "Wetter");
  EXPECT_EQ(def->DisplayTitle("ja"), "Root");
  EXPECT_EQ(def->DisplayTitle(""), "Root");
  EXPECT_EQ(def->DisplayTitle("fr"), "Root");  // the fr entry has no title
  EXPECT_EQ(def->DisplayDescription("fr"), "M\u00e9t\u00e9o actuelle");
  EXPECT_EQ(def->DisplayDescription("de"), "Root description");
  EXPECT_EQ(def->Locales.Match("ko").Lang, "");
}

TEST(MetadataLocales, MatchInfersTheScript) {
  auto def = parseText(withRoot("<locale lang=\"zh-Hans\" title=\"S\"/><locale lang=\"zh-Hant\" title=\"T\"/>"
                                "<locale lang=\"pt\" title=\"P\"/>"));
  ASSERT_TRUE(def) << def.error().message();
  EXPECT_EQ(def->DisplayTitle("zh-TW"), "T");
  EXPECT_EQ(def->DisplayTitle("zh-HK"), "T");
  EXPECT_EQ(def->DisplayTitle("zh-SG"), "S");
  EXPECT_EQ(def->DisplayTitle("pt-PT"), "P");
}

TEST(DocsLocales, ResolveFallsBackOnEmptyText) {
  auto def = parseText(withRoot("<docs>Root docs<locale lang=\"de\"> </locale><locale lang=\"fr\">Docs <x>skipped</x> fr</locale></docs>"));
  ASSERT_TRUE(def) << def.error().message();
  EXPECT_EQ(def->Docs, "Root docs");
  EXPECT_EQ(def->DocsLocales.Resolve("de", def->Docs), "Root docs");
  EXPECT_EQ(def->DocsLocales.Resolve("fr-CA", def->Docs), "Docs  fr");
  EXPECT_EQ(def->DocsLocales.Resolve("ja", def->Docs), "Root docs");
}

TEST(MatchLocale, ExactBeforeMatcher) {
  struct Rec {
    std::string Lang;
    int n;
  };
  std::vector<Rec> recs = {{"en", 1}, {"en-GB", 2}};
  auto lang = [](const Rec& r) -> const std::string& { return r.Lang; };
  EXPECT_EQ(matchLocale(recs, "en-GB", lang).n, 2);
  EXPECT_EQ(matchLocale(recs, "en-US", lang).n, 1);
  EXPECT_EQ(matchLocale(std::vector<Rec>{}, "en", lang).n, 0);
}

}  // namespace
}  // namespace dorvel::quib

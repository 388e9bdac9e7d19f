#include "vantu/internal/l10n/l10n.h"

#include <gtest/gtest.h>

#include "vantu/i18n/locale.h"
#include "vantu/i18n/tag.h"
#include "vantu/locales/ja/ja.h"
#include "vantu/locales/zh-Hans/zh_hans.h"
#include "vantu/locales/zh-Hant/zh_hant.h"

namespace vantu::l10n {
namespace {

class L10nTest : public ::testing::Test {
 protected:
  void SetUp() override {
    i18n::resetCatalogRegistry();
    locales::ja::Start();
    locales::zh_hans::Start();
    locales::zh_hant::Start();
  }
  void TearDown() override { i18n::resetCatalogRegistry(); }
  Messages m;
};

TEST_F(L10nTest, EveryLanguageHasEveryKey) {
  auto& c = catalog();
  EXPECT_EQ(c.Languages(), (std::vector<std::string>{"en", "ja", "zh-Hans", "zh-Hant"}));
  EXPECT_EQ(c.Namespace(), "vantu");
  auto en = c.set_.load()->data.at("en");
  c.Message("en", "undo");  // loads the file
  EXPECT_EQ(static_cast<int>(en->msgs.size()), kMessageCount);
  for (const std::string tag : {"ja", "zh-Hans", "zh-Hant"}) {
    SCOPED_TRACE(tag);
    auto lm = c.set_.load()->data.at(tag);
    c.Message(tag, "undo");
    EXPECT_EQ(lm->msgs.size(), en->msgs.size());
    for (const auto& [key, msg] : en->msgs) {
      auto it = lm->msgs.find(key);
      ASSERT_NE(it, lm->msgs.end()) << key;
      // Translations keep the arguments and case keys of the English text.
      auto want = msg.Args();
      auto got = it->second.Args();
      auto byName = [](const i18n::Arg& a, const i18n::Arg& b) { return a.Name < b.Name; };
      std::sort(want.begin(), want.end(), byName);
      std::sort(got.begin(), got.end(), byName);
      EXPECT_EQ(got, want) << key;
      for (const auto& a : want) EXPECT_EQ(it->second.Cases(a.Name), msg.Cases(a.Name)) << key;
    }
  }
}

TEST_F(L10nTest, Accessors) {
  EXPECT_EQ(m.Line("en", 12345), "Line 12345");
  EXPECT_EQ(m.ColorValue("en", 0.5, 1), "Saturation 50%, brightness 100%");
  EXPECT_EQ(m.ColorValue("de", 0.5, 1), "Saturation 50\u00A0%, brightness 100\u00A0%");
  EXPECT_EQ(m.ColorName("en", "chartreuse"), "chartreuse");
  EXPECT_EQ(m.ColorName("en", "teal"), "Teal");
  EXPECT_EQ(m.DocumentFailed("en", "exploded", "a.txt"), "“a.txt” could not be saved.");
  EXPECT_EQ(m.DocumentFailed("en", "moved", "a.txt"), "“a.txt” could not be moved.");
  EXPECT_EQ(m.UnmodifiedLines("en", 1), "1 unmodified line");
  EXPECT_EQ(m.UnmodifiedLines("en", 1200), "1,200 unmodified lines");
  EXPECT_EQ(m.DecimalPlaces("en", 2), "2 decimal places");
  EXPECT_EQ(m.CurrentLine("en", 1200, 34000, 5), "Line 1200 of 34000, column 5");
  EXPECT_EQ(m.Undo("ko"), "Undo");
  EXPECT_EQ(m.Undo("zh-TW"), "還原");
  EXPECT_EQ(m.Undo("zh-CN"), "撤销");
  EXPECT_EQ(m.Undo("ja-JP"), "取り消す");
  EXPECT_EQ(m.Undo("zh-HK"), "還原");
  std::string xa = m.Undo("en-XA");
  EXPECT_NE(xa, "Undo");
  EXPECT_FALSE(xa.empty());
  EXPECT_EQ(m.Undo(""), "Undo");
}

TEST_F(L10nTest, RootCatalogOverride) {
  auto root = i18n::NewCatalog(i18n::MemTree({{"en.json", R"({"title": "App"})"},
                                              {"ja.json", R"({"vantu.undo": "元に戻す!"})"}}),
                               "en");
  ASSERT_TRUE(root.has_value());
  i18n::Register(*root);
  EXPECT_EQ(m.Undo("ja"), "元に戻す!");
  EXPECT_EQ(m.Undo("zh-Hans"), "撤销");
  EXPECT_EQ(m.Undo("en"), "Undo");
  EXPECT_EQ(m.Undo("ko"), "Undo");
  i18n::resetDeclared();
}

}  // namespace
}  // namespace vantu::l10n

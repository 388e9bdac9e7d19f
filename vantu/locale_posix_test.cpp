#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "base/file.h"
#include "vantu/app_testing.h"
#include "vantu/framework.h"
#include "vantu/i18n/catalog.h"
#include "vantu/locale_internal.h"
#include "vantu/mainloop_internal.h"

namespace vantu {
namespace {

namespace fs = std::filesystem;
namespace headless = platform::headless;
using ::testing::ElementsAre;
using testing_app::RunningApp;

// A running application with its own user-data folder, VANTU_LOCALE set as given, and the
// languages en, ja and ko.
struct LocaleApp : RunningApp {
  fs::path dir;
  explicit LocaleApp(const char* env, const char* stored) {
    dir = fs::temp_directory_path() /
          ("vantu-locale-" + std::to_string(::getpid()) + "-" +
           std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    if (stored) std::ofstream(dir / "locale") << stored << "\n";
    app.SetPath("userData", dir.string());
    if (env) {
      ::setenv("VANTU_LOCALE", env, 1);
    } else {
      ::unsetenv("VANTU_LOCALE");
    }
    app.SetLanguages({"en", "ja", "ko"});
  }
  ~LocaleApp() {
    ::unsetenv("VANTU_LOCALE");
    ::unsetenv("VANTU_DIRECTION");
    fs::remove_all(dir);
  }
  std::string stored() {
    auto b = base::ReadFile((dir / "locale").string());
    return b ? *b : "<none>";
  }
};

TEST(LocaleStart, EnvironmentAgainstStoredChoice) {
  struct Case {
    const char* env;
    const char* stored;
    const char* want;
  };
  const Case cases[] = {
      {"ja", "ko", "ja"},        // the environment wins over the stored file
      {nullptr, "ko", "ko"},     // the stored file
      {"  ", "ko", "ko"},        // a blank variable counts as none
      {"!!", "ko", "en"},        // not a tag: the system decides; the file is not read
      {nullptr, nullptr, "en"},  // nothing chosen, system prefers de: the first language
      {nullptr, " ja-JP \n", "ja"},
  };
  for (const Case& c : cases) {
    LocaleApp h(c.env, c.stored);
    h.driver.UpdateApp([](headless::AppRecord& r) { r.Languages = {"de-DE"}; });
    h.run([&] { EXPECT_EQ(h.app.Locale(), c.want) << (c.env ? c.env : "-") << " " << c.stored; });
  }
}

TEST(LocaleStart, EnvironmentChoiceHoldsOnlyDuringStartUp) {
  LocaleApp h("ja", "fr");
  std::vector<std::string> heard;
  h.app.OnLocaleChanged([&](const std::string& l) { heard.push_back(l); });
  h.app.SetLocale("ko");  // before the application is ready: ignored
  h.run([&] {
    EXPECT_EQ(h.app.Locale(), "ja");
    EXPECT_EQ(h.app.ChosenLocale(), "ja");
    h.app.SetLocale("ko");
    RunOnMain([] {});  // after the posted choice
    EXPECT_EQ(h.app.Locale(), "ko");
    EXPECT_EQ(h.app.ChosenLocale(), "ko");
  });
  EXPECT_THAT(heard, ElementsAre("ko"));
  EXPECT_EQ(h.stored(), "fr\n");  // an environment choice never rewrites the file
}

TEST(LocaleChoice, StoredBlankAndSuperseded) {
  LocaleApp h(nullptr, nullptr);
  h.driver.UpdateApp([](headless::AppRecord& r) { r.Languages = {"ja-JP"}; });
  std::vector<std::string> heard;
  h.app.OnLocaleChanged([&](const std::string& l) { heard.push_back(l); });
  h.run([&] {
    EXPECT_EQ(h.app.Locale(), "ja");
    EXPECT_EQ(h.app.ChosenLocale(), "");
    // Two choices from another thread while the main thread is busy: only the later one is
    // applied.
    std::promise<void> gate;
    postMain([done = gate.get_future().share()] { done.wait(); });
    h.app.SetLocale("en");
    h.app.SetLocale("ko");
    gate.set_value();
    RunOnMain([] {});
    EXPECT_EQ(h.app.Locale(), "ko");
    EXPECT_EQ(h.stored(), "ko\n");
    // A blank choice deletes the file and follows the system again.
    h.app.SetLocale("  ");
    RunOnMain([] {});
    EXPECT_EQ(h.app.Locale(), "ja");
    EXPECT_EQ(h.stored(), "<none>");
    h.app.SetLocale("en-XA");
    RunOnMain([] {});
    EXPECT_EQ(h.app.Locale(), "en-XA");
  });
  EXPECT_THAT(heard, ElementsAre("ko", "ja", "en-XA"));
}

TEST(LocaleChoice, SystemChangesNotifyOnlyRealChanges) {
  LocaleApp h(nullptr, nullptr);
  h.driver.UpdateApp([](headless::AppRecord& r) {
    r.Languages = {"fr-FR", "fr-fr", "not a tag!"};
    r.Region = {"de_DE@rg=chzzzz", 9, 0};
  });
  std::vector<std::string> heard;
  h.app.OnLocaleChanged([&](const std::string& l) { heard.push_back("locale " + l); });
  h.app.OnRegionChanged([&](const i18n::Region& r) { heard.push_back("region " + r.Locale); });
  auto system_changed = [&] {
    RunOnMain([&] { h.app.handler().LocaleChanged(); });
    RunOnMain([] {});  // after the update the handler posted
  };
  h.run([&] {
    EXPECT_EQ(h.app.Locale(), "en");
    EXPECT_THAT(h.app.PreferredLanguages(), ElementsAre("fr-FR"));
    EXPECT_EQ(h.app.Region().Locale, "de-CH");
    EXPECT_EQ(h.app.Region().FirstWeekday, i18n::FirstWeekday("de-CH"));
    const std::size_t sets = h.driver.App().LanguageSets.size();
    // Same locale and region, new preferred languages: handed over, nobody told.
    h.driver.UpdateApp([](headless::AppRecord& r) { r.Languages = {"fr-FR", "de"}; });
    system_changed();
    EXPECT_TRUE(heard.empty());
    auto app_rec = h.driver.App();
    ASSERT_EQ(app_rec.LanguageSets.size(), sets + 1);
    EXPECT_THAT(app_rec.LanguageSets.back().first, ElementsAre("en", "fr-FR", "de"));
    // Nothing changed at all: nothing handed over either.
    system_changed();
    EXPECT_EQ(h.driver.App().LanguageSets.size(), sets + 1);
    h.driver.UpdateApp([](headless::AppRecord& r) {
      r.Languages = {"ko-KR"};
      r.Region.Locale = "en_GB";
    });
    system_changed();
    EXPECT_THAT(heard, ElementsAre("locale ko", "region en-GB"));
  });
}

TEST(LocaleChoice, DirectionAndTheMessageLibrary) {
  LocaleApp h(nullptr, nullptr);
  h.app.SetLanguages({"en", "ar"});
  h.driver.UpdateApp([](headless::AppRecord& r) { r.Languages = {"ar-EG"}; });
  ::setenv("VANTU_DIRECTION", "RTL", 1);  // not exactly "rtl"/"ltr": the locale decides
  h.run([&] {
    EXPECT_EQ(i18n::Locale(), "ar");
    EXPECT_TRUE(appRightToLeft());
    ::setenv("VANTU_DIRECTION", "ltr", 1);
    EXPECT_FALSE(appRightToLeft());
  });
  auto sets = h.driver.App().LanguageSets;
  ASSERT_FALSE(sets.empty());
  EXPECT_EQ(sets.front().second, "rtl");
}

}  // namespace
}  // namespace vantu

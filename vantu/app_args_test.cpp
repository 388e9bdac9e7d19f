#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "base/errorf.h"
#include "vantu/app.h"
#include "vantu/app_internal.h"
#include "vantu/framework.h"
#include "vantu/internal/platform/headless/headless.h"
#include "vantu/mainloop_internal.h"

namespace vantu {
namespace {

namespace headless = platform::headless;
namespace fs = std::filesystem;
using ::testing::ElementsAre;

struct Fixture : ::testing::Test {
  Framework fw{[] { return headless::New(); }};
  Application& app = fw.app();
  headless::Driver driver = *headless::Driver::For(fw.backend());
  fs::path dir;

  void SetUp() override {
    app.setForceStopDelay(std::chrono::nanoseconds::zero());
    dir = fs::temp_directory_path() /
          ("vantu-args-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  void TearDown() override { fs::remove_all(dir); }
  void touch(const std::string& name) { std::ofstream(dir / name) << "x"; }
};

TEST(AppArgs, FileURLPathsAsWindowsReadsThem) {
  // Expectations as Python's nturl2path.url2pathname gives them for the path part.
  struct Case {
    const char* url;
    std::optional<std::string> path;
  };
  const Case cases[] = {
      {"file:///C:/Docs/a.quib", "C:\\Docs\\a.quib"},
      {"file:///C:/Docs/a%20b.quib", "C:\\Docs\\a b.quib"},
      {"FILE:///c:/x/%C3%A9.quib", "C:\\x\\\xC3\xA9.quib"},
      {"file://localhost/C:/x.quib", "C:\\x.quib"},
      {"file:/C:/x.quib", "C:\\x.quib"},
      {"file:///C:/x.quib?q=1#top", "C:\\x.quib"},
      {"file://server/share/x.quib", std::nullopt},  // would lose its host
      {"file:///C:/bad%zz.quib", std::nullopt},
      {"dorvelquib:a.quib", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(fileURLPath(c.url), c.path);
  }
}

TEST(AppArgs, ValidSchemesAndLoginArgument) {
  for (const char* ok : {"a+b.c-d", "dorvelquib", "x1"}) EXPECT_TRUE(validScheme(ok)) << ok;
  for (const char* bad : {"", "1abc", "ab_c", "-a"}) EXPECT_FALSE(validScheme(bad)) << bad;

  auto [args, login] = takeLoginArg({"program", kLoginArg, "x"});
  EXPECT_THAT(args, ElementsAre("program", "x"));
  EXPECT_TRUE(login);
  auto [first, first_login] = takeLoginArg({kLoginArg, "x"});
  EXPECT_THAT(first, ElementsAre(kLoginArg, "x"));
  EXPECT_FALSE(first_login);
}

TEST_F(Fixture, SortsArgumentsUrlsFirst) {
  touch("report.quib");
  touch("a.QUIB");
  touch("note.txt");
  fs::create_directories(dir / "x.quib");
  ASSERT_TRUE(app.RegisterURLScheme("Mailer"));
  std::vector<std::string> got;
  app.OnOpenURL([&](const std::string& u) { got.push_back("url " + u); });
  app.OnOpenFile([&](const std::string& f) { got.push_back("file " + f); });
  std::string abs = (dir / "report.quib").string();
  app.deliverArgs(
      {abs, "dorvelquib://open?id=1", "DorvelQuib:x", "mailto:x", "mailer:y", "a.QUIB", "x.quib",
       "note.txt", "missing.quib", "dorvelquib:a.quib", "C:\\Docs\\report.quib"},
      dir.string());
  EXPECT_THAT(got, ElementsAre("url dorvelquib://open?id=1", "url DorvelQuib:x", "url mailer:y",
                               "url dorvelquib:a.quib", "file " + abs,
                               "file " + (dir / "a.QUIB").string()));
}

TEST_F(Fixture, FileExtensions) {
  app.SetFileExtensions({".QUIB", "quib", ".", "", ".Dash"});
  touch("a.dash");
  touch("b.quib");
  EXPECT_EQ(app.fileArgs({"a.dash", "b.quib", "c"}, dir.string()).size(), 2u);
  Application::BuildInfo none;
  none.FileExtensions.clear();
  app.setBuildInfo(none);
  EXPECT_TRUE(app.fileArgs({"b.quib"}, dir.string()).empty());
}

TEST_F(Fixture, SchemeRegistration) {
  auto bad = app.RegisterURLScheme("ab_c");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().message(), "vantu: invalid URL scheme \"ab_c\"");
  EXPECT_FALSE(app.IsURLSchemeRegistered(""));
  EXPECT_FALSE(app.handlesScheme("web+x"));
  ASSERT_TRUE(app.RegisterURLScheme("Web+X"));
  EXPECT_TRUE(app.handlesScheme("WEB+x"));
  EXPECT_TRUE(app.IsURLSchemeRegistered("web+x"));
  EXPECT_THAT(driver.App().URLSchemes, ElementsAre("web+x quib.dorvel Dorvel.Quib"));
  // A platform failure is returned; the process still handles the scheme.
  driver.UpdateApp(
      [](headless::AppRecord& r) { r.Fail["RegisterURLScheme"] = base::Errorf("denied"); });
  auto failed = app.RegisterURLScheme("other");
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message(), "denied");
  EXPECT_TRUE(app.handlesScheme("other"));
  ASSERT_TRUE(app.UnregisterURLScheme("web+x"));
  EXPECT_FALSE(app.handlesScheme("web+x"));
  EXPECT_FALSE(app.IsURLSchemeRegistered("web+x"));
}

TEST_F(Fixture, LaunchArgumentsAfterReadyAndLogin) {
  touch("doc.quib");
  app.setLaunchArguments({"doc.quib", "dorvelquib:go"}, dir.string());
  std::vector<std::string> got;
  app.OnOpenURL([&](const std::string& u) { got.push_back(u); });
  app.OnOpenFile([&](const std::string& f) { got.push_back(f); });
  app.WhenReady([&] {
    got.push_back("ready");
    ASSERT_TRUE(app.SetOpenAtLogin(true));
    EXPECT_TRUE(app.OpenAtLogin());
    EXPECT_FALSE(app.WasOpenedAtLogin());
    driver.UpdateApp(
        [](headless::AppRecord& r) { r.Fail["SetOpenAtLogin"] = base::Errorf("policy"); });
    EXPECT_FALSE(app.SetOpenAtLogin(false));
    app.Quit();
  });
  ASSERT_TRUE(app.Run());
  EXPECT_THAT(got, ElementsAre("ready", "dorvelquib:go", (dir / "doc.quib").string()));
  EXPECT_EQ(driver.App().LoginEntries.at("quib.dorvel"), std::string("Dorvel.Quib ") + kLoginArg);
}

TEST_F(Fixture, RelaunchAfterQuitAndCanceledByPrevention) {
  std::vector<std::vector<std::string>> relaunched;
  app.hooks().relaunchNow = [&](const std::vector<std::string>& a) { relaunched.push_back(a); };
  bool prevent = true;
  app.OnBeforeQuit([&](QuitEvent& e) {
    if (prevent) e.PreventDefault();
  });
  app.WhenReady([&] {
    app.Relaunch({"--again"});
    postMain([&] {
      prevent = false;
      app.Relaunch({});
    });
  });
  ASSERT_TRUE(app.Run());
  ASSERT_EQ(relaunched.size(), 1u);
  EXPECT_TRUE(relaunched[0].empty()) << "an empty list restarts with this process's arguments";
}

TEST(Color, Parse) {
  // Expectations agree with the color-string package's rgb parsing on the shared syntax.
  struct Case {
    const char* text;
    std::optional<Color> want;
  };
  const Case cases[] = {
      {"#FFF", Color{255, 255, 255, 255}},
      {"#1234", Color{17, 34, 51, 68}},
      {" #0a0B0c ", Color{10, 11, 12, 255}},
      {"#01020380", Color{1, 2, 3, 128}},
      {"rgba(0 0 255 / 0.5)", Color{0, 0, 255, 128}},
      {"rgb(100%, 0, 0, 50%)", Color{255, 0, 0, 128}},
      {"RGB(1,2,3)", Color{1, 2, 3, 255}},
      {"rgb(300, -5, 127.5)", Color{255, 0, 128, 255}},
      {"transparent", Color{0, 0, 0, 0}},
      {"#12345", std::nullopt},
      {"#ggg", std::nullopt},
      {"rgb(1, 2)", std::nullopt},
      {"rgb(1, 2, x)", std::nullopt},
      {"rgb(nan, 2, 3)", std::nullopt},
      {"hsl(0, 0%, 0%)", std::nullopt},
      {"red", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto got = parseColor(c.text);
    if (c.want) {
      ASSERT_TRUE(got);
      EXPECT_EQ(*got, *c.want);
    } else {
      ASSERT_FALSE(got);
    }
  }
  EXPECT_EQ(parseColor(" HSL(0) ").error().message(), "vantu: invalid color \"hsl(0)\"");
  EXPECT_EQ(*colorComponent("127.5", false), 128);
  EXPECT_EQ(*colorComponent("300", false), 255);
  EXPECT_EQ(*colorComponent("-5", false), 0);
  EXPECT_EQ(*colorComponent("0.5", true), 128);

  auto bg = parseBackground("light-dark(rgb(1, 2, 3), #000)");
  ASSERT_TRUE(bg);
  EXPECT_EQ(bg->first, (Color{1, 2, 3, 255}));
  EXPECT_EQ(bg->second, (Color{0, 0, 0, 255}));
  auto one = parseBackground("Light-Dark(#fff)");
  ASSERT_FALSE(one);
  EXPECT_EQ(one.error().message(), "vantu: invalid color \"Light-Dark(#fff)\"");
  auto both = parseBackground("#fff");
  ASSERT_TRUE(both);
  EXPECT_EQ(both->first, both->second);
}

}  // namespace
}  // namespace vantu

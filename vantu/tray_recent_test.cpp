#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "base/errorf.h"
#include "base/file.h"
#include "vantu/app.h"
#include "vantu/framework.h"
#include "vantu/internal/platform/headless/headless.h"
#include "vantu/mainloop_internal.h"
#include "vantu/modules_internal.h"
#include "vantu/tray.h"

namespace vantu {
namespace {

namespace headless = platform::headless;
namespace fs = std::filesystem;

struct TrayHarness {
  TrayHarness()
      : fw([] { return headless::New(); }),
        app(fw.app()),
        driver(*headless::Driver::For(fw.backend())) {
    app.setForceStopDelay(std::chrono::nanoseconds::zero());
    app.setLaunchArguments({}, "");
  }
  Framework fw;
  Application& app;
  headless::Driver driver;
};

TEST(Trays, CreationOptionsLimitsAndDestroy) {
  TrayHarness h;
  std::shared_ptr<Tray> tray;
  std::thread early([&] {
    // Before the application is ready: waits for it.
    TrayOptions o;
    o.ID = "t1";
    o.Icon = "png";
    o.Title = "42";
    o.MonospacedTitle = true;
    o.ToolTip = "tip";
    auto t = NewTray(o);
    ASSERT_TRUE(t) << t.error().message();
    tray = *t;
    tray->PopUpMenu();  // no menu: nothing
    auto a = tray->OnClick([] {});
    auto b = tray->OnClick([] {});
    a();
    EXPECT_TRUE(h.driver.Modules().Trays[0].Activatable);
    b();
    EXPECT_FALSE(h.driver.Modules().Trays[0].Activatable);
    struct Case {
      int w, h;
      const char* message;
    } cases[] = {{240, 22, "vantu: sized tray images unavailable"},
                 {241, 22, "vantu: tray image dimensions exceed limits"},
                 {240, 23, "vantu: tray image dimensions exceed limits"},
                 {0, 10, "vantu: tray image dimensions exceed limits"}};
    for (const auto& c : cases) {
      EXPECT_EQ(tray->SetIconSize("png", false, c.w, c.h).error().message(), c.message);
    }
    tray->SetVisible(false);
    tray->Destroy();
    tray->Destroy();
    tray->SetTitle("after");
    EXPECT_TRUE(tray->SetIcon("x", false));
    EXPECT_EQ(tray->Bounds(), platform::Rect{});
    // An icon the back end refuses: no tray, and the back end's tray is taken down again.
    h.driver.UpdateModules(
        [](headless::ModuleRecord& m) { m.Fail["SetImage"] = base::Errorf("bad image"); });
    TrayOptions bad;
    bad.Icon = "junk";
    auto refused = NewTray(bad);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message(), "bad image");
    h.app.Quit();
  });
  ASSERT_TRUE(h.app.Run());
  early.join();
  auto trays = h.driver.Modules().Trays;
  ASSERT_EQ(trays.size(), 2u);
  EXPECT_EQ(trays[0].ID, "t1");
  EXPECT_TRUE(trays[0].Monospaced);  // set before the title
  EXPECT_EQ(trays[0].Title, "42");
  EXPECT_EQ(trays[0].PopUps, 0);
  EXPECT_FALSE(trays[0].Visible);
  EXPECT_TRUE(trays[0].Destroyed);
  EXPECT_TRUE(trays[1].Destroyed);
}

struct RecentHarness : TrayHarness {
  RecentHarness() {
    dir = fs::temp_directory_path() /
          ("vantu-recent-" + std::to_string(reinterpret_cast<std::uintptr_t>(this)) + "-" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir);
    fs::create_directories(dir / "docs");
    app.SetPath("userData", dir.string());
  }
  ~RecentHarness() { fs::remove_all(dir); }
  std::string doc(const std::string& name) {
    auto p = dir / "docs" / name;
    std::ofstream(p) << "x";
    return p.string();
  }
  std::string stored() {
    auto text = base::ReadFile((dir / "recent-documents.json").string());
    return text ? *text : "";
  }
  fs::path dir;
};

TEST(RecentDocuments, CappedAtTenExactAndCleared) {
  RecentHarness h;
  h.app.WhenReady([&] {
    std::vector<std::string> docs;
    for (int i = 0; i < 11; ++i) docs.push_back(h.doc("d" + std::to_string(i)));
    for (const auto& d : docs) ASSERT_TRUE(h.app.AddRecentDocument(d));
    auto list = h.app.RecentDocuments();
    ASSERT_EQ(list.size(), 10u);
    EXPECT_EQ(list.front(), docs[10]);
    EXPECT_EQ(list.back(), docs[1]);
    // Re-adding moves to the front; a path differing in case is another document.
    ASSERT_TRUE(h.app.AddRecentDocument(docs[5]));
    EXPECT_EQ(h.app.RecentDocuments()[0], docs[5]);
    auto upper = h.doc("D5");
    ASSERT_TRUE(h.app.AddRecentDocument(upper));
    EXPECT_EQ(h.app.RecentDocuments()[1], docs[5]);
    // A deleted document is left out of the list and the submenu, but stays stored.
    fs::remove(docs[10]);
    auto now = h.app.RecentDocuments();
    EXPECT_EQ(std::count(now.begin(), now.end(), docs[10]), 0);
    EXPECT_NE(h.stored().find("d10"), std::string::npos);
    auto items = recentMenuItems();
    ASSERT_EQ(items.size(), now.size() + 2);
    EXPECT_EQ(items[0]->Label, "D5");
    EXPECT_EQ(items[0]->ToolTip, upper);
    EXPECT_EQ(items.back()->Label, "Clear Menu");
    EXPECT_FALSE(items.back()->Disabled);
    EXPECT_EQ(h.app.AddRecentDocument("").error().message(),
              "vantu: App.AddRecentDocument needs a path");
    ASSERT_TRUE(h.app.ClearRecentDocuments());
    EXPECT_EQ(h.stored(), "[]");
    EXPECT_TRUE(h.app.RecentDocuments().empty());
    items = recentMenuItems();
    ASSERT_EQ(items.size(), 1u);  // only the disabled clear item, no separator
    EXPECT_TRUE(items[0]->Disabled);
    h.app.Quit();
  });
  ASSERT_TRUE(h.app.Run());
  EXPECT_TRUE(h.driver.App().RecentDocuments.empty());
}

TEST(RecentDocuments, StoredListIsReadOnceAndTrimmedOnTheNextAdd) {
  RecentHarness h;
  std::string json = "[";
  std::vector<std::string> docs;
  for (int i = 0; i < 12; ++i) {
    docs.push_back(h.doc("s" + std::to_string(i)));
    std::string quoted;
    for (char c : docs.back()) {
      if (c == '\\') quoted += '\\';  // Windows paths
      quoted += c;
    }
    json += (i ? ",\"" : "\"") + quoted + "\"";
  }
  std::ofstream(h.dir / "recent-documents.json") << json << "]";
  h.app.WhenReady([&] {
    EXPECT_EQ(h.app.RecentDocuments().size(), 12u);
    auto fresh = h.doc("fresh");
    ASSERT_TRUE(h.app.AddRecentDocument(fresh));
    auto list = h.app.RecentDocuments();
    ASSERT_EQ(list.size(), 10u);
    EXPECT_EQ(list[0], fresh);
    // The back end's failure and the save's are joined, the list changed anyway.
    h.driver.UpdateApp([](headless::AppRecord& r) {
      r.Fail["AddRecentDocument"] = base::Errorf("system list full");
    });
    auto st = h.app.AddRecentDocument(docs[0]);
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error().message(), "system list full");
    EXPECT_EQ(h.app.RecentDocuments()[0], docs[0]);
    h.app.Quit();
  });
  ASSERT_TRUE(h.app.Run());
}

TEST(JumpLists, RefusedWholeAndRestoredOnFailure) {
  TrayHarness h;
  h.app.WhenReady([&] {
    JumpList& jl = h.app.JumpList();
    JumpListTask a;
    a.Title = "New window";
    a.Args = {"--new"};
    ASSERT_TRUE(jl.SetTasks({a}));
    JumpListTask untitled;
    auto refused = jl.SetTasks({a, untitled});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message(), "vantu: App.JumpList.SetTasks: every task needs a title");
    h.driver.UpdateApp(
        [](headless::AppRecord& r) { r.Fail["SetJumpList"] = base::Errorf("shell busy"); });
    JumpListTask b;
    b.Title = "Other";
    EXPECT_EQ(jl.SetTasks({b}).error().message(), "shell busy");
    auto tasks = jl.Tasks();
    ASSERT_EQ(tasks.size(), 1u);
    EXPECT_EQ(tasks[0].Title, "New window");
    EXPECT_EQ(tasks[0].Args, std::vector<std::string>{"--new"});
    h.app.Quit();
  });
  ASSERT_TRUE(h.app.Run());
  ASSERT_TRUE(h.driver.App().Jump.has_value());
  EXPECT_EQ(h.driver.App().Jump->Tasks[0].Title, "New window");
}

}  // namespace
}  // namespace vantu

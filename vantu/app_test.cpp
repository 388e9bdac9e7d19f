#include "vantu/app.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "base/errorf.h"
#include "vantu/app_internal.h"
#include "vantu/app_testing.h"
#include "vantu/framework.h"
#include "vantu/internal/platform/headless/headless.h"
#include "vantu/mainloop_internal.h"

namespace vantu {
namespace {

namespace headless = platform::headless;
using ::testing::ElementsAre;

// A window of the fake window layer: logs what the quit protocol does to it.
struct FakeWindow final : AppWindow {
  FakeWindow(std::string n, std::vector<std::string>& l) : name(std::move(n)), log(l) {}
  std::string name;
  std::vector<std::string>& log;
  bool prevent = false;
  bool open = true;
  std::function<void()> on_close;

  bool close() override {
    log.push_back("close " + name);
    if (on_close) on_close();
    if (prevent) return false;
    open = false;
    return true;
  }
  void fireClose() override { log.push_back("fire " + name); }
  void destroy() override {
    log.push_back("destroy " + name);
    open = false;
  }
  bool hasPlatformWindow() override { return open; }
};

struct AppHarness {
  explicit AppHarness(headless::Options o = {})
      : fw([&] { return headless::New(std::move(o)); }),
        app(fw.app()),
        driver(*headless::Driver::For(fw.backend())) {
    testing_app::MakeQuiet(app);
    app.hooks().windows = [this] {
      std::vector<std::shared_ptr<AppWindow>> open;
      for (auto& w : windows)
        if (w->open) open.push_back(w);
      return open;
    };
    app.hooks().saveWindowStates = [this] { log.push_back("save states"); };
    app.hooks().flushClipboard = [this] { log.push_back("flush clipboard"); };
  }
  std::shared_ptr<FakeWindow> window(std::string name) {
    windows.push_back(std::make_shared<FakeWindow>(std::move(name), log));
    return windows.back();
  }
  // Counts fires of a no-argument event.
  int* count(listeners<void()>& l) {
    counters.push_back(std::make_unique<int>(0));
    int* c = counters.back().get();
    l.add([c] { ++*c; });
    return c;
  }

  Framework fw;
  Application& app;
  headless::Driver driver;
  std::vector<std::shared_ptr<FakeWindow>> windows;
  std::vector<std::string> log;
  std::vector<std::unique_ptr<int>> counters;
};

TEST(AppLifecycle, ReadyRunsListenersThenQueuedClosuresAndFinishesOnce) {
  AppHarness h;
  h.app.OnReady([&] { h.log.push_back("onReady"); });
  h.app.WhenReady([&] { h.log.push_back("when 1"); });
  h.app.WhenReady([&] {
    h.log.push_back("when 2");
    EXPECT_TRUE(h.app.IsReady());
    // After ready, WhenReady posts: never synchronous, also on the main thread.
    h.app.WhenReady([&] {
      h.log.push_back("when late");
      h.app.Quit();
    });
    h.log.push_back("after late");
  });
  h.app.OnQuit([&] { h.log.push_back("onQuit"); });
  EXPECT_FALSE(h.app.IsReady());
  ASSERT_TRUE(h.app.Run());
  EXPECT_THAT(h.log, ElementsAre("onReady", "when 1", "when 2", "after late", "when late",
                                 "flush clipboard", "save states", "onQuit"));
  EXPECT_TRUE(h.driver.Exited());
  EXPECT_TRUE(h.app.nativeClosed());
  // The queue is shut down: later posts are dropped.
  h.app.Quit();
}

TEST(AppLifecycle, RunRefusals) {
  {
    AppHarness h;
    base::Status off;
    std::thread([&] { off = h.app.Run(); }).join();
    ASSERT_FALSE(off);
    EXPECT_EQ(off.error().message(), "vantu: App.Run must be called from the main thread");
    base::Status again;
    h.app.WhenReady([&] {
      again = h.app.Run();
      h.app.Quit();
    });
    EXPECT_TRUE(h.app.Run()) << "a refused Run from another thread leaves Run usable";
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error().message(), "vantu: App.Run called twice");
  }
  {
    headless::Options o;
    o.InitError = base::Errorf("headless: no display");
    AppHarness h(o);
    auto first = h.app.Run();
    ASSERT_FALSE(first);
    EXPECT_EQ(first.error().message(), "headless: no display");
    auto second = h.app.Run();
    ASSERT_FALSE(second);
    EXPECT_EQ(second.error().message(), "vantu: App.Run called twice");
  }
}

TEST(AppLifecycle, PreventedQuitsCancelAndASecondQuitStartsOver) {
  struct Case {
    const char* name;
    bool before, window, will;
    std::vector<std::string> log;     // of the first, prevented quit
    std::vector<std::string> closes;  // of the second: windows closed before stay closed
  };
  const Case cases[] = {
      {"before-quit", true, false, false, {}, {"close a", "close b"}},
      {"second window", false, true, false, {"close a", "close b"}, {"close b"}},
      {"will-quit", false, false, true, {"close a", "close b"}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AppHarness h;
    h.window("a");
    auto b = h.window("b");
    b->prevent = c.window;
    bool prevent_before = c.before, prevent_will = c.will;
    h.app.OnBeforeQuit([&](QuitEvent& e) {
      EXPECT_FALSE(e.SessionEnding);
      if (prevent_before) e.PreventDefault();
    });
    h.app.OnWillQuit([&](QuitEvent& e) {
      if (prevent_will) e.PreventDefault();
    });
    int* canceled = h.count(h.app.onQuitCanceled);
    int* quit = h.count(h.app.onQuit);
    std::vector<std::string> first;
    h.app.WhenReady([&] {
      h.app.Quit();
      postMain([&] {
        first = h.log;
        h.log.clear();
        EXPECT_EQ(*canceled, 1);
        EXPECT_EQ(*quit, 0);
        prevent_before = prevent_will = false;
        b->prevent = false;
        h.app.Quit();
      });
    });
    ASSERT_TRUE(h.app.Run());
    EXPECT_EQ(first, c.log);
    std::vector<std::string> second = c.closes;
    second.insert(second.end(), {"flush clipboard", "save states"});
    EXPECT_EQ(h.log, second);
    EXPECT_EQ(*canceled, 1);
    EXPECT_EQ(*quit, 1);
  }
}

TEST(AppLifecycle, QuitTwiceRunsTheProtocolOnce) {
  AppHarness h;
  int* quit = h.count(h.app.onQuit);
  int before = 0;
  h.app.OnBeforeQuit([&](QuitEvent&) { ++before; });
  h.app.WhenReady([&] {
    h.app.Quit();
    h.app.Quit();
  });
  ASSERT_TRUE(h.app.Run());
  EXPECT_EQ(before, 1);
  EXPECT_EQ(*quit, 1);
}

TEST(AppLifecycle, SessionEndFiresOnceIgnoresPreventionAndFinishesOnce) {
  for (bool during_quit : {false, true}) {
    SCOPED_TRACE(during_quit ? "during a quit" : "idle");
    AppHarness h;
    auto a = h.window("a");
    a->prevent = true;
    std::vector<bool> ending;
    h.app.OnBeforeQuit([&](QuitEvent& e) {
      ending.push_back(e.SessionEnding);
      if (!during_quit) e.PreventDefault();
    });
    h.app.OnWillQuit([&](QuitEvent& e) {
      ending.push_back(e.SessionEnding);
      e.PreventDefault();
    });
    int* quit = h.count(h.app.onQuit);
    h.app.WhenReady([&] {
      if (during_quit) {
        // A quit protocol that is still in progress when the session ends.
        a->on_close = [&] { h.app.handler().Terminating(); };
        h.app.Quit();
      } else {
        h.driver.Post([](platform::AppHandler& a) { a.Terminating(); });
      }
      // The loop of a real back end ends with the session; this one is told to.
      h.driver.Post([&](platform::AppHandler&) { h.fw.backend().Quit(); });
    });
    ASSERT_TRUE(h.app.Run());
    EXPECT_EQ(*quit, 1) << "Terminating and the end of Run both reach the finish step";
    if (during_quit) {
      EXPECT_EQ(ending, std::vector<bool>{false});
    } else {
      EXPECT_EQ(ending, (std::vector<bool>{true, true}));
      EXPECT_THAT(h.log, ElementsAre("fire a", "destroy a", "flush clipboard", "save states"));
    }
  }
}

TEST(AppLifecycle, LastWindowClosed) {
  struct Case {
    const char* name;
    bool listener, quitting;
    int all_closed, before_quits;
  };
  const Case cases[] = {
      {"listener keeps running", true, false, 1, 0},
      {"no listener quits", false, false, 0, 1},
      {"during a quit neither", true, true, 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AppHarness h;
    int all_closed = 0, before = 0;
    if (c.listener) h.app.OnWindowAllClosed([&] { ++all_closed; });
    h.app.OnBeforeQuit([&](QuitEvent& e) {
      ++before;
      if (!c.quitting) e.PreventDefault();
    });
    h.app.OnWillQuit([&](QuitEvent&) {
      if (c.quitting) h.app.lastWindowClosed();
    });
    h.app.WhenReady([&] {
      if (c.quitting) {
        h.app.Quit();
        return;
      }
      h.app.lastWindowClosed();
      postMain([&] {
        EXPECT_EQ(all_closed, c.all_closed);
        EXPECT_EQ(before, c.before_quits);
        before = 100;  // the next before-quit lets the quit through
        h.app.OnBeforeQuit([](QuitEvent&) {});
        h.fw.backend().Quit();
      });
    });
    ASSERT_TRUE(h.app.Run());
    if (c.quitting) {
      EXPECT_EQ(all_closed, 0);
      EXPECT_EQ(before, 1);
    }
  }
}

TEST(AppLifecycleDeathTest, ExitEndsWithTheStatusWithoutQuitEvents) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        AppHarness h;
        h.window("a");
        h.app.OnQuit([] { std::fputs("quit fired\n", stderr); });
        h.app.OnBeforeQuit([](QuitEvent&) { std::fputs("before fired\n", stderr); });
        h.app.hooks().saveWindowStates = [] { std::fputs("states saved\n", stderr); };
        std::thread([&] { h.app.Exit(3); }).detach();
        ASSERT_TRUE(h.app.Run());
      },
      ::testing::ExitedWithCode(3),
      ::testing::AllOf(::testing::HasSubstr("states saved"),
                       ::testing::Not(::testing::HasSubstr("fired"))));
}

TEST(AppLifecycleDeathTest, ForceStopEndsAHungLoop) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        AppHarness h;
        h.app.setForceStopDelay(std::chrono::milliseconds(1));
        h.app.OnQuit([] { std::fputs("quit fired\n", stderr); });
        h.app.WhenReady([&] {
          h.app.Quit();
          // A nested loop (a modal dialog, say) that never returns.
          postMain([&] {
            for (;;) h.fw.backend().Step();
          });
        });
        (void)h.app.Run();
        std::fputs("run returned\n", stderr);
        std::exit(7);
      },
      ::testing::ExitedWithCode(0), ::testing::HasSubstr("quit fired"));
}

// ---- properties ----

TEST(AppProperties, NameAndVersion) {
  struct Case {
    const char* exe;
    std::optional<platform::PackageInfo> package;
    const char* set_name;
    const char* set_version;
    const char* name;
    const char* version;
  };
  const Case cases[] = {
      {"/opt/x/Tool.exe", std::nullopt, "", "", "Tool", ""},
      {"C:\\x\\Tool.EXE", std::nullopt, "", "", "Tool.EXE", ""},
      {"/x/.exe", std::nullopt, "", "", "", ""},
      {"", std::nullopt, "", "", "VanTu", ""},
      {"/x/Tool.exe", platform::PackageInfo{"Pkg", "2.1", "id"}, "", "", "Pkg", "2.1"},
      {"/x/Tool.exe", platform::PackageInfo{"", "", "id"}, "", "", "Tool", ""},
      {"/x/Tool.exe", platform::PackageInfo{"Pkg", "2.1", "id"}, "Mine", "1.0", "Mine", "1.0"},
      {"built", std::nullopt, "", "", "Dorvel.Quib", "0.4.7"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.exe);
    AppHarness h;
    h.driver.UpdateApp([&](headless::AppRecord& r) { r.Package = c.package; });
    bool built = std::string(c.exe) == "built";
    if (built) h.app.setBuildInfo({});
    h.app.setExecutablePath(c.exe);
    h.app.SetName(c.set_name);
    h.app.SetVersion(c.set_version);
    EXPECT_EQ(h.app.Name(), c.name);
    EXPECT_EQ(h.app.Version(), c.version);
    EXPECT_EQ(h.app.IsPackaged(), built || c.package.has_value());
  }
}

TEST(AppProperties, StoredBeforeRunAppliedAfter) {
  AppHarness h;
  auto dock_menu = std::make_shared<platform::Menu>();
  h.app.SetActivationPolicy("accessory");
  h.app.Dock().SetMenu(dock_menu);
  h.app.SetDMABUFRenderer("off");
  h.app.SetName("Quib");
  EXPECT_EQ(h.driver.App().DockMenuSets, 0);
  h.app.WhenReady([&] {
    auto r = h.driver.App();
    EXPECT_EQ(r.InitOptions.ActivationPolicy, "accessory");
    EXPECT_EQ(r.InitOptions.DMABUFRenderer, "off");
    EXPECT_EQ(r.InitOptions.Name, "Quib");
    EXPECT_TRUE(r.Policies.empty());
    EXPECT_EQ(r.DockMenu, dock_menu);
    EXPECT_EQ(r.DockMenuSets, 1);
    h.app.Dock().Show();
    EXPECT_THAT(h.driver.App().Policies, ElementsAre("regular"));
    for (int n : {12, 0, -3}) {
      h.app.SetBadgeCount(n);
      EXPECT_EQ(h.app.Dock().Badge(), n > 0 ? std::to_string(n) : "");
    }
    h.app.Quit();
  });
  ASSERT_TRUE(h.app.Run());
}

TEST(AppProperties, ApplicationMenuAtReady) {
  auto def = std::make_shared<platform::Menu>();
  for (bool set_none : {false, true}) {
    AppHarness h;
    h.app.hooks().defaultMenu = [&] { return def; };
    if (set_none) h.app.SetMenu(nullptr);
    h.app.WhenReady([&] { h.app.Quit(); });
    ASSERT_TRUE(h.app.Run());
    auto r = h.driver.App();
    EXPECT_EQ(r.AppMenuSets, 1);
    EXPECT_EQ(r.AppMenu, set_none ? nullptr : def);
    EXPECT_EQ(h.app.Menu(), r.AppMenu);
  }
}

TEST(AppProperties, ControllerCallsFromAnotherThread) {
  AppHarness h;
  h.driver.UpdateApp(
      [](headless::AppRecord& r) { r.Fail["SetDockIcon"] = base::Errorf("bad png"); });
  h.app.WhenReady([&] {
    std::thread([&] {
      h.app.Focus();
      EXPECT_TRUE(h.app.IsActive());
      h.app.Hide();
      EXPECT_TRUE(h.app.IsHidden());
      h.app.Show();
      EXPECT_FALSE(h.app.IsHidden());
      AboutPanelOptions about;
      about.ApplicationName = "Quib";
      h.app.ShowAboutPanel(about);
      EXPECT_EQ(h.app.Dock().Bounce(true), 1);
      auto icon = h.app.Dock().SetIcon("x");
      ASSERT_FALSE(icon);
      EXPECT_EQ(icon.error().message(), "bad png");
      EXPECT_TRUE(h.app.ClearBrowsingData());
      h.app.Quit();
    }).detach();
  });
  ASSERT_TRUE(h.app.Run());
  auto r = h.driver.App();
  EXPECT_EQ(r.AboutPanels.size(), 1u);
  EXPECT_EQ(r.ClearedSiteData, 0x8000001Fu);
  // After the queue has shut down, calls from other threads return zero values.
  std::thread([&] {
    EXPECT_FALSE(h.app.IsActive());
    EXPECT_EQ(h.app.Dock().Bounce(false), 0);
    EXPECT_TRUE(h.app.Dock().SetIcon("x"));
  }).join();
}

TEST(AppProperties, ClearBrowsingDataOnTheMainThreadReturnsTheError) {
  AppHarness h;
  h.driver.UpdateApp([](headless::AppRecord& r) {
    r.Fail["ClearBrowsingData"] = base::Errorf("vantu: clearing browsing data failed");
  });
  base::Status got;
  h.app.WhenReady([&] {
    got = h.app.ClearBrowsingData();
    h.app.Quit();
  });
  ASSERT_TRUE(h.app.Run());
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().message(), "vantu: clearing browsing data failed");
}

TEST(AppPropertiesDeathTest, GuardedCallBeforeRunOnTheMainThread) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        AppHarness h;
        h.app.Focus();
      },
      "vantu: App.Focus called before App.Run");
}

TEST(AppHandler, Callbacks) {
  AppHarness h;
  std::vector<std::string> seen;
  h.app.OnOpenURL([&](const std::string& u) { seen.push_back("url " + u); });
  h.app.OnOpenFile([&](const std::string& p) { seen.push_back("file " + p); });
  h.app.OnSaveState([&] {
    seen.push_back("save");
    return std::string();
  });
  h.app.hooks().powerEvent = [&](std::string k) { seen.push_back("power " + k); };
  h.app.hooks().localeChangedFromSystem = [&] { seen.push_back("locale"); };
  auto off = h.app.OnMemoryWarning([&] { seen.push_back("memory"); });
  off();
  off();
  h.app.WhenReady([&] {
    auto& a = h.app.handler();
    a.OpenURLs({"a:1", "b:2", "c:3"});
    a.OpenFiles({"/f"});
    a.PowerEvent("resume");
    a.PowerEvent("suspend");
    a.PowerEvent("lock-screen");
    a.MemoryWarning();
    a.LocaleChanged();
    seen.push_back("after locale");
    h.app.Quit();
  });
  ASSERT_TRUE(h.app.Run());
  // Outside development mode on this back end, suspend saves nothing.
  EXPECT_THAT(seen, ElementsAre("url a:1", "url b:2", "url c:3", "file /f", "power resume",
                                "power suspend", "power lock-screen", "after locale", "locale"));
}

}  // namespace
}  // namespace vantu

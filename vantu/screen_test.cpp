#include "vantu/screen.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "vantu/app_testing.h"
#include "vantu/mainloop_internal.h"

namespace vantu {
namespace {

using ::testing::ElementsAre;
using testing_app::RunningApp;

Display screenDisplay(std::int64_t id, Rectangle bounds, bool primary = false) {
  Display d;
  d.ID = id;
  d.Bounds = bounds;
  d.WorkArea = bounds;
  d.Primary = primary;
  return d;
}

TEST(Screen, ChoosesDisplays) {
  RunningApp h;
  h.run([&] {
    EXPECT_EQ(Screen.PrimaryDisplay().ID, 0);  // no displays: the empty display
    EXPECT_EQ(Screen.DisplayMatching({0, 0, 10, 10}).ID, 0);
    h.driver.UpdateApp([](platform::headless::AppRecord& r) {
      r.Displays = {screenDisplay(1, {0, 0, 100, 100}), screenDisplay(2, {200, 0, 100, 100})};
    });
    EXPECT_EQ(Screen.PrimaryDisplay().ID, 1);  // none flagged: the first
    struct Case {
      Point p;
      std::int64_t want;
    };
    const Case nearest[] = {
        {{120, 50}, 1},  {{180, 50}, 2},  {{150, 50}, 1},  // equal distance: the first
        {{100, 100}, 1}, {{250, -30}, 2},
    };
    for (const Case& c : nearest) {
      EXPECT_EQ(Screen.DisplayNearestPoint(c.p).ID, c.want) << c.p.X << "," << c.p.Y;
    }
    EXPECT_EQ(Screen.DisplayMatching({90, 0, 150, 10}).ID, 2);
    EXPECT_EQ(Screen.DisplayMatching({1000, 1000, 5, 5}).ID, 1);  // overlaps none: the first
    EXPECT_TRUE(Screen.PanelCapabilities().Positioned);
  });
}

TEST(Shell, IconsAppsAndPaths) {
  RunningApp h;
  h.driver.UpdateApp([](platform::headless::AppRecord& r) {
    r.Apps = {{"zed", "1", "/z"},
              {"Beta", "2", "/b2"},
              {"beta", "3", "/b1"},
              {"Alpha", "4", "/a"},
              {"beta", "5", "/b1"}};
  });
  h.run([&] {
    (void)Shell.TypeIcon(".txt", 16);
    (void)Shell.TypeIcon("txt", 16);
    (void)Shell.TypeIcon(".", 16);
    (void)Shell.TypeIcon("..x", 16);
    EXPECT_EQ(Shell.TypeIcon("txt", 0).error().message(),
              "vantu: Shell.TypeIcon: size must be positive");
    EXPECT_EQ(Shell.FileIcon("a", -1).error().message(),
              "vantu: Shell.FileIcon: size must be positive");
    EXPECT_EQ(Shell.LaunchApp({"x", "y", ""}).error().message(),
              "vantu: Shell.LaunchApp: the app has no path");
    EXPECT_TRUE(
        base::Is(Shell.OpenExternal("https://example.invalid/").error(), base::ErrUnsupported));
    auto apps = Shell.InstalledApps();
    ASSERT_TRUE(apps);
    std::vector<std::string> ids;
    for (const auto& a : *apps) ids.push_back(a.ID);
    EXPECT_THAT(ids, ElementsAre("4", "3", "5", "2", "1"));
  });
  EXPECT_THAT(h.driver.App().ShellCalls,
              ElementsAre("TypeIcon txt 16", "TypeIcon txt 16", "TypeIcon  16", "TypeIcon .x 16",
                          "OpenExternal https://example.invalid/"));
}

}  // namespace
}  // namespace vantu

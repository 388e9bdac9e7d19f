#include "vantu/theme.h"

#include <gtest/gtest.h>

#include "vantu/app_testing.h"

namespace vantu {
namespace {

using testing_app::RunningApp;

TEST(ThemePreferences, JSONForm) {
  struct Case {
    ThemePreferences::Color accent;
    const char* json;
  };
  const Case cases[] = {
      {{0x12, 0xAB, 0xFF, 255},
       R"({"accent":"#12abff","reduceMotion":true,"reduceTransparency":false,"highContrast":false,"textScale":1.25})"},
      {{0x12, 0xAB, 0xFF, 0x80},
       R"({"accent":"#12abff80","reduceMotion":true,"reduceTransparency":false,"highContrast":false,"textScale":1.25})"},
      {{0x12, 0xAB, 0xFF, 0},
       R"({"accent":null,"reduceMotion":true,"reduceTransparency":false,"highContrast":false,"textScale":1.25})"},
  };
  for (const Case& c : cases) {
    ThemePreferences p;
    p.Accent = c.accent;
    p.ReduceMotion = true;
    p.TextScale = 1.25;
    EXPECT_EQ(*p.MarshalJSON(), c.json);
    ThemePreferences back;
    ASSERT_TRUE(back.UnmarshalJSON(c.json));
    if (c.accent.A == 0) p.Accent = {};
    EXPECT_EQ(back, p);
  }
  ThemePreferences bad;
  EXPECT_FALSE(bad.UnmarshalJSON(R"({"accent":"#zz"})"));
  EXPECT_FALSE(bad.UnmarshalJSON("{"));
  ThemePreferences zero;
  ASSERT_TRUE(zero.UnmarshalJSON("{}"));
  EXPECT_EQ(zero.TextScale, 0);  // taken as read
}

TEST(Theme, SourcePreferencesButtonsAndUpdates) {
  RunningApp h;
  int updated = 0;
  Theme.OnUpdated([&] { ++updated; });
  h.run([&] {
    Theme.SetSource("");
    EXPECT_EQ(Theme.Source(), "system");
    Theme.SetSource("dark");
    EXPECT_EQ(Theme.Source(), "dark");
    EXPECT_EQ(Theme.Preferences().TextScale, 1);  // the back end reports 0
    auto wb = Theme.WindowButtons();
    EXPECT_TRUE(wb.Has("close"));
    EXPECT_TRUE(wb.Has("minimize"));
    EXPECT_FALSE(wb.Empty());
    EXPECT_TRUE(Theme.SetGTKCSS("* {}"));  // no style sheets here: nothing happens
    h.driver.Post([](platform::AppHandler& a) { a.ThemeChanged(); });
    h.settle();
    EXPECT_EQ(updated, 1);
  });
}

}  // namespace
}  // namespace vantu

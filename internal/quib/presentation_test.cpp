#include "internal/quib/presentation.h"

#include <gtest/gtest.h>

namespace dorvel::quib {
namespace {

TEST(Presentation, ModeFor) {
  Presentation p;
  p.OpenModes = std::map<std::string, OpenMode>{{"notch", OpenMode("window")}, {"dock", OpenMode("dialog")}};
  EXPECT_EQ(p.ModeFor("notch"), "window");
  EXPECT_EQ(p.ModeFor("menubar"), "flyout");
  p.OpenMode = OpenMode("fullscreen");
  EXPECT_EQ(p.ModeFor("dock"), "fullscreen");  // unknown triggers never read the map
  EXPECT_EQ(p.ModeFor("menubar"), "fullscreen");
  EXPECT_EQ(p.Style(), "standard");
}

TEST(Presentation, ValidateOpenModes) {
  using Modes = std::map<std::string, OpenMode>;
  EXPECT_TRUE(ValidateOpenModes(std::nullopt));
  EXPECT_TRUE(ValidateOpenModes(Modes{}));
  EXPECT_TRUE(ValidateOpenModes(Modes{{"shortcut", OpenMode("dialog")}}));
  auto bad_mode = ValidateOpenModes(Modes{{"menubar", OpenMode("popup")}});
  ASSERT_FALSE(bad_mode);
  EXPECT_EQ(bad_mode.error().message(), "invalid open mode \"popup\" for trigger \"menubar\"");
  auto bad_trigger = ValidateOpenModes(Modes{{"tray", OpenMode("flyout")}});
  ASSERT_FALSE(bad_trigger);
  EXPECT_EQ(bad_trigger.error().message(), "unknown trigger \"tray\"");
}

TEST(Presentation, ValidatePlacements) {
  struct Case {
    std::vector<Placement> in;
    const char* error;
  } cases[] = {
      {{}, ""},
      {{Placement("menubar"), Placement("sidebar-bottom")}, ""},
      {{Placement("menubar"), Placement("sidebar-left"), Placement("menubar")}, "duplicate placement \"menubar\""},
      {{Placement("Menubar")}, "unknown placement \"Menubar\""},
  };
  for (const Case& c : cases) {
    auto st = ValidatePlacements(c.in);
    EXPECT_EQ(st ? "" : st.error().message(), c.error);
  }
}

TEST(Presentation, WithPlacementCopies) {
  Presentation p;
  p.Placements = {Placement("sidebar-left"), Placement("menubar")};
  p.OpenModes = std::map<std::string, OpenMode>{{"notch", OpenMode("window")}};
  Presentation added = p.WithPlacement(Placement("sidebar-left"), true);
  Presentation removed = p.WithPlacement(Placement("sidebar-left"), false);
  EXPECT_EQ(added.Placements, (std::vector<Placement>{Placement("menubar"), Placement("sidebar-left")}));
  EXPECT_EQ(removed.Placements, (std::vector<Placement>{Placement("menubar")}));
  (*added.OpenModes)["notch"] = OpenMode("dialog");
  EXPECT_EQ(p.OpenModes->at("notch"), "window");
  EXPECT_EQ(p.Placements.size(), 2u);
}

TEST(Presentation, NormalizeSidebarGroup) {
  std::string name64;
  for (int i = 0; i < 32; ++i) name64 += "\u00e9a";  // 64 code points, 96 bytes
  EXPECT_EQ(NormalizeSidebarGroup("  " + name64 + " ").value(), name64);
  EXPECT_TRUE(base::Is(NormalizeSidebarGroup(name64 + "b").error(), ErrGroupNameTooLong));
  EXPECT_TRUE(base::Is(NormalizeSidebarGroup("a\tb").error(), ErrGroupNameControl));
  EXPECT_TRUE(base::Is(NormalizeSidebarGroup("a\u0085b").error(), ErrGroupNameControl));
  EXPECT_EQ(NormalizeSidebarGroup("   ").value(), "");
  // Length is tested before control characters.
  EXPECT_TRUE(base::Is(NormalizeSidebarGroup(std::string(65, 'a') + "\x01").error(), ErrGroupNameTooLong));
}

}  // namespace
}  // namespace dorvel::quib

#include "vantu/menu.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <thread>

#include "vantu/app.h"
#include "vantu/framework.h"
#include "vantu/internal/menuicon/menuicon.h"
#include "vantu/internal/platform/headless/headless.h"
#include "vantu/mainloop_internal.h"
#include "vantu/modules_internal.h"

namespace vantu {
namespace {

namespace headless = platform::headless;

struct MenuHarness {
  MenuHarness()
      : fw([] { return headless::New(); }),
        app(fw.app()),
        driver(*headless::Driver::For(fw.backend())) {
    app.setForceStopDelay(std::chrono::nanoseconds::zero());
    app.setLaunchArguments({}, "");
  }
  // Runs fn on the main thread once the application is ready, then quits and drains.
  void run(std::function<void()> fn) {
    app.WhenReady([this, fn = std::move(fn)] {
      fn();
      app.Quit();
    });
    ASSERT_TRUE(app.Run());
  }
  Framework fw;
  Application& app;
  headless::Driver driver;
};

std::shared_ptr<MenuItem> menuItemOf(std::string id, std::string type = "", std::string role = "") {
  auto it = std::make_shared<MenuItem>();
  it->ID = std::move(id);
  it->Type = std::move(type);
  it->Role = std::move(role);
  return it;
}

std::vector<int> menuUpdateIDs(const headless::ModuleRecord& r) {
  std::vector<int> ids;
  for (const auto& u : r.MenuUpdates) ids.push_back(u->ID);
  return ids;
}

TEST(MenuModel, PreparationStructureAndSearch) {
  MenuHarness h;
  auto a = menuItemOf("a");
  auto menu = NewMenu({a, menuItemOf("b")});
  EXPECT_EQ(a->uid, 1);
  auto other = NewMenu({a});
  EXPECT_EQ(a->uid, 1);  // a second menu keeps the first uid
  EXPECT_EQ(a->parent.lock(), other);

  auto copy = menuItemOf("", "", "copy");
  auto own = menuItemOf("", "", "copy");
  own->Label = "Duplicate it";
  auto about = menuItemOf("", "", "about");
  auto emptySub = menuItemOf("s");
  emptySub->Submenu.emplace();
  menu->Append({copy, own, about, emptySub});
  EXPECT_EQ(copy->Label, "Copy");
  EXPECT_EQ(copy->roleLabel, "Copy");
  EXPECT_EQ(copy->Accelerator, "CmdOrCtrl+C");
  EXPECT_EQ(own->Label, "Duplicate it");
  EXPECT_EQ(own->roleLabel, "");
  EXPECT_TRUE(about->Hidden);
  EXPECT_EQ(emptySub->Type, "submenu");
  ASSERT_NE(emptySub->sub, nullptr);
  EXPECT_TRUE(emptySub->sub->items.empty());

  // Default submenus: nine edit items with two separators; the file menu holds only quit.
  auto edit = menuItemOf("", "", "editMenu");
  auto file = menuItemOf("", "", "fileMenu");
  menu->Append({edit, file});
  ASSERT_EQ(edit->sub->items.size(), 9u);
  EXPECT_EQ(std::count_if(edit->sub->items.begin(), edit->sub->items.end(),
                          [](auto& i) { return i->Type == "separator"; }),
            2);
  ASSERT_EQ(file->sub->items.size(), 1u);
  EXPECT_EQ(file->sub->items[0]->Role, "quit");
  EXPECT_EQ(defaultMenu(), nullptr);

  auto three = NewMenu({menuItemOf("x"), menuItemOf("y"), menuItemOf("z")});
  three->Insert(-5, menuItemOf("first"));
  three->Insert(1000, menuItemOf("last"));
  auto items = three->Items();
  EXPECT_EQ(items.front()->ID, "first");
  EXPECT_EQ(items.back()->ID, "last");

  // Remove reaches every depth of the live submenus; an empty id removes nothing.
  auto deep = menuItemOf("gone");
  auto holder = menuItemOf("holder");
  holder->Submenu = std::vector<std::shared_ptr<MenuItem>>{deep, menuItemOf("")};
  three->Append({holder, menuItemOf("gone")});
  three->Remove({""});
  EXPECT_EQ(three->Items().size(), 7u);
  three->Remove({"gone"});
  EXPECT_EQ(three->Items().size(), 6u);
  EXPECT_EQ(holder->sub->items.size(), 1u);
  EXPECT_EQ(holder->Submenu->size(), 2u);  // the program's list is not changed
  // The first item without an ID, items before their submenus.
  EXPECT_EQ(three->ItemByID(""), holder->sub->items[0]);
  EXPECT_EQ(three->ItemByID("holder"), holder);
  EXPECT_EQ(three->ItemByID("nothing"), nullptr);
}

TEST(MenuModel, SnapshotMapping) {
  MenuHarness h;
  auto it = menuItemOf("web", "checkbox");
  it->BadgeColor = "#ff0000";
  it->BadgeTextColor = "  ";
  it->Disabled = true;
  it->native = 7;
  auto plain = menuItemOf("odd", "bogus");
  plain->BadgeColor = "not a colour";
  auto menu = NewMenu({it, plain});
  auto s = snapshot(menu);
  ASSERT_EQ(s->Items.size(), 2u);
  EXPECT_EQ(s->Items[0]->Type, platform::MenuItemCheckbox);
  ASSERT_NE(s->Items[0]->BadgeColor, nullptr);
  EXPECT_EQ(*s->Items[0]->BadgeColor, (platform::Color{255, 0, 0, 255}));
  EXPECT_EQ(s->Items[0]->BadgeTextColor, nullptr);
  EXPECT_FALSE(s->Items[0]->Enabled);
  EXPECT_TRUE(s->Items[0]->Visible);
  EXPECT_EQ(s->Items[0]->Native, 7);
  EXPECT_EQ(s->Items[0]->Name, "web");
  EXPECT_EQ(s->Items[1]->Type, platform::MenuItemNormal);
  EXPECT_EQ(s->Items[1]->BadgeColor, nullptr);
  it->SetClick([](MenuItem&, std::shared_ptr<MenuWindow>) {});
  s = snapshot(menu);
  EXPECT_EQ(s->Items[0]->Native, 0);
  EXPECT_EQ(s->Items[0]->Name, "");
}

// A window of the menu tests: records what reached it; may have a host.
struct MenuTestWindow final : MenuWindow {
  std::shared_ptr<MenuWindow> hostWindow;
  platform::Window* platformWindow() override { return nullptr; }
  std::shared_ptr<MenuWindow> host() override { return hostWindow; }
  bool content() override { return true; }
  void editCommand(const std::string&) override {}
  bool hasConnection() override { return false; }
  void toggleConnectionDevTools() override {}
  void zoomChanged() override {}
  void close() override {}
  std::shared_ptr<Menu> menu() override { return nullptr; }
};

TEST(MenuModel, RadioGroupsCheckBoxesAndClicks) {
  MenuHarness h;
  std::vector<std::shared_ptr<MenuItem>> r;
  for (int i = 0; i < 6; ++i) r.push_back(menuItemOf("r" + std::to_string(i), "radio"));
  r[3]->Type = "separator";
  r[4]->Checked = true;
  auto box = menuItemOf("box", "checkbox");
  std::shared_ptr<MenuWindow> seen;
  box->Click = [&](MenuItem&, std::shared_ptr<MenuWindow> w) { seen = std::move(w); };
  auto menu = NewMenu({r[0], r[1], r[2], r[3], r[4], r[5], box});
  auto win = std::make_shared<MenuTestWindow>();
  win->hostWindow = std::make_shared<MenuTestWindow>();
  int clicks = 0;
  r[1]->Click = [&](MenuItem&, std::shared_ptr<MenuWindow>) { ++clicks; };
  h.run([&] {
    r[0]->Checked = true;  // loose write before any push: the group has one checked item
    // The second item of the first group: it alone is checked; the group is pushed, itself
    // first, and the second group is untouched.
    menuItemClicked(r[1]->uid, nullptr);
    EXPECT_TRUE(r[1]->IsChecked());
    EXPECT_FALSE(r[0]->IsChecked());
    EXPECT_TRUE(r[4]->IsChecked());
    // Unchecking unchecks only the item, yet pushes its whole group.
    r[1]->SetChecked(false);
    EXPECT_FALSE(r[2]->IsChecked());
    // A check box returns to its state after two clicks; the click goes to the host window.
    menuItemClicked(box->uid, win);
    EXPECT_TRUE(box->IsChecked());
    menuItemClicked(box->uid, win);
    EXPECT_FALSE(box->IsChecked());
    EXPECT_EQ(seen, win->hostWindow);
    menuItemClicked(9999, win);  // never given out: ignored
  });
  EXPECT_EQ(clicks, 1);
  EXPECT_EQ(menuUpdateIDs(h.driver.Modules()), (std::vector<int>{2, 1, 3, 2, 1, 3, 7, 7}));
}

}  // namespace
}  // namespace vantu

namespace vantu {
namespace {

TEST(MenuModel, DroppedItemsAreNeitherKeptNorClicked) {
  MenuHarness h;
  std::weak_ptr<MenuItem> weak;
  int clicked = 0;
  int uid;
  {
    auto it = menuItemOf("temp");
    it->Click = [&](MenuItem&, std::shared_ptr<MenuWindow>) { ++clicked; };
    auto menu = NewMenu({it});
    weak = it;
    uid = it->uid;
  }
  EXPECT_TRUE(weak.expired());  // the registry holds it weakly
  EXPECT_EQ(lookupMenuItem(uid), nullptr);
  h.run([&] { menuItemClicked(uid, nullptr); });
  EXPECT_EQ(clicked, 0);

  // The registry is swept when it reaches a multiple of 256 entries above 256 (512 here).
  MenuState& st = menuState();
  {
    for (int i = 0; i < 520; ++i) NewMenu({menuItemOf("")});  // dropped at once
    std::lock_guard lock(st.mu);
    EXPECT_LT(st.registry.size(), 100u);
  }
}

TEST(MenuIcons, SharedRecordsAndPublishedHashes) {
  MenuHarness h;
  // FNV-1a 64 test vectors.
  EXPECT_EQ(fnv1a(""), 0xcbf29ce484222325ull);
  EXPECT_EQ(fnv1a("a"), 0xaf63dc4c8601ec8cull);
  EXPECT_EQ(fnv1a("foobar"), 0x85944171f73967e8ull);

  auto png = menuicon::EncodePNG(1, 1, std::string("\x10\x20\x30\xff", 4));
  ASSERT_TRUE(png.has_value());
  auto a = NewMenuIcon(*png, false);
  auto b = NewMenuIcon(*png, false);
  auto t = NewMenuIcon(*png, true);
  ASSERT_TRUE(a && b && t);
  EXPECT_NE(a->get(), b->get());
  EXPECT_EQ((*a)->PlatformMenuIcon(), (*b)->PlatformMenuIcon());
  EXPECT_NE((*a)->PlatformMenuIcon(), (*t)->PlatformMenuIcon());
  EXPECT_TRUE((*t)->PlatformMenuIcon()->Template);
  auto bad = NewMenuIcon("not a png", false);
  ASSERT_FALSE(bad);
  EXPECT_TRUE(bad.error().message().starts_with("png: "));

  // Dropped icons leave the cache when it passes a multiple of 64 entries.
  for (int i = 0; i < 130; ++i) {
    auto p = menuicon::EncodePNG(1, 1, std::string(3, static_cast<char>(i)) + "\xff");
    ASSERT_TRUE(NewMenuIcon(*p, false));
  }
  std::lock_guard lock(menuState().mu);
  EXPECT_LT(menuState().iconCache.size(), 64u);
}

struct FakeSVG final : SVGImage {
  float w, h;
  int gotW = 0, gotH = 0;
  FakeSVG(float w_, float h_) : w(w_), h(h_) {}
  std::pair<float, float> Size() override { return {w, h}; }
  base::Result<std::string> Image(int width, int height, platform::Color) override {
    gotW = width;
    gotH = height;
    return std::string(static_cast<std::size_t>(width * height * 4), '\x7f');
  }
};

TEST(MenuIcons, SVGSizes) {
  MenuHarness h;
  struct Case {
    float w, h;
    int pw, ph;
  } cases[] = {{200, 50, 64, 16}, {1, 1000, 1, 64}, {10, 10, 64, 64}, {3, 2, 64, 43}};
  for (const auto& c : cases) {
    FakeSVG svg(c.w, c.h);
    auto icon = NewMenuIconSVG(&svg, true);
    ASSERT_TRUE(icon);
    EXPECT_EQ(svg.gotW, c.pw);
    EXPECT_EQ(svg.gotH, c.ph);
  }
  FakeSVG none(0, 10), inf(std::numeric_limits<float>::infinity(), 1),
      nan(std::numeric_limits<float>::quiet_NaN(), 1);
  for (FakeSVG* s : {&none, &inf, &nan}) {
    auto e = NewMenuIconSVG(s, false);
    ASSERT_FALSE(e);
    EXPECT_EQ(e.error().message(), "vantu: the SVG has no size");
  }
  EXPECT_EQ(NewMenuIconSVG(nullptr, false).error().message(), "vantu: NewMenuIconSVG of a nil SVG");
}

TEST(MenuRoles, ZoomSteps) {
  struct Case {
    double from;
    bool up;
    double to;
  } cases[] = {{1.0, true, 1.1},    {5.0, true, 5.0},     {0.3, true, 0.33},  {1.0, false, 0.9},
               {0.25, false, 0.25}, {1.0005, false, 0.9}, {0.1, false, 0.25}, {9, true, 5.0}};
  for (const auto& c : cases) {
    EXPECT_DOUBLE_EQ(nextZoom(c.from, c.up), c.to) << c.from << (c.up ? " in" : " out");
  }
}

TEST(MenuRoles, RelabelFollowsTheLocaleOnlyForRoleLabels) {
  MenuHarness h;
  auto copy = menuItemOf("", "", "copy");
  auto own = menuItemOf("", "", "paste");
  own->Label = "Mine";
  auto menu = NewMenu({copy, own});
  menuState().applicationMenu = [menu] { return menu; };
  h.run([&] {
    relabelMenus();  // nothing differs: nothing is sent
    EXPECT_EQ(h.driver.App().AppMenuSets, 1);
    // As if the label came from another locale.
    {
      std::lock_guard lock(menuState().mu);
      copy->Label = copy->roleLabel = "Kopieren";
    }
    relabelMenus();
    EXPECT_EQ(copy->Label, "Copy");
    EXPECT_EQ(copy->roleLabel, "Copy");
    EXPECT_EQ(own->Label, "Mine");
    EXPECT_EQ(h.driver.App().AppMenuSets, 2);
    EXPECT_EQ(menuUpdateIDs(h.driver.Modules()), (std::vector<int>{copy->uid}));
  });
}

TEST(MenuPopup, ScriptedChoiceIsClicked) {
  MenuHarness h;
  int clicked = 0;
  auto pick = menuItemOf("pick");
  pick->Click = [&](MenuItem&, std::shared_ptr<MenuWindow>) { ++clicked; };
  auto menu = NewMenu({menuItemOf("other"), pick});
  h.driver.UpdateModules([](headless::ModuleRecord& m) {
    m.PopupChoice = [](const platform::Menu& shown) { return shown.Items[1]->ID; };
  });
  h.run([&] { menu->PopupAt(nullptr, 3, 4); });
  EXPECT_EQ(clicked, 1);
  EXPECT_EQ(h.driver.Modules().Popups.size(), 1u);
}

}  // namespace
}  // namespace vantu

#include "vantu/internal/platform/input.h"

#include <gtest/gtest.h>

#include <cmath>

namespace vantu::platform {
namespace {

TEST(FlyoutPlace, FlipsClampsAndCuts) {
  const Rect work{0, 0, 1000, 800};
  Flyout below;  // side 0, start aligned
  // Room below: placed under the anchor.
  auto p = below.Place({100, 100, 50, 20}, {200, 100}, work);
  EXPECT_EQ(p.Bounds, (Rect{100, 120, 200, 100}));
  EXPECT_FALSE(p.FlippedY);
  // At the bottom of the work area: flips above.
  p = below.Place({100, 760, 50, 20}, {200, 100}, work);
  EXPECT_EQ(p.Bounds, (Rect{100, 660, 200, 100}));
  EXPECT_TRUE(p.FlippedY);
  // Fits neither side: stays below and the clamp pulls it up.
  p = below.Place({100, 300, 50, 20}, {200, 700}, Rect{0, 0, 1000, 800});
  EXPECT_FALSE(p.FlippedY);
  EXPECT_EQ(p.Bounds.Y, 100);
  // Wider than the work area: starts at its left edge, cut to its width.
  p = below.Place({100, 100, 50, 20}, {1500, 100}, work);
  EXPECT_EQ(p.Bounds.X, 0);
  EXPECT_EQ(p.Bounds.Width, 1000);
  // A zero width stays 1.
  p = below.Place({100, 100, 50, 20}, {0, 100}, work);
  EXPECT_EQ(p.Bounds.Width, 1);
  // Right side, centred, with a gap.
  Flyout right;
  right.Side = 2;
  right.Align = 1;
  right.Gap = 4;
  p = right.Place({100, 100, 50, 20}, {80, 40}, work);
  EXPECT_EQ(p.Bounds, (Rect{154, 90, 80, 40}));
}

TEST(WorkAreaFor, OverlapThenNearest) {
  Display a, b;
  a.Bounds = {0, 0, 1000, 800};
  a.WorkArea = {0, 0, 1000, 760};
  b.Bounds = {1000, 0, 1000, 800};
  b.WorkArea = {1000, 0, 1000, 760};
  EXPECT_EQ(WorkAreaFor({900, 10, 300, 100}, {a, b}), b.WorkArea);   // more on b
  EXPECT_EQ(WorkAreaFor({950, 10, 100, 100}, {a, b}), a.WorkArea);   // equal: earlier
  EXPECT_EQ(WorkAreaFor({2500, 10, 100, 100}, {a, b}), b.WorkArea);  // none: nearest
  EXPECT_EQ(WorkAreaFor({-500, 10, 100, 100}, {a, b}), a.WorkArea);
  // The task bar strip lies in the bounds but not the work area: nearest by bounds.
  EXPECT_EQ(WorkAreaFor({1100, 770, 10, 10}, {a, b}), b.WorkArea);
  EXPECT_EQ(WorkAreaFor({0, 0, 10, 10}, {}), Rect{});
}

TEST(ClickCounter, CountsWithinLimitsAcrossTheClockWrap) {
  const DoubleClick dc{std::chrono::milliseconds(500), 4, 4};
  struct Case {
    const char* name;
    int button;
    double x;
    std::uint32_t t0, t1;
    int second;
  };
  const Case cases[] = {
      {"inside", 0, 2, 1000, 1400, 2},
      {"other button", 1, 0, 1000, 1100, 1},
      {"gap too long", 0, 0, 1000, 1501, 1},
      {"gap at limit", 0, 0, 1000, 1500, 2},
      {"moved too far", 0, 5, 1000, 1100, 1},
      {"wraps past 2^32", 0, 0, 0xFFFFFF00u, 0x00000010u, 2},
      {"clock went back", 0, 0, 1000, 900, 1},
  };
  for (const Case& c : cases) {
    ClickCounter cc;
    EXPECT_EQ(cc.Press(0, 10, 10, c.t0, dc), 1) << c.name;
    EXPECT_EQ(cc.Press(c.button, 10 + c.x, 10, c.t1, dc), c.second) << c.name;
  }
  ClickCounter triple;
  triple.Press(0, 0, 0, 0, dc);
  triple.Press(0, 0, 0, 100, dc);
  EXPECT_EQ(triple.Press(0, 0, 0, 200, dc), 3);
  EXPECT_EQ(triple.Press(0, std::nan(""), 0, 300, dc), 1);
}

SurfaceEvent keyEvent(SurfaceEventKind kind, Key key) {
  SurfaceEvent e;
  e.Kind = kind;
  e.Key = key;
  e.PhysicalKey = key;
  return e;
}

TEST(HeldKeys, MadeUpKeyUpsDropTheRealOnes) {
  HeldKeys hk;
  std::vector<SurfaceEvent> sent;
  auto send = [&](SurfaceEvent e) {
    sent.push_back(e);
    return hk.Track(e);
  };
  EXPECT_TRUE(hk.Track(keyEvent(SurfaceEventKind::KeyDown, Key::A)));
  hk.LiftAll(Modifiers::Ctrl, send);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].Kind, SurfaceEventKind::KeyUp);
  EXPECT_EQ(sent[0].Key, Key::A);
  EXPECT_EQ(sent[0].Mods, Modifiers::Ctrl);
  EXPECT_FALSE(hk.Track(keyEvent(SurfaceEventKind::KeyUp, Key::A)));  // dropped
  EXPECT_TRUE(hk.Track(keyEvent(SurfaceEventKind::KeyUp, Key::A)));   // nothing known: delivered

  // Pressed again after the lift: the real key-up is delivered.
  hk.Track(keyEvent(SurfaceEventKind::KeyDown, Key::B));
  hk.LiftAll(Modifiers::None, send);
  hk.Track(keyEvent(SurfaceEventKind::KeyDown, Key::B));
  EXPECT_TRUE(hk.Track(keyEvent(SurfaceEventKind::KeyUp, Key::B)));
  EXPECT_EQ(hk.gone(), 0u);

  // A send that does not route through Track still moves the key to the gone list.
  hk.Track(keyEvent(SurfaceEventKind::KeyDown, Key::C));
  hk.LiftAll(Modifiers::None, [](SurfaceEvent) { return true; });
  EXPECT_EQ(hk.held(), 0u);
  EXPECT_EQ(hk.gone(), 1u);

  hk.Track(keyEvent(SurfaceEventKind::KeyDown, Key::D));
  hk.Track(keyEvent(SurfaceEventKind::FocusLost, Key::None));
  EXPECT_EQ(hk.held(), 0u);
  EXPECT_EQ(hk.gone(), 0u);
}

TEST(HeldKeys, PhysicalKeyDecidesWhenBothHaveOne) {
  HeldKeys hk;
  SurfaceEvent down = keyEvent(SurfaceEventKind::KeyDown, Key::Q);
  down.PhysicalKey = Key::A;  // an AZERTY layout
  hk.Track(down);
  SurfaceEvent up = keyEvent(SurfaceEventKind::KeyUp, Key::Z);
  up.PhysicalKey = Key::A;
  EXPECT_TRUE(hk.Track(up));
  EXPECT_EQ(hk.held(), 0u);
}

TEST(KeyCodeForXT, Table) {
  struct Case {
    std::uint8_t scan;
    bool ext;
    KeyCode want;
  };
  const Case cases[] = {
      {0x1C, false, 0x28}, {0x1C, true, 0x58},  {0x45, false, 0x48}, {0x45, true, 0x53},
      {0x2A, true, 0x00},  {0x2A, false, 0xE1}, {0x00, false, 0x00}, {0x01, false, 0x29},
      {0x02, false, 0x1E}, {0x0B, false, 0x27}, {0x10, false, 0x14}, {0x1E, false, 0x04},
      {0x2C, false, 0x1D}, {0x32, false, 0x10}, {0x39, false, 0x2C}, {0x3B, false, 0x3A},
      {0x44, false, 0x43}, {0x47, false, 0x5F}, {0x53, false, 0x63}, {0x54, false, 0x46},
      {0x55, false, 0x00}, {0x56, false, 0x64}, {0x57, false, 0x44}, {0x58, false, 0x45},
      {0x59, false, 0x67}, {0x64, false, 0x68}, {0x6E, false, 0x72}, {0x6F, false, 0x00},
      {0x76, false, 0x73}, {0x7E, false, 0x85}, {0x7F, false, 0x00}, {0xFF, false, 0x00},
      {0x48, true, 0x52},  {0x5B, true, 0xE3},  {0x5E, true, 0x66},  {0x5F, true, 0x00},
      {0x36, true, 0xE5},  {0x37, true, 0x46},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(KeyCodeForXT(c.scan, c.ext), c.want)
        << std::hex << int(c.scan) << (c.ext ? " extended" : "");
  }
}

TEST(PhysicalKeyForXT, PrintableKeysOnly) {
  int mapped = 0;
  for (int s = 0; s < 256; ++s)
    mapped += PhysicalKeyForXT(static_cast<std::uint8_t>(s)) != Key::None;
  EXPECT_EQ(mapped, 47);
  EXPECT_EQ(PhysicalKeyForXT(0x02), Key::Digit1);
  EXPECT_EQ(PhysicalKeyForXT(0x0B), Key::Digit0);
  EXPECT_EQ(PhysicalKeyForXT(0x10), Key::Q);
  EXPECT_EQ(PhysicalKeyForXT(0x32), Key::M);
  EXPECT_EQ(PhysicalKeyForXT(0x2B), Key::Backslash);
  EXPECT_EQ(PhysicalKeyForXT(0x2A), Key::None);
}

std::vector<SurfaceEventKind> kinds(const std::vector<SurfaceEvent>& evs) {
  std::vector<SurfaceEventKind> out;
  for (const auto& e : evs) out.push_back(e.Kind);
  return out;
}

TEST(TouchGesture, TapsLongPressesAndPans) {
  using K = SurfaceEventKind;
  struct Case {
    const char* name;
    double endX;
    std::uint32_t endT;
    bool canceled;
    std::vector<K> want;
    int button;
  };
  const Case cases[] = {
      {"tap", 105, 1200, false, {K::PointerPressed, K::PointerReleased, K::PointerLeft}, 0},
      {"long press", 100, 1600, false, {K::PointerPressed, K::PointerReleased, K::PointerLeft}, 1},
      {"pan", 110, 1200, false, {K::Scroll, K::PointerLeft}, -1},
      {"canceled", 110, 1200, true, {K::PointerLeft}, -1},
  };
  for (const Case& c : cases) {
    TouchGesture g;
    EXPECT_TRUE(g.Begin(7, 100, 50, 1000).empty());
    auto evs = g.End(7, c.endX, 50, c.endT, c.canceled);
    EXPECT_EQ(kinds(evs), c.want) << c.name;
    if (c.button >= 0) {
      EXPECT_EQ(evs[0].Button, c.button) << c.name;
      EXPECT_EQ(evs[0].X, 100) << c.name;  // at the start point
    }
    if (std::string(c.name) == "pan") {
      EXPECT_EQ(evs[0].X, 100);
      EXPECT_EQ(evs[0].DX, -10);
      EXPECT_TRUE(evs[0].Precise);
    }
    EXPECT_FALSE(g.Holds(7));
  }
  // A long press across the clock's wrap.
  TouchGesture w;
  w.Begin(1, 0, 0, 0xFFFFFF00u);
  EXPECT_EQ(w.End(1, 0, 0, 0x00000200u, false)[0].Button, 1);
}

TEST(TouchGesture, PinchZoomsAndThirdFingerIsIgnored) {
  TouchGesture g;
  g.Begin(1, 0, 0, 0);
  g.Begin(2, 100, 0, 0);
  EXPECT_TRUE(g.Begin(2, 5, 5, 0).empty());  // already down
  g.Begin(3, 500, 500, 0);
  EXPECT_TRUE(g.Move(3, 600, 600).empty());
  EXPECT_TRUE(g.Move(9, 1, 1).empty());  // not down
  // Scale of the single step.
  TouchGesture s;
  s.Begin(1, 0, 0, 0);
  s.Begin(2, 100, 0, 0);
  auto step = s.Move(2, 150, 0);
  ASSERT_EQ(step.size(), 2u);
  EXPECT_DOUBLE_EQ(step[1].Scale, 1.5);
  EXPECT_DOUBLE_EQ(step[1].X, 75);
  // Lifting one of two fingers ends with no tap and keeps the gesture.
  auto up = s.End(2, 150, 0, 100, false);
  EXPECT_TRUE(up.empty());
  EXPECT_TRUE(s.Holds(1));
  s.Reset();
  EXPECT_FALSE(s.Holds(1));
}

std::shared_ptr<MenuItem> menuItem(int id, MenuItemType type, bool visible = true) {
  auto it = std::make_shared<MenuItem>();
  it->ID = id;
  it->Type = type;
  it->Visible = visible;
  return it;
}

TEST(Menu, TidySeparators) {
  Menu m;
  const MenuItemType S = MenuItemSeparator, N = MenuItemNormal;
  m.Items = {menuItem(1, S),        menuItem(2, N), menuItem(3, S), menuItem(4, S),
             menuItem(5, N, false), menuItem(6, N), menuItem(7, S), menuItem(8, N, false)};
  auto sub = std::make_shared<Menu>();
  sub->Items = {menuItem(20, S), menuItem(21, N), menuItem(22, S)};
  m.Items[1]->Submenu = sub;
  m.TidySeparators();
  std::vector<int> ids;
  for (auto& it : m.Items) ids.push_back(it->ID);
  EXPECT_EQ(ids, (std::vector<int>{2, 3, 5, 6, 8}));
  ASSERT_EQ(sub->Items.size(), 1u);
  EXPECT_EQ(sub->Items[0]->ID, 21);
  Menu only_seps;
  only_seps.Items = {menuItem(1, S), menuItem(2, S, false)};
  only_seps.TidySeparators();
  ASSERT_EQ(only_seps.Items.size(), 1u);
  EXPECT_EQ(only_seps.Items[0]->ID, 2);
}

TEST(Menu, ApplyReplacesEveryMatchAtAnyDepth) {
  Menu m;
  m.Items = {menuItem(1, MenuItemNormal), menuItem(2, MenuItemSubmenu)};
  m.Items[1]->Submenu = std::make_shared<Menu>();
  m.Items[1]->Submenu->Items = {menuItem(1, MenuItemNormal)};
  auto before = m.Items[0];
  MenuItem changed = *before;
  changed.Label = "new";
  m.Apply(changed);
  EXPECT_NE(m.Items[0], before);
  EXPECT_EQ(m.Items[0]->Label, "new");
  EXPECT_EQ(m.Items[1]->Submenu->Items[0]->Label, "new");
  EXPECT_EQ(before->Label, "");
}

TEST(MenuItem, LabelForms) {
  MenuItem it;
  it.Label = "Open";
  EXPECT_EQ(it.LabelWithSubtitleAndBadge(), "Open");
  it.Subtitle = "Recent";
  it.Badge = "3";
  EXPECT_EQ(it.LabelWithSubtitle(), "Open \u2014 Recent");
  EXPECT_EQ(it.LabelWithBadge(), "Open  3");
  EXPECT_EQ(it.LabelWithSubtitleAndBadge(), "Open \u2014 Recent  3");
}

TEST(MenuIcon, NativeIsMadeOnce) {
  MenuIcon icon;
  int made = 0;
  auto make = [&] {
    ++made;
    return std::make_shared<int>(made);
  };
  auto first = icon.Native(make);
  EXPECT_EQ(icon.Native(make), first);
  EXPECT_EQ(made, 1);
}

TEST(RectF, ContainsExcludesRightAndBottom) {
  RectF r{10, 20, 5, 5};
  EXPECT_TRUE(r.Contains(10, 20));
  EXPECT_FALSE(r.Contains(15, 20));
  EXPECT_FALSE(r.Contains(10, 25));
  EXPECT_TRUE(IsEditRole("pasteAndMatchStyle"));
  EXPECT_FALSE(IsEditRole("quit"));
}

}  // namespace
}  // namespace vantu::platform

// Flyout placement, work areas, click counting, held keys, scan codes, touch gestures and the
// menu-snapshot helpers.
#include "vantu/internal/platform/input.h"

#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string_view>

#include "vantu/internal/platform/backend.h"

namespace vantu::platform {

// ---- flyouts and work areas ----

Flyout::Gravities Flyout::gravities() const {
  const int r = static_cast<int>(Align) - 1;
  switch (Side) {
    case 1:  // above
      return {r, -1, r, 1, 0, -Gap};
    case 2:  // right
      return {1, r, -1, r, Gap, 0};
    case 3:  // left
      return {-1, r, 1, r, -Gap, 0};
    default:  // below
      return {r, 1, r, -1, 0, Gap};
  }
}

Flip flipPosition(int low, int span, int pos, int len, int size, int ga, int gs, int off) {
  const int p = pos + len * (ga + 1) / 2 + off - size * (gs + 1) / 2;
  if (low <= p && p + size <= low + span) return {p, false};
  const int q = pos + len * (1 - ga) / 2 - off - size * (1 - gs) / 2;
  if (low <= q && q + size <= low + span) return {q, true};
  return {p, false};
}

Flyout::Placement Flyout::Place(Rect a, Size s, Rect w) const {
  const Gravities g = gravities();
  Flip fx = flipPosition(w.X, w.Width, a.X, a.Width, s.Width, g.AnchorX, g.OwnX, g.OffsetX);
  Flip fy = flipPosition(w.Y, w.Height, a.Y, a.Height, s.Height, g.AnchorY, g.OwnY, g.OffsetY);
  auto clamp = [](int p, int size, int low, int span) {
    if (p + size > low + span) p = low + span - size;
    if (p < low) p = low;
    return p;
  };
  auto cut = [](int p, int size, int low, int span) {
    if (p + size > low + span) size = low + span - p;
    return size <= 0 ? 1 : size;
  };
  const int x = clamp(fx.Pos, s.Width, w.X, w.Width);
  const int y = clamp(fy.Pos, s.Height, w.Y, w.Height);
  return {Rect{x, y, cut(x, s.Width, w.X, w.Width), cut(y, s.Height, w.Y, w.Height)}, fx.Flipped,
          fy.Flipped};
}

Rect WorkAreaFor(Rect r, const std::vector<Display>& displays) {
  const Display* best = nullptr;
  std::int64_t best_area = 0;
  for (const Display& d : displays) {
    const Rect& w = d.WorkArea;
    const std::int64_t ow =
        std::int64_t{std::min(r.X + r.Width, w.X + w.Width)} - std::max(r.X, w.X);
    const std::int64_t oh =
        std::int64_t{std::min(r.Y + r.Height, w.Y + w.Height)} - std::max(r.Y, w.Y);
    const std::int64_t area = ow > 0 && oh > 0 ? ow * oh : 0;
    if (area > best_area) {
      best = &d;
      best_area = area;
    }
  }
  if (!best) {
    const std::int64_t cx = r.X + r.Width / 2;
    const std::int64_t cy = r.Y + r.Height / 2;
    std::int64_t best_dist = std::numeric_limits<std::int64_t>::max();
    for (const Display& d : displays) {
      const Rect& b = d.Bounds;
      const std::int64_t dx =
          std::max({std::int64_t{0}, b.X - cx, cx - (std::int64_t{b.X} + b.Width - 1)});
      const std::int64_t dy =
          std::max({std::int64_t{0}, b.Y - cy, cy - (std::int64_t{b.Y} + b.Height - 1)});
      const std::int64_t dist = dx * dx + dy * dy;
      if (dist < best_dist) {
        best = &d;
        best_dist = dist;
      }
    }
  }
  return best ? best->WorkArea : Rect{};
}

// ---- clicks ----

int ClickCounter::Press(int button, double x, double y, std::uint32_t time,
                        const DoubleClick& limits) {
  const std::uint32_t elapsed = time - ms_;  // wraps with the clock
  const bool continues = count_ > 0 && button == button_ &&
                         std::chrono::milliseconds(elapsed) <= limits.Time &&
                         std::fabs(x - x_) <= limits.DX && std::fabs(y - y_) <= limits.DY;
  count_ = continues ? count_ + 1 : 1;
  ms_ = time;
  x_ = x;
  y_ = y;
  button_ = button;
  return count_;
}

// ---- held keys ----

bool HeldKeys::same(const Entry& a, const Entry& b) {
  if (a.physical != Key::None && b.physical != Key::None) return a.physical == b.physical;
  return a.key != Key::None && a.key == b.key;
}

bool HeldKeys::contains(const std::vector<Entry>& list, const Entry& e) {
  for (const Entry& x : list) {
    if (same(x, e)) return true;
  }
  return false;
}

bool HeldKeys::removeFrom(std::vector<Entry>& list, const Entry& e) {
  for (auto it = list.begin(); it != list.end(); ++it) {
    if (same(*it, e)) {
      list.erase(it);
      return true;
    }
  }
  return false;
}

bool HeldKeys::Track(const SurfaceEvent& ev) {
  const Entry e{ev.Key, ev.PhysicalKey, ev.Code};
  switch (ev.Kind) {
    case SurfaceEventKind::KeyDown:
      removeFrom(gone_, e);
      if (!contains(held_, e) && (e.key != Key::None || e.physical != Key::None)) {
        held_.push_back(e);
      }
      return true;
    case SurfaceEventKind::KeyUp:
      if (removeFrom(held_, e)) return true;
      return !removeFrom(gone_, e);
    case SurfaceEventKind::FocusLost:
      held_.clear();
      gone_.clear();
      return true;
    default:
      return true;
  }
}

void HeldKeys::Lift(Key key, Key physical, Modifiers mods,
                    const std::function<bool(SurfaceEvent)>& send) {
  const Entry probe{key, physical, 0};
  Entry found;
  bool any = false;
  for (const Entry& x : held_) {
    if (same(x, probe)) {
      found = x;
      any = true;
      break;
    }
  }
  if (!any) return;
  SurfaceEvent up;
  up.Kind = SurfaceEventKind::KeyUp;
  up.Key = found.key;
  up.PhysicalKey = found.physical;
  up.Code = found.code;
  up.Mods = mods;
  send(std::move(up));
  removeFrom(held_, found);
  gone_.push_back(found);
}

void HeldKeys::LiftAll(Modifiers mods, const std::function<bool(SurfaceEvent)>& send) {
  while (!held_.empty()) {
    const Entry first = held_.front();
    const std::size_t before = held_.size();
    Lift(first.key, first.physical, mods, send);
    if (held_.size() == before) held_.erase(held_.begin());  // an entry that matches nothing
  }
}

// ---- scan codes ----

namespace {

// Scan-code set 1 make codes 0x00..0x58 to HID usages, with the deviations the Windows back
// end relies on (0x45 is Pause, 0x54 Print Screen, 0x55 nothing).
constexpr std::array<std::uint8_t, 0x59> kXTUsages = {
    0x00, 0x29, 0x1E, 0x1F, 0x20, 0x21, 0x22, 0x23,  // 0x00
    0x24, 0x25, 0x26, 0x27, 0x2D, 0x2E, 0x2A, 0x2B,  // 0x08
    0x14, 0x1A, 0x08, 0x15, 0x17, 0x1C, 0x18, 0x0C,  // 0x10
    0x12, 0x13, 0x2F, 0x30, 0x28, 0xE0, 0x04, 0x16,  // 0x18
    0x07, 0x09, 0x0A, 0x0B, 0x0D, 0x0E, 0x0F, 0x33,  // 0x20
    0x34, 0x35, 0xE1, 0x31, 0x1D, 0x1B, 0x06, 0x19,  // 0x28
    0x05, 0x11, 0x10, 0x36, 0x37, 0x38, 0xE5, 0x55,  // 0x30
    0xE2, 0x2C, 0x39, 0x3A, 0x3B, 0x3C, 0x3D, 0x3E,  // 0x38
    0x3F, 0x40, 0x41, 0x42, 0x43, 0x48, 0x47, 0x5F,  // 0x40
    0x60, 0x61, 0x56, 0x5C, 0x5D, 0x5E, 0x57, 0x59,  // 0x48
    0x5A, 0x5B, 0x62, 0x63, 0x46, 0x00, 0x64, 0x44,  // 0x50
    0x45,                                            // 0x58
};

KeyCode extendedUsage(std::uint8_t s) {
  switch (s) {
    case 0x1C:
      return 0x58;
    case 0x1D:
      return 0xE4;
    case 0x35:
      return 0x54;
    case 0x36:
      return 0xE5;
    case 0x37:
      return 0x46;
    case 0x38:
      return 0xE6;
    case 0x45:
      return 0x53;
    case 0x46:
      return 0x48;
    case 0x47:
      return 0x4A;
    case 0x48:
      return 0x52;
    case 0x49:
      return 0x4B;
    case 0x4B:
      return 0x50;
    case 0x4D:
      return 0x4F;
    case 0x4F:
      return 0x4D;
    case 0x50:
      return 0x51;
    case 0x51:
      return 0x4E;
    case 0x52:
      return 0x49;
    case 0x53:
      return 0x4C;
    case 0x5B:
      return 0xE3;
    case 0x5C:
      return 0xE7;
    case 0x5D:
      return 0x65;
    case 0x5E:
      return 0x66;
    default:
      return 0;
  }
}

KeyCode highUsage(std::uint8_t s) {
  if (s >= 0x64 && s <= 0x6E) return static_cast<KeyCode>(0x68 + (s - 0x64));  // F13..F23
  switch (s) {
    case 0x59:
      return 0x67;
    case 0x70:
      return 0x88;
    case 0x71:
      return 0x91;
    case 0x72:
      return 0x90;
    case 0x73:
      return 0x87;
    case 0x76:
      return 0x73;
    case 0x77:
      return 0x93;
    case 0x78:
      return 0x92;
    case 0x79:
      return 0x8A;
    case 0x7B:
      return 0x8B;
    case 0x7D:
      return 0x89;
    case 0x7E:
      return 0x85;
    default:
      return 0;
  }
}

// The US-layout key at each printable scan code's position.
struct PhysicalTable {
  std::array<Key, 0x36> keys{};
  PhysicalTable() {
    auto run = [&](std::uint8_t from, std::string_view letters) {
      for (char c : letters) {
        keys[from++] = static_cast<Key>(static_cast<int>(Key::A) + (c - 'A'));
      }
    };
    keys[0x02] = Key::Digit1;
    for (int i = 0; i < 8; ++i)
      keys[0x03 + i] = static_cast<Key>(static_cast<int>(Key::Digit2) + i);
    keys[0x0B] = Key::Digit0;
    keys[0x0C] = Key::Minus;
    keys[0x0D] = Key::Equal;
    run(0x10, "QWERTYUIOP");
    keys[0x1A] = Key::LeftBracket;
    keys[0x1B] = Key::RightBracket;
    run(0x1E, "ASDFGHJKL");
    keys[0x27] = Key::Semicolon;
    keys[0x28] = Key::Quote;
    keys[0x29] = Key::BackQuote;
    keys[0x2B] = Key::Backslash;
    run(0x2C, "ZXCVBNM");
    keys[0x33] = Key::Comma;
    keys[0x34] = Key::Period;
    keys[0x35] = Key::Slash;
  }
};
const PhysicalTable physicalTable;

}  // namespace

KeyCode KeyCodeForXT(std::uint8_t s, bool extended) {
  if (extended) return extendedUsage(s);
  if (s < kXTUsages.size()) return kXTUsages[s];
  return highUsage(s);
}

Key PhysicalKeyForXT(std::uint8_t s) {
  return s < physicalTable.keys.size() ? physicalTable.keys[s] : Key::None;
}

// ---- touch ----

void TouchGesture::anchor() {
  if (fingers_.empty()) {
    std::fputs("vantu: touch gesture anchored without a finger\n", stderr);
    std::abort();
  }
  if (fingers_.size() == 1) {
    x_ = fingers_[0].x;
    y_ = fingers_[0].y;
    dist_ = 0;
    return;
  }
  const Finger& a = fingers_[0];
  const Finger& b = fingers_[1];
  x_ = (a.x + b.x) / 2;
  y_ = (a.y + b.y) / 2;
  dist_ = std::hypot(b.x - a.x, b.y - a.y);
}

bool TouchGesture::Holds(std::uintptr_t id) const {
  for (const Finger& f : fingers_) {
    if (f.id == id) return true;
  }
  return false;
}

void TouchGesture::Reset() {
  fingers_.clear();
  tap_ = false;
}

std::vector<SurfaceEvent> TouchGesture::Begin(std::uintptr_t id, double x, double y,
                                              std::uint32_t time) {
  if (Holds(id)) return {};
  fingers_.push_back({id, x, y});
  tap_ = fingers_.size() == 1;
  if (fingers_.size() == 1) {
    startX_ = x;
    startY_ = y;
    start_ = time;
  }
  anchor();
  return {};
}

void TouchGesture::scrollTo(double nx, double ny, std::vector<SurfaceEvent>& out) {
  SurfaceEvent e;
  e.Kind = SurfaceEventKind::Scroll;
  e.X = x_;
  e.Y = y_;
  e.DX = x_ - nx;
  e.DY = y_ - ny;
  e.Precise = true;
  out.push_back(std::move(e));
  x_ = nx;
  y_ = ny;
}

std::vector<SurfaceEvent> TouchGesture::Move(std::uintptr_t id, double x, double y) {
  std::vector<SurfaceEvent> out;
  std::size_t i = 0;
  while (i < fingers_.size() && fingers_[i].id != id) ++i;
  if (i == fingers_.size()) return out;
  fingers_[i].x = x;
  fingers_[i].y = y;
  if (i >= 2) return out;
  if (fingers_.size() == 1) {
    if (tap_ && std::hypot(x - startX_, y - startY_) < kTapRadius) return out;
    tap_ = false;
    if (x != x_ || y != y_) scrollTo(x, y, out);
    return out;
  }
  const Finger& a = fingers_[0];
  const Finger& b = fingers_[1];
  const double mx = (a.x + b.x) / 2;
  const double my = (a.y + b.y) / 2;
  if (mx != x_ || my != y_) scrollTo(mx, my, out);
  x_ = mx;
  y_ = my;
  const double d = std::hypot(b.x - a.x, b.y - a.y);
  if (d > 0) {
    if (dist_ > 0 && d != dist_) {
      SurfaceEvent z;
      z.Kind = SurfaceEventKind::Zoom;
      z.X = mx;
      z.Y = my;
      z.Scale = d / dist_;
      out.push_back(std::move(z));
    }
    dist_ = d;
  }
  return out;
}

std::vector<SurfaceEvent> TouchGesture::End(std::uintptr_t id, double x, double y,
                                            std::uint32_t time, bool canceled) {
  if (!Holds(id)) return {};
  std::vector<SurfaceEvent> out;
  if (!canceled) out = Move(id, x, y);
  for (auto it = fingers_.begin(); it != fingers_.end(); ++it) {
    if (it->id == id) {
      fingers_.erase(it);
      break;
    }
  }
  if (!fingers_.empty()) {
    anchor();
    return out;
  }
  if (tap_ && !canceled) {
    const int button = static_cast<std::uint32_t>(time - start_) >= kLongPressMs ? 1 : 0;
    for (SurfaceEventKind kind :
         {SurfaceEventKind::PointerPressed, SurfaceEventKind::PointerReleased}) {
      SurfaceEvent e;
      e.Kind = kind;
      e.X = startX_;
      e.Y = startY_;
      e.Button = button;
      out.push_back(std::move(e));
    }
  }
  tap_ = false;
  SurfaceEvent leave;
  leave.Kind = SurfaceEventKind::PointerLeft;
  leave.X = x;
  leave.Y = y;
  out.push_back(std::move(leave));
  return out;
}

// ---- menu snapshots ----

void Menu::TidySeparators() {
  std::vector<std::shared_ptr<MenuItem>> kept;
  kept.reserve(Items.size());
  bool after_separator = true;  // nothing visible yet counts like a separator before
  for (auto& item : Items) {
    if (item && item->Submenu) item->Submenu->TidySeparators();
    if (item && item->Visible) {
      const bool sep = item->Type == MenuItemSeparator;
      if (sep && after_separator) continue;
      after_separator = sep;
    }
    kept.push_back(std::move(item));
  }
  for (auto it = kept.rbegin(); it != kept.rend(); ++it) {
    if (!*it || !(*it)->Visible) continue;
    if ((*it)->Type == MenuItemSeparator) kept.erase(std::next(it).base());
    break;
  }
  Items = std::move(kept);
}

void Menu::Apply(const MenuItem& item) {
  for (auto& entry : Items) {
    if (!entry) continue;
    if (entry->ID == item.ID) {
      entry = std::make_shared<MenuItem>(item);
    } else if (entry->Submenu) {
      entry->Submenu->Apply(item);
    }
  }
}

std::string MenuItem::LabelWithSubtitle() const {
  return Subtitle.empty() ? Label : Label + " \u2014 " + Subtitle;
}
std::string MenuItem::LabelWithBadge() const {
  return Badge.empty() ? Label : Label + "  " + Badge;
}
std::string MenuItem::LabelWithSubtitleAndBadge() const {
  std::string s = LabelWithSubtitle();
  return Badge.empty() ? s : s + "  " + Badge;
}

bool IsEditRole(std::string_view role) {
  static constexpr std::array<std::string_view, 8> kRoles = {
      "undo", "redo", "cut", "copy", "paste", "pasteAndMatchStyle", "delete", "selectAll"};
  for (std::string_view r : kRoles) {
    if (r == role) return true;
  }
  return false;
}

}  // namespace vantu::platform

#include <algorithm>
#include <cmath>
#include <utility>

#include "base/errorf.h"
#include "vantu/app_internal.h"
#include "vantu/internal/menuicon/menuicon.h"
#include "vantu/mainloop_internal.h"
#include "vantu/modules_internal.h"

namespace vantu {

MenuState& menuState() { return Framework::Current().modules().menus; }

namespace {

platform::MenuItemType platformType(const std::string& type) {
  if (type == "separator") return platform::MenuItemSeparator;
  if (type == "submenu") return platform::MenuItemSubmenu;
  if (type == "checkbox") return platform::MenuItemCheckbox;
  if (type == "radio") return platform::MenuItemRadio;
  return platform::MenuItemNormal;
}

// A badge colour for the back end: none for blank or unparsable text.
std::shared_ptr<platform::Color> menuColor(const std::string& text) {
  if (text.find_first_not_of(" \t\n\r\f\v") == std::string::npos) return nullptr;
  auto c = parseColor(text);
  if (!c) return nullptr;
  return std::make_shared<platform::Color>(platform::Color{c->R, c->G, c->B, c->A});
}

// The change of SetChecked, menu lock held.
void setCheckedLocked(MenuItem& item, bool on) {
  if (on && item.Type == "radio" && item.parent.lock()) {
    for (auto& member : radioGroup(item)) member->Checked = false;
  }
  item.Checked = on;
}

// Applies change under the menu lock; a prepared item's snapshot (and its radio group's,
// the item first) then goes to the back end through the main-thread queue.
void update(MenuItem& item, const std::function<void(MenuItem&)>& change) {
  std::vector<std::shared_ptr<const platform::MenuItem>> snaps;
  {
    MenuState& st = menuState();
    std::lock_guard lock(st.mu);
    change(item);
    if (item.uid != 0) {
      snaps.push_back(snapshotLocked(item));
      if (item.Type == "radio" && item.parent.lock()) {
        for (auto& member : radioGroup(item)) {
          if (member.get() != &item) snaps.push_back(snapshotLocked(*member));
        }
      }
    }
  }
  if (snaps.empty()) return;
  postMain([snaps = std::move(snaps)] {
    for (const auto& s : snaps) backend().UpdateMenuItem(s);
  });
}

bool get(MenuItem& item, const std::function<bool(MenuItem&)>& read) {
  std::lock_guard lock(menuState().mu);
  return read(item);
}

void removeLocked(Menu& menu, const std::vector<std::string>& ids) {
  std::erase_if(menu.items, [&](const std::shared_ptr<MenuItem>& it) {
    return !it->ID.empty() && std::find(ids.begin(), ids.end(), it->ID) != ids.end();
  });
  for (auto& it : menu.items) {
    if (it->sub) removeLocked(*it->sub, ids);
  }
}

std::shared_ptr<MenuItem> findLocked(const Menu& menu, const std::string& id) {
  for (const auto& it : menu.items) {
    if (it->ID == id) return it;
    if (it->sub) {
      if (auto found = findLocked(*it->sub, id)) return found;
    }
  }
  return nullptr;
}

}  // namespace

// ---- preparation and snapshots ----

void prepareItem(const std::shared_ptr<MenuItem>& item, const std::shared_ptr<Menu>& menu) {
  MenuState& st = menuState();
  item->parent = menu;
  if (item->uid == 0) {
    item->uid = ++st.lastUID;
    st.registry[item->uid] = item;
    if (st.registry.size() > kRegistrySweep && st.registry.size() % kRegistrySweep == 0) {
      std::erase_if(st.registry, [](const auto& e) { return e.second.expired(); });
    }
  }
  if (!item->Role.empty()) {
    RoleDefault def = roleDefaults(item->Role);
    if (item->Label.empty()) {
      item->Label = def.label;
      item->roleLabel = def.label;
    }
    if (item->Accelerator.empty()) item->Accelerator = def.accelerator;
    if (!item->Submenu) item->Submenu = roleSubmenu(item->Role);
    if (hiddenRole(item->Role)) item->Hidden = true;
  }
  if (item->Type.empty()) item->Type = item->Submenu ? "submenu" : "normal";
  if (item->Submenu) {
    auto sub = std::make_shared<Menu>();
    for (const auto& child : *item->Submenu) {
      prepareItem(child, sub);
      sub->items.push_back(child);
    }
    item->sub = std::move(sub);
  }
}

std::shared_ptr<platform::MenuItem> snapshotLocked(const MenuItem& item) {
  auto s = std::make_shared<platform::MenuItem>();
  s->ID = item.uid;
  s->Type = platformType(item.Type);
  s->Label = item.Label;
  s->Subtitle = item.Subtitle;
  s->Badge = item.Badge;
  s->BadgeAlign = item.BadgeAlign;
  s->BadgeShape = item.BadgeShape;
  s->BadgeColor = menuColor(item.BadgeColor);
  s->BadgeTextColor = menuColor(item.BadgeTextColor);
  s->KeepOpen = item.KeepOpen;
  s->Role = item.Role;
  s->Accelerator = item.Accelerator;
  s->Enabled = !item.Disabled;
  s->Visible = !item.Hidden;
  s->Checked = item.Checked;
  s->ToolTip = item.ToolTip;
  if (item.Icon) s->Icon = item.Icon->p;
  if (item.sub) s->Submenu = snapshotLocked(*item.sub);
  if (item.native != 0 && !item.Click) {
    s->Native = item.native;
    s->Name = item.ID;
  }
  return s;
}

std::shared_ptr<platform::Menu> snapshotLocked(const Menu& menu) {
  auto s = std::make_shared<platform::Menu>();
  s->Items.reserve(menu.items.size());
  for (const auto& it : menu.items) s->Items.push_back(snapshotLocked(*it));
  return s;
}

std::shared_ptr<platform::Menu> snapshot(const std::shared_ptr<Menu>& menu) {
  if (!menu) return nullptr;
  std::lock_guard lock(menuState().mu);
  return snapshotLocked(*menu);
}

std::shared_ptr<MenuItem> lookupMenuItem(int uid) {
  MenuState& st = menuState();
  std::lock_guard lock(st.mu);
  auto it = st.registry.find(uid);
  return it == st.registry.end() ? nullptr : it->second.lock();
}

std::vector<std::shared_ptr<MenuItem>> radioGroup(const MenuItem& item) {
  auto parent = item.parent.lock();
  std::vector<std::shared_ptr<MenuItem>> group;
  if (!parent) return group;
  const auto& list = parent->items;
  auto pos = std::find_if(list.begin(), list.end(), [&](auto& p) { return p.get() == &item; });
  // Not in its parent's list (removed): the group is the item alone, which callers handle.
  if (pos == list.end()) return group;
  auto first = pos, last = pos + 1;
  while (first != list.begin() && (*(first - 1))->Type == "radio") --first;
  while (last != list.end() && (*last)->Type == "radio") ++last;
  group.assign(first, last);
  return group;
}

// ---- structure ----

std::shared_ptr<Menu> NewMenu(std::vector<std::shared_ptr<MenuItem>> items) {
  auto menu = std::make_shared<Menu>();
  std::lock_guard lock(menuState().mu);
  for (auto& it : items) {
    if (!it) continue;
    prepareItem(it, menu);
    menu->items.push_back(std::move(it));
  }
  return menu;
}

std::vector<std::shared_ptr<MenuItem>> Menu::Items() {
  std::lock_guard lock(menuState().mu);
  return items;
}

void Menu::Append(std::vector<std::shared_ptr<MenuItem>> add) {
  {
    std::lock_guard lock(menuState().mu);
    auto self = shared_from_this();
    for (auto& it : add) {
      if (!it) continue;
      prepareItem(it, self);
      items.push_back(std::move(it));
    }
  }
  if (!transient) refreshMenus();
}

void Menu::Insert(int index, std::shared_ptr<MenuItem> item) {
  if (!item) return;
  {
    std::lock_guard lock(menuState().mu);
    prepareItem(item, shared_from_this());
    auto at = static_cast<std::size_t>(
        std::clamp<long long>(index, 0, static_cast<long long>(items.size())));
    items.insert(items.begin() + static_cast<std::ptrdiff_t>(at), std::move(item));
  }
  if (!transient) refreshMenus();
}

void Menu::Remove(const std::vector<std::string>& ids) {
  {
    std::lock_guard lock(menuState().mu);
    removeLocked(*this, ids);
  }
  if (!transient) refreshMenus();
}

std::shared_ptr<MenuItem> Menu::ItemByID(const std::string& id) {
  std::lock_guard lock(menuState().mu);
  return findLocked(*this, id);
}

void Menu::Popup(const std::shared_ptr<MenuWindow>& window) {
  requireInitialized("Menu.Popup");
  popup(shared_from_this(), window, nullptr, false);
}

void Menu::PopupAt(const std::shared_ptr<MenuWindow>& window, int x, int y) {
  requireInitialized("Menu.PopupAt");
  platform::Point at{x, y};
  popup(shared_from_this(), window, &at, false);
}

void popup(const std::shared_ptr<Menu>& menu, const std::shared_ptr<MenuWindow>& window,
           const platform::Point* at, bool right_to_left) {
  auto snap = snapshot(menu);
  snap->RightToLeft = right_to_left;
  std::optional<platform::Point> point;
  if (at) point = *at;
  onMain([snap, window, point] {
    platform::Window* pw = window ? window->platformWindow() : nullptr;
    backend().PopupMenu(snap, pw, point ? &*point : nullptr);
  });
}

void refreshMenus() {
  if (!App().IsReady()) return;
  postMain([] {
    MenuState& st = menuState();
    if (st.applicationMenu) {
      if (auto m = st.applicationMenu()) backend().SetApplicationMenu(snapshot(m));
    }
    if (!st.windows) return;
    for (const auto& w : st.windows()) {
      auto m = w->menu();
      platform::Window* pw = w->platformWindow();
      if (m && pw) pw->SetMenu(snapshot(m));
    }
  });
}

// ---- clicks ----

void menuItemClicked(int uid, std::shared_ptr<MenuWindow> window) {
  auto item = lookupMenuItem(uid);
  if (!item) return;
  std::string type, role;
  {
    std::lock_guard lock(menuState().mu);
    type = item->Type;
    role = item->Role;
  }
  if (type == "radio") {
    item->SetChecked(true);
  } else if (type == "checkbox") {
    item->SetChecked(!item->IsChecked());
  }
  performRole(role, window);
  MenuItem::ClickFn click;
  {
    std::lock_guard lock(menuState().mu);
    click = item->Click;
  }
  if (!click) return;
  if (window) {
    if (auto host = window->host()) window = std::move(host);
  }
  click(*item, std::move(window));
}

// ---- item properties ----

void MenuItem::SetEnabled(bool on) {
  update(*this, [on](MenuItem& i) { i.Disabled = !on; });
}
bool MenuItem::IsEnabled() {
  return get(*this, [](MenuItem& i) { return !i.Disabled; });
}
void MenuItem::SetVisible(bool on) {
  update(*this, [on](MenuItem& i) { i.Hidden = !on; });
}
bool MenuItem::IsVisible() {
  return get(*this, [](MenuItem& i) { return !i.Hidden; });
}
void MenuItem::SetChecked(bool on) {
  update(*this, [on](MenuItem& i) { setCheckedLocked(i, on); });
}
bool MenuItem::IsChecked() {
  return get(*this, [](MenuItem& i) { return i.Checked; });
}

#define VANTU_MENU_TEXT_SETTER(Method, Field, Type)                       \
  void MenuItem::Method(Type value) {                                     \
    update(*this, [&value](MenuItem& i) { i.Field = std::move(value); }); \
  }
VANTU_MENU_TEXT_SETTER(SetLabel, Label, std::string)
VANTU_MENU_TEXT_SETTER(SetBadge, Badge, std::string)
VANTU_MENU_TEXT_SETTER(SetBadgeAlign, BadgeAlign, BadgeAlignment)
VANTU_MENU_TEXT_SETTER(SetBadgeShape, BadgeShape, vantu::BadgeShape)
VANTU_MENU_TEXT_SETTER(SetBadgeColor, BadgeColor, std::string)
VANTU_MENU_TEXT_SETTER(SetBadgeTextColor, BadgeTextColor, std::string)
VANTU_MENU_TEXT_SETTER(SetAccelerator, Accelerator, std::string)
VANTU_MENU_TEXT_SETTER(SetSubtitle, Subtitle, std::string)
VANTU_MENU_TEXT_SETTER(SetToolTip, ToolTip, std::string)
VANTU_MENU_TEXT_SETTER(SetIcon, Icon, std::shared_ptr<MenuIcon>)
#undef VANTU_MENU_TEXT_SETTER

void MenuItem::SetClick(ClickFn fn) {
  ClickFn old;  // released outside the lock
  std::lock_guard lock(menuState().mu);
  old = std::exchange(Click, std::move(fn));
}

// ---- icons ----

std::uint64_t fnv1a(std::string_view bytes) {
  std::uint64_t h = 14695981039346656037ull;
  for (unsigned char b : bytes) {
    h ^= b;
    h *= 1099511628211ull;
  }
  return h;
}

std::shared_ptr<platform::MenuIcon> menuIcon(std::string png, bool template_image) {
  MenuState& st = menuState();
  std::uint64_t key = fnv1a(png);
  if (template_image) key = ~key;
  if (auto it = st.iconCache.find(key); it != st.iconCache.end()) {
    auto live = it->second.lock();
    if (live && live->Template == template_image && live->PNG == png) return live;
  }
  auto icon = std::make_shared<platform::MenuIcon>();
  icon->PNG = std::move(png);
  icon->Template = template_image;
  st.iconCache[key] = icon;
  if (st.iconCache.size() > kIconCacheSweep && st.iconCache.size() % kIconCacheSweep == 0) {
    std::erase_if(st.iconCache, [](const auto& e) { return e.second.expired(); });
  }
  return icon;
}

namespace {
std::shared_ptr<MenuIcon> wrapIcon(std::string png, bool template_image) {
  auto icon = std::make_shared<MenuIcon>();
  std::lock_guard lock(menuState().mu);
  icon->p = menuIcon(std::move(png), template_image);
  return icon;
}
}  // namespace

base::Result<std::shared_ptr<MenuIcon>> NewMenuIcon(std::string png, bool template_image) {
  if (auto cfg = menuicon::DecodeConfig(png); !cfg) return std::unexpected(cfg.error());
  // The back end draws icons from the model's records; nothing to switch on here.
  return wrapIcon(std::move(png), template_image);
}

base::Result<std::shared_ptr<MenuIcon>> NewMenuIconSVG(SVGImage* svg, bool template_image) {
  if (!svg) return std::unexpected(base::New("vantu: NewMenuIconSVG of a nil SVG"));
  auto [w, h] = svg->Size();
  if (!(w > 0) || !(h > 0) || std::isinf(w) || std::isinf(h)) {
    return std::unexpected(base::New("vantu: the SVG has no size"));
  }
  float longer = std::max(w, h), shorter = std::min(w, h);
  float side = 64.0f * shorter / longer;
  int small = std::max(1, static_cast<int>(std::round(side)));
  int pw = w >= h ? 64 : small, ph = w >= h ? small : 64;
  auto rgba = svg->Image(pw, ph, platform::Color{0, 0, 0, 255});
  if (!rgba) return std::unexpected(rgba.error());
  auto png = menuicon::EncodePNG(pw, ph, *rgba);
  if (!png) return std::unexpected(png.error());
  return wrapIcon(std::move(*png), template_image);
}

}  // namespace vantu

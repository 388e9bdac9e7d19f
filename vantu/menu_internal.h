// The menu model's process-wide state and the operations other parts of the framework use:
// preparation, snapshots, click routing, refreshing the installed menus, roles and relabelling.
//
// Lock order: the menu lock (MenuState::mu) before the recent-documents lock (RecentState::mu)
// before the application's own lock. The menu lock is never taken while the recent-documents
// lock is held, and no back-end call, closure or program callback runs under either.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "vantu/menu.h"
#include "vantu/recent_internal.h"

namespace vantu {

struct MenuState {
  std::mutex mu;  // the menu lock: guards everything below and every prepared menu and item
  std::unordered_map<int, std::weak_ptr<MenuItem>> registry;
  int lastUID = 0;
  std::unordered_map<std::uint64_t, std::weak_ptr<platform::MenuIcon>> iconCache;

  // Seams to the layers above, read without the lock (set once when the framework is made;
  // tests set fakes): the application menu model, the windows, the shown locale's tag.
  std::function<std::shared_ptr<Menu>()> applicationMenu;
  std::function<std::vector<std::shared_ptr<MenuWindow>>()> windows;
  std::function<std::string()> shownLocale;
};

// The process's menu state (owned by the framework).
MenuState& menuState();

// Registry and icon-cache sweeps run when the size passes these and is a multiple of them.
inline constexpr std::size_t kRegistrySweep = 256;
inline constexpr std::size_t kIconCacheSweep = 64;

// Menu lock held.
void prepareItem(const std::shared_ptr<MenuItem>& item, const std::shared_ptr<Menu>& menu);
std::shared_ptr<platform::Menu> snapshotLocked(const Menu& menu);
std::shared_ptr<platform::MenuItem> snapshotLocked(const MenuItem& item);
// Takes the menu lock; none for no menu.
std::shared_ptr<platform::Menu> snapshot(const std::shared_ptr<Menu>& menu);
std::shared_ptr<MenuItem> lookupMenuItem(int uid);
// The consecutive radio items around item in its parent (the item alone without one).
std::vector<std::shared_ptr<MenuItem>> radioGroup(const MenuItem& item);
// When the application is ready, queues re-installing the application and window menus.
void refreshMenus();
// Main thread: a click reported by the back end.
void menuItemClicked(int uid, std::shared_ptr<MenuWindow> window);
void popup(const std::shared_ptr<Menu>& menu, const std::shared_ptr<MenuWindow>& window,
           const platform::Point* at, bool right_to_left);
// The shared icon record of the bytes; menu lock held.
std::shared_ptr<platform::MenuIcon> menuIcon(std::string png, bool template_image);
std::uint64_t fnv1a(std::string_view bytes);

// ---- roles ----
struct RoleDefault {
  std::string label;
  std::string accelerator;
};
RoleDefault roleDefaults(const std::string& role);
std::optional<std::vector<std::shared_ptr<MenuItem>>> roleSubmenu(const std::string& role);
bool hiddenRole(const std::string& role);
// Main thread: what choosing an item of this role does.
void performRole(const std::string& role, const std::shared_ptr<MenuWindow>& window);
// The zoom after zoomIn (up) or zoomOut from z.
double nextZoom(double z, bool up);
// Main thread: labels that follow the locale take the shown locale's texts.
void relabelMenus();
// Visits every item of the tree, each before its live submenu, without the menu lock.
void walkMenu(const std::shared_ptr<Menu>& menu,
              const std::function<void(const std::shared_ptr<MenuItem>&)>& visit);
std::shared_ptr<Menu> defaultMenu();
platform::Texts platformTexts(const std::string& locale);

}  // namespace vantu

// The framework's menu model: Menu and MenuItem as the program builds them, shared icons, and
// the window view the menus need. The model is the one source of truth; the back end only ever
// receives snapshots of it (platform::Menu, platform::MenuItem), which never change afterwards.
//
// Items are shared (std::shared_ptr). Once put into a menu an item has a process-wide uid and
// stays findable by it through a registry of weak references, so clicks reported by number
// reach it while it lives and are ignored once it is gone.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/error.h"
#include "vantu/internal/platform/types.h"

namespace vantu {

namespace platform {
class Window;
}

class Menu;
struct MenuItem;
using MenuItemType = std::string;  // "normal", "separator", "submenu", "checkbox", "radio"
using MenuRole = std::string;
using BadgeAlignment = std::string;
using BadgeShape = std::string;

// A window as menus see it: what click callbacks receive and what roles act on. The window
// layer implements it; every method runs on the main thread.
class MenuWindow {
 public:
  virtual ~MenuWindow() = default;
  // The platform window; nullptr when there is none (not made yet, or closed).
  virtual platform::Window* platformWindow() = 0;
  // The window that hosts this one (an embedded web view's window); none for most windows.
  virtual std::shared_ptr<MenuWindow> host() = 0;
  // Whether the window shows the framework's UI content rather than a web page.
  virtual bool content() = 0;
  // Delivers the edit-command surface event with this text to the window's content.
  virtual void editCommand(const std::string& text) = 0;
  // Whether a surface connection drives the window; toggleConnectionDevTools calls its
  // developer-tools callback when it has one.
  virtual bool hasConnection() = 0;
  virtual void toggleConnectionDevTools() = 0;
  virtual void zoomChanged() = 0;
  // Closes the window; its close listeners may prevent it.
  virtual void close() = 0;
  // The window's menu bar model; none when it has none.
  virtual std::shared_ptr<Menu> menu() = 0;
};

// A shared icon record; equal PNG bytes with an equal template flag share one platform record.
class MenuIcon {
 public:
  std::shared_ptr<platform::MenuIcon> PlatformMenuIcon() const { return p; }
  std::shared_ptr<platform::MenuIcon> p;
};

// An SVG document that can be drawn at a size.
class SVGImage {
 public:
  virtual ~SVGImage() = default;
  virtual std::pair<float, float> Size() = 0;
  // Straight-alpha RGBA bytes, width*height*4; current is the colour of "currentColor".
  virtual base::Result<std::string> Image(int width, int height, platform::Color current) = 0;
};

base::Result<std::shared_ptr<MenuIcon>> NewMenuIcon(std::string png, bool template_image);
base::Result<std::shared_ptr<MenuIcon>> NewMenuIconSVG(SVGImage* svg, bool template_image);

struct MenuItem {
  using ClickFn = std::function<void(MenuItem&, std::shared_ptr<MenuWindow>)>;

  // Set by the program before the item goes into a menu; afterwards only through the setters.
  std::string ID;
  std::string Label;
  MenuItemType Type;
  MenuRole Role;
  std::string Accelerator;
  bool Disabled = false;
  bool Hidden = false;
  bool Checked = false;
  bool KeepOpen = false;
  std::string ToolTip;
  std::shared_ptr<MenuIcon> Icon;
  std::string Subtitle;
  std::string Badge;
  BadgeAlignment BadgeAlign;
  vantu::BadgeShape BadgeShape;
  std::string BadgeColor;
  std::string BadgeTextColor;
  // Present (even empty) makes a submenu item; absent and empty differ.
  std::optional<std::vector<std::shared_ptr<MenuItem>>> Submenu;
  ClickFn Click;

  // ---- setters and getters: any thread; a prepared item's change goes to the back end ----
  void SetEnabled(bool on);
  bool IsEnabled();
  void SetVisible(bool on);
  bool IsVisible();
  void SetChecked(bool on);
  bool IsChecked();
  void SetLabel(std::string text);
  void SetBadge(std::string text);
  void SetBadgeAlign(BadgeAlignment align);
  void SetBadgeShape(vantu::BadgeShape shape);
  void SetBadgeColor(std::string color);
  void SetBadgeTextColor(std::string color);
  void SetAccelerator(std::string accelerator);
  void SetSubtitle(std::string text);
  void SetToolTip(std::string text);
  void SetIcon(std::shared_ptr<MenuIcon> icon);
  void SetClick(ClickFn fn);

  // ---- package-internal, guarded by the menu lock once the item is prepared ----
  int uid = 0;                 // 0 until first prepared; then never changes
  std::weak_ptr<Menu> parent;  // the menu that holds the item
  std::shared_ptr<Menu> sub;   // the live submenu built from Submenu
  std::string roleLabel;       // the label last filled in from the role's default
  int native = 0;              // web-view context-menu command the item stands for
};

class Menu : public std::enable_shared_from_this<Menu> {
 public:
  // A copy of the top-level items.
  std::vector<std::shared_ptr<MenuItem>> Items();
  void Append(std::vector<std::shared_ptr<MenuItem>> items);
  // Inserts before index, clamped to the list.
  void Insert(int index, std::shared_ptr<MenuItem> item);
  // Removes every item whose non-empty ID is one of ids, at every depth of live submenus.
  void Remove(const std::vector<std::string>& ids);
  // Depth first, each item before its submenu; exact comparison.
  std::shared_ptr<MenuItem> ItemByID(const std::string& id);
  // Main thread or any; shows the menu and returns when it closes.
  void Popup(const std::shared_ptr<MenuWindow>& window);
  void PopupAt(const std::shared_ptr<MenuWindow>& window, int x, int y);

  // ---- package-internal, guarded by the menu lock ----
  std::vector<std::shared_ptr<MenuItem>> items;
  bool transient = false;  // the framework's own context menus: never re-installed
};

// A new menu holding items, each prepared with it as parent. Nothing goes to the back end.
std::shared_ptr<Menu> NewMenu(std::vector<std::shared_ptr<MenuItem>> items = {});

}  // namespace vantu

// Icons in the system's notification area. A Tray wraps the back end's tray and hands every
// change to the main thread; the back end reports clicks and appearance changes through a
// handler that fires the tray's listener lists.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/error.h"
#include "vantu/internal/platform/backend.h"
#include "vantu/listeners_internal.h"

namespace vantu {

class Menu;

struct TrayOptions {
  std::string ID;
  std::string Icon;  // PNG; empty for none
  bool IconIsTemplate = false;
  std::string Title;
  bool MonospacedTitle = false;
  std::string ToolTip;
  std::shared_ptr<vantu::Menu> Menu;
};

// Sized tray images must lie within these bounds.
inline constexpr int kMaxTrayImageWidth = 240;
inline constexpr int kMaxTrayImageHeight = 22;

class Tray : public std::enable_shared_from_this<Tray> {
 public:
  using Remove = std::function<void()>;

  // Every operation may be called from any thread; after Destroy they do nothing.
  base::Status SetIcon(std::string png, bool template_image);
  base::Status SetIconSize(std::string png, bool template_image, int width, int height);
  void SetAccessibilityLabel(std::string label);
  void SetFileDropEnabled(bool on);
  void SetTitle(std::string title);
  void SetToolTip(std::string tip);
  void SetVisible(bool visible);
  void SetMenu(std::shared_ptr<vantu::Menu> menu);
  void PopUpMenu();
  void PopUpMenuWith(const std::shared_ptr<vantu::Menu>& menu);
  platform::Rect Bounds();
  bool Dark();
  void Destroy();

  Remove OnClick(std::function<void()> fn);
  Remove OnRightClick(std::function<void()> fn) { return onRight.add(std::move(fn)); }
  Remove OnAppearanceChange(std::function<void()> fn) { return onAppearance.add(std::move(fn)); }
  Remove OnMenuWillOpen(std::function<void()> fn) { return onMenuOpen.add(std::move(fn)); }
  Remove OnMenuDidClose(std::function<void()> fn) { return onMenuClose.add(std::move(fn)); }
  Remove OnFileDragOver(std::function<void(bool)> fn) { return onFileDrag.add(std::move(fn)); }
  Remove OnFileDrop(std::function<void(const std::vector<std::string>&)> fn) {
    return onFileDrop.add(std::move(fn));
  }

  // Package-internal. native is read and written on the main thread only.
  std::shared_ptr<platform::Tray> native;
  std::mutex menuMu;  // guards menu
  std::shared_ptr<vantu::Menu> menu;
  listeners<void()> onClick, onRight, onAppearance, onMenuOpen, onMenuClose;
  listeners<void(bool)> onFileDrag;
  listeners<void(const std::vector<std::string>&)> onFileDrop;

 private:
  // Runs fn with the live back-end tray on the main thread, waiting; nothing once destroyed.
  void forward(std::function<void(platform::Tray&)> fn);
  void activatable();
};

// Waits for the application to be ready when called off the main thread.
base::Result<std::shared_ptr<Tray>> NewTray(TrayOptions options);

}  // namespace vantu

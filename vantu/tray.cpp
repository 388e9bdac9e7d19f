#include "vantu/tray.h"

#include <condition_variable>

#include "vantu/app.h"
#include "vantu/mainloop_internal.h"
#include "vantu/menu_internal.h"

namespace vantu {

namespace {

// Reports the back end's tray events to the tray's lists. Holds the tray weakly: the back end
// may keep its handler after the program dropped the tray.
class TrayHandler final : public platform::TrayHandler, public platform::TrayMenuHandler {
 public:
  explicit TrayHandler(std::weak_ptr<Tray> t) : t_(std::move(t)) {}
  void AppearanceChanged() override {
    if (auto t = t_.lock()) fire(t->onAppearance);
  }
  void Clicked() override {
    if (auto t = t_.lock()) fire(t->onClick);
  }
  void RightClicked() override {
    if (auto t = t_.lock()) fire(t->onRight);
  }
  void FileDragOver(bool over) override {
    if (auto t = t_.lock()) fire1(t->onFileDrag, over);
  }
  void FilesDropped(std::vector<std::string> paths) override {
    if (auto t = t_.lock()) fire1(t->onFileDrop, paths);
  }
  void MenuWillOpen() override {
    if (auto t = t_.lock()) fire(t->onMenuOpen);
  }
  void MenuDidClose() override {
    if (auto t = t_.lock()) fire(t->onMenuClose);
  }

 private:
  std::weak_ptr<Tray> t_;
};

// Off the main thread: waits until the application's ready step has run.
void waitForReadyStep() {
  auto m = std::make_shared<std::mutex>();
  auto cv = std::make_shared<std::condition_variable>();
  auto ready = std::make_shared<bool>(false);
  App().WhenReady([m, cv, ready] {
    {
      std::lock_guard lock(*m);
      *ready = true;
    }
    cv->notify_all();
  });
  // The ready step never comes once the loop has stopped; look at the loop now and then.
  std::unique_lock lock(*m);
  while (!cv->wait_for(lock, std::chrono::milliseconds(100), [&] { return *ready; })) {
    if (Framework::Current().mainLoop().stopped()) return;
  }
}

}  // namespace

base::Result<std::shared_ptr<Tray>> NewTray(TrayOptions options) {
  if (isMainThread()) {
    if (!App().IsReady()) {
      Fatal(
          "vantu: NewTray called before the application is ready; create trays in "
          "App.WhenReady");
    }
  } else {
    waitForReadyStep();
  }
  auto tray = std::make_shared<Tray>();
  tray->menu = options.Menu;
  auto menu_snap = snapshot(options.Menu);
  base::Error err;
  onMain([&] {
    auto made = backend().NewTray(options.ID, std::make_shared<TrayHandler>(tray));
    if (!made) {
      err = made.error();
      return;
    }
    std::shared_ptr<platform::Tray> native = *made;
    if (!options.ID.empty()) native->SetID(options.ID);
    if (!options.Icon.empty()) {
      if (auto st = native->SetImage(options.Icon, options.IconIsTemplate); !st) {
        // The back end's icon was made: take it down again rather than leave it orphaned.
        native->Destroy();
        err = st.error();
        return;
      }
    }
    if (options.MonospacedTitle) native->SetTitleMonospaced(true);
    if (!options.Title.empty()) native->SetTitle(options.Title);
    if (!options.ToolTip.empty()) native->SetToolTip(options.ToolTip);
    if (menu_snap) native->SetMenu(menu_snap);
    tray->native = std::move(native);
  });
  if (err) return std::unexpected(err);
  if (!tray->native) return std::unexpected(base::New("vantu: the event loop has stopped"));
  return tray;
}

void Tray::forward(std::function<void(platform::Tray&)> fn) {
  onMain([this, &fn] {
    if (native) fn(*native);
  });
}

base::Status Tray::SetIcon(std::string png, bool template_image) {
  base::Status result;
  forward([&](platform::Tray& t) { result = t.SetImage(png, template_image); });
  return result;
}

base::Status Tray::SetIconSize(std::string png, bool template_image, int width, int height) {
  if (width < 1 || width > kMaxTrayImageWidth || height < 1 || height > kMaxTrayImageHeight) {
    return std::unexpected(base::New("vantu: tray image dimensions exceed limits"));
  }
  base::Status result = std::unexpected(base::New("vantu: sized tray images unavailable"));
  forward([&](platform::Tray& t) {
    if (auto* sized = platform::As<platform::ImageSizeTray>(t)) {
      result = sized->SetImageSize(png, template_image, width, height);
    }
  });
  return result;
}

void Tray::SetAccessibilityLabel(std::string label) {
  forward([&](platform::Tray& t) {
    if (auto* c = platform::As<platform::AccessibilityLabelTray>(t))
      c->SetAccessibilityLabel(label);
  });
}

void Tray::SetFileDropEnabled(bool on) {
  forward([&](platform::Tray& t) {
    if (auto* c = platform::As<platform::FileDropTray>(t)) c->SetFileDropEnabled(on);
  });
}

void Tray::SetTitle(std::string title) {
  forward([&](platform::Tray& t) { t.SetTitle(title); });
}

void Tray::SetToolTip(std::string tip) {
  forward([&](platform::Tray& t) { t.SetToolTip(tip); });
}

void Tray::SetVisible(bool visible) {
  forward([&](platform::Tray& t) {
    if (auto* c = platform::As<platform::VisibleTray>(t)) c->SetVisible(visible);
  });
}

void Tray::SetMenu(std::shared_ptr<vantu::Menu> m) {
  {
    std::lock_guard lock(menuMu);
    menu = m;
  }
  auto snap = snapshot(m);
  forward([&](platform::Tray& t) { t.SetMenu(snap); });
}

void Tray::PopUpMenu() {
  std::shared_ptr<vantu::Menu> m;
  {
    std::lock_guard lock(menuMu);
    m = menu;
  }
  PopUpMenuWith(m);
}

void Tray::PopUpMenuWith(const std::shared_ptr<vantu::Menu>& m) {
  if (!m) return;
  auto snap = snapshot(m);
  forward([&](platform::Tray& t) { t.PopUpMenu(snap); });
}

platform::Rect Tray::Bounds() {
  platform::Rect r;
  forward([&](platform::Tray& t) { r = t.Bounds(); });
  return r;
}

bool Tray::Dark() {
  bool dark = false;
  forward([&](platform::Tray& t) { dark = t.Dark(); });
  return dark;
}

void Tray::Destroy() {
  onMain([this] {
    if (!native) return;
    native->Destroy();
    native.reset();
  });
}

void Tray::activatable() {
  onMain([this] {
    if (native) native->SetActivatable(onClick.len() > 0);
  });
}

Tray::Remove Tray::OnClick(std::function<void()> fn) {
  auto remove = onClick.add(std::move(fn));
  activatable();
  std::weak_ptr<Tray> weak = weak_from_this();
  return [remove, weak] {
    remove();
    if (auto t = weak.lock()) t->activatable();
  };
}

}  // namespace vantu

// The headless back end's hot keys, menu pushes and pop-ups, tray icons and notifications:
// recorded state that tests read through the Driver, with answers they can script.
#include "base/errorf.h"
#include "vantu/internal/accelerator/accelerator.h"
#include "vantu/internal/platform/headless/headless_internal.h"

namespace vantu::platform::headless {

namespace {

base::Error failure(State& st, const char* op) {
  std::lock_guard lock(st.mu);
  auto it = st.modules.Fail.find(op);
  return it == st.modules.Fail.end() ? base::Error{} : it->second;
}

// A tray icon; of the optional capabilities only SetVisible, as on Windows.
class HeadlessTray final : public Tray, public VisibleTray {
 public:
  HeadlessTray(std::shared_ptr<State> st, std::size_t index, std::shared_ptr<TrayHandler> h)
      : st_(std::move(st)), index_(index), handler_(std::move(h)) {}

  Rect Bounds() override { return {}; }
  bool Dark() override { return false; }
  void Destroy() override {
    change([](TrayRecord& r) { r.Destroyed = true; });
  }
  void PopUpMenu(std::shared_ptr<Menu> menu) override {
    change([&](TrayRecord& r) {
      r.Menu = std::move(menu);
      ++r.PopUps;
    });
  }
  void SetActivatable(bool on) override {
    change([&](TrayRecord& r) { r.Activatable = on; });
  }
  void SetID(std::string id) override {
    change([&](TrayRecord& r) { r.ID = std::move(id); });
  }
  base::Status SetImage(std::string png, bool template_image) override {
    if (base::Error err = failure(*st_, "SetImage")) return std::unexpected(err);
    change([&](TrayRecord& r) {
      r.Image = std::move(png);
      r.Template = template_image;
    });
    return {};
  }
  void SetMenu(std::shared_ptr<Menu> menu) override {
    change([&](TrayRecord& r) { r.Menu = std::move(menu); });
  }
  void SetTitle(std::string title) override {
    change([&](TrayRecord& r) { r.Title = std::move(title); });
  }
  void SetTitleMonospaced(bool on) override {
    change([&](TrayRecord& r) {
      // Recorded only when it comes before the title, the order the framework promises.
      r.Monospaced = on && r.Title.empty();
    });
  }
  void SetToolTip(std::string tip) override {
    change([&](TrayRecord& r) { r.ToolTip = std::move(tip); });
  }
  void SetVisible(bool visible) override {
    change([&](TrayRecord& r) { r.Visible = visible; });
  }

 private:
  template <typename F>
  void change(F&& f) {
    std::lock_guard lock(st_->mu);
    f(st_->modules.Trays[index_]);
  }
  std::shared_ptr<State> st_;
  std::size_t index_;
  std::shared_ptr<TrayHandler> handler_;
};

}  // namespace

base::Status registerHotkey(State& st, int id, const std::string& accelerator,
                            const std::string& description) {
  auto acc = accelerator::Parse(accelerator, "windows");
  if (!acc) return std::unexpected(base::Errorf("vantu: unsupported key in %q", accelerator));
  if (base::Error err = failure(st, "RegisterHotkey")) return std::unexpected(err);
  std::lock_guard lock(st.mu);
  for (const auto& [other, rec] : st.modules.Hotkeys) {
    if (rec.Canonical == acc->String()) {
      return std::unexpected(
          base::Errorf("vantu: cannot register %q: %v", accelerator, "the keys are taken"));
    }
  }
  st.modules.Hotkeys[id] = {accelerator, acc->String(), description};
  return {};
}

void unregisterHotkey(State& st, int id) {
  std::lock_guard lock(st.mu);
  st.modules.Hotkeys.erase(id);
  st.modules.UnregisteredHotkeys.push_back(id);
}

void updateMenuItem(State& st, std::shared_ptr<const MenuItem> item) {
  std::lock_guard lock(st.mu);
  st.modules.MenuUpdates.push_back(std::move(item));
}

void popupMenu(State& st, std::shared_ptr<Menu> menu) {
  std::function<int(const Menu&)> choose;
  {
    std::lock_guard lock(st.mu);
    st.modules.Popups.push_back(menu);
    choose = st.modules.PopupChoice;
  }
  int uid = choose && menu ? choose(*menu) : 0;
  if (uid != 0 && st.handler) st.handler->MenuItemClicked(uid);
}

base::Result<std::shared_ptr<Tray>> newTray(const std::shared_ptr<State>& st, std::string id,
                                            std::shared_ptr<TrayHandler> handler) {
  if (base::Error err = failure(*st, "NewTray")) return std::unexpected(err);
  std::lock_guard lock(st->mu);
  TrayRecord rec;
  rec.ID = std::move(id);
  st->modules.Trays.push_back(std::move(rec));
  return std::make_shared<HeadlessTray>(st, st->modules.Trays.size() - 1, std::move(handler));
}

bool notificationsSupported(State& st) {
  std::lock_guard lock(st.mu);
  return st.modules.NotificationsSupported;
}

void showNotification(State& st, std::shared_ptr<const Notification> n,
                      std::function<void(base::Error)> done) {
  base::Error err = failure(st, "ShowNotification");
  {
    std::lock_guard lock(st.mu);
    if (!err && n) st.modules.Shown.push_back(*n);
    if (st.modules.HoldShows) {
      st.heldShows.push_back(std::move(done));
      return;
    }
  }
  // Reported before returning, as the Windows back end does.
  if (done) done(err);
}

void removeNotification(State& st, std::string id) {
  std::lock_guard lock(st.mu);
  st.modules.RemovedNotifications.push_back(std::move(id));
}

ModuleRecord Driver::Modules() const {
  std::lock_guard lock(state_->mu);
  return state_->modules;
}

void Driver::UpdateModules(const std::function<void(ModuleRecord&)>& change) {
  std::lock_guard lock(state_->mu);
  change(state_->modules);
}

void Driver::CompleteShows(base::Error err) {
  std::vector<std::function<void(base::Error)>> held;
  {
    std::lock_guard lock(state_->mu);
    held.swap(state_->heldShows);
  }
  state_->Push({State::Kind::kCall, [held = std::move(held), err](AppHandler&) {
                  for (const auto& done : held) {
                    if (done) done(err);
                  }
                }});
}

}  // namespace vantu::platform::headless

#include "vantu/internal/platform/headless/headless.h"

#include <utility>

#include "vantu/internal/platform/headless/services_internal.h"
#include "vantu/internal/platform/headless/window_internal.h"

namespace vantu::platform::headless {

namespace {

class SteadyClock final : public Clock {
 public:
  bool WaitFor(std::condition_variable& cv, std::unique_lock<std::mutex>& lock,
               std::chrono::milliseconds timeout, const std::function<bool()>& ready) override {
    return cv.wait_for(lock, timeout, ready);
  }
};

}  // namespace

Clock& SystemClock() {
  static SteadyClock clock;
  return clock;
}

void State::Process(Message& m) {
  switch (m.kind) {
    case Kind::kDispatch:
      // Cleared first, so that a Signal made during the dispatch asks for another one.
      signaled.store(false, std::memory_order_seq_cst);
      dispatches.fetch_add(1, std::memory_order_relaxed);
      if (handler) handler->Dispatch();
      break;
    case Kind::kWake:
      break;  // only ends a waiting Step
    case Kind::kCall:
      if (handler && m.call) m.call(*handler);
      break;
  }
}

namespace {

class HeadlessBackend final : public platform::Backend, public platform::ExitBackend {
 public:
  explicit HeadlessBackend(Options options)
      : state_(std::make_shared<State>(std::move(options))),
        clipboard_(*state_, later()),
        dialogs_(*state_, later()),
        screen_(*state_),
        shell_(*state_),
        power_(*state_),
        network_(*state_),
        app_(*state_, later()) {}

  const std::shared_ptr<State>& state() const { return state_; }

  AppController& App() override { return app_; }
  base::Result<std::vector<Application>> Applications() override {
    std::lock_guard lock(state_->mu);
    return state_->app.Apps;
  }
  platform::Clipboard& Clipboard() override { return clipboard_; }
  platform::Dialogs& Dialogs() override { return dialogs_; }

  base::Status Init(AppHandler& handler, AppOptions options) override {
    {
      std::lock_guard lock(state_->mu);
      state_->app.InitOptions = options;
    }
    if (state_->init_error) return std::unexpected(state_->init_error);
    state_->handler = &handler;
    state_->initialized.store(true, std::memory_order_release);
    return {};
  }

  bool IsMainThread() override { return std::this_thread::get_id() == state_->main; }
  std::string Name() override { return "headless"; }
  platform::Network& Network() override { return network_; }

  base::Result<std::shared_ptr<FileWatch>> NewFileWatch(
      std::function<void(FileWatchNotice)>) override {
    return std::unexpected(ErrUnsupported);
  }
  base::Result<std::shared_ptr<Tray>> NewTray(std::string id,
                                              std::shared_ptr<TrayHandler> handler) override {
    return newTray(state_, std::move(id), std::move(handler));
  }

  base::Result<std::shared_ptr<Window>> NewWindow(std::shared_ptr<WindowOptions> options,
                                                  std::shared_ptr<WindowHandler> handler) override {
    if (!options) options = std::make_shared<WindowOptions>();
    auto record = std::make_shared<WindowRecord>();
    record->title = options->Title;
    auto window = std::make_shared<HeadlessWindow>(state_, record, options, std::move(handler));
    record->window = window;
    std::lock_guard lock(state_->mu);
    state_->windows.push_back(std::move(record));
    return window;
  }

  bool NotificationsSupported() override { return notificationsSupported(*state_); }
  platform::NowPlaying& NowPlaying() override { return now_playing_; }
  void PopupMenu(std::shared_ptr<Menu> menu, Window*, const Point*) override {
    popupMenu(*state_, std::move(menu));
  }
  platform::Power& Power() override { return power_; }

  void Quit() override {
    {
      std::lock_guard lock(state_->mu);
      state_->quit = true;
    }
    state_->cv.notify_one();
  }

  base::Status RegisterHotkey(int id, std::string accelerator, std::string description) override {
    return registerHotkey(*state_, id, accelerator, description);
  }
  void RemoveAllNotifications() override {}
  void RemoveNotification(std::string id) override { removeNotification(*state_, std::move(id)); }
  base::Status ReplaceFile(std::string, std::string) override {
    return std::unexpected(ErrUnsupported);
  }

  base::Status Run() override {
    state_->Push({State::Kind::kCall, [](AppHandler& h) { h.Ready(); }});
    std::unique_lock lock(state_->mu);
    for (;;) {
      state_->cv.wait(lock, [&] { return !state_->queue.empty() || state_->quit; });
      if (state_->queue.empty()) {
        state_->quit = false;  // the quit message is taken
        return {};
      }
      State::Message m = std::move(state_->queue.front());
      state_->queue.pop_front();
      lock.unlock();
      state_->Process(m);
      lock.lock();
    }
  }

  platform::Screen& Screen() override { return screen_; }
  platform::Secrets& Secrets() override { return secrets_; }
  void SetApplicationMenu(std::shared_ptr<Menu> menu) override {
    std::lock_guard lock(state_->mu);
    state_->app.AppMenu = std::move(menu);
    ++state_->app.AppMenuSets;
  }
  platform::Shell& Shell() override { return shell_; }

  void ShowNotification(std::shared_ptr<const Notification> notification,
                        std::function<void(base::Error)> done) override {
    showNotification(*state_, std::move(notification), std::move(done));
  }

  void Signal() override {
    if (!state_->initialized.load(std::memory_order_acquire)) return;
    if (state_->signaled.exchange(true, std::memory_order_seq_cst)) return;
    state_->Push({State::Kind::kDispatch, {}});
  }

  void Step() override {
    std::unique_lock lock(state_->mu);
    state_->clock->WaitFor(state_->cv, lock, kStepWait,
                           [&] { return !state_->queue.empty() || state_->quit; });
    // Everything queued now and while dispatching; a quit stays queued for Run's loop.
    while (!state_->queue.empty()) {
      State::Message m = std::move(state_->queue.front());
      state_->queue.pop_front();
      lock.unlock();
      state_->Process(m);
      lock.lock();
    }
  }

  platform::Theme& Theme() override { return theme_; }
  void UnregisterHotkey(int id) override { unregisterHotkey(*state_, id); }
  void UpdateMenuItem(std::shared_ptr<const MenuItem> item) override {
    updateMenuItem(*state_, std::move(item));
  }

  void Wake() override {
    if (!state_->initialized.load(std::memory_order_acquire)) return;
    state_->Push({State::Kind::kWake, {}});
  }

  bool WebViewAvailable() override { return false; }

  void Exiting() override { state_->exited.store(true, std::memory_order_release); }

 private:
  Later later() {
    // The state, not the back end, is captured: the function may outlive neither.
    return [state = state_.get()](std::function<void()> fn) {
      state->Push({State::Kind::kCall, [fn = std::move(fn)](AppHandler&) { fn(); }});
    };
  }

  std::shared_ptr<State> state_;
  MemoryClipboard clipboard_;
  ScriptedDialogs dialogs_;
  RecordingScreen screen_;
  RecordingShell shell_;
  NoTheme theme_;
  RecordingPower power_;
  RecordingNetwork network_;
  MemorySecrets secrets_;
  NoNowPlaying now_playing_;
  RecordingAppController app_;
};

}  // namespace

std::unique_ptr<platform::Backend> New(Options options) {
  return std::make_unique<HeadlessBackend>(std::move(options));
}

// ---- driver ----

std::optional<Driver> Driver::For(platform::Backend& backend) {
  auto* h = dynamic_cast<HeadlessBackend*>(&backend);
  if (!h) return std::nullopt;
  return Driver(h->state());
}

void Driver::Post(std::function<void(AppHandler&)> event) {
  state_->Push({State::Kind::kCall, std::move(event)});
}

void Driver::PostSurfaceEvent(std::size_t window, platform::SurfaceEvent event) {
  std::weak_ptr<HeadlessWindow> target;
  {
    std::lock_guard lock(state_->mu);
    if (window >= state_->windows.size()) return;
    target = state_->windows[window]->window;
  }
  state_->Push({State::Kind::kCall, [target, event = std::move(event)](AppHandler&) {
                  if (auto w = target.lock()) w->deliver(event);
                }});
}

AppRecord Driver::App() const {
  std::lock_guard lock(state_->mu);
  return state_->app;
}

void Driver::UpdateApp(const std::function<void(AppRecord&)>& change) {
  std::lock_guard lock(state_->mu);
  change(state_->app);
}

bool Driver::Initialized() const { return state_->initialized.load(std::memory_order_acquire); }
bool Driver::Exited() const { return state_->exited.load(std::memory_order_acquire); }
std::uint64_t Driver::Dispatches() const {
  return state_->dispatches.load(std::memory_order_relaxed);
}

std::size_t Driver::Windows() const {
  std::lock_guard lock(state_->mu);
  return state_->windows.size();
}

std::optional<Frame> Driver::LastFrame(std::size_t window) const {
  std::lock_guard lock(state_->mu);
  if (window >= state_->windows.size()) return std::nullopt;
  return state_->windows[window]->frame;
}

std::string Driver::Title(std::size_t window) const {
  std::lock_guard lock(state_->mu);
  if (window >= state_->windows.size()) return {};
  return state_->windows[window]->title;
}

bool Driver::Closed(std::size_t window) const {
  std::lock_guard lock(state_->mu);
  return window < state_->windows.size() && state_->windows[window]->closed;
}

}  // namespace vantu::platform::headless

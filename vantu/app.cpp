#include "vantu/app.h"

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>

#include "base/errorf.h"
#include "base/log.h"
#include "vantu/app_internal.h"
#include "vantu/framework.h"
#include "vantu/mainloop_internal.h"

namespace vantu {

namespace {

// Development paths are off in release builds (NDEBUG).
#ifdef NDEBUG
constexpr bool kReleaseBuild = true;
#else
constexpr bool kReleaseBuild = false;
#endif

// Reads and removes an environment variable, so that a second read and child processes find
// nothing. Reports whether it was set and its value.
std::optional<std::string> takeEnv(const char* name) {
  const char* v = std::getenv(name);
  if (!v) return std::nullopt;
  std::string value(v);
  unsetEnv(name);
  return value;
}

template <typename H>
void call(const H& hook) {
  if (hook) hook();
}

// Ends the process from any thread without running destructors: other threads may still be
// running, and static objects they use must stay intact. Everything buffered is written first.
[[noreturn]] void endProcess(int status) {
  std::fflush(nullptr);
  quickExit(status);
}

}  // namespace

Application& App() { return Framework::Current().app(); }

// ---- the application handler: every callback arrives on the main thread ----

class Application::Handler final : public platform::AppHandler,
                                   public platform::NotificationGoneHandler {
 public:
  explicit Handler(Application& app) : app_(app) {}

  void Activated(bool has_visible_windows) override { fire1(app_.onActivate, has_visible_windows); }
  void DidBecomeActive() override {
    app_.backgroundLaunchPending_.store(false, std::memory_order_release);
    fire(app_.onDidBecomeActive);
  }
  void DidResignActive() override { fire(app_.onDidResignActive); }
  void Dispatch() override { Framework::Current().mainLoop().drain(); }
  void DisplaysChanged() override { call(app_.hooks_->displaysChanged); }
  void HotkeyBound(int id, std::string accelerator) override {
    if (app_.hooks_->hotkeyBound) app_.hooks_->hotkeyBound(id, std::move(accelerator));
  }
  void HotkeyPressed(int id) override {
    if (app_.hooks_->hotkeyPressed) app_.hooks_->hotkeyPressed(id);
  }
  void LocaleChanged() override {
    // Not inside the back end's message: the refresh runs on the next drain.
    postMain([hooks = app_.hooks_.get()] { call(hooks->localeChangedFromSystem); });
  }
  void MediaCommand(platform::MediaCommand, std::chrono::nanoseconds) override {}
  void MemoryWarning() override { fire(app_.onMemoryWarning); }
  void MenuItemClicked(int id) override {
    if (app_.hooks_->menuItemClicked) app_.hooks_->menuItemClicked(id);
  }
  void NetworkChanged(platform::NetworkStatus status) override {
    if (app_.hooks_->networkChanged) app_.hooks_->networkChanged(status);
  }
  void NotificationClicked(std::string id) override {
    if (app_.hooks_->notificationClicked) app_.hooks_->notificationClicked(std::move(id));
  }
  void NotificationGone(std::string id) override {
    if (app_.hooks_->notificationGone) app_.hooks_->notificationGone(std::move(id));
  }
  void OpenFiles(std::vector<std::string> paths) override {
    for (const auto& p : paths) fire1(app_.onOpenFile, p);
  }
  void OpenURLs(std::vector<std::string> urls) override {
    for (const auto& u : urls) fire1(app_.onOpenURL, u);
  }
  void PowerEvent(std::string kind) override {
    if (kind == "resume") app_.forgetKeptState();
    if (kind == "suspend") app_.writeState();
    if (app_.hooks_->powerEvent) app_.hooks_->powerEvent(std::move(kind));
  }
  bool QuitRequested() override {
    if (app_.stopping_) return true;
    if (!app_.prepareQuit()) return false;
    app_.loopStopping();
    return true;
  }
  void Ready() override { app_.handleReady(); }
  void Terminating() override {
    app_.endSession();
    app_.finish();
  }
  void ThemeChanged() override { call(app_.hooks_->themeChanged); }

 private:
  Application& app_;
};

Application::Application()
    : hooks_(std::make_unique<AppHooks>()),
      handler_(std::make_unique<Handler>(*this)),
      dock_(*this),
      exePath_(executablePath()) {
  extensions_.store(
      std::make_shared<const std::vector<std::string>>(splitList(build_.FileExtensions)));
  auto [args, login] = takeLoginArg(processArguments());
  openedAtLogin_ = login;
  if (!args.empty()) args.erase(args.begin());
  args_ = std::move(args);
  std::error_code ec;
  auto wd = std::filesystem::current_path(ec);
  if (!ec) initialWD_ = wd.string();
  if (auto bg = takeEnv("VANTU_DEV_BACKGROUND")) devBackground_ = !kReleaseBuild && *bg == "1";
  backgroundLaunchPending_.store(devBackground_, std::memory_order_release);
  takeDevMarker();
}

Application::~Application() = default;

platform::AppHandler& Application::handler() { return *handler_; }

void Application::takeDevMarker() {
  auto v = takeEnv("VANTU_DEV");
  if (v && *v == "1" && !kReleaseBuild) devMarker_.store(true, std::memory_order_release);
}

// ---- lifecycle ----

base::Status Application::Run() {
  if (const char* gen = std::getenv("VANTU_GENERATE"); gen && *gen) {
    if (!hooks_->writeClient) {
      return std::unexpected(base::Errorf("vantu: cannot generate the page client: no writer"));
    }
    return hooks_->writeClient(gen);
  }
  takeDevMarker();
  Framework& fw = Framework::Current();
  if (!fw.backend().IsMainThread()) {
    return std::unexpected(base::Errorf("vantu: App.Run must be called from the main thread"));
  }
  platform::AppOptions options;
  {
    std::lock_guard lock(mu_);
    if (running_) return std::unexpected(base::Errorf("vantu: App.Run called twice"));
    running_ = true;
    options.DMABUFRenderer = dmabuf_;
  }
  if (hooks_->cleanUpdateLeftovers) {
    (void)fw.tasks().Go([fn = hooks_->cleanUpdateLeftovers](base::StopToken) { fn(); });
  }
  options.Name = Name();
  options.ActivationPolicy = GetActivationPolicy();
  options.Background = devBackground_;
  if (auto st = fw.backend().Init(*handler_, options); !st) return st;
  fw.setInitialized();
  call(hooks_->applyTheme);
  call(hooks_->startLocale);
  if (MenuRef dock_menu = dock_.Menu()) fw.backend().App().SetDockMenu(dock_menu);
  fw.backend().Signal();
  base::Status result = fw.backend().Run();
  finish();
  return result;
}

void Application::handleReady() {
  bool menu_set;
  {
    std::lock_guard lock(mu_);
    menu_set = menuSet_;
  }
  MenuRef def;
  if (!menu_set && hooks_->defaultMenu) def = hooks_->defaultMenu();
  std::vector<std::move_only_function<void()>> queued;
  MenuRef menu;
  {
    std::lock_guard lock(mu_);
    ready_ = true;
    queued.swap(whenReady_);
    if (!menuSet_) menu_ = def;
    menu = menu_;
  }
  backend().SetApplicationMenu(menu);
  fire(onReady);
  for (auto& fn : queued) fn();
  postMain([this] { launchArgs(); });
}

void Application::WhenReady(std::move_only_function<void()> fn) {
  std::unique_lock lock(mu_);
  if (!ready_) {
    whenReady_.push_back(std::move(fn));
    return;
  }
  lock.unlock();
  postMain(std::move(fn));
}

bool Application::IsReady() {
  std::lock_guard lock(mu_);
  return ready_;
}

void Application::Quit() {
  // The closure may outlive nothing it uses: the queue is shut down before the application.
  postMain([this] { quitStep(); });
}

void Application::quitStep() {
  if (stopping_) {
    backend().Quit();
    return;
  }
  if (prepareQuit()) stopLoop();
}

void Application::fireQuitCanceled() { fire(onQuitCanceled); }

bool Application::prepareQuit() {
  if (quitting_) return false;
  QuitEvent before;
  fire1(onBeforeQuit, before);
  if (before.DefaultPrevented()) {
    fireQuitCanceled();
    return false;
  }
  quitting_ = true;
  if (hooks_->windows) {
    for (auto& w : hooks_->windows()) {
      if (!w->close()) {
        quitting_ = false;
        fireQuitCanceled();
        return false;
      }
    }
  }
  QuitEvent will;
  fire1(onWillQuit, will);
  if (will.DefaultPrevented()) {
    quitting_ = false;
    fireQuitCanceled();
    return false;
  }
  call(hooks_->flushClipboard);
  nativeClosed_.store(true, std::memory_order_release);
  return true;
}

void Application::stopLoop() {
  loopStopping();
  backend().Quit();
}

void Application::loopStopping() {
  stopping_ = true;
  if (forceStopDelay_ <= std::chrono::nanoseconds::zero()) return;
  // The timer only posts; the application outlives the framework's tasks, which are joined
  // (their stop requested) before it is released.
  (void)Framework::Current().tasks().Go([this, delay = forceStopDelay_](base::StopToken stop) {
    if (stop.WaitFor(std::chrono::duration_cast<base::StopToken::Clock::duration>(delay))) return;
    postMain([this] { forceStop(); });
  });
}

void Application::forceStop() {
  if (ended_) return;
  base::log::Warn("the message loop did not end in time; stopping");
  finish();
  endProcess(0);
}

void Application::Exit(int status) {
  onMain([this] {
    if (hooks_->windows) {
      for (auto& w : hooks_->windows()) w->destroy();
    }
    call(hooks_->saveWindowStates);
    backendExiting();
  });
  endProcess(status);
}

void Application::endSession() {
  if (quitting_ || stopping_ || ended_) return;
  quitting_ = true;
  stopping_ = true;
  QuitEvent before;
  before.SessionEnding = true;
  fire1(onBeforeQuit, before);
  if (hooks_->windows) {
    for (auto& w : hooks_->windows()) {
      if (!w->hasPlatformWindow()) continue;
      w->fireClose();
      w->destroy();
    }
  }
  QuitEvent will;
  will.SessionEnding = true;
  fire1(onWillQuit, will);
  call(hooks_->flushClipboard);
  nativeClosed_.store(true, std::memory_order_release);
}

void Application::finish() {
  if (finished_) return;
  finished_ = true;
  ended_ = true;
  nativeClosed_.store(true, std::memory_order_release);
  call(hooks_->stopFileWatches);
  call(hooks_->closeClipboard);
  backend().Clipboard().Close();
  call(hooks_->saveWindowStates);
  fire(onQuit);
  backendExiting();
  if (relaunch_ && hooks_->relaunchNow) hooks_->relaunchNow(relaunchArgs_);
  Framework::Current().mainLoop().shutdown();
}

void Application::backendExiting() {
  if (auto* e = dynamic_cast<platform::ExitBackend*>(&backend())) e->Exiting();
}

void Application::lastWindowClosed() {
  if (quitting_) return;
  if (onWindowAllClosed.len() > 0) {
    fire(onWindowAllClosed);
    return;
  }
  Quit();
}

// ---- properties ----

std::string Application::Name() {
  {
    std::lock_guard lock(mu_);
    if (!name_.empty()) return name_;
  }
  if (auto p = packageInfo(); p && !p->Name.empty()) return p->Name;
  if (exePath_.empty()) return "VanTu";
  std::string base = exePath_.substr(exePath_.find_last_of("/\\") + 1);
  if (base.size() >= 4 && base.ends_with(".exe")) base.resize(base.size() - 4);
  return base;
}

void Application::SetName(std::string name) {
  std::lock_guard lock(mu_);
  name_ = std::move(name);
}

std::string Application::Version() {
  {
    std::lock_guard lock(mu_);
    if (!version_.empty()) return version_;
  }
  if (auto p = packageInfo()) return p->Version;
  return {};
}

void Application::SetVersion(std::string version) {
  std::lock_guard lock(mu_);
  version_ = std::move(version);
}

bool Application::IsPackaged() { return packageInfo().has_value(); }

void Application::SetMenu(MenuRef menu) {
  bool ready;
  {
    std::lock_guard lock(mu_);
    menu_ = menu;
    menuSet_ = true;
    ready = ready_;
  }
  if (ready) onMain([menu = std::move(menu)] { backend().SetApplicationMenu(menu); });
}

MenuRef Application::Menu() {
  std::lock_guard lock(mu_);
  return menu_;
}

ActivationPolicy Application::GetActivationPolicy() {
  std::lock_guard lock(mu_);
  return policy_.empty() ? "regular" : policy_;
}

void Application::SetActivationPolicy(ActivationPolicy policy) {
  bool running;
  {
    std::lock_guard lock(mu_);
    policy_ = policy;
    running = running_;
  }
  if (running)
    onMain([policy = std::move(policy)] { backend().App().SetActivationPolicy(policy); });
}

void Application::SetDMABUFRenderer(DMABUFRenderer renderer) {
  std::lock_guard lock(mu_);
  dmabuf_ = std::move(renderer);
}

void Application::Focus() {
  requireInitialized("App.Focus");
  onMain([] { backend().App().Activate(); });
}

bool Application::IsActive() {
  requireInitialized("App.IsActive");
  return onMainValue([] { return backend().App().IsActive(); });
}

void Application::Hide() {
  requireInitialized("App.Hide");
  onMain([] { backend().App().Hide(); });
}

void Application::Show() {
  requireInitialized("App.Show");
  onMain([] { backend().App().Unhide(); });
}

bool Application::IsHidden() {
  requireInitialized("App.IsHidden");
  return onMainValue([] { return backend().App().IsHidden(); });
}

void Application::SetBadgeCount(int count) {
  requireInitialized("App.SetBadgeCount");
  dock_.SetBadge(count <= 0 ? std::string() : std::to_string(count));
}

void Application::ShowAboutPanel(AboutPanelOptions options) {
  requireInitialized("App.ShowAboutPanel");
  onMain([options = std::move(options)] { backend().App().ShowAboutPanel(options); });
}

base::Status Application::ClearBrowsingData() {
  requireInitialized("App.ClearBrowsingData");
  auto slot = newResultSlot<base::Error>();
  bool asked = false;
  onMain([&] {
    asked = true;
    platform::SiteData all;
    all.Bits = platform::SiteData::Cookies | platform::SiteData::LocalStorage |
               platform::SiteData::Databases | platform::SiteData::Caches |
               platform::SiteData::ServiceWorkers | platform::SiteData::Other;
    backend().App().ClearBrowsingData(nullptr, all,
                                      [slot](base::Error err) { deliver(slot, std::move(err)); });
  });
  if (!asked) return {};
  base::Error err = await(slot);
  if (err) return std::unexpected(std::move(err));
  return {};
}

// ---- dock ----

void Dock::SetMenu(MenuRef menu) {
  {
    std::lock_guard lock(mu_);
    menu_ = menu;
  }
  onMain([menu = std::move(menu)] {
    if (Framework::Current().initialized()) backend().App().SetDockMenu(menu);
  });
}

MenuRef Dock::Menu() {
  std::lock_guard lock(mu_);
  return menu_;
}

void Dock::SetBadge(std::string text) {
  requireInitialized("App.Dock.SetBadge");
  onMain([text = std::move(text)] { backend().App().SetBadge(text); });
}

std::string Dock::Badge() {
  requireInitialized("App.Dock.Badge");
  return onMainValue([] { return backend().App().Badge(); });
}

int Dock::Bounce(bool critical) {
  requireInitialized("App.Dock.Bounce");
  return onMainValue([critical] { return backend().App().Bounce(critical); });
}

void Dock::CancelBounce(int request) {
  requireInitialized("App.Dock.CancelBounce");
  onMain([request] { backend().App().CancelBounce(request); });
}

base::Status Dock::SetIcon(std::string png) {
  requireInitialized("App.Dock.SetIcon");
  return onMainValue(
      [png = std::move(png)]() -> base::Status { return backend().App().SetDockIcon(png); });
}

void Dock::Hide() { app_.SetActivationPolicy("accessory"); }
void Dock::Show() { app_.SetActivationPolicy("regular"); }

}  // namespace vantu

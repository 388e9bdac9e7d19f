// The application object: the one Application of the process (App()), its life from Run to
// the finish step, its properties, the Dock, the application-wide events, and the handler
// through which the back end reports to the framework.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/error.h"
#include "vantu/events.h"
#include "vantu/i18n/localedata.h"
#include "vantu/internal/platform/backend.h"
#include "vantu/listeners_internal.h"

namespace vantu {

using ActivationPolicy = std::string;  // "regular" (the default) or "accessory"
using DMABUFRenderer = std::string;
using AboutPanelOptions = platform::AboutPanelOptions;
// The application and dock menus are handed around as their snapshots.
using MenuRef = std::shared_ptr<platform::Menu>;

class Application;
struct AppHooks;

// One entry of the taskbar button's jump list: starts Path (empty: this program) with Args;
// Title is required. The platform's record serves as it is, field for field.
using JumpListTask = platform::JumpListTask;

// The application's jump-list tasks; empty at start, not stored across runs.
class JumpList {
 public:
  JumpList() = default;
  JumpList(const JumpList&) = delete;
  JumpList& operator=(const JumpList&) = delete;
  // Refused as a whole when a task has no title; a back-end failure keeps the previous tasks.
  base::Status SetTasks(std::vector<JumpListTask> tasks);
  std::vector<JumpListTask> Tasks();

 private:
  std::mutex mu_;  // guards tasks_
  std::vector<JumpListTask> tasks_;
};

// The dock and taskbar object of the application.
class Dock {
 public:
  explicit Dock(Application& app) : app_(app) {}
  Dock(const Dock&) = delete;
  Dock& operator=(const Dock&) = delete;

  void SetMenu(MenuRef menu);
  MenuRef Menu();
  void SetBadge(std::string text);
  std::string Badge();
  int Bounce(bool critical);
  void CancelBounce(int request);
  base::Status SetIcon(std::string png);
  void Hide();
  void Show();

 private:
  Application& app_;
  std::mutex mu_;  // guards menu_
  MenuRef menu_;
};

class Application {
 public:
  using Remove = std::function<void()>;

  Application();
  Application(const Application&) = delete;
  Application& operator=(const Application&) = delete;
  ~Application();

  // ---- lifecycle ----
  // Main thread, once: initialises the back end and runs its loop until the program quits.
  base::Status Run();
  void WhenReady(std::move_only_function<void()> fn);
  bool IsReady();
  // Any thread: starts the quit protocol on the main thread.
  void Quit();
  // Any thread: destroys the windows, saves their states and ends the process with status,
  // without quit events, onQuit or the finish step.
  [[noreturn]] void Exit(int status);

  // ---- properties ----
  std::string Name();
  void SetName(std::string name);
  std::string Version();
  void SetVersion(std::string version);
  bool IsPackaged();
  void SetMenu(MenuRef menu);
  MenuRef Menu();
  ActivationPolicy GetActivationPolicy();
  void SetActivationPolicy(ActivationPolicy policy);
  void SetDMABUFRenderer(DMABUFRenderer renderer);
  void Focus();
  bool IsActive();
  void Hide();
  void Show();
  bool IsHidden();
  void SetBadgeCount(int count);
  void ShowAboutPanel(AboutPanelOptions options);
  base::Status ClearBrowsingData();
  vantu::Dock& Dock() { return dock_; }
  vantu::JumpList& JumpList() { return jumpList_; }

  // ---- recent documents ----
  base::Status AddRecentDocument(const std::string& path);
  base::Status ClearRecentDocuments();
  // Most recent first, without the documents that no longer exist.
  std::vector<std::string> RecentDocuments();

  // ---- identity, URL schemes, file extensions, login, relaunch, paths ----
  void SetFileExtensions(const std::vector<std::string>& extensions);
  base::Status RegisterURLScheme(const std::string& scheme);
  base::Status UnregisterURLScheme(const std::string& scheme);
  bool IsURLSchemeRegistered(const std::string& scheme);
  base::Status SetOpenAtLogin(bool enabled);
  bool OpenAtLogin();
  bool WasOpenedAtLogin();
  // Restarts the program after it has quit; no arguments reuse this process's.
  void Relaunch(std::vector<std::string> args);
  base::Result<std::string> Path(const std::string& name);
  void SetPath(const std::string& name, std::string path);

  // ---- state restoration ----
  // The callback returns the application's state as opaque bytes; it is kept across a
  // termination by the system on device back ends, and in development mode on the desktop.
  void OnSaveState(std::function<std::string()> save);
  // The state saved by the previous run; empty when none.
  std::string RestoredState();

  // ---- locale, languages and region (any thread) ----
  // The shown locale, the system's preferred languages and the region, as last published.
  std::string Locale();
  std::vector<std::string> PreferredLanguages();
  i18n::Region Region();
  // The languages the application is written in; each must be a language tag.
  void SetLanguages(const std::vector<std::string>& tags);
  std::vector<std::string> Languages();
  // Chooses the shown locale and remembers it for later runs; a blank tag follows the system.
  void SetLocale(const std::string& tag);
  // The chosen locale; empty when the system's preferences decide.
  std::string ChosenLocale();
  Remove OnLocaleChanged(std::function<void(const std::string&)> fn);
  Remove OnRegionChanged(std::function<void(const i18n::Region&)> fn);

  // ---- single instance ----
  // True: this process may run (it holds the lock). False: it must end (its command line was
  // handed to the running instance, or the lock could not be set up, or the holder neither
  // answered nor ended within the give-up time).
  bool RequestSingleInstanceLock();
  Remove OnSecondInstance(
      std::function<void(const std::vector<std::string>&, const std::string&)> fn) {
    return onSecondInstance.add(std::move(fn));
  }

  // ---- events: each returns the function that removes the registration ----
  Remove OnReady(std::function<void()> fn) { return onReady.add(std::move(fn)); }
  Remove OnWindowAllClosed(std::function<void()> fn) {
    return onWindowAllClosed.add(std::move(fn));
  }
  Remove OnBeforeQuit(std::function<void(QuitEvent&)> fn) {
    return onBeforeQuit.add(std::move(fn));
  }
  Remove OnWillQuit(std::function<void(QuitEvent&)> fn) { return onWillQuit.add(std::move(fn)); }
  Remove OnQuitCanceled(std::function<void()> fn) { return onQuitCanceled.add(std::move(fn)); }
  Remove OnQuit(std::function<void()> fn) { return onQuit.add(std::move(fn)); }
  Remove OnMemoryWarning(std::function<void()> fn) { return onMemoryWarning.add(std::move(fn)); }
  Remove OnActivate(std::function<void(bool)> fn) { return onActivate.add(std::move(fn)); }
  Remove OnDidBecomeActive(std::function<void()> fn) {
    return onDidBecomeActive.add(std::move(fn));
  }
  Remove OnDidResignActive(std::function<void()> fn) {
    return onDidResignActive.add(std::move(fn));
  }
  Remove OnOpenURL(std::function<void(const std::string&)> fn) {
    return onOpenURL.add(std::move(fn));
  }
  Remove OnOpenFile(std::function<void(const std::string&)> fn) {
    return onOpenFile.add(std::move(fn));
  }
  Remove OnNotificationClick(std::function<void(const std::string&)> fn) {
    return onNotificationClick.add(std::move(fn));
  }

  // ---- package-internal ----
  AppHooks& hooks() { return *hooks_; }
  platform::AppHandler& handler();
  // Main thread: the quit protocol; true when the program may stop.
  bool prepareQuit();
  void stopLoop();
  void loopStopping();
  void forceStop();
  void endSession();
  void finish();
  void lastWindowClosed();
  void handleReady();
  void backendExiting();
  // The package identity, asked of the back end once.
  std::optional<platform::PackageInfo> packageInfo();
  // Once the quit is decided, asynchronous page operations fail at once.
  bool nativeClosed() const { return nativeClosed_.load(std::memory_order_acquire); }
  // Time the loop gets to end after it was told to stop; zero or less disables the timer.
  void setForceStopDelay(std::chrono::nanoseconds d) { forceStopDelay_ = d; }
  // The running executable's path, remembered at load ("" when it cannot be found).
  void setExecutablePath(std::string path) { exePath_ = std::move(path); }
  // Whether the development marker was taken (VANTU_DEV=1 in a development build).
  bool devMarker() const { return devMarker_.load(std::memory_order_acquire); }
  void takeDevMarker();

  // The identity and lists fixed when the program is built.
  struct BuildInfo {
    std::string Name = "Dorvel.Quib";
    std::string Version = "0.4.7";
    std::string Identifier = "quib.dorvel";  // empty: not packaged
    std::string URLSchemes = "dorvelquib";   // comma-separated
    std::string FileExtensions = "quib";     // comma-separated, without dots
  };
  // Tests only, before anything reads them.
  void setBuildInfo(BuildInfo info);
  std::string appID();
  bool handlesScheme(const std::string& scheme);
  std::vector<std::string> urlArgs(const std::vector<std::string>& args);
  std::vector<std::string> fileArgs(const std::vector<std::string>& args, const std::string& wd);
  void deliverArgs(const std::vector<std::string>& args, const std::string& wd);
  void launchArgs();
  // The process's arguments without the program path and the login argument (set at load;
  // tests replace them), and the working directory at load.
  void setLaunchArguments(std::vector<std::string> args, std::string wd);
  std::vector<std::string> launchArguments();
  const std::string& initialWorkingDirectory() const { return initialWD_; }
  // The "userData" override, empty when none.
  std::string pathOverride(const std::string& name);
  // How long a later process waits for a holder that neither answers nor ends.
  void setSingleInstanceGiveUp(std::chrono::nanoseconds d) { siGiveUp_ = d; }
  void writeState();
  void forgetKeptState();
  void keepStateInDevelopment();
  base::Result<std::string> restorationFile();
  bool startedHidden();
  void stopSecondInstances();
  std::string singleInstanceSocketPath() {
    std::lock_guard lock(siMu_);
    return siSocketPath_;
  }
  void listenSecondInstances();  // siMu_ held

  listeners<void()> onReady, onWindowAllClosed, onQuitCanceled, onQuit, onMemoryWarning,
      onDidBecomeActive, onDidResignActive;
  listeners<void(QuitEvent&)> onBeforeQuit, onWillQuit;
  listeners<void(bool)> onActivate;
  listeners<void(const std::string&)> onOpenURL, onOpenFile, onNotificationClick;
  listeners<void(const std::vector<std::string>&, const std::string&)> onSecondInstance;

 private:
  class Handler;
  void quitStep();
  void fireQuitCanceled();

  std::unique_ptr<AppHooks> hooks_;
  std::unique_ptr<Handler> handler_;
  vantu::Dock dock_;
  vantu::JumpList jumpList_;

  std::mutex mu_;  // guards the fields down to whenReady_, and the package cache
  std::string name_;
  std::string version_;
  std::string policy_;
  std::string dmabuf_;
  bool running_ = false;
  bool ready_ = false;
  MenuRef menu_;
  bool menuSet_ = false;
  std::vector<std::move_only_function<void()>> whenReady_;
  bool packageAsked_ = false;
  std::optional<platform::PackageInfo> package_;

  // Main thread only (atomic where other threads read them).
  bool finished_ = false;
  bool quitting_ = false;
  bool stopping_ = false;
  bool ended_ = false;
  std::atomic<bool> nativeClosed_{false};
  std::atomic<bool> devMarker_{false};
  bool devBackground_ = false;
  std::atomic<bool> backgroundLaunchPending_{false};
  std::chrono::nanoseconds forceStopDelay_{std::chrono::seconds(3)};
  std::string exePath_;
  BuildInfo build_;
  // Read without a lock by argument sorting on any thread; replaced as a whole.
  std::atomic<std::shared_ptr<const std::vector<std::string>>> extensions_;
  std::mutex schemesMu_;              // guards schemes_
  std::vector<std::string> schemes_;  // registered in this process, lower-case
  std::vector<std::string> args_;     // guarded by mu_
  std::string initialWD_;
  bool openedAtLogin_ = false;
  bool relaunch_ = false;                                   // main thread
  std::vector<std::string> relaunchArgs_;                   // main thread
  std::vector<std::pair<std::string, std::string>> paths_;  // guarded by mu_

  std::function<std::string()> saveState_;  // guarded by mu_
  bool keepingState_ = false;               // guarded by mu_

  struct Listener;
  std::mutex siMu_;               // guards the single-instance state below
  std::shared_ptr<void> siLock_;  // the held lock file, kept open for the process's life
  std::shared_ptr<Listener> siListener_;
  std::string siSocketPath_;
  std::string siSocketInfo_;  // the socket file's identity; empty when unknown
  std::chrono::nanoseconds siGiveUp_{std::chrono::seconds(30)};
};

// The process's application object (owned by the process's Framework).
Application& App();

}  // namespace vantu

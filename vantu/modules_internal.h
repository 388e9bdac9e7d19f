// The state of the framework's system modules, one set per Framework (so that each test starts
// from a fresh one), and the steps through which the application object reaches them. Fields noted "main thread" are touched there only
// and need no lock.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "vantu/i18n/localedata.h"
#include "vantu/internal/platform/types.h"
#include "vantu/listeners_internal.h"
#include "vantu/menu_internal.h"
#include "vantu/notification_internal.h"
#include "vantu/recent_internal.h"
#include "vantu/shortcut.h"
#include "vantu/theme.h"

namespace vantu {

class Application;

struct ClipboardState {
  // Main thread.
  int depth = 0;  // clipboard operations in progress, nested
  std::vector<std::function<void()>> pendingReleases;
  bool inProvider = false;  // a representation is being produced for the platform
  bool closed = false;      // set by the finish step, never cleared
  std::function<void()> idleHook;

  // The change watch. The listener list has its own lock; the rest is main thread.
  listeners<void()> watchers;
  bool watching = false;  // the platform watch runs; stop ends it
  std::function<void()> stop;
  std::uint64_t generation = 0;  // raised at every platform watch start and halt
  bool dirty = false;
  bool queued = false;
  bool firing = false;
  bool hooked = false;
};

struct PowerState {
  std::mutex mu;  // guards the three flags
  bool watching = false;
  bool lastBatteryKnown = false;
  bool lastBattery = false;
  listeners<void()> onSuspend, onResume, onLockScreen, onUnlockScreen;
  listeners<void(bool)> onBatteryChanged;
};

struct NetworkState {
  std::mutex mu;  // guards watching and last
  bool watching = false;
  platform::NetworkStatus last;
  listeners<void(platform::NetworkStatus)> onChanged;
};

struct ThemeState {
  std::mutex mu;  // guards source
  std::string source;
  ThemePreferences prefs;                           // main thread
  bool prefsOK = false;                             // main thread
  std::function<base::Status()> pendingStyleSheet;  // main thread
  listeners<void()> onUpdated;
};

// What the user sees: the shown locale, the system's preferred languages and the region. Made
// whole on the main thread and never changed once published.
struct LocaleSnapshot {
  std::string locale;
  std::vector<std::string> preferred;
  i18n::Region region;
};

struct LocaleState {
  std::mutex mu;  // guards the fields down to generation
  std::vector<std::string> languages;  // as SetLanguages stored them; empty: not set
  std::string chosen;                  // empty: the system's preferences decide
  bool fromEnvironment = false;
  bool loaded = false;
  bool chosenByApp = false;
  std::uint64_t generation = 0;
  // Read by any thread without the mutex; none until first computed.
  std::atomic<std::shared_ptr<const LocaleSnapshot>> shown;
  listeners<void(const std::string&)> onLocaleChanged;
  listeners<void(const i18n::Region&)> onRegionChanged;
};

struct Modules {
  ThemeState theme;
  ClipboardState clipboard;
  listeners<void()> displaysChanged;
  PowerState power;
  NetworkState network;
  LocaleState locale;
  MenuState menus;
  RecentState recent;
  GlobalShortcutModule shortcuts;
  NotificationTable notifications;
};

// The process's module state (of Framework::Current()).
Modules& modules();
// Installs the modules' steps on the application's hooks: clipboard, theme, displays, power and
// network reports, hot keys, menu clicks and notifications.
void installModules(Application& app, Modules& m);

}  // namespace vantu

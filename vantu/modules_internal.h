// The state of the framework's system modules, one set per Framework (so that each test starts
// from a fresh one), and the steps through which the application object reaches them. Fields noted "main thread" are touched there only
// and need no lock.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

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

struct Modules {
  ThemeState theme;
  ClipboardState clipboard;
  listeners<void()> displaysChanged;
  PowerState power;
  NetworkState network;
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

// What the application object needs of the layers built on top of it (the window layer, the
// clipboard, theme and locale modules, the self-updater, the page-client writer). Each layer
// installs its functions on App().hooks() when the framework is made; an empty function means
// the layer is absent and its step is skipped. Tests install fakes.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/error.h"
#include "vantu/app.h"

namespace vantu {

// One window as the quit protocol sees it.
class AppWindow {
 public:
  virtual ~AppWindow() = default;
  // Fires the close listeners with a preventable close event and destroys the window unless
  // one prevented it; false when prevented.
  virtual bool close() = 0;
  // Fires the close listeners; prevention is ignored (log-off and shutdown).
  virtual void fireClose() = 0;
  // Destroys the window without the close event; its closed listeners still run.
  virtual void destroy() = 0;
  // Whether the platform window still exists.
  virtual bool hasPlatformWindow() = 0;
};

struct AppHooks {
  // The current windows, in the window layer's order.
  std::function<std::vector<std::shared_ptr<AppWindow>>()> windows;
  std::function<void()> saveWindowStates;
  std::function<void()> stopFileWatches;
  // Flush of the clipboard module (quit protocol, log-off).
  std::function<void()> flushClipboard;
  // Marks the clipboard module closed (the finish step then closes the back end's clipboard).
  std::function<void()> closeClipboard;
  std::function<void()> cleanUpdateLeftovers;  // runs on a framework task
  // Writes the generated page client for VANTU_GENERATE's value.
  std::function<base::Status(const std::string&)> writeClient;
  std::function<void()> relaunchNow;
  bool relaunch = false;
  std::function<MenuRef()> defaultMenu;
  std::function<void()> applyTheme;
  std::function<void()> startLocale;
  std::function<void()> localeChangedFromSystem;
  std::function<void()> displaysChanged;
  std::function<void(int, std::string)> hotkeyBound;
  std::function<void(int)> hotkeyPressed;
  std::function<void(int)> menuItemClicked;
  std::function<void(platform::NetworkStatus)> networkChanged;
  std::function<void(std::string)> notificationClicked;
  std::function<void()> forgetKeptState;
  std::function<void()> writeState;
  std::function<void(std::string)> powerEvent;
  std::function<void()> themeChanged;
  // Delivery of the launch arguments, posted after the ready step.
  std::function<void()> launchArgs;
};

}  // namespace vantu

namespace vantu {
// The path of the running executable; empty when the system cannot tell.
std::string executablePath();
}  // namespace vantu

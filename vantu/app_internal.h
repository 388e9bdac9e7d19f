// What the application object needs of the layers built on top of it (the window layer, the
// clipboard, theme and locale modules, the self-updater, the page-client writer). Each layer
// installs its functions on App().hooks() when the framework is made; an empty function means
// the layer is absent and its step is skipped. Tests install fakes.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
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
  // Starts the program again with these arguments (none: this process's own).
  std::function<void(const std::vector<std::string>&)> relaunchNow;
  std::function<MenuRef()> defaultMenu;
  std::function<void()> applyTheme;
  std::function<void()> startLocale;
  // The menus' texts for a new shown locale, handed to the back end, and the menus relabelled.
  std::function<void(const std::string&)> localeTexts;
  std::function<void()> relabelMenus;
  std::function<void()> localeChangedFromSystem;
  std::function<void()> displaysChanged;
  std::function<void(int, std::string)> hotkeyBound;
  std::function<void(int)> hotkeyPressed;
  std::function<void(int)> menuItemClicked;
  std::function<void(platform::NetworkStatus)> networkChanged;
  std::function<void(std::string)> notificationClicked;
  std::function<void(std::string)> notificationGone;
  std::function<void(std::string)> powerEvent;
  std::function<void()> themeChanged;
};

}  // namespace vantu

namespace vantu {
// The path of the running executable; empty when the system cannot tell.
std::string executablePath();
// "windows" or "linux".
const char* systemName();
// The user's numeric id (0 where the system has none).
unsigned userID();
// Removes an environment variable from the process.
void unsetEnv(const char* name);
// Ends the process at once with status: no destructors, no atexit handlers.
[[noreturn]] void quickExit(int status);
// The process's arguments, the program path first.
std::vector<std::string> processArguments();
// The user's folders: home, configuration (roaming application data on Windows), cache
// (local application data on Windows).
struct UserFolders {
  std::string home, config, cache;
  base::Error homeErr, configErr, cacheErr;
};
UserFolders userFolders();

// The non-empty entries of a comma-separated list.
std::vector<std::string> splitList(std::string_view list);

// The login entry's marker argument.
inline constexpr const char* kLoginArg = "--vantu-opened-at-login";
// Removes the first login argument after the program path; reports whether there was one.
std::pair<std::vector<std::string>, bool> takeLoginArg(std::vector<std::string> args);
// Whether scheme is a valid URL scheme (a letter, then letters, digits, "+", "-", ".").
bool validScheme(std::string_view scheme);
// The local path of a file URL (Windows form: file:///C:/a%20b gives C:\a b); nullopt for
// other texts and for URLs naming another host, whose share the path cannot reach.
std::optional<std::string> fileURLPath(std::string_view url);

// ---- the single-instance lock ----
// The identity key: "identifier\nname" when packaged with an identifier, else the name.
std::string singleInstanceKey(Application& app, const std::string& name);
base::Result<std::string> singleInstanceLockPath(Application& app, const std::string& key);
// Where the socket of the lock goes; a pure function of its arguments.
std::string singleInstanceSocketFor(std::string_view system, std::string_view key,
                                    std::string_view runtime, std::string_view temp,
                                    std::string_view home, unsigned uid);
// The command line a later process hands over.
struct secondInstanceMessage {
  std::vector<std::string> Args;
  std::string WorkingDir;
  std::string ActivationToken;
};
std::string encodeSecondInstance(const secondInstanceMessage& m);
base::Result<secondInstanceMessage> decodeSecondInstance(std::string_view data);

struct Color {
  std::uint8_t R = 0, G = 0, B = 0, A = 0;
  friend bool operator==(const Color&, const Color&) = default;
};
base::Result<Color> parseColor(std::string_view text);
base::Result<std::pair<Color, Color>> parseBackground(std::string_view text);
base::Result<std::uint8_t> colorComponent(std::string_view text, bool is_alpha);
}  // namespace vantu

// The platform contract's back end: the Backend the framework makes once per process, the
// AppHandler through which it reports to the framework, the application controller, the
// service interfaces (clipboard, dialogs, screen, shell, theme, power, network, secrets, trays,
// file watching, now playing) and the optional back-end capabilities.
//
// Everything is called on the main thread except where a comment says otherwise; every handler
// and callback is delivered on the main thread, except the file-watch callback.
#pragma once

#include <any>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.h"
#include "vantu/internal/platform/page.h"
#include "vantu/internal/platform/types.h"
#include "vantu/internal/platform/window.h"
#include "vantu/transfer/transfer.h"

namespace vantu::platform {

// A function that undoes a registration or releases a hold; empty for none.
using Release = std::function<void()>;

// ---- services ----

class Clipboard {
 public:
  virtual ~Clipboard() = default;
  virtual std::vector<std::string> AvailableFormats() = 0;
  virtual void Clear() = 0;
  virtual void Close() = 0;
  virtual base::Status Flush() = 0;
  virtual std::vector<transfer::Format> Formats() = 0;
  // An empty list asks for every format.
  virtual base::Result<transfer::Data> ReadData(std::vector<transfer::Format> formats) = 0;
  virtual std::string ReadHTML() = 0;
  virtual std::string ReadImage() = 0;  // PNG; empty when none
  virtual std::string ReadText() = 0;
  virtual base::Result<Release> WatchChanges(std::function<void()> changed) = 0;
  virtual base::Status WriteData(transfer::Data data, bool concealed,
                                 std::function<void()> released) = 0;
  virtual void WriteHTML(std::string html) = 0;
  virtual base::Status WriteImage(std::string png) = 0;
  virtual void WriteText(std::string text) = 0;
};
// Optional: write text and report completion later.
class LaterClipboard {
 public:
  virtual ~LaterClipboard() = default;
  virtual void WriteTextThen(std::string text, std::function<void(base::Error)> done) = 0;
};

class Dialogs {
 public:
  virtual ~Dialogs() = default;
  virtual void ShowMessageBox(Window* parent, std::shared_ptr<const MessageBoxOptions> options,
                              std::function<void(MessageBoxResult, base::Error)> done) = 0;
  virtual void ShowOpenDialog(Window* parent, std::shared_ptr<const OpenDialogOptions> options,
                              std::function<void(std::vector<std::string>, base::Error)> done) = 0;
  virtual void ShowSaveDialog(Window* parent, std::shared_ptr<const SaveDialogOptions> options,
                              std::function<void(std::string, base::Error)> done) = 0;
};

class Screen {
 public:
  virtual ~Screen() = default;
  virtual Point CursorPoint() = 0;
  virtual std::vector<Display> Displays() = 0;
};
// Optional, on the screen service.
class PanelCapabilitiesScreen {
 public:
  virtual ~PanelCapabilitiesScreen() = default;
  virtual platform::PanelCapabilities PanelCapabilities() = 0;
};
// The screen's panel capabilities; all three true when the service does not say.
platform::PanelCapabilities PanelCapabilitiesOf(Screen& screen);

class Shell {
 public:
  virtual ~Shell() = default;
  virtual void Beep() = 0;
  virtual base::Result<Application> DefaultApp(std::string url) = 0;
  virtual base::Result<std::string> FileIcon(std::string path, int size) = 0;
  virtual base::Status OpenApplication(std::string path_or_id) = 0;
  virtual base::Status OpenExternal(std::string url) = 0;
  virtual base::Status OpenPath(std::string path) = 0;
  virtual base::Status PreviewItem(std::string path) = 0;
  virtual void ShowItemInFolder(std::string path) = 0;
  virtual base::Status TrashItem(std::string path) = 0;
  virtual base::Result<std::string> TrashItemResult(std::string path) = 0;
  virtual base::Result<std::string> TypeIcon(std::string file_type, int size) = 0;
};

class Theme {
 public:
  virtual ~Theme() = default;
  virtual platform::FontRendering FontRendering() = 0;
  virtual bool IsDark() = 0;
  virtual platform::Preferences Preferences() = 0;
  // "dark" and "light" force that look for native parts; anything else follows the system.
  virtual void SetSource(std::string source) = 0;
  virtual std::string UIFont() = 0;
};

class Power {
 public:
  virtual ~Power() = default;
  virtual std::chrono::nanoseconds IdleTime() = 0;
  virtual Release KeepAwake(bool display, std::string reason) = 0;
  virtual Release KeepRunning(std::string reason) = 0;
  virtual bool OnBattery() = 0;
  virtual void Watch() = 0;
};

class Network {
 public:
  virtual ~Network() = default;
  virtual NetworkStatus Status() = 0;
  virtual void Watch() = 0;
};

// The system's credential store. Called from background tasks: must not need the main thread.
class Secrets {
 public:
  virtual ~Secrets() = default;
  virtual base::Result<std::string> Secret(std::string service, std::string account) = 0;
  virtual base::Status SetSecret(std::string service, std::string account, std::string value) = 0;
  virtual base::Status DeleteSecret(std::string service, std::string account) = 0;
};

class Tray {
 public:
  virtual ~Tray() = default;
  virtual Rect Bounds() = 0;  // zero when the system cannot tell
  virtual bool Dark() = 0;
  virtual void Destroy() = 0;
  virtual void PopUpMenu(std::shared_ptr<Menu> menu) = 0;
  virtual void SetActivatable(bool on) = 0;
  virtual void SetID(std::string id) = 0;
  virtual base::Status SetImage(std::string png, bool template_image) = 0;
  virtual void SetMenu(std::shared_ptr<Menu> menu) = 0;
  virtual void SetTitle(std::string title) = 0;
  virtual void SetTitleMonospaced(bool on) = 0;
  virtual void SetToolTip(std::string tip) = 0;
};
// Optional tray capabilities.
class VisibleTray {
 public:
  virtual ~VisibleTray() = default;
  virtual void SetVisible(bool visible) = 0;
};
class ImageSizeTray {
 public:
  virtual ~ImageSizeTray() = default;
  virtual base::Status SetImageSize(std::string png, bool template_image, int width,
                                    int height) = 0;
};
class AccessibilityLabelTray {
 public:
  virtual ~AccessibilityLabelTray() = default;
  virtual void SetAccessibilityLabel(std::string label) = 0;
};
class FileDropTray {
 public:
  virtual ~FileDropTray() = default;
  virtual void SetFileDropEnabled(bool on) = 0;
};

// Implemented by the framework for each tray icon.
class TrayHandler {
 public:
  virtual ~TrayHandler() = default;
  virtual void AppearanceChanged() = 0;
  virtual void Clicked() = 0;
  virtual void RightClicked() = 0;
  // For back ends that take drops on the icon.
  virtual void FileDragOver(bool over) = 0;
  virtual void FilesDropped(std::vector<std::string> paths) = 0;
};
// Optional on a tray handler.
class TrayMenuHandler {
 public:
  virtual ~TrayMenuHandler() = default;
  virtual void MenuDidClose() = 0;
  virtual void MenuWillOpen() = 0;
};

// A native watcher. Every method may be called from any thread.
class FileWatch {
 public:
  virtual ~FileWatch() = default;
  // Waits for the watcher's answer.
  virtual base::Status Add(FileWatchTarget target) = 0;
  // Waits until the watcher has stopped.
  virtual void Close() = 0;
  virtual void Remove(std::uint64_t id) = 0;
};

class NowPlaying {
 public:
  virtual ~NowPlaying() = default;
  virtual void Set(std::shared_ptr<const NowPlayingInfo> info) = 0;  // none clears
};

// ---- the application ----

// Implemented by the framework; called by the back end on the main thread.
class AppHandler {
 public:
  virtual ~AppHandler() = default;
  virtual void Activated(bool has_visible_windows) = 0;
  virtual void DidBecomeActive() = 0;
  virtual void DidResignActive() = 0;
  // The answer to Signal: run the main-thread queue now.
  virtual void Dispatch() = 0;
  virtual void DisplaysChanged() = 0;
  virtual void HotkeyBound(int id, std::string accelerator) = 0;
  virtual void HotkeyPressed(int id) = 0;
  virtual void LocaleChanged() = 0;
  virtual void MediaCommand(platform::MediaCommand command, std::chrono::nanoseconds position) = 0;
  virtual void MemoryWarning() = 0;
  virtual void MenuItemClicked(int id) = 0;
  virtual void NetworkChanged(NetworkStatus status) = 0;
  virtual void NotificationClicked(std::string id) = 0;
  virtual void OpenFiles(std::vector<std::string> paths) = 0;
  virtual void OpenURLs(std::vector<std::string> urls) = 0;
  // "suspend", "resume", "power-source", "lock-screen" or "unlock-screen".
  virtual void PowerEvent(std::string kind) = 0;
  // True lets the quit proceed.
  virtual bool QuitRequested() = 0;
  // Once, as soon as Run's loop runs.
  virtual void Ready() = 0;
  // Log-off or shutdown: the framework finishes inside this call.
  virtual void Terminating() = 0;
  virtual void ThemeChanged() = 0;
};

// Optional on the application handler: the system dismissed a shown notification, or it
// expired; it can no longer be clicked.
class NotificationGoneHandler {
 public:
  virtual ~NotificationGoneHandler() = default;
  virtual void NotificationGone(std::string id) = 0;
};

class AppController {
 public:
  virtual ~AppController() = default;
  virtual void Activate() = 0;
  virtual base::Status AddRecentDocument(std::string path) = 0;
  virtual void AllowForeground() = 0;
  virtual std::string Badge() = 0;
  virtual int Bounce(bool critical) = 0;
  virtual void CancelBounce(int request) = 0;
  virtual void ClearBrowsingData(std::shared_ptr<DataStore> store, SiteData what,
                                 std::function<void(base::Error)> done) = 0;
  virtual void ClearCookies(std::shared_ptr<DataStore> store,
                            std::function<void(base::Error)> done) = 0;
  virtual base::Status ClearRecentDocuments() = 0;
  virtual void CompileContentRules(std::string id, std::string rules, std::string previous,
                                   std::function<void(std::any, base::Error)> done) = 0;
  virtual void DeleteCookie(std::shared_ptr<DataStore> store, CookieKey key,
                            std::function<void(base::Error)> done) = 0;
  virtual void Hide() = 0;
  virtual bool IsActive() = 0;
  virtual bool IsHidden() = 0;
  virtual bool IsURLSchemeRegistered(std::string scheme, std::string app_id,
                                     std::string command) = 0;
  virtual void ListCookies(std::shared_ptr<DataStore> store, std::string url,
                           std::function<void(std::vector<Cookie>, base::Error)> done) = 0;
  virtual base::Result<std::shared_ptr<DataStore>> NewDataStore(DataStoreOptions options) = 0;
  virtual bool OpenAtLogin(std::string id, std::string name, std::string argument) = 0;
  virtual bool OpenedAtLogin() = 0;
  virtual std::optional<PackageInfo> Package() = 0;
  virtual std::vector<std::string> PreferredLanguages() = 0;
  virtual platform::Region Region() = 0;
  virtual base::Status RegisterURLScheme(std::string scheme, std::string app_id,
                                         std::string command) = 0;
  virtual bool SaveLocale(std::string locale) = 0;
  virtual std::optional<std::string> SavedLocale() = 0;
  virtual void SetActivationPolicy(std::string policy) = 0;
  virtual void SetBadge(std::string text) = 0;
  virtual void SetCookie(std::shared_ptr<DataStore> store, Cookie cookie,
                         std::function<void(base::Error)> done) = 0;
  virtual base::Status SetDockIcon(std::string png) = 0;
  virtual void SetDockMenu(std::shared_ptr<Menu> menu) = 0;
  virtual base::Status SetJumpList(JumpList list) = 0;
  virtual void SetLanguages(std::vector<std::string> languages, bool right_to_left) = 0;
  virtual base::Status SetOpenAtLogin(bool on, std::string id, std::string name,
                                      std::string argument) = 0;
  virtual void ShowAboutPanel(AboutPanelOptions options) = 0;
  virtual void Unhide() = 0;
  virtual base::Status UnregisterURLScheme(std::string scheme, std::string app_id,
                                           std::string command) = 0;
  virtual void WithActivationToken(std::string token, std::function<void()> fn) = 0;
};

// One per process, made by the framework; see the state comment on Init, Run and Quit.
class Backend {
 public:
  virtual ~Backend() = default;
  virtual AppController& App() = 0;
  // Any thread, once initialised.
  virtual base::Result<std::vector<Application>> Applications() = 0;
  virtual platform::Clipboard& Clipboard() = 0;
  virtual platform::Dialogs& Dialogs() = 0;
  // Once, on the main thread, before anything else that touches the system. The handler must
  // outlive the back end's loop.
  virtual base::Status Init(AppHandler& handler, AppOptions options) = 0;
  // Any thread: whether the caller runs on the main thread.
  virtual bool IsMainThread() = 0;
  virtual std::string Name() = 0;
  virtual platform::Network& Network() = 0;
  // The callback runs on the watch's own background task.
  virtual base::Result<std::shared_ptr<FileWatch>> NewFileWatch(
      std::function<void(FileWatchNotice)> notify) = 0;
  virtual base::Result<std::shared_ptr<Tray>> NewTray(std::string id,
                                                      std::shared_ptr<TrayHandler> handler) = 0;
  virtual base::Result<std::shared_ptr<Window>> NewWindow(
      std::shared_ptr<WindowOptions> options, std::shared_ptr<WindowHandler> handler) = 0;
  virtual bool NotificationsSupported() = 0;
  virtual platform::NowPlaying& NowPlaying() = 0;
  // Returns when the menu closes; the chosen item goes to the window's handler, or to the
  // application handler without a window.
  virtual void PopupMenu(std::shared_ptr<Menu> menu, Window* window, const Point* at) = 0;
  virtual platform::Power& Power() = 0;
  // Ends the loop that Run runs.
  virtual void Quit() = 0;
  virtual base::Status RegisterHotkey(int id, std::string accelerator, std::string description) = 0;
  virtual void RemoveAllNotifications() = 0;
  virtual void RemoveNotification(std::string id) = 0;
  virtual base::Status ReplaceFile(std::string target, std::string source) = 0;
  // Runs the main-thread loop until Quit, delivering Ready once right after it starts.
  virtual base::Status Run() = 0;
  virtual platform::Screen& Screen() = 0;
  // Any thread.
  virtual platform::Secrets& Secrets() = 0;
  virtual void SetApplicationMenu(std::shared_ptr<Menu> menu) = 0;
  virtual platform::Shell& Shell() = 0;
  virtual void ShowNotification(std::shared_ptr<const Notification> notification,
                                std::function<void(base::Error)> done) = 0;
  // Any thread: ask for Dispatch soon. Signals between two dispatches make one dispatch; a
  // signal during a dispatch makes another. Does nothing before Init.
  virtual void Signal() = 0;
  // Main thread: wait at most 500 ms for input or a message, then dispatch every pending one.
  virtual void Step() = 0;
  virtual platform::Theme& Theme() = 0;
  virtual void UnregisterHotkey(int id) = 0;
  virtual void UpdateMenuItem(std::shared_ptr<const MenuItem> item) = 0;
  // Any thread: end a waiting Step at once. Does nothing before Init.
  virtual void Wake() = 0;
  virtual bool WebViewAvailable() = 0;
};

// ---- optional back-end capabilities ----

class ExitBackend {
 public:
  virtual ~ExitBackend() = default;
  // The process is about to exit: release system resources.
  virtual void Exiting() = 0;
};
// Optional: whether the process was started in the background.
class StartedHiddenBackend {
 public:
  virtual ~StartedHiddenBackend() = default;
  virtual bool StartedHidden() = 0;
};
// Optional: whether the system ended the previous run.
class EndedBySystemBackend {
 public:
  virtual ~EndedBySystemBackend() = default;
  virtual bool WasEndedBySystem() = 0;
};
class WindowStateBackend {
 public:
  virtual ~WindowStateBackend() = default;
  // Applies saved bounds to the options when they still fit a display.
  virtual bool RestoreWindowState(WindowOptions& options, Rect saved) = 0;
};
class TabBar {
 public:
  virtual ~TabBar() = default;
  virtual void Close() = 0;
  virtual void Select(int index) = 0;
  virtual void SetBadge(int index, std::string text) = 0;
};
class TabsHandler {
 public:
  virtual ~TabsHandler() = default;
  virtual void TabSelected(int index) = 0;
};
struct Tab {
  std::string Title;
  std::string Symbol;
  std::string Icon;
  std::shared_ptr<platform::Window> Window;
};
class DeviceBackend {
 public:
  virtual ~DeviceBackend() = default;
  virtual BatteryStatus Battery() = 0;
  virtual void Haptic(int kind) = 0;
  virtual void SaveFile(std::string source, std::string suggested_name,
                        std::function<void(std::string, base::Error)> done) = 0;
  virtual void SetBarItems(Window* window, std::vector<BarItem> items) = 0;
  virtual void SetOrientations(std::uint32_t mask) = 0;
  virtual void SetSystemBars(std::string style, bool hidden) = 0;
  virtual void Share(ShareRequest request, std::function<void(base::Error)> done) = 0;
};
class NavigationBackend {
 public:
  virtual ~NavigationBackend() = default;
  virtual base::Result<std::shared_ptr<TabBar>> NewTabs(std::vector<Tab> tabs,
                                                        std::shared_ptr<TabsHandler> handler) = 0;
  virtual void PopWindow(Window* window, bool animated) = 0;
  virtual void PushWindow(Window* window, Window* onto, bool animated) = 0;
};
class StyleBackend {
 public:
  virtual ~StyleBackend() = default;
  virtual base::Status SetStyleSheet(std::string text) = 0;
};
class WindowButtonsBackend {
 public:
  virtual ~WindowButtonsBackend() = default;
  virtual std::pair<std::vector<std::string>, std::vector<std::string>> WindowButtons() = 0;
};
class NotificationSendersBackend {
 public:
  virtual ~NotificationSendersBackend() = default;
  virtual bool NotificationSendersSupported() = 0;
};
// Whether the back end shows notification senders; false when it does not say.
bool NotificationSendersSupported(Backend& backend);

}  // namespace vantu::platform

// The in-memory back end of the platform contract: what runs on machines without the Windows
// back end (tests, off-screen rendering). Its message loop is a queue guarded by a mutex and a
// condition variable; every service exists and answers unsupported or empty; windows keep the
// last frame their surface presented. A Driver lets tests and tools on any thread post events
// to the application handler and read the recorded state.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/error.h"
#include "vantu/internal/platform/backend.h"

namespace vantu::platform::headless {

// How Step waits for a message. The real clock waits on the condition variable for at most
// the timeout; tests inject one that returns at once or observes the waits.
class Clock {
 public:
  virtual ~Clock() = default;
  // Waits (lock holds the queue's mutex) until ready() holds or timeout has passed; returns
  // ready().
  virtual bool WaitFor(std::condition_variable& cv, std::unique_lock<std::mutex>& lock,
                       std::chrono::milliseconds timeout, const std::function<bool()>& ready) = 0;
};
// The clock of the steady system time.
Clock& SystemClock();

// How long Step waits at most for a message.
inline constexpr std::chrono::milliseconds kStepWait{500};

struct Options {
  // Init returns this error when set (and leaves the back end uninitialised).
  base::Error InitError;
  // Nullptr: SystemClock(). Must outlive the back end.
  Clock* StepClock = nullptr;
};

// A new back end. The calling thread becomes its main thread.
std::unique_ptr<platform::Backend> New(Options options = {});

// One frame presented on a surface: rows of 32-bit pixels (blue, green, red, alpha).
struct Frame {
  std::string Pixels;  // Height rows of Width * 4 bytes, packed
  int Width = 0;
  int Height = 0;
  std::uint64_t Presented = 0;  // how many presents (full or damaged) made this frame
};

struct State;

// What the application controller recorded and how it answers. Tests shape the answers
// (Package, Languages, OpenedAtLogin, Fail) through Driver::UpdateApp.
struct AppRecord {
  AppOptions InitOptions;  // what Init received
  std::string Badge;
  std::string Policy;                 // the last SetActivationPolicy
  std::vector<std::string> Policies;  // every SetActivationPolicy, in order
  std::shared_ptr<Menu> DockMenu;
  int DockMenuSets = 0;
  std::shared_ptr<Menu> AppMenu;  // the last SetApplicationMenu
  int AppMenuSets = 0;
  std::vector<AboutPanelOptions> AboutPanels;
  std::vector<std::string> URLSchemes;              // "scheme app-id command", registered ones
  std::map<std::string, std::string> LoginEntries;  // id to "name argument"
  std::string DockIcon;
  int Activations = 0;
  bool Active = false;
  bool Hidden = false;
  int Bounces = 0;
  std::vector<int> CanceledBounces;
  int BrowsingDataClears = 0;
  std::uint32_t ClearedSiteData = 0;
  std::optional<PackageInfo> Package;
  std::vector<std::string> Languages;  // PreferredLanguages
  // What Region answers (a weekday or hour cycle out of range: the system does not say).
  platform::Region Region{"", -1, 0};
  // The languages handed over by SetLanguages, each call with its direction ("rtl"/"ltr").
  std::vector<std::pair<std::vector<std::string>, std::string>> LanguageSets;
  bool OpenedAtLogin = false;
  std::vector<std::string> RecentDocuments;  // added since the last clear, oldest first
  std::optional<JumpList> Jump;              // the last SetJumpList
  // Operation name (such as "SetOpenAtLogin") to the error that operation answers; operations
  // without an error result record nothing when they fail.
  std::map<std::string, base::Error> Fail;

  // The system the power and network services report, and what was asked of them.
  bool OnBattery = false;
  std::chrono::nanoseconds Idle{0};
  bool RefuseKeepAwake = false;
  std::vector<std::string> AwakeHolds;    // reasons of the keep-awake holds not yet released
  std::vector<std::string> RunningHolds;  // the same for keep-running holds
  int PowerWatches = 0;
  NetworkStatus Network;
  int NetworkWatches = 0;

  // What the screen and the shell report, and the shell calls made ("TypeIcon ext 32").
  std::vector<Display> Displays;
  Point Cursor;
  std::vector<Application> Apps;
  std::vector<std::string> ShellCalls;

  // Dialogs: the options of each one shown, and the answers given in order (a dialog without a
  // scripted answer is cancelled with the unsupported error). Answers arrive later, on the
  // main thread.
  struct DialogAnswer {
    std::vector<std::string> Paths;  // open
    std::string Path;                // save
    MessageBoxResult Box;            // message box
    base::Error Err;
  };
  std::deque<DialogAnswer> DialogAnswers;
  std::vector<OpenDialogOptions> OpenDialogs;
  std::vector<SaveDialogOptions> SaveDialogs;
  std::vector<MessageBoxOptions> MessageBoxes;
};

// One registered hot key.
struct HotkeyRecord {
  std::string Accelerator;  // as the framework passed it
  std::string Canonical;    // as the accelerator parser prints it
  std::string Description;
};

// One tray icon; Visible is the only optional tray capability offered, as on Windows.
struct TrayRecord {
  std::string ID;
  std::string Image;
  bool Template = false;
  std::string Title;
  bool Monospaced = false;
  std::string ToolTip;
  std::shared_ptr<platform::Menu> Menu;
  int PopUps = 0;
  bool Activatable = false;
  bool Visible = true;
  bool Destroyed = false;
};

// What the menu, hot-key, tray and notification calls recorded, and how they answer.
struct ModuleRecord {
  std::map<int, HotkeyRecord> Hotkeys;  // registered now, by id
  std::vector<int> UnregisteredHotkeys;
  // Every UpdateMenuItem snapshot, in order.
  std::vector<std::shared_ptr<const MenuItem>> MenuUpdates;
  std::vector<std::shared_ptr<Menu>> Popups;
  // The uid a pop-up menu reports chosen (0: closed without a choice).
  std::function<int(const Menu&)> PopupChoice;
  std::vector<TrayRecord> Trays;
  bool NotificationsSupported = true;
  std::vector<Notification> Shown;
  std::vector<std::string> RemovedNotifications;
  // While set, shows wait for Driver::CompleteShows instead of completing at once.
  bool HoldShows = false;
  // Operation ("RegisterHotkey", "NewTray", "SetImage", "ShowNotification") to the error it
  // answers.
  std::map<std::string, base::Error> Fail;
};

// Thread-safe access to a headless back end from any thread. Copies share the back end's
// state, which they keep alive.
class Driver {
 public:
  // Nullopt when backend is not a headless back end.
  static std::optional<Driver> For(platform::Backend& backend);

  // Queues a call of the application handler, delivered on the main thread by the loop.
  void Post(std::function<void(AppHandler&)> event);
  // Queues a surface event for window index (in creation order); the answer is dropped.
  void PostSurfaceEvent(std::size_t window, platform::SurfaceEvent event);

  bool Initialized() const;
  // A copy of what the application controller recorded.
  AppRecord App() const;
  // Changes the controller's record under its lock.
  void UpdateApp(const std::function<void(AppRecord&)>& change);
  // A copy of the module record; changes to it under its lock.
  ModuleRecord Modules() const;
  void UpdateModules(const std::function<void(ModuleRecord&)>& change);
  // Completes the held shows with err, on the main thread.
  void CompleteShows(base::Error err);

  // Whether Exiting was called.
  bool Exited() const;
  // How many Dispatch calls the back end has made.
  std::uint64_t Dispatches() const;
  // Windows made so far (closed ones included).
  std::size_t Windows() const;
  // The last frame of a window's surface; nullopt before its first present.
  std::optional<Frame> LastFrame(std::size_t window) const;
  std::string Title(std::size_t window) const;
  bool Closed(std::size_t window) const;

  // Another program writes the clipboard: the data replaces what is there (releasing its
  // owner) and the watches hear of the change. On the main thread at once, else queued there.
  void WriteClipboard(transfer::Data data);
  // How many change watches the clipboard has and how many writes it took; main thread only.
  std::size_t ClipboardWatches() const;
  std::uint64_t ClipboardWrites() const;

 private:
  explicit Driver(std::shared_ptr<State> state) : state_(std::move(state)) {}
  std::shared_ptr<State> state_;
};

}  // namespace vantu::platform::headless

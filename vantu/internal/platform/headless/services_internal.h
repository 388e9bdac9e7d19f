// The headless services, each answering unsupported, false or empty. Callbacks are delivered
// later, on the main thread, through the function the back end gives them.
#pragma once

#include <any>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "vantu/internal/platform/backend.h"

namespace vantu::platform::headless {

// Runs a function later on the main thread.
using Later = std::function<void(std::function<void()>)>;

struct State;
struct AppRecord;

// A clipboard in memory: holds the written Data, produces lazy representations on the main
// thread when they are read, releases the owner when another write, a clear or a flush takes
// over, and at once for empty data. Changes reach the watches later, on the main thread.
class MemoryClipboard final : public platform::Clipboard {
 public:
  MemoryClipboard(State& state, Later later) : state_(state), later_(std::move(later)) {}
  std::vector<std::string> AvailableFormats() override;
  void Clear() override;
  void Close() override;
  base::Status Flush() override;
  std::vector<transfer::Format> Formats() override;
  base::Result<transfer::Data> ReadData(std::vector<transfer::Format> formats) override;
  std::string ReadHTML() override;
  std::string ReadImage() override;
  std::string ReadText() override;
  base::Result<Release> WatchChanges(std::function<void()> changed) override;
  base::Status WriteData(transfer::Data data, bool concealed,
                         std::function<void()> released) override;
  void WriteHTML(std::string html) override;
  base::Status WriteImage(std::string png) override;
  void WriteText(std::string text) override;

 private:
  State& state_;
  Later later_;
};

// Answers from AppRecord::DialogAnswers and records what was shown.
class ScriptedDialogs final : public platform::Dialogs {
 public:
  ScriptedDialogs(State& state, Later later) : state_(state), later_(std::move(later)) {}
  void ShowMessageBox(Window* parent, std::shared_ptr<const MessageBoxOptions> options,
                      std::function<void(MessageBoxResult, base::Error)> done) override;
  void ShowOpenDialog(Window* parent, std::shared_ptr<const OpenDialogOptions> options,
                      std::function<void(std::vector<std::string>, base::Error)> done) override;
  void ShowSaveDialog(Window* parent, std::shared_ptr<const SaveDialogOptions> options,
                      std::function<void(std::string, base::Error)> done) override;

 private:
  State& state_;
  Later later_;
};

class RecordingScreen final : public platform::Screen {
 public:
  explicit RecordingScreen(State& state) : state_(state) {}
  Point CursorPoint() override;
  std::vector<Display> Displays() override;

 private:
  State& state_;
};

// Records every call in AppRecord::ShellCalls and answers unsupported or empty.
class RecordingShell final : public platform::Shell {
 public:
  explicit RecordingShell(State& state) : state_(state) {}
  void Beep() override;
  base::Result<Application> DefaultApp(std::string url) override;
  base::Result<std::string> FileIcon(std::string path, int size) override;
  base::Status OpenApplication(std::string path_or_id) override;
  base::Status OpenExternal(std::string url) override;
  base::Status OpenPath(std::string path) override;
  base::Status PreviewItem(std::string path) override;
  void ShowItemInFolder(std::string path) override;
  base::Status TrashItem(std::string path) override;
  base::Result<std::string> TrashItemResult(std::string path) override;
  base::Result<std::string> TypeIcon(std::string file_type, int size) override;

 private:
  void record(std::string call);
  State& state_;
};

class NoTheme final : public platform::Theme {
 public:
  platform::FontRendering FontRendering() override;
  bool IsDark() override;
  platform::Preferences Preferences() override;
  void SetSource(std::string source) override;
  std::string UIFont() override;
};

// Power and network answer from the recorded state (AppRecord) and record what is asked.
class RecordingPower final : public platform::Power {
 public:
  explicit RecordingPower(State& state) : state_(state) {}
  std::chrono::nanoseconds IdleTime() override;
  Release KeepAwake(bool display, std::string reason) override;
  Release KeepRunning(std::string reason) override;
  bool OnBattery() override;
  void Watch() override;

 private:
  Release hold(std::vector<std::string> AppRecord::*list, std::string reason);
  State& state_;
};

class RecordingNetwork final : public platform::Network {
 public:
  explicit RecordingNetwork(State& state) : state_(state) {}
  NetworkStatus Status() override;
  void Watch() override;

 private:
  State& state_;
};

// Secrets in process memory only, never written anywhere; any thread.
class MemorySecrets final : public platform::Secrets {
 public:
  base::Result<std::string> Secret(std::string service, std::string account) override;
  base::Status SetSecret(std::string service, std::string account, std::string value) override;
  base::Status DeleteSecret(std::string service, std::string account) override;

 private:
  std::mutex mu_;  // guards entries_
  std::map<std::pair<std::string, std::string>, std::string> entries_;
};

class NoNowPlaying final : public platform::NowPlaying {
 public:
  void Set(std::shared_ptr<const NowPlayingInfo> info) override;
};

// Records what the framework asks of it in State::app and answers from there; any operation
// listed in AppRecord::Fail answers that error.
class RecordingAppController final : public platform::AppController {
 public:
  RecordingAppController(State& state, Later later) : state_(state), later_(std::move(later)) {}
  void Activate() override;
  base::Status AddRecentDocument(std::string path) override;
  void AllowForeground() override;
  std::string Badge() override;
  int Bounce(bool critical) override;
  void CancelBounce(int request) override;
  void ClearBrowsingData(std::shared_ptr<DataStore> store, SiteData what,
                         std::function<void(base::Error)> done) override;
  void ClearCookies(std::shared_ptr<DataStore> store,
                    std::function<void(base::Error)> done) override;
  base::Status ClearRecentDocuments() override;
  void CompileContentRules(std::string id, std::string rules, std::string previous,
                           std::function<void(std::any, base::Error)> done) override;
  void DeleteCookie(std::shared_ptr<DataStore> store, CookieKey key,
                    std::function<void(base::Error)> done) override;
  void Hide() override;
  bool IsActive() override;
  bool IsHidden() override;
  bool IsURLSchemeRegistered(std::string scheme, std::string app_id, std::string command) override;
  void ListCookies(std::shared_ptr<DataStore> store, std::string url,
                   std::function<void(std::vector<Cookie>, base::Error)> done) override;
  base::Result<std::shared_ptr<DataStore>> NewDataStore(DataStoreOptions options) override;
  bool OpenAtLogin(std::string id, std::string name, std::string argument) override;
  bool OpenedAtLogin() override;
  std::optional<PackageInfo> Package() override;
  std::vector<std::string> PreferredLanguages() override;
  platform::Region Region() override;
  base::Status RegisterURLScheme(std::string scheme, std::string app_id,
                                 std::string command) override;
  bool SaveLocale(std::string locale) override;
  std::optional<std::string> SavedLocale() override;
  void SetActivationPolicy(std::string policy) override;
  void SetBadge(std::string text) override;
  void SetCookie(std::shared_ptr<DataStore> store, Cookie cookie,
                 std::function<void(base::Error)> done) override;
  base::Status SetDockIcon(std::string png) override;
  void SetDockMenu(std::shared_ptr<Menu> menu) override;
  base::Status SetJumpList(JumpList list) override;
  void SetLanguages(std::vector<std::string> languages, bool right_to_left) override;
  base::Status SetOpenAtLogin(bool on, std::string id, std::string name,
                              std::string argument) override;
  void ShowAboutPanel(AboutPanelOptions options) override;
  void Unhide() override;
  base::Status UnregisterURLScheme(std::string scheme, std::string app_id,
                                   std::string command) override;
  void WithActivationToken(std::string token, std::function<void()> fn) override;

 private:
  // The error the test set for the operation; none when it should succeed.
  base::Error failure(const char* op);

  State& state_;
  Later later_;
};

}  // namespace vantu::platform::headless

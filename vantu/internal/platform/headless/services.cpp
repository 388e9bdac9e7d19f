// The headless services: every one exists and answers unsupported, false or empty.
#include <algorithm>
#include <utility>

#include "vantu/internal/platform/headless/headless_internal.h"
#include "vantu/internal/platform/headless/services_internal.h"

namespace vantu::platform::headless {

// ---- dialogs: answered later, on the main thread ----
namespace {
// The next scripted answer, if any, after recording the options.
template <typename Opts>
std::optional<AppRecord::DialogAnswer> nextAnswer(State& state, std::vector<Opts> AppRecord::*shown,
                                                  const std::shared_ptr<const Opts>& options) {
  std::lock_guard lock(state.mu);
  (state.app.*shown).push_back(options ? *options : Opts{});
  if (state.app.DialogAnswers.empty()) return std::nullopt;
  auto a = std::move(state.app.DialogAnswers.front());
  state.app.DialogAnswers.pop_front();
  return a;
}
}  // namespace

void ScriptedDialogs::ShowMessageBox(Window*, std::shared_ptr<const MessageBoxOptions> options,
                                     std::function<void(MessageBoxResult, base::Error)> done) {
  auto a = nextAnswer(state_, &AppRecord::MessageBoxes, options);
  MessageBoxResult result = a ? a->Box : MessageBoxResult{options ? options->CancelID : 0, false};
  base::Error err = a ? a->Err : ErrUnsupported;
  later_([done = std::move(done), result, err] { done(result, err); });
}
void ScriptedDialogs::ShowOpenDialog(
    Window*, std::shared_ptr<const OpenDialogOptions> options,
    std::function<void(std::vector<std::string>, base::Error)> done) {
  auto a = nextAnswer(state_, &AppRecord::OpenDialogs, options);
  std::vector<std::string> paths = a ? a->Paths : std::vector<std::string>{};
  base::Error err = a ? a->Err : ErrUnsupported;
  later_([done = std::move(done), paths, err] { done(paths, err); });
}
void ScriptedDialogs::ShowSaveDialog(Window*, std::shared_ptr<const SaveDialogOptions> options,
                                     std::function<void(std::string, base::Error)> done) {
  auto a = nextAnswer(state_, &AppRecord::SaveDialogs, options);
  std::string path = a ? a->Path : std::string();
  base::Error err = a ? a->Err : ErrUnsupported;
  later_([done = std::move(done), path, err] { done(path, err); });
}

// ---- screen, shell, theme, power, network, secrets, now playing ----
Point RecordingScreen::CursorPoint() {
  std::lock_guard lock(state_.mu);
  return state_.app.Cursor;
}
std::vector<Display> RecordingScreen::Displays() {
  std::lock_guard lock(state_.mu);
  return state_.app.Displays;
}

void RecordingShell::record(std::string call) {
  std::lock_guard lock(state_.mu);
  state_.app.ShellCalls.push_back(std::move(call));
}
void RecordingShell::Beep() { record("Beep"); }
base::Result<Application> RecordingShell::DefaultApp(std::string ext) {
  record("DefaultApp " + ext);
  return unsupported();
}
base::Result<std::string> RecordingShell::FileIcon(std::string path, int size) {
  record("FileIcon " + path + " " + std::to_string(size));
  return unsupported();
}
base::Status RecordingShell::OpenApplication(std::string path) {
  record("OpenApplication " + path);
  return unsupported();
}
base::Status RecordingShell::OpenExternal(std::string url) {
  record("OpenExternal " + url);
  return unsupported();
}
base::Status RecordingShell::OpenPath(std::string path) {
  record("OpenPath " + path);
  return unsupported();
}
base::Status RecordingShell::PreviewItem(std::string path) {
  record("PreviewItem " + path);
  return unsupported();
}
void RecordingShell::ShowItemInFolder(std::string path) { record("ShowItemInFolder " + path); }
base::Status RecordingShell::TrashItem(std::string path) {
  record("TrashItem " + path);
  return unsupported();
}
base::Result<std::string> RecordingShell::TrashItemResult(std::string path) {
  record("TrashItemResult " + path);
  return unsupported();
}
base::Result<std::string> RecordingShell::TypeIcon(std::string ext, int size) {
  record("TypeIcon " + ext + " " + std::to_string(size));
  return unsupported();
}

platform::FontRendering NoTheme::FontRendering() { return {}; }
bool NoTheme::IsDark() { return false; }
platform::Preferences NoTheme::Preferences() { return {}; }
void NoTheme::SetSource(std::string) {}
std::string NoTheme::UIFont() { return {}; }

std::chrono::nanoseconds RecordingPower::IdleTime() {
  std::lock_guard lock(state_.mu);
  return state_.app.Idle;
}
Release RecordingPower::hold(std::vector<std::string> AppRecord::*list, std::string reason) {
  std::lock_guard lock(state_.mu);
  (state_.app.*list).push_back(reason);
  return [s = &state_, list, reason] {
    std::lock_guard lock(s->mu);
    auto& holds = s->app.*list;
    auto it = std::find(holds.begin(), holds.end(), reason);
    if (it != holds.end()) holds.erase(it);
  };
}
Release RecordingPower::KeepAwake(bool, std::string reason) {
  {
    std::lock_guard lock(state_.mu);
    if (state_.app.RefuseKeepAwake) return {};
  }
  return hold(&AppRecord::AwakeHolds, std::move(reason));
}
Release RecordingPower::KeepRunning(std::string reason) {
  return hold(&AppRecord::RunningHolds, std::move(reason));
}
bool RecordingPower::OnBattery() {
  std::lock_guard lock(state_.mu);
  return state_.app.OnBattery;
}
void RecordingPower::Watch() {
  std::lock_guard lock(state_.mu);
  ++state_.app.PowerWatches;
}

NetworkStatus RecordingNetwork::Status() {
  std::lock_guard lock(state_.mu);
  return state_.app.Network;
}
void RecordingNetwork::Watch() {
  std::lock_guard lock(state_.mu);
  ++state_.app.NetworkWatches;
}

base::Result<std::string> MemorySecrets::Secret(std::string service, std::string account) {
  std::lock_guard lock(mu_);
  auto it = entries_.find({service, account});
  if (it == entries_.end()) return std::unexpected(ErrSecretNotFound);
  return it->second;
}
base::Status MemorySecrets::SetSecret(std::string service, std::string account, std::string value) {
  std::lock_guard lock(mu_);
  entries_[{std::move(service), std::move(account)}] = std::move(value);
  return {};
}
base::Status MemorySecrets::DeleteSecret(std::string service, std::string account) {
  std::lock_guard lock(mu_);
  if (entries_.erase({service, account}) == 0) return std::unexpected(ErrSecretNotFound);
  return {};
}

void NoNowPlaying::Set(std::shared_ptr<const NowPlayingInfo>) {}

}  // namespace vantu::platform::headless

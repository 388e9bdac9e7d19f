// The headless services: every one exists and answers unsupported, false or empty.
#include <algorithm>
#include <utility>

#include "vantu/internal/platform/headless/headless_internal.h"
#include "vantu/internal/platform/headless/services_internal.h"

namespace vantu::platform::headless {

namespace {
std::unexpected<base::Error> unsupported() { return std::unexpected(ErrUnsupported); }
}  // namespace

// ---- dialogs: answered later, on the main thread ----
void NoDialogs::ShowMessageBox(Window*, std::shared_ptr<const MessageBoxOptions> options,
                               std::function<void(MessageBoxResult, base::Error)> done) {
  MessageBoxResult result{options ? options->CancelID : 0, false};
  later_([done = std::move(done), result] { done(result, ErrUnsupported); });
}
void NoDialogs::ShowOpenDialog(Window*, std::shared_ptr<const OpenDialogOptions>,
                               std::function<void(std::vector<std::string>, base::Error)> done) {
  later_([done = std::move(done)] { done({}, ErrUnsupported); });
}
void NoDialogs::ShowSaveDialog(Window*, std::shared_ptr<const SaveDialogOptions>,
                               std::function<void(std::string, base::Error)> done) {
  later_([done = std::move(done)] { done({}, ErrUnsupported); });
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

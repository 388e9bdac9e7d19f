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
Point NoScreen::CursorPoint() { return {}; }
std::vector<Display> NoScreen::Displays() { return {}; }

void NoShell::Beep() {}
base::Result<Application> NoShell::DefaultApp(std::string) { return unsupported(); }
base::Result<std::string> NoShell::FileIcon(std::string, int) { return unsupported(); }
base::Status NoShell::OpenApplication(std::string) { return unsupported(); }
base::Status NoShell::OpenExternal(std::string) { return unsupported(); }
base::Status NoShell::OpenPath(std::string) { return unsupported(); }
base::Status NoShell::PreviewItem(std::string) { return unsupported(); }
void NoShell::ShowItemInFolder(std::string) {}
base::Status NoShell::TrashItem(std::string) { return unsupported(); }
base::Result<std::string> NoShell::TrashItemResult(std::string) { return unsupported(); }
base::Result<std::string> NoShell::TypeIcon(std::string, int) { return unsupported(); }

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

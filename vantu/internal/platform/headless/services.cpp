// The headless services: every one exists and answers unsupported, false or empty.
#include <utility>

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

std::chrono::nanoseconds NoPower::IdleTime() { return {}; }
Release NoPower::KeepAwake(bool, std::string) { return {}; }
Release NoPower::KeepRunning(std::string) {
  return [] {};
}
bool NoPower::OnBattery() { return false; }
void NoPower::Watch() {}

NetworkStatus NoNetwork::Status() { return {}; }
void NoNetwork::Watch() {}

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

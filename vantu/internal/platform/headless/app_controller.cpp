// The headless application controller: every call is recorded in the back end's state, and
// answers come from there, so tests both shape and inspect what the framework does.
#include <algorithm>
#include <string>
#include <utility>

#include "vantu/internal/platform/headless/headless_internal.h"
#include "vantu/internal/platform/headless/services_internal.h"

namespace vantu::platform::headless {

namespace {
std::string schemeKey(const std::string& scheme, const std::string& app_id,
                      const std::string& command) {
  return scheme + " " + app_id + " " + command;
}
base::Status status(base::Error err) {
  if (err) return std::unexpected(std::move(err));
  return {};
}
}  // namespace

base::Error RecordingAppController::failure(const char* op) {
  std::lock_guard lock(state_.mu);
  auto it = state_.app.Fail.find(op);
  return it == state_.app.Fail.end() ? base::Error{} : it->second;
}

void RecordingAppController::Activate() {
  std::lock_guard lock(state_.mu);
  ++state_.app.Activations;
  state_.app.Active = true;
}
base::Status RecordingAppController::AddRecentDocument(std::string path) {
  if (base::Error err = failure("AddRecentDocument")) return status(err);
  std::lock_guard lock(state_.mu);
  state_.app.RecentDocuments.push_back(std::move(path));
  return {};
}
void RecordingAppController::AllowForeground() {}
std::string RecordingAppController::Badge() {
  std::lock_guard lock(state_.mu);
  return state_.app.Badge;
}
int RecordingAppController::Bounce(bool) {
  std::lock_guard lock(state_.mu);
  return ++state_.app.Bounces;
}
void RecordingAppController::CancelBounce(int request) {
  std::lock_guard lock(state_.mu);
  state_.app.CanceledBounces.push_back(request);
}
void RecordingAppController::ClearBrowsingData(std::shared_ptr<DataStore>, SiteData what,
                                               std::function<void(base::Error)> done) {
  base::Error err = failure("ClearBrowsingData");
  {
    std::lock_guard lock(state_.mu);
    ++state_.app.BrowsingDataClears;
    state_.app.ClearedSiteData = what.Bits;
  }
  later_([done = std::move(done), err] { done(err); });
}
void RecordingAppController::ClearCookies(std::shared_ptr<DataStore>,
                                          std::function<void(base::Error)> done) {
  later_([done = std::move(done)] { done(ErrUnsupported); });
}
base::Status RecordingAppController::ClearRecentDocuments() {
  if (base::Error err = failure("ClearRecentDocuments")) return status(err);
  std::lock_guard lock(state_.mu);
  state_.app.RecentDocuments.clear();
  return {};
}
void RecordingAppController::CompileContentRules(std::string, std::string, std::string,
                                                 std::function<void(std::any, base::Error)> done) {
  later_([done = std::move(done)] { done({}, ErrUnsupported); });
}
void RecordingAppController::DeleteCookie(std::shared_ptr<DataStore>, CookieKey,
                                          std::function<void(base::Error)> done) {
  later_([done = std::move(done)] { done(ErrUnsupported); });
}
void RecordingAppController::Hide() {
  std::lock_guard lock(state_.mu);
  state_.app.Hidden = true;
}
bool RecordingAppController::IsActive() {
  std::lock_guard lock(state_.mu);
  return state_.app.Active;
}
bool RecordingAppController::IsHidden() {
  std::lock_guard lock(state_.mu);
  return state_.app.Hidden;
}
bool RecordingAppController::IsURLSchemeRegistered(std::string scheme, std::string app_id,
                                                   std::string command) {
  std::lock_guard lock(state_.mu);
  auto& list = state_.app.URLSchemes;
  return std::find(list.begin(), list.end(), schemeKey(scheme, app_id, command)) != list.end();
}
void RecordingAppController::ListCookies(
    std::shared_ptr<DataStore>, std::string,
    std::function<void(std::vector<Cookie>, base::Error)> done) {
  later_([done = std::move(done)] { done({}, ErrUnsupported); });
}
base::Result<std::shared_ptr<DataStore>> RecordingAppController::NewDataStore(DataStoreOptions) {
  return unsupported();
}
bool RecordingAppController::OpenAtLogin(std::string id, std::string name, std::string argument) {
  std::lock_guard lock(state_.mu);
  auto it = state_.app.LoginEntries.find(id);
  return it != state_.app.LoginEntries.end() && it->second == name + " " + argument;
}
bool RecordingAppController::OpenedAtLogin() {
  std::lock_guard lock(state_.mu);
  return state_.app.OpenedAtLogin;
}
std::optional<PackageInfo> RecordingAppController::Package() {
  std::lock_guard lock(state_.mu);
  return state_.app.Package;
}
std::vector<std::string> RecordingAppController::PreferredLanguages() {
  std::lock_guard lock(state_.mu);
  return state_.app.Languages;
}
platform::Region RecordingAppController::Region() {
  std::lock_guard lock(state_.mu);
  return state_.app.Region;
}
base::Status RecordingAppController::RegisterURLScheme(std::string scheme, std::string app_id,
                                                       std::string command) {
  if (base::Error err = failure("RegisterURLScheme")) return status(err);
  std::string key = schemeKey(scheme, app_id, command);
  std::lock_guard lock(state_.mu);
  auto& list = state_.app.URLSchemes;
  if (std::find(list.begin(), list.end(), key) == list.end()) list.push_back(std::move(key));
  return {};
}
bool RecordingAppController::SaveLocale(std::string) { return false; }
std::optional<std::string> RecordingAppController::SavedLocale() { return std::nullopt; }
void RecordingAppController::SetActivationPolicy(std::string policy) {
  std::lock_guard lock(state_.mu);
  state_.app.Policy = policy;
  state_.app.Policies.push_back(std::move(policy));
}
void RecordingAppController::SetBadge(std::string text) {
  std::lock_guard lock(state_.mu);
  state_.app.Badge = std::move(text);
}
void RecordingAppController::SetCookie(std::shared_ptr<DataStore>, Cookie,
                                       std::function<void(base::Error)> done) {
  later_([done = std::move(done)] { done(ErrUnsupported); });
}
base::Status RecordingAppController::SetDockIcon(std::string png) {
  if (base::Error err = failure("SetDockIcon")) return status(err);
  std::lock_guard lock(state_.mu);
  state_.app.DockIcon = std::move(png);
  return {};
}
void RecordingAppController::SetDockMenu(std::shared_ptr<Menu> menu) {
  std::lock_guard lock(state_.mu);
  state_.app.DockMenu = std::move(menu);
  ++state_.app.DockMenuSets;
}
base::Status RecordingAppController::SetJumpList(JumpList list) {
  if (base::Error err = failure("SetJumpList")) return status(err);
  std::lock_guard lock(state_.mu);
  state_.app.Jump = std::move(list);
  return {};
}
void RecordingAppController::SetLanguages(std::vector<std::string> languages, bool rtl) {
  std::lock_guard lock(state_.mu);
  state_.app.LanguageSets.emplace_back(std::move(languages), rtl ? "rtl" : "ltr");
}
base::Status RecordingAppController::SetOpenAtLogin(bool on, std::string id, std::string name,
                                                    std::string argument) {
  if (base::Error err = failure("SetOpenAtLogin")) return status(err);
  std::lock_guard lock(state_.mu);
  if (on) {
    state_.app.LoginEntries[id] = name + " " + argument;
  } else {
    state_.app.LoginEntries.erase(id);
  }
  return {};
}
void RecordingAppController::ShowAboutPanel(AboutPanelOptions options) {
  std::lock_guard lock(state_.mu);
  state_.app.AboutPanels.push_back(std::move(options));
}
void RecordingAppController::Unhide() {
  std::lock_guard lock(state_.mu);
  state_.app.Hidden = false;
}
base::Status RecordingAppController::UnregisterURLScheme(std::string scheme, std::string app_id,
                                                         std::string command) {
  if (base::Error err = failure("UnregisterURLScheme")) return status(err);
  std::string key = schemeKey(scheme, app_id, command);
  std::lock_guard lock(state_.mu);
  auto& list = state_.app.URLSchemes;
  list.erase(std::remove(list.begin(), list.end(), key), list.end());
  return {};
}
void RecordingAppController::WithActivationToken(std::string, std::function<void()> fn) {
  if (fn) fn();
}

}  // namespace vantu::platform::headless

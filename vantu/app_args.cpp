// The application's identity, its URL schemes and file extensions, the sorting of command
// lines into open-URL and open-file events, open at login, relaunch and the named folders.
#include <algorithm>
#include <filesystem>
#include <string>
#include <utility>

#include "base/errorf.h"
#include "vantu/app.h"
#include "vantu/app_internal.h"
#include "vantu/framework.h"
#include "vantu/mainloop_internal.h"

namespace vantu {

namespace {

char lowerASCII(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = lowerASCII(c);
  return out;
}
bool isLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
int hexValue(char c) {
  if (isDigit(c)) return c - '0';
  c = lowerASCII(c);
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

base::Error invalidScheme(const std::string& scheme) {
  return base::Errorf("vantu: invalid URL scheme %q", scheme);
}

}  // namespace

std::vector<std::string> splitList(std::string_view list) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start <= list.size()) {
    std::size_t end = list.find(',', start);
    if (end == std::string_view::npos) end = list.size();
    if (end > start) out.emplace_back(list.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

bool validScheme(std::string_view scheme) {
  if (scheme.empty() || !isLetter(scheme[0])) return false;
  return std::all_of(scheme.begin() + 1, scheme.end(), [](char c) {
    return isLetter(c) || isDigit(c) || c == '+' || c == '-' || c == '.';
  });
}

std::optional<std::string> fileURLPath(std::string_view url) {
  if (url.size() < 5 || lower(url.substr(0, 5)) != "file:") return std::nullopt;
  std::string_view rest = url.substr(5);
  rest = rest.substr(0, rest.find_first_of("?#"));
  if (rest.starts_with("//")) {
    rest.remove_prefix(2);
    std::size_t slash = rest.find('/');
    std::string_view host = rest.substr(0, slash);
    // A path on another machine would be taken for one below the working directory.
    if (!host.empty() && lower(host) != "localhost") return std::nullopt;
    rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash);
  }
  std::string path;
  for (std::size_t i = 0; i < rest.size(); ++i) {
    char c = rest[i];
    if (c == '%' && i + 2 < rest.size() && hexValue(rest[i + 1]) >= 0 &&
        hexValue(rest[i + 2]) >= 0) {
      c = static_cast<char>(hexValue(rest[i + 1]) * 16 + hexValue(rest[i + 2]));
      i += 2;
    } else if (c == '%') {
      return std::nullopt;  // not a URL
    }
    path.push_back(c == '/' ? '\\' : c);
  }
  if (path.starts_with('\\')) path.erase(0, 1);
  // Drive letters in upper case, as Windows reports them.
  if (path.size() >= 2 && path[1] == ':' && path[0] >= 'a' && path[0] <= 'z') {
    path[0] = static_cast<char>(path[0] - 'a' + 'A');
  }
  return path;
}

std::pair<std::vector<std::string>, bool> takeLoginArg(std::vector<std::string> args) {
  auto it = std::find(args.begin(), args.end(), kLoginArg);
  if (it == args.end() || it == args.begin()) return {std::move(args), false};
  args.erase(it);
  return {std::move(args), true};
}

// ---- identity ----

void Application::setBuildInfo(BuildInfo info) {
  build_ = std::move(info);
  extensions_.store(
      std::make_shared<const std::vector<std::string>>(splitList(build_.FileExtensions)));
}

std::optional<platform::PackageInfo> Application::packageInfo() {
  {
    std::lock_guard lock(mu_);
    if (packageAsked_) return package_;
  }
  auto info = onMainValue([] { return backend().App().Package(); });
  if (!info && !build_.Identifier.empty()) {
    info = platform::PackageInfo{build_.Name, build_.Version, build_.Identifier};
  }
  std::lock_guard lock(mu_);
  if (!packageAsked_) {
    packageAsked_ = true;
    package_ = std::move(info);
  }
  return package_;
}

std::string Application::appID() {
  if (auto p = packageInfo(); p && !p->Identifier.empty()) return p->Identifier;
  return Name();
}

// ---- URL schemes ----

base::Status Application::RegisterURLScheme(const std::string& scheme) {
  if (!validScheme(scheme)) return std::unexpected(invalidScheme(scheme));
  std::string s = lower(scheme);
  {
    std::lock_guard lock(schemesMu_);
    if (std::find(schemes_.begin(), schemes_.end(), s) == schemes_.end()) schemes_.push_back(s);
  }
  std::string id = appID(), name = Name();
  return onMainValue(
      [&]() -> base::Status { return backend().App().RegisterURLScheme(s, id, name); });
}

base::Status Application::UnregisterURLScheme(const std::string& scheme) {
  if (!validScheme(scheme)) return std::unexpected(invalidScheme(scheme));
  std::string s = lower(scheme);
  {
    std::lock_guard lock(schemesMu_);
    schemes_.erase(std::remove(schemes_.begin(), schemes_.end(), s), schemes_.end());
  }
  std::string id = appID(), name = Name();
  return onMainValue(
      [&]() -> base::Status { return backend().App().UnregisterURLScheme(s, id, name); });
}

bool Application::IsURLSchemeRegistered(const std::string& scheme) {
  if (!validScheme(scheme)) return false;
  std::string s = lower(scheme), id = appID(), name = Name();
  return onMainValue([&] { return backend().App().IsURLSchemeRegistered(s, id, name); });
}

bool Application::handlesScheme(const std::string& scheme) {
  std::string s = lower(scheme);
  for (const auto& built : splitList(build_.URLSchemes))
    if (lower(built) == s) return true;
  std::lock_guard lock(schemesMu_);
  return std::find(schemes_.begin(), schemes_.end(), s) != schemes_.end();
}

// ---- file extensions and arguments ----

void Application::SetFileExtensions(const std::vector<std::string>& extensions) {
  std::vector<std::string> list = *extensions_.load();
  for (const auto& e : extensions) {
    std::string x = lower(e);
    if (x.starts_with('.')) x.erase(0, 1);
    if (x.empty() || std::find(list.begin(), list.end(), x) != list.end()) continue;
    list.push_back(std::move(x));
  }
  extensions_.store(std::make_shared<const std::vector<std::string>>(std::move(list)));
}

std::vector<std::string> Application::urlArgs(const std::vector<std::string>& args) {
  std::vector<std::string> out;
  for (const auto& a : args) {
    std::size_t colon = a.find(':');
    if (colon == std::string::npos || colon < 2) continue;
    std::string scheme = a.substr(0, colon);
    if (validScheme(scheme) && handlesScheme(scheme)) out.push_back(a);
  }
  return out;
}

std::vector<std::string> Application::fileArgs(const std::vector<std::string>& args,
                                               const std::string& wd) {
  auto list = extensions_.load();
  std::vector<std::string> out;
  if (list->empty()) return out;
  for (const auto& a : args) {
    std::string candidate = a;
    if (a.size() >= 5 && lower(std::string_view(a).substr(0, 5)) == "file:") {
      auto p = fileURLPath(a);
      if (!p) continue;
      candidate = std::move(*p);
    }
    std::size_t slash = candidate.find_last_of("/\\");
    std::string_view last =
        std::string_view(candidate).substr(slash == std::string::npos ? 0 : slash + 1);
    std::size_t dot = last.rfind('.');
    std::string ext = dot == std::string_view::npos ? std::string() : lower(last.substr(dot + 1));
    if (std::find(list->begin(), list->end(), ext) == list->end()) continue;
    std::filesystem::path path(candidate);
    if (!path.is_absolute()) path = std::filesystem::path(wd) / path;
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) continue;
    out.push_back(path.string());
  }
  return out;
}

void Application::deliverArgs(const std::vector<std::string>& args, const std::string& wd) {
  for (const auto& u : urlArgs(args)) fire1(onOpenURL, u);
  for (const auto& f : fileArgs(args, wd)) fire1(onOpenFile, f);
}

void Application::setLaunchArguments(std::vector<std::string> args, std::string wd) {
  std::lock_guard lock(mu_);
  args_ = std::move(args);
  initialWD_ = std::move(wd);
}

std::vector<std::string> Application::launchArguments() {
  std::lock_guard lock(mu_);
  return args_;
}

void Application::launchArgs() { deliverArgs(launchArguments(), initialWD_); }

// ---- login and relaunch ----

base::Status Application::SetOpenAtLogin(bool enabled) {
  std::string id = appID(), name = Name();
  return onMainValue([&]() -> base::Status {
    return backend().App().SetOpenAtLogin(enabled, id, name, kLoginArg);
  });
}

bool Application::OpenAtLogin() {
  std::string id = appID(), name = Name();
  return onMainValue([&] { return backend().App().OpenAtLogin(id, name, kLoginArg); });
}

bool Application::WasOpenedAtLogin() {
  if (openedAtLogin_) return true;
  return onMainValue([] { return backend().App().OpenedAtLogin(); });
}

void Application::Relaunch(std::vector<std::string> args) {
  postMain([this, args = std::move(args)]() mutable {
    relaunchArgs_ = std::move(args);
    relaunch_ = true;
    if (stopping_) {
      backend().Quit();
      return;
    }
    backend().App().AllowForeground();
    if (prepareQuit()) {
      stopLoop();
    } else {
      relaunch_ = false;
      relaunchArgs_.clear();
    }
  });
}

// ---- named folders ----

void Application::SetPath(const std::string& name, std::string path) {
  std::lock_guard lock(mu_);
  for (auto& [n, p] : paths_) {
    if (n == name) {
      p = std::move(path);
      return;
    }
  }
  paths_.emplace_back(name, std::move(path));
}

base::Result<std::string> Application::Path(const std::string& name) {
  {
    std::lock_guard lock(mu_);
    for (auto& [n, p] : paths_)
      if (n == name && !p.empty()) return p;
  }
  namespace fs = std::filesystem;
  auto join = [](const std::string& a, std::initializer_list<std::string> parts) {
    fs::path p(a);
    for (const auto& x : parts) p /= x;
    return p.string();
  };
  std::string path;
  bool create = false;
  if (name == "exe" || name == "resources") {
    if (exePath_.empty()) {
      return std::unexpected(base::Errorf("vantu: cannot find the program file"));
    }
    if (name == "exe") {
      path = exePath_;
    } else {
      std::error_code ec;
      fs::path exe = fs::canonical(exePath_, ec);
      if (ec) exe = exePath_;
      fs::path dir = exe.parent_path();
      if (dir.filename() == "MacOS" && dir.parent_path().filename() == "Contents") {
        path = (dir.parent_path() / "Resources").string();
      } else {
        path = dir.string();
      }
    }
  } else if (name == "temp") {
    std::error_code ec;
    path = fs::temp_directory_path(ec).string();
  } else {
    UserFolders f = userFolders();
    static const char* const kHomeFolders[][2] = {
        {"desktop", "Desktop"}, {"documents", "Documents"}, {"downloads", "Downloads"},
        {"music", "Music"},     {"pictures", "Pictures"},   {"videos", "Videos"}};
    if (name == "home") {
      path = f.home;
    } else if (name == "appData") {
      if (f.configErr) return std::unexpected(f.configErr);
      path = f.config;
    } else if (name == "userData" || name == "logs") {
      if (f.configErr) return std::unexpected(f.configErr);
      path = name == "logs" ? join(f.config, {Name(), "logs"}) : join(f.config, {Name()});
      create = true;
    } else if (name == "cache") {
      if (f.cacheErr) return std::unexpected(f.cacheErr);
      path = join(f.cache, {Name()});
      create = true;
    } else {
      for (const auto& [key, folder] : kHomeFolders)
        if (name == key) path = join(f.home, {folder});
      if (path.empty()) return std::unexpected(base::Errorf("vantu: unknown path %q", name));
    }
  }
  if (create) {
    std::error_code ec;
    fs::create_directories(path, ec);
    if (ec) {
      return std::unexpected(base::Errorf("vantu: cannot create %s: %s", path, ec.message()));
    }
  }
  return path;
}

}  // namespace vantu

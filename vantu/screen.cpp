// The shell and screen modules.
#include "vantu/screen.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <limits>
#include <utility>

#include "base/ascii.h"
#include "vantu/app.h"
#include "vantu/mainloop_internal.h"
#include "vantu/modules_internal.h"

namespace vantu {

ShellModule Shell;
ScreenModule Screen;

namespace {

base::Status statusOf(base::Error err) {
  if (err) return std::unexpected(std::move(err));
  return {};
}

// A back-end status handed over from the main thread; no error when the loop has stopped.
template <typename F>
base::Status onMainStatus(F fn) {
  return statusOf(onMainValue([&] {
    base::Status st = fn();
    return st ? base::Error{} : st.error();
  }));
}

// A back-end result handed over from the main thread; the empty value when the loop stopped.
template <typename T, typename F>
base::Result<T> onMainResult(F fn) {
  std::optional<base::Result<T>> cell;
  onMain([&] { cell.emplace(fn()); });
  return cell ? std::move(*cell) : base::Result<T>(T{});
}

base::Result<std::string> absolute(const std::string& path) {
  std::error_code ec;
  auto abs = std::filesystem::absolute(std::filesystem::path(path), ec);
  if (ec) return std::unexpected(base::New(ec.message()));
  return abs.lexically_normal().string();
}

// Off the main thread the application queries wait for readiness first.
void awaitReady() {
  if (isMainThread() || App().IsReady()) return;
  auto slot = newResultSlot<bool>();
  App().WhenReady([slot] { deliver(slot, true); });
  (void)await(slot);
}

InstalledApp installed(const platform::Application& a) { return {a.Name, a.ID, a.Path}; }

}  // namespace

// ---- shell ----

base::Status ShellModule::OpenExternal(std::string url) {
  requireInitialized("Shell.OpenExternal");
  return onMainStatus([&] { return backend().Shell().OpenExternal(url); });
}

base::Status ShellModule::OpenPath(std::string path) {
  requireInitialized("Shell.OpenPath");
  return onMainStatus([&] { return backend().Shell().OpenPath(path); });
}

void ShellModule::ShowItemInFolder(std::string path) {
  requireInitialized("Shell.ShowItemInFolder");
  onMain([&] { backend().Shell().ShowItemInFolder(path); });
}

base::Status ShellModule::TrashItem(const std::string& path) {
  requireInitialized("Shell.TrashItem");
  auto abs = absolute(path);
  if (!abs) return std::unexpected(abs.error());
  return onMainStatus([&] { return backend().Shell().TrashItem(*abs); });
}

base::Result<std::string> ShellModule::TrashItemResult(const std::string& path) {
  requireInitialized("Shell.TrashItemResult");
  auto abs = absolute(path);
  if (!abs) return std::unexpected(abs.error());
  return onMainResult<std::string>([&] { return backend().Shell().TrashItemResult(*abs); });
}

base::Status ShellModule::PreviewItem(const std::string& path) {
  requireInitialized("Shell.PreviewItem");
  auto abs = absolute(path);
  if (!abs) return std::unexpected(abs.error());
  return onMainStatus([&] { return backend().Shell().PreviewItem(*abs); });
}

base::Result<std::string> ShellModule::FileIcon(std::string path, int size) {
  requireInitialized("Shell.FileIcon");
  if (size <= 0) return std::unexpected(base::New("vantu: Shell.FileIcon: size must be positive"));
  return onMainResult<std::string>([&] { return backend().Shell().FileIcon(path, size); });
}

base::Result<std::string> ShellModule::TypeIcon(std::string ext, int size) {
  requireInitialized("Shell.TypeIcon");
  if (size <= 0) return std::unexpected(base::New("vantu: Shell.TypeIcon: size must be positive"));
  if (ext.starts_with('.')) ext.erase(0, 1);
  return onMainResult<std::string>([&] { return backend().Shell().TypeIcon(ext, size); });
}

base::Result<std::vector<InstalledApp>> ShellModule::InstalledApps() {
  requireInitialized("Shell.InstalledApps");
  awaitReady();
  auto apps = backend().Applications();
  if (!apps) return std::unexpected(apps.error());
  std::vector<InstalledApp> out;
  for (const auto& a : *apps) out.push_back(installed(a));
  std::stable_sort(out.begin(), out.end(), [](const InstalledApp& a, const InstalledApp& b) {
    const std::string la = base::ascii::Lower(a.Name), lb = base::ascii::Lower(b.Name);
    if (la != lb) return la < lb;
    return a.Path < b.Path;
  });
  return out;
}

base::Status ShellModule::LaunchApp(const InstalledApp& app) {
  requireInitialized("Shell.LaunchApp");
  if (app.Path.empty())
    return std::unexpected(base::New("vantu: Shell.LaunchApp: the app has no path"));
  return onMainStatus([&] { return backend().Shell().OpenApplication(app.Path); });
}

base::Result<InstalledApp> ShellModule::DefaultApp(std::string ext) {
  requireInitialized("Shell.DefaultApp");
  awaitReady();
  auto app = backend().Shell().DefaultApp(std::move(ext));
  if (!app) return std::unexpected(app.error());
  return installed(*app);
}

void ShellModule::Beep() {
  requireInitialized("Shell.Beep");
  onMain([] { backend().Shell().Beep(); });
}

// ---- screen ----

std::vector<Display> ScreenModule::Displays() {
  requireInitialized("Screen.Displays");
  return onMainValue([] { return backend().Screen().Displays(); });
}

Display ScreenModule::PrimaryDisplay() {
  requireInitialized("Screen.PrimaryDisplay");
  auto all = Displays();
  for (const auto& d : all) {
    if (d.Primary) return d;
  }
  return all.empty() ? Display{} : all.front();
}

Point ScreenModule::CursorScreenPoint() {
  requireInitialized("Screen.CursorScreenPoint");
  return onMainValue([] { return backend().Screen().CursorPoint(); });
}

Display ScreenModule::DisplayNearestPoint(Point p) {
  requireInitialized("Screen.DisplayNearestPoint");
  Display best;
  double best_dist = std::numeric_limits<double>::infinity();
  for (const auto& d : Displays()) {
    const auto& b = d.Bounds;
    const double dx =
        static_cast<double>(std::max({std::int64_t{b.X} - p.X, std::int64_t{0},
                                      std::int64_t{p.X} - (std::int64_t{b.X} + b.Width)}));
    const double dy =
        static_cast<double>(std::max({std::int64_t{b.Y} - p.Y, std::int64_t{0},
                                      std::int64_t{p.Y} - (std::int64_t{b.Y} + b.Height)}));
    const double dist = dx * dx + dy * dy;
    if (dist < best_dist) {
      best = d;
      best_dist = dist;
    }
  }
  return best;
}

Display ScreenModule::DisplayMatching(Rectangle r) {
  requireInitialized("Screen.DisplayMatching");
  Display best;
  std::int64_t best_area = -1;
  for (const auto& d : Displays()) {
    const auto& b = d.Bounds;
    std::int64_t w = std::int64_t{std::min(r.X + r.Width, b.X + b.Width)} - std::max(r.X, b.X);
    std::int64_t h = std::int64_t{std::min(r.Y + r.Height, b.Y + b.Height)} - std::max(r.Y, b.Y);
    const std::int64_t area = std::max<std::int64_t>(w, 0) * std::max<std::int64_t>(h, 0);
    if (area > best_area) {
      best = d;
      best_area = area;
    }
  }
  return best;
}

platform::PanelCapabilities ScreenModule::PanelCapabilities() {
  requireInitialized("Screen.PanelCapabilities");
  return onMainValue([] { return platform::PanelCapabilitiesOf(backend().Screen()); });
}

std::function<void()> ScreenModule::OnDisplaysChanged(std::function<void()> fn) {
  return modules().displaysChanged.add(std::move(fn));
}

}  // namespace vantu

// State restoration: the application's opaque state blob in "restoration.state" of the
// user-data folder. On this desktop system it is written (every second) and read back only in
// development mode; device back ends keep it across a termination by the system.
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>

#include "vantu/app.h"
#include "vantu/app_internal.h"
#include "vantu/appfile_internal.h"
#include "vantu/framework.h"
#include "vantu/mainloop_internal.h"

namespace vantu {

namespace fs = std::filesystem;

namespace {
bool deviceBackend() { return dynamic_cast<platform::DeviceBackend*>(&backend()) != nullptr; }
void removeFile(const std::string& path) {
  std::error_code ignored;
  fs::remove(fs::u8path(path), ignored);
}
}  // namespace

base::Result<std::string> Application::restorationFile() {
  auto dir = Path("userData");
  if (!dir) return dir;
  return (fs::u8path(*dir) / "restoration.state").string();
}

bool Application::startedHidden() {
  auto* b = dynamic_cast<platform::StartedHiddenBackend*>(&backend());
  return b && b->StartedHidden();
}

void Application::OnSaveState(std::function<std::string()> save) {
  {
    std::lock_guard lock(mu_);
    saveState_ = std::move(save);
  }
  keepStateInDevelopment();
}

void Application::writeState() {
  std::function<std::string()> save;
  {
    std::lock_guard lock(mu_);
    save = saveState_;
  }
  if (!save) return;
  takeDevMarker();
  if (!deviceBackend() && !devMarker()) return;
  std::string bytes = save();
  auto path = restorationFile();
  if (!path) return;
  if (bytes.empty()) {
    removeFile(*path);
    return;
  }
  std::error_code ec;
  fs::create_directories(fs::u8path(*path).parent_path(), ec);
  if (ec) return;
  std::string tmp = *path + ".tmp";
  {
    std::ofstream out(fs::u8path(tmp), std::ios::binary | std::ios::trunc);
    if (!out) return;
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out.flush()) return;
  }
  fs::permissions(fs::u8path(tmp), fs::perms::owner_read | fs::perms::owner_write,
                  fs::perm_options::replace, ec);
  (void)sysRename(tmp, *path);
}

std::string Application::RestoredState() {
  requireInitialized("App.RestoredState");
  auto path = restorationFile();
  if (!path) return {};
  takeDevMarker();
  bool dev = devMarker();
  bool hidden = startedHidden();
  if (auto* e = dynamic_cast<platform::EndedBySystemBackend*>(&backend());
      e && !e->WasEndedBySystem() && !dev && !hidden) {
    removeFile(*path);
    return {};
  }
  if (!deviceBackend() && !dev) return {};
  std::ifstream in(fs::u8path(*path), std::ios::binary);
  if (!in) return {};
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return {};
  if (!dev && !hidden) removeFile(*path);
  return bytes;
}

void Application::forgetKeptState() {
  takeDevMarker();
  if (devMarker() || !deviceBackend()) return;
  if (auto path = restorationFile()) removeFile(*path);
}

void Application::keepStateInDevelopment() {
  takeDevMarker();
  if (!devMarker()) return;
  {
    std::lock_guard lock(mu_);
    if (keepingState_) return;
    keepingState_ = true;
  }
  WhenReady([this] {
    // The ticker only posts; a refused post (the queue has shut down) ends it. The
    // application outlives the framework's tasks.
    (void)Framework::Current().tasks().Go([this](base::StopToken stop) {
      for (;;) {
        if (stop.WaitFor(std::chrono::seconds(1))) return;
        if (!Framework::Current().mainLoop().post([this] { writeState(); })) return;
      }
    });
  });
}

}  // namespace vantu

// The framework's process-wide state: one Framework object owns the platform back end, the
// main-thread queue and the background tasks of the framework, with an explicit lifetime. The
// program makes one on its first thread (which becomes the main thread) before anything else
// of the framework runs, and destroys it last; each test makes a fresh one.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string_view>

#include "base/thread.h"
#include "vantu/internal/platform/backend.h"

namespace vantu {

class MainLoop;
class Application;
struct Modules;

class Framework {
 public:
  using BackendFactory = std::function<std::unique_ptr<platform::Backend>()>;

  // Makes the back end on the calling thread, which thereby becomes the main thread, and
  // installs this framework as the process's. A second framework while one exists is a fatal
  // programming error.
  explicit Framework(const BackendFactory& make_backend);
  Framework(const Framework&) = delete;
  Framework& operator=(const Framework&) = delete;
  // Shuts the main-thread queue down if that has not happened (running what is pending when
  // called on the main thread), joins the framework's background tasks, releases the back end.
  ~Framework();

  // The process's framework; a fatal programming error when there is none.
  static Framework& Current();

  // Package-internal parts (the lower-case names are used inside the framework only).
  platform::Backend& backend() { return *backend_; }
  MainLoop& mainLoop() { return *loop_; }
  base::TaskGroup& tasks() { return tasks_; }
  Application& app() { return *app_; }
  // The system modules' state (clipboard, theme, power, network, menus, recent documents,
  // shortcuts, notifications).
  Modules& modules() { return *modules_; }
  // Whether the back end's Init has succeeded (set by the application's Run).
  bool initialized() const { return initialized_.load(std::memory_order_acquire); }
  void setInitialized() { initialized_.store(true, std::memory_order_release); }

 private:
  std::unique_ptr<platform::Backend> backend_;
  std::unique_ptr<MainLoop> loop_;
  // Made after the loop; released after the tasks have been joined (their closures use it).
  std::unique_ptr<Application> app_;
  // The system modules' state; released after the application, whose hooks use it.
  std::unique_ptr<Modules> modules_;
  std::atomic<bool> initialized_{false};
  base::TaskGroup tasks_;
};

// Ends the process after writing message (a line starting "vantu: ") to standard error: the
// framework's answer to programming errors.
[[noreturn]] void Fatal(std::string_view message);

// Runs fn on the main thread and waits until it has run. On the main thread it runs at once;
// after the framework has shut its queue down it returns without running fn.
void RunOnMain(std::move_only_function<void()> fn);

}  // namespace vantu

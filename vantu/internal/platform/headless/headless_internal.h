// Shared state of a headless back end: the main-thread message queue, the wake-up flag and
// the recorded state that a Driver reads from other threads.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "vantu/internal/platform/headless/headless.h"
#include "vantu/internal/platform/headless/services_internal.h"

namespace vantu::platform::headless {

// The answer of a service the headless platform does not have.
inline std::unexpected<base::Error> unsupported() { return std::unexpected(ErrUnsupported); }

class HeadlessWindow;

// The menu, hot-key, tray and notification calls of the back end (modules.cpp).
base::Status registerHotkey(State& st, int id, const std::string& accelerator,
                            const std::string& description);
void unregisterHotkey(State& st, int id);
void updateMenuItem(State& st, std::shared_ptr<const MenuItem> item);
void popupMenu(State& st, std::shared_ptr<Menu> menu);
base::Result<std::shared_ptr<Tray>> newTray(const std::shared_ptr<State>& st, std::string id,
                                            std::shared_ptr<TrayHandler> handler);
bool notificationsSupported(State& st);
void showNotification(State& st, std::shared_ptr<const Notification> n,
                      std::function<void(base::Error)> done);
void removeNotification(State& st, std::string id);

// What a window records for the driver; guarded by State::mu.
struct State;
struct WindowRecord {
  std::string title;
  bool closed = false;
  std::optional<Frame> frame;
  std::weak_ptr<HeadlessWindow> window;
};

// The in-memory clipboard; main thread only.
struct ClipboardStore {
  transfer::Data data;
  std::function<void()> released;  // the current owner's release callback
  std::uint64_t nextWatch = 0;
  std::map<std::uint64_t, std::function<void()>> watches;
  std::uint64_t writes = 0;  // successful WriteData calls

  // Another owner takes the clipboard: the old one is released, watchers hear of it later.
  void replace(transfer::Data d, std::function<void()> on_release, const Later& later);
  void changed(const Later& later);
};

struct State {
  enum class Kind : std::uint8_t { kDispatch, kWake, kCall };
  struct Message {
    Kind kind = Kind::kCall;
    std::function<void(AppHandler&)> call;
  };

  explicit State(Options o)
      : main(std::this_thread::get_id()),
        clock(o.StepClock ? o.StepClock : &SystemClock()),
        init_error(std::move(o.InitError)) {}

  const std::thread::id main;
  Clock* const clock;
  const base::Error init_error;

  std::atomic<bool> initialized{false};
  std::atomic<bool> signaled{false};
  std::atomic<bool> exited{false};
  std::atomic<std::uint64_t> dispatches{0};
  AppHandler* handler = nullptr;  // written by Init on the main thread, read there only

  std::mutex mu;  // guards the fields below
  std::condition_variable cv;
  std::deque<Message> queue;
  bool quit = false;  // like a quit message: seen only once the queue is empty
  std::vector<std::shared_ptr<WindowRecord>> windows;
  AppRecord app;
  ModuleRecord modules;
  std::vector<std::function<void(base::Error)>> heldShows;

  ClipboardStore clipboard;  // main thread only, not guarded by mu

  void Push(Message m) {
    {
      std::lock_guard lock(mu);
      queue.push_back(std::move(m));
    }
    cv.notify_one();
  }
  // Runs one message on the main thread.
  void Process(Message& m);
};

}  // namespace vantu::platform::headless

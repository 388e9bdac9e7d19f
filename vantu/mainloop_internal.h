// The main-thread queue and the hand-offs between other threads and the main thread.
//
// Any thread puts closures into the queue; the main thread runs them, one at a time and in
// posting order, whenever the back end calls the application handler's Dispatch. A post wakes
// the back end only when the queue goes from empty to non-empty; a drain signals again before
// each closure while more remain, so nested message loops inside a closure keep draining.
#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <type_traits>
#include <utility>

#include "base/channel.h"
#include "base/error.h"
#include "vantu/framework.h"

namespace vantu {

// The error of a request that can no longer be answered because the event loop has stopped.
inline base::Error loopStopped() { return base::New("vantu: the event loop has stopped"); }

using Closure = std::move_only_function<void()>;

class MainLoop {
 public:
  explicit MainLoop(platform::Backend& backend) : backend_(backend) {}

  // Appends fn; false (fn is dropped unrun) once the loop is closed.
  bool post(Closure fn);
  // Main thread: runs pending closures until none is left. Re-entrant.
  void drain();
  // Whether the loop is closed.
  bool stopped();
  // Main thread, once: drains, then closes under the same hold of the lock that found the
  // queue empty, so every post either ran or returned false.
  void shutdown();
  // Any thread: closes and drops what is pending, unrun.
  void discard();

 private:
  platform::Backend& backend_;
  std::mutex mu_;  // guards pending_ and closed_; never held while a closure runs
  std::deque<Closure> pending_;
  bool closed_ = false;
};

// ---- the hand-offs, on the process's framework ----

// Whether the caller runs on the main thread.
bool isMainThread();
// The process's back end.
platform::Backend& backend();
// Queues fn for the main thread and returns at once; fn is dropped once the loop is closed.
void postMain(Closure fn);
// Runs fn on the main thread and waits for it (runs it at once on the main thread). Returns
// without running fn when the loop is closed.
void onMain(Closure fn);

// Runs fn on the main thread and returns its value; T's zero value when fn did not run.
template <typename F, typename T = std::invoke_result_t<F&>>
T onMainValue(F fn) {
  std::optional<T> cell;
  onMain([&] { cell.emplace(fn()); });
  return cell ? std::move(*cell) : T{};
}

// A result slot: room for exactly one value; putting never waits.
template <typename T>
using ResultSlot = std::shared_ptr<base::Channel<T>>;
template <typename T>
ResultSlot<T> newResultSlot() {
  return std::make_shared<base::Channel<T>>(1);
}

// Puts the value into the slot and wakes the main thread.
template <typename T>
void deliver(const ResultSlot<T>& slot, T value) {
  slot->TrySend(std::move(value));
  backend().Wake();
}

// Waits for the slot's value. On the main thread the back end keeps processing messages
// (Step, at most 500 ms per wait) until the value is there; elsewhere it simply blocks.
template <typename T>
T await(const ResultSlot<T>& slot) {
  if (!isMainThread()) return std::move(*slot->Receive());
  platform::Backend& b = backend();
  for (;;) {
    if (auto got = slot->TryReceive()) return std::move(*got.value);
    b.Step();
  }
}

[[noreturn]] void offMainFailed();

// Runs blocking work away from the main thread while the main thread keeps processing. On the
// main thread of an initialised framework whose loop is open, fn runs on a framework task and
// the main thread awaits its value; everywhere else fn runs on the calling thread.
template <typename F, typename T = std::invoke_result_t<F&>>
T offMain(F fn) {
  Framework& fw = Framework::Current();
  if (isMainThread() && fw.initialized() && !fw.mainLoop().stopped()) {
    auto work = std::make_shared<F>(std::move(fn));
    auto slot = newResultSlot<T>();
    auto started = fw.tasks().Go([work, slot](base::StopToken) {
      try {
        deliver(slot, (*work)());
      } catch (...) {
        offMainFailed();  // the waiting main thread would never get its value
      }
    });
    if (started) return await(slot);
    return (*work)();
  }
  return fn();
}

// The guard of operations that need the initialised back end: on the main thread before the
// application's Run has initialised it, a fatal programming error naming the operation (such
// as "Clipboard.ReadText"). Other threads pass: their hand-off waits for the loop.
void requireInitialized(std::string_view operation);

}  // namespace vantu

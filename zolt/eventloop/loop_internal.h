// The shared state of an event loop (package-internal). The Loop handle, the background thread,
// the settle and release functions, the timer records and the heap's roots callback all hold it;
// whatever may outlive the Loop (settle and release functions, Timeout and Immediate records)
// holds it by shared_ptr and finds it terminated once the Loop is gone.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <thread>
#include <unordered_map>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "base/thread.h"
#include "zolt/engine/engine.h"
#include "zolt/eventloop/deadline.h"
#include "zolt/eventloop/eventloop.h"
#include "zolt/eventloop/timer_heap.h"
#include "zolt/gc/heap.h"

namespace zolt::eventloop {

// The completion of one run: `done` is set (and waiters woken) when the run ends, `err` just
// before.
struct runRecord {
  std::mutex mu;  // guards done and err
  std::condition_variable cv;
  bool done = false;
  base::Error err;

  void finish(base::Error e);
  base::Error wait();
};

using ValueSettle = std::function<base::Status(object::Value)>;

// One host promise made by NewPromise. `p` is a root until the promise is settled.
struct pendingPromise {
  object::Value p = object::Undefined();
  ValueSettle resolve;
  ValueSettle reject;
  bool released = false;  // under the loop's mu
  bool settled = false;   // under the loop's mu
};

struct loopState : std::enable_shared_from_this<loopState> {
  // ---- set by New, or touched only by the loop's thread ----
  zolt::Runtime* rt = nullptr;
  engine::Realm* realm = nullptr;
  gc::Heap* heap = nullptr;
  Options opts;
  Clock::time_point epoch;
  wakeSignal wake;
  std::atomic<bool> quit{false};
  // The thread running the loop now (none between runs).
  std::atomic<std::thread::id> runner{};
  base::Error err;
  std::optional<base::Context> taskContext;
  object::Value timeoutProto = object::Undefined();
  object::Value immediateProto = object::Undefined();
  std::vector<Task> spare;
  std::uint64_t rootsId = 0;
  deadlineService deadlines;

  // ---- guarded by mu; on a cache line of their own ----
  alignas(64) std::mutex mu;
  std::shared_ptr<runRecord> cur;
  bool background = false;
  bool stop = false;
  bool terminated = false;
  base::Error lastErr;
  timerHeap timers;
  std::unique_ptr<std::unordered_map<std::int64_t, std::shared_ptr<timer>>> ids;
  std::vector<std::shared_ptr<immediate>> immediates;
  std::vector<Task> tasks;
  std::int64_t refs = 0;
  std::int64_t holds = 0;
  std::uint64_t seq = 0;
  std::int64_t lastID = 0;
  std::vector<std::shared_ptr<immediate>> batch;
  std::vector<std::shared_ptr<pendingPromise>> pending;
  std::size_t compactAt = 64;

  // The background thread; its own lock, never held together with mu.
  std::mutex threadMu;
  base::Thread thread;

  // Nanoseconds since epoch on the monotonic clock.
  std::int64_t now() const;
  Clock::time_point at(std::int64_t when) const;
  void signal() { wake.signal(); }

  // With mu held.
  bool halted();
  bool alive() const;
  void push(const std::shared_ptr<timer>& t);
  // Ends a timer for good (clearTimeout, close).
  void clearTimer(timer& t);
  // Drops every queue at termination; returns the tasks for destruction outside mu.
  std::vector<Task> drop();
  void compact();

  // Without mu.
  bool post(Task task);
  // The first call for a given flag ends one hold and queues the task unless terminated.
  void release(bool* released, Task task);
  void roots(gc::Visitor& v);
};

// ---- what the loop uses of the runtime (runtime_port.cpp) ----
engine::Realm& realmOf(zolt::Runtime& rt);
// Any thread.
void interruptRealm(engine::Realm& realm, base::Error value);
base::Error checkInterrupt(engine::Realm& realm);
// Whether err is itself an interruption (not an error that wraps one).
bool isInterruption(const base::Error& err);
// The loop's thread.
void attachThread(zolt::Runtime& rt);
void afterRun(zolt::Runtime& rt);
base::Status callFunction(zolt::Runtime& rt, object::Value fn, object::Value self,
                          std::span<const object::Value> args);
struct hostPromise {
  object::Value p;
  ValueSettle resolve;
  ValueSettle reject;
};
base::Result<hostPromise> newHostPromise(zolt::Runtime& rt);
// The script value of a unit's error; none for an interruption.
std::optional<object::Value> thrownValue(zolt::Runtime& rt, const base::Error& err);

// ---- the timer globals (timers.cpp) ----
base::Status installTimers(const std::shared_ptr<loopState>& st);

}  // namespace zolt::eventloop

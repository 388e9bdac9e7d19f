// Threads with a chosen stack size, the bounds of the running thread's stack, and the
// Close-and-join convention for background work (WaitGroup, TaskGroup).
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>

#include "base/error.h"
#include "base/stop.h"

namespace base {

// The stack size of parsers, compilers, the JSON codec and the script engine.
inline constexpr std::size_t kLargeStack = std::size_t(64) << 20;

namespace internal {
struct ThreadImpl {
  std::uintptr_t handle = 0;  // pthread_t or a Windows thread HANDLE
  StopSource stop;
};
// Waits for the native thread and releases its handle (platform files).
void JoinNativeThread(std::uintptr_t handle);
// Runs a thread's body; an exception escaping it is logged as "fatal" and ends the thread.
void RunThreadBody(std::move_only_function<void(StopToken)>& fn, StopToken st);
}  // namespace internal

// A joinable thread, like std::jthread: destroying it requests stop and joins.
class Thread {
 public:
  Thread();
  Thread(Thread&&) noexcept;
  Thread& operator=(Thread&&) noexcept;
  ~Thread();

  bool joinable() const;
  // Asks the body to stop through its StopToken.
  void RequestStop();
  // Waits for the body to return. Does nothing when not joinable.
  void Join();

 private:
  friend Result<Thread> StartThread(std::size_t, std::move_only_function<void(StopToken)>);
  explicit Thread(std::unique_ptr<internal::ThreadImpl> impl) : impl_(std::move(impl)) {}
  std::unique_ptr<internal::ThreadImpl> impl_;
};

// Starts fn on a new thread whose stack has at least stack_bytes (0: the platform's default).
Result<Thread> StartThread(std::size_t stack_bytes, std::move_only_function<void(StopToken)> fn);
Result<Thread> StartThread(std::size_t stack_bytes, std::move_only_function<void()> fn);

// The address range of the calling thread's stack: [low, high). The stack grows down from high.
struct StackBounds {
  std::uintptr_t low = 0;
  std::uintptr_t high = 0;
};
StackBounds CurrentStackBounds();

// Counts outstanding work; Wait blocks until the count returns to zero.
class WaitGroup {
 public:
  void Add(int n = 1);
  void Done() { Add(-1); }
  void Wait();

 private:
  std::mutex mu_;  // guards count_
  std::condition_variable zero_;
  long count_ = 0;
};

// Background tasks owned by one object: Go starts each on its own thread; Close asks every task
// to stop (through its stop token) and joins them all. No task outlives its group.
class TaskGroup {
 public:
  TaskGroup() = default;
  TaskGroup(const TaskGroup&) = delete;
  TaskGroup& operator=(const TaskGroup&) = delete;
  ~TaskGroup() { Close(); }

  // Starts fn; fails once the group is closed or when no thread can be started.
  Status Go(std::move_only_function<void(StopToken)> fn, std::size_t stack_bytes = 0);
  // Requests stop of every task and waits for all of them. Idempotent.
  void Close();
  // Waits for every task started so far to return, without asking them to stop.
  void Wait();

 private:
  struct Task;
  std::mutex mu_;  // guards closed_ and tasks_
  bool closed_ = false;
  std::list<std::shared_ptr<Task>> tasks_;
};

}  // namespace base

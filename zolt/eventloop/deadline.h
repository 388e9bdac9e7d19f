// Package-internal synchronisation of an event loop: the wake signal that holds at most one
// pending wake, and the loop's one deadline service, which runs the task-timeout callback on its
// own thread at a monotonic deadline.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>

#include "base/error.h"
#include "base/thread.h"

namespace zolt::eventloop {

using Clock = std::chrono::steady_clock;

// Senders never block; any number of wakes sent before the receiver looks count as one.
class wakeSignal {
 public:
  void signal();
  // Blocks until a wake is pending and consumes it.
  void wait();
  // Blocks until a wake is pending (consumed; true) or `at` passes (false).
  bool waitUntil(Clock::time_point at);

 private:
  std::mutex mu_;  // guards pending_
  std::condition_variable cv_;
  bool pending_ = false;
};

// One armed deadline at a time (a loop runs one unit of work at a time). The thread starts on the
// first arm and is joined by the destructor.
class deadlineService {
 public:
  deadlineService() = default;
  deadlineService(const deadlineService&) = delete;
  deadlineService& operator=(const deadlineService&) = delete;
  ~deadlineService();

  // fn runs on the service's thread once `at` passes, unless disarm comes first. Replaces an
  // earlier deadline that has not fired.
  base::Status arm(Clock::time_point at, std::function<void()> fn);
  // Cancels the deadline. When its callback has started, waits until it has returned. Answers
  // whether the callback ran.
  bool disarm();
  // Stops the thread for good (the loop is gone); later arms still work but start no thread.
  void close();

 private:
  void serve();

  std::mutex mu_;  // guards every field below but thread_
  std::condition_variable cv_;
  bool armed_ = false;
  bool firing_ = false;
  bool fired_ = false;
  bool quit_ = false;
  bool closed_ = false;
  Clock::time_point at_{};
  std::function<void()> fn_;
  base::Thread thread_;  // started under mu_, joined by the destructor
};

}  // namespace zolt::eventloop

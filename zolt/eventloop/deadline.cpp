#include "zolt/eventloop/deadline.h"

#include <utility>

namespace zolt::eventloop {

void wakeSignal::signal() {
  {
    std::lock_guard lock(mu_);
    if (pending_) return;
    pending_ = true;
  }
  cv_.notify_one();
}

void wakeSignal::wait() {
  std::unique_lock lock(mu_);
  cv_.wait(lock, [&] { return pending_; });
  pending_ = false;
}

bool wakeSignal::waitUntil(Clock::time_point at) {
  std::unique_lock lock(mu_);
  if (!cv_.wait_until(lock, at, [&] { return pending_; })) return false;
  pending_ = false;
  return true;
}

deadlineService::~deadlineService() { close(); }

void deadlineService::close() {
  {
    std::lock_guard lock(mu_);
    quit_ = true;
    closed_ = true;
  }
  cv_.notify_all();
  thread_.Join();
}

base::Status deadlineService::arm(Clock::time_point at, std::function<void()> fn) {
  {
    std::lock_guard lock(mu_);
    if (closed_) return std::unexpected(base::New("eventloop: the loop is closed"));
    if (!thread_.joinable()) {
      auto th = base::StartThread(0, [this] { serve(); });
      if (!th) return std::unexpected(th.error());
      thread_ = std::move(*th);
    }
    armed_ = true;
    fired_ = false;
    at_ = at;
    fn_ = std::move(fn);
  }
  cv_.notify_all();
  return {};
}

bool deadlineService::disarm() {
  std::unique_lock lock(mu_);
  armed_ = false;
  cv_.wait(lock, [&] { return !firing_; });
  fn_ = nullptr;
  return std::exchange(fired_, false);
}

void deadlineService::serve() {
  std::unique_lock lock(mu_);
  for (;;) {
    if (quit_) return;
    if (!armed_) {
      cv_.wait(lock);
      continue;
    }
    if (Clock::now() < at_) {
      cv_.wait_until(lock, at_);
      continue;
    }
    armed_ = false;
    firing_ = true;
    std::function<void()> fn = std::move(fn_);
    lock.unlock();
    if (fn) fn();
    lock.lock();
    firing_ = false;
    fired_ = true;
    cv_.notify_all();
  }
}

}  // namespace zolt::eventloop

#include "base/stop.h"

namespace base {

namespace internal {

bool StopState::Request() {
  std::unique_lock lock(mu_);
  if (stopped_.load(std::memory_order_relaxed)) return false;
  stopped_.store(true, std::memory_order_release);
  cv_.notify_all();
  runner_ = std::this_thread::get_id();
  while (StopNode* n = head_) {
    head_ = n->next;
    if (head_) {
      head_->prev = nullptr;
    } else {
      tail_ = nullptr;
    }
    n->next = n->prev = nullptr;
    n->phase = StopNode::kRunning;
    running_removed_ = false;
    lock.unlock();
    n->run(n);
    lock.lock();
    // A node whose callback dropped its own registration is gone: leave it alone.
    if (!running_removed_) n->phase = StopNode::kDone;
    cv_.notify_all();
  }
  runner_ = std::thread::id();
  return true;
}

bool StopState::Add(StopNode* n) {
  std::lock_guard lock(mu_);
  if (stopped_.load(std::memory_order_relaxed)) return false;
  n->phase = StopNode::kListed;
  n->next = nullptr;
  n->prev = tail_;
  if (tail_) {
    tail_->next = n;
  } else {
    head_ = n;
  }
  tail_ = n;
  return true;
}

void StopState::Remove(StopNode* n) {
  std::unique_lock lock(mu_);
  const bool on_runner = runner_ == std::this_thread::get_id();
  switch (n->phase) {
    case StopNode::kListed:
      if (n->owed_once_stopped && stopped_.load(std::memory_order_relaxed) && !on_runner) {
        cv_.wait(lock, [n] { return n->phase == StopNode::kDone; });
        return;
      }
      (n->prev ? n->prev->next : head_) = n->next;
      (n->next ? n->next->prev : tail_) = n->prev;
      n->prev = n->next = nullptr;
      n->phase = StopNode::kIdle;
      return;
    case StopNode::kRunning:
      if (on_runner) {
        running_removed_ = true;
        return;
      }
      cv_.wait(lock, [n] { return n->phase == StopNode::kDone; });
      return;
    case StopNode::kIdle:
    case StopNode::kDone:
      return;
  }
}

bool StopState::WaitUntil(std::optional<std::chrono::steady_clock::time_point> deadline) {
  std::unique_lock lock(mu_);
  auto stopped = [this] { return stopped_.load(std::memory_order_relaxed); };
  if (!deadline) {
    cv_.wait(lock, stopped);
    return true;
  }
  return cv_.wait_until(lock, *deadline, stopped);
}

}  // namespace internal

bool StopToken::WaitUntil(Clock::time_point deadline) const {
  if (!state_) {
    // Nothing can stop it: wait out the deadline.
    std::mutex mu;
    std::condition_variable cv;
    std::unique_lock lock(mu);
    cv.wait_until(lock, deadline, [] { return false; });
    return false;
  }
  return state_->WaitUntil(deadline);
}

void StopToken::Wait() const {
  if (!state_) {
    std::mutex mu;
    std::condition_variable cv;
    std::unique_lock lock(mu);
    cv.wait(lock, [] { return false; });
    return;
  }
  state_->WaitUntil(std::nullopt);
}

}  // namespace base

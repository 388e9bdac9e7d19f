// Stop callbacks and waits that end on a stop token, safe on every runtime we ship.
//
// Destroying a std::stop_callback while another thread is running it makes the destructor wait
// for the callback inside the standard library. Where the library has no native atomic wait
// (the Windows runtime), that wait can miss its wake-up and hang forever. StopCallback never
// lets the library wait: once stop has been requested its callback has run or is about to run
// (nothing else takes it off the list), so the destructor waits for it to finish itself, by
// yielding, before unregistering. WaitStop uses it to give a std::condition_variable wait the
// stop-token behaviour of std::condition_variable_any, whose own waits have the same problem.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <stop_token>
#include <thread>
#include <utility>

namespace base {

template <typename F>
class StopCallback {
 public:
  // Registers f to run once when st is stopped (right away, on this thread, if it already is).
  template <typename G>
  StopCallback(std::stop_token st, G&& f)
      : f_(std::forward<G>(f)), st_(std::move(st)), cb_(st_, Run{this}) {}
  StopCallback(const StopCallback&) = delete;
  StopCallback& operator=(const StopCallback&) = delete;

  ~StopCallback() {
    const auto state = state_.load(std::memory_order_acquire);
    if (state == kRunning && runner_.load(std::memory_order_relaxed) == std::this_thread::get_id()) {
      // Destroyed by its own callback: the library handles that without waiting.
      *gone_ = true;
      return;
    }
    if (st_.stop_requested()) {
      while (state_.load(std::memory_order_acquire) != kDone) std::this_thread::yield();
      // The library marks the callback finished just after it returns: give it that moment, so
      // that unregistering finds it finished instead of waiting for it.
      for (int k = 0; k < 16; ++k) std::this_thread::yield();
    }
    // cb_, declared last, is unregistered first.
  }

 private:
  static constexpr std::uint8_t kIdle = 0, kRunning = 1, kDone = 2;

  struct Run {
    StopCallback* self;
    void operator()() const noexcept {
      bool gone = false;
      self->gone_ = &gone;
      self->runner_.store(std::this_thread::get_id(), std::memory_order_relaxed);
      self->state_.store(kRunning, std::memory_order_release);
      StopCallback* s = self;  // this Run lives inside *s: do not read it once s may be gone
      s->f_();
      if (gone) return;
      s->gone_ = nullptr;
      s->state_.store(kDone, std::memory_order_release);
    }
  };

  F f_;
  std::stop_token st_;
  std::atomic<std::uint8_t> state_{kIdle};
  std::atomic<std::thread::id> runner_{};
  bool* gone_ = nullptr;  // set while the callback runs
  std::stop_callback<Run> cb_;
};

template <typename G>
StopCallback(std::stop_token, G) -> StopCallback<G>;

// Waits on cv (lock holds its mutex) until pred() holds, st is stopped, or the deadline (if
// any) passes; returns pred(). The mutex is released while the stop callback is registered and
// unregistered, so that the callback may take it to wake the waiter.
template <typename Pred>
bool WaitStop(std::condition_variable& cv, std::unique_lock<std::mutex>& lock, std::stop_token st,
              std::optional<std::chrono::steady_clock::time_point> deadline, Pred pred) {
  if (pred()) return true;
  if (!st.stop_possible()) {
    if (deadline) return cv.wait_until(lock, *deadline, pred);
    cv.wait(lock, pred);
    return true;
  }
  if (st.stop_requested()) return false;
  std::mutex* mu = lock.mutex();
  lock.unlock();
  {
    StopCallback wake(st, [mu, &cv] {
      std::lock_guard guard(*mu);
      cv.notify_all();
    });
    lock.lock();
    while (!pred() && !st.stop_requested()) {
      if (!deadline) {
        cv.wait(lock);
      } else if (cv.wait_until(lock, *deadline) == std::cv_status::timeout) {
        break;
      }
    }
    lock.unlock();
  }
  lock.lock();
  return pred();
}

}  // namespace base

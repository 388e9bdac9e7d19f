// Channel<T>: a closable FIFO queue that hands values between threads, bounded or unbounded,
// with blocking, timed and stop-token-aware receives, and Select over several receives.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <initializer_list>
#include <limits>
#include <mutex>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "base/stop.h"

namespace base {

namespace internal {

// One blocked Select: the channels it waits on fire it when a value arrives or they close.
struct SelectWaiter {
  std::mutex mu;
  std::condition_variable cv;
  bool fired = false;  // guarded by mu

  void Fire() {
    std::lock_guard lock(mu);
    fired = true;
    cv.notify_one();
  }
};

}  // namespace internal

enum class RecvStatus {
  kValue,    // a value was received
  kClosed,   // the channel is closed and drained
  kTimeout,  // the deadline passed first
  kStopped,  // the stop token was triggered first
};

template <typename T>
struct Received {
  RecvStatus status = RecvStatus::kClosed;
  std::optional<T> value;  // set when status == kValue
  explicit operator bool() const { return status == RecvStatus::kValue; }
};

template <typename T>
class Channel {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr std::size_t kUnbounded = std::numeric_limits<std::size_t>::max();

  // A channel holding at most capacity values (at least one); kUnbounded never blocks senders.
  explicit Channel(std::size_t capacity = kUnbounded) : capacity_(capacity ? capacity : 1) {}
  Channel(const Channel&) = delete;
  Channel& operator=(const Channel&) = delete;

  // Waits while the channel is full. False (and v is dropped) when the channel is closed.
  bool Send(T v) { return SendImpl(std::move(v), StopToken(), true); }
  // As Send, but gives up (returning false) when st is triggered.
  bool Send(T v, StopToken st) { return SendImpl(std::move(v), std::move(st), true); }
  // Sends only when there is room right now.
  bool TrySend(T v) { return SendImpl(std::move(v), StopToken(), false); }

  // Ends the stream: later sends fail; receivers drain what is queued, then see kClosed.
  void Close() {
    {
      std::lock_guard lock(mu_);
      if (closed_) return;
      closed_ = true;
      FireWaitersLocked();
    }
    not_empty_.notify_all();
    not_full_.notify_all();
  }

  bool closed() const {
    std::lock_guard lock(mu_);
    return closed_;
  }
  std::size_t size() const {
    std::lock_guard lock(mu_);
    return queue_.size();
  }

  // Waits for a value; nullopt once the channel is closed and drained.
  std::optional<T> Receive() { return ReceiveImpl(std::nullopt, StopToken()).value; }
  Received<T> Receive(StopToken st) { return ReceiveImpl(std::nullopt, std::move(st)); }
  Received<T> ReceiveUntil(Clock::time_point deadline, StopToken st = {}) {
    return ReceiveImpl(deadline, std::move(st));
  }
  Received<T> ReceiveFor(Clock::duration timeout, StopToken st = {}) {
    return ReceiveImpl(Clock::now() + timeout, std::move(st));
  }
  // Does not wait: kTimeout when nothing is queued and the channel is open.
  Received<T> TryReceive() { return TryTake(); }

 private:
  template <typename>
  friend class ChannelCase;

  // Condition variables are notified after the lock is released, and only when a thread waits
  // on them: under Wine every notify and every wake on a held mutex is a round trip to the
  // server.
  bool SendImpl(T v, StopToken st, bool wait) {
    StopWake wake;  // outlives the lock
    bool wake_receiver = false;
    {
      std::unique_lock lock(mu_);
      auto ready = [&] { return closed_ || queue_.size() < capacity_; };
      bool ok;
      if (wait) {
        ++senders_waiting_;
        ok = WaitStop(wake, not_full_, lock, st, std::nullopt, ready);
        --senders_waiting_;
      } else {
        ok = ready();
      }
      // Still under the lock that saw the room (or the close).
      if (!ok || closed_) return false;
      queue_.push_back(std::move(v));
      FireWaitersLocked();
      wake_receiver = receivers_waiting_ > 0;
    }
    if (wake_receiver) not_empty_.notify_one();
    return true;
  }

  // Under mu_: a Select unregisters its waiter under mu_ before the waiter goes away.
  void FireWaitersLocked() {
    for (auto* w : waiters_) w->Fire();
  }

  // Under mu_; wake_sender tells whether a sender waits for the room made.
  Received<T> TakeLocked(bool& wake_sender) {
    Received<T> r;
    if (!queue_.empty()) {
      r.status = RecvStatus::kValue;
      r.value.emplace(std::move(queue_.front()));
      queue_.pop_front();
      wake_sender = senders_waiting_ > 0;
    } else {
      r.status = closed_ ? RecvStatus::kClosed : RecvStatus::kTimeout;
    }
    return r;
  }

  Received<T> TryTake() {
    bool wake_sender = false;
    Received<T> r;
    {
      std::lock_guard lock(mu_);
      r = TakeLocked(wake_sender);
    }
    if (wake_sender) not_full_.notify_one();
    return r;
  }

  Received<T> ReceiveImpl(std::optional<Clock::time_point> deadline, StopToken st) {
    StopWake wake;  // outlives the lock
    bool wake_sender = false;
    Received<T> r;
    {
      std::unique_lock lock(mu_);
      auto ready = [&] { return closed_ || !queue_.empty(); };
      ++receivers_waiting_;
      const bool ok = WaitStop(wake, not_empty_, lock, st, deadline, ready);
      --receivers_waiting_;
      if (!ok) {
        r.status = st.stop_requested() ? RecvStatus::kStopped : RecvStatus::kTimeout;
        return r;
      }
      r = TakeLocked(wake_sender);
    }
    if (wake_sender) not_full_.notify_one();
    return r;
  }

  void AddWaiter(internal::SelectWaiter* w) {
    std::lock_guard lock(mu_);
    waiters_.push_back(w);
  }
  void RemoveWaiter(internal::SelectWaiter* w) {
    std::lock_guard lock(mu_);
    std::erase(waiters_, w);
  }

  const std::size_t capacity_;
  // Guards the fields below. Lock order: a channel's mu_, then a Select waiter's mu or a stop
  // state's mutex.
  mutable std::mutex mu_;
  std::condition_variable not_empty_;
  std::condition_variable not_full_;
  std::deque<T> queue_;
  bool closed_ = false;
  std::vector<internal::SelectWaiter*> waiters_;
  int senders_waiting_ = 0;    // threads inside the wait for room
  int receivers_waiting_ = 0;  // threads inside the wait for a value
};

// One receive operation of a Select, made with Recv(channel, out).
class SelectCase {
 public:
  // Takes a value or the closed state without waiting; true when this case completed.
  std::function<bool()> try_receive;
  std::function<void(internal::SelectWaiter*)> add_waiter;
  std::function<void(internal::SelectWaiter*)> remove_waiter;
};

template <typename T>
class ChannelCase {
 public:
  static SelectCase Make(Channel<T>& ch, std::optional<T>& out) {
    SelectCase c;
    c.try_receive = [&ch, &out] {
      Received<T> r = ch.TryReceive();
      if (r.status == RecvStatus::kTimeout) return false;
      out = std::move(r.value);
      return true;
    };
    c.add_waiter = [&ch](internal::SelectWaiter* w) { ch.AddWaiter(w); };
    c.remove_waiter = [&ch](internal::SelectWaiter* w) { ch.RemoveWaiter(w); };
    return c;
  }
};

// A Select case receiving from ch into out: out holds the value, or nullopt when ch is closed.
template <typename T>
SelectCase Recv(Channel<T>& ch, std::optional<T>& out) {
  return ChannelCase<T>::Make(ch, out);
}

// Waits until one of the cases can complete, completes exactly that one, and returns its index.
// Ready cases are tried from a rotating start so that none is starved. With a deadline or stop
// token, returns -1 when it passes or triggers first.
int Select(std::span<SelectCase> cases,
           std::optional<std::chrono::steady_clock::time_point> deadline = std::nullopt,
           StopToken st = {});
inline int Select(std::initializer_list<SelectCase> cases,
                  std::optional<std::chrono::steady_clock::time_point> deadline = std::nullopt,
                  StopToken st = {}) {
  std::vector<SelectCase> v(cases);
  return Select(std::span<SelectCase>(v), deadline, std::move(st));
}

}  // namespace base

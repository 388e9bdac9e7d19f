// Stop requests of our own: StopSource, StopToken and StopCallback, with the behaviour of the
// standard ones but built on a plain mutex, a callback list and a condition variable.
//
// The standard library waits for a stop callback running on another thread with an atomic
// wait, and condition_variable_any waits on a stop token; both were seen to hang under the
// Windows runtime we ship, and a wait that yields in a loop only makes a hang less likely. Here
// every wait is a condition-variable wait on a predicate guarded by the state's mutex: a
// callback's done flag, or the stopped flag.
//
// StopWake and WaitStop give a std::condition_variable wait the stop-token behaviour of
// condition_variable_any, holding the caller's lock from the test of the predicate to the
// caller's action on it.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

namespace base {

namespace internal {

// One registered callback; lives inside its StopCallback.
struct StopNode {
  enum Phase : unsigned char { kIdle, kListed, kRunning, kDone };
  void (*run)(StopNode*) = nullptr;
  StopNode* prev = nullptr;  // list links, guarded by the state's mutex
  StopNode* next = nullptr;
  Phase phase = kIdle;  // guarded by the state's mutex
  // Once stop is requested the callback is owed its run: unregistering waits for it (except on
  // the stopping thread itself) instead of dropping it.
  bool owed_once_stopped = true;
};

class StopState {
 public:
  bool Requested() const { return stopped_.load(std::memory_order_acquire); }
  // Marks the state stopped and runs the listed callbacks, one after another, on this thread.
  // False when stop had been requested already.
  bool Request();
  // Lists n; false (n not listed) when stop has been requested.
  bool Add(StopNode* n);
  // Unlists n. When its callback is running on another thread (or owed a run there), waits
  // until it has returned; on the stopping thread itself (a callback dropping its own or
  // another registration), returns at once.
  void Remove(StopNode* n);
  // Waits until stop is requested or the deadline passes; returns Requested().
  bool WaitUntil(std::optional<std::chrono::steady_clock::time_point> deadline);

 private:
  std::mutex mu_;
  // Signalled when stop is requested and whenever a callback returns.
  std::condition_variable cv_;
  std::atomic<bool> stopped_{false};  // written under mu_
  StopNode* head_ = nullptr;
  StopNode* tail_ = nullptr;
  std::thread::id runner_;        // the thread running the callbacks, while it does
  bool running_removed_ = false;  // the callback being run was unregistered by itself
};

}  // namespace internal

class StopToken;

// Owns a stop state: request_stop() stops every token taken from it, once.
class StopSource {
 public:
  StopSource() : state_(std::make_shared<internal::StopState>()) {}

  StopToken get_token() const;
  bool stop_requested() const { return state_->Requested(); }
  // Runs the registered callbacks on this thread before returning; false when stop had been
  // requested already (the callbacks ran, or are running, elsewhere).
  bool request_stop() {
    auto keep = state_;  // a callback may drop the last owner of this source
    return keep->Request();
  }

 private:
  std::shared_ptr<internal::StopState> state_;
};

// Observes a StopSource. A default token never stops.
class StopToken {
 public:
  using Clock = std::chrono::steady_clock;

  StopToken() = default;
  bool stop_requested() const { return state_ && state_->Requested(); }
  // False for a token that can never stop.
  bool stop_possible() const { return state_ != nullptr; }

  // Blocks until stop is requested or the deadline passes; returns stop_requested().
  bool WaitUntil(Clock::time_point deadline) const;
  bool WaitFor(Clock::duration timeout) const { return WaitUntil(Clock::now() + timeout); }
  // Blocks until stop is requested (forever for a token that can never stop).
  void Wait() const;

 private:
  friend class StopSource;
  template <typename>
  friend class StopCallback;
  friend class StopWake;
  explicit StopToken(std::shared_ptr<internal::StopState> s) : state_(std::move(s)) {}
  std::shared_ptr<internal::StopState> state_;
};

inline StopToken StopSource::get_token() const { return StopToken(state_); }

// Runs f once when the token is stopped: on the thread that requests stop, or right away on
// this thread when it already is. Destroying the registration before stop is requested means
// f never runs; destroying it afterwards waits until f has run and returned.
template <typename F>
class StopCallback {
 public:
  template <typename G>
  StopCallback(StopToken st, G&& f) : node_(std::forward<G>(f)) {
    if (!st.state_) return;
    if (st.state_->Add(&node_)) {
      state_ = std::move(st.state_);
    } else {
      node_.f();
    }
  }
  StopCallback(const StopCallback&) = delete;
  StopCallback& operator=(const StopCallback&) = delete;
  ~StopCallback() {
    if (state_) state_->Remove(&node_);
  }

 private:
  struct Node : internal::StopNode {
    template <typename G>
    explicit Node(G&& g) : f(std::forward<G>(g)) {
      // As with std::stop_callback, a callback that throws ends the program.
      run = [](internal::StopNode* n) noexcept { static_cast<Node*>(n)->f(); };
    }
    F f;
  };
  Node node_;
  std::shared_ptr<internal::StopState> state_;
};

template <typename G>
StopCallback(StopToken, G) -> StopCallback<G>;

// Wakes a condition-variable wait when a token is stopped. The wake takes the wait's mutex
// before notifying, so it cannot fall between the waiter's test of the token and its wait.
// Arm it under that lock and destroy it after the lock is released (declare it before the
// lock): destruction waits for a wake in progress, which needs the mutex.
class StopWake {
 public:
  StopWake() = default;
  StopWake(const StopWake&) = delete;
  StopWake& operator=(const StopWake&) = delete;
  ~StopWake() {
    if (state_) state_->Remove(&node_);
  }

  // Registers the wake of cv (under mu). False, registering nothing, when st has already been
  // stopped; never runs the wake on this thread.
  bool Arm(const StopToken& st, std::mutex& mu, std::condition_variable& cv) {
    node_.mu = &mu;
    node_.cv = &cv;
    if (!st.state_->Add(&node_)) return false;
    state_ = st.state_;
    return true;
  }

 private:
  struct Node : internal::StopNode {
    Node() {
      owed_once_stopped = false;  // a wake nobody waits for any more is simply dropped
      run = [](internal::StopNode* n) noexcept {
        auto* self = static_cast<Node*>(n);
        std::lock_guard lock(*self->mu);
        self->cv->notify_all();
      };
    }
    std::mutex* mu = nullptr;
    std::condition_variable* cv = nullptr;
  };
  Node node_;
  std::shared_ptr<internal::StopState> state_;
};

// Waits on cv (lock holds its mutex) until pred() holds, st is stopped, or the deadline (if
// any) passes, and returns whether pred() holds. The lock is held from the last test of pred()
// until the caller's next step, so a caller acting on true acts on what it saw. wake serves
// this one wait; see StopWake for where to declare it.
template <typename Pred>
bool WaitStop(StopWake& wake, std::condition_variable& cv, std::unique_lock<std::mutex>& lock,
              const StopToken& st, std::optional<std::chrono::steady_clock::time_point> deadline,
              Pred pred) {
  if (pred()) return true;
  if (st.stop_possible() && !wake.Arm(st, *lock.mutex(), cv)) return false;
  for (;;) {
    if (st.stop_requested()) return false;
    if (!deadline) {
      cv.wait(lock);
    } else if (cv.wait_until(lock, *deadline) == std::cv_status::timeout) {
      return pred();
    }
    if (pred()) return true;
  }
}

}  // namespace base

#include "base/context.h"

#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

#include "base/context_internal.h"

namespace base {

namespace internal {

struct ContextState;

namespace {

// The one thread that cancels contexts at their deadlines. A context leaves the table when its
// deadline fires, when it is canceled before, and when it is destroyed.
class DeadlineTimer {
 public:
  struct Entry {
    ContextState* state;               // alive while the entry is listed: see Remove
    std::weak_ptr<ContextState> weak;  // empty once the state is being destroyed
  };
  using Entries = std::multimap<Context::Clock::time_point, Entry>;

  void Add(ContextState& s, Context::Clock::time_point at, std::weak_ptr<ContextState> weak);
  void Remove(ContextState& s);
  std::size_t Pending() {
    std::lock_guard lock(mu_);
    return entries_.size();
  }

  ~DeadlineTimer() {
    {
      std::lock_guard lock(mu_);
      stop_ = true;
    }
    cv_.notify_all();
    if (thread_.joinable()) thread_.join();
  }

 private:
  void Run();

  std::mutex mu_;  // guards entries_, stop_, the start of thread_ and each state's timer fields
  std::condition_variable cv_;  // signalled when a sooner entry is added and on stop
  Entries entries_;
  bool stop_ = false;
  std::thread thread_;
};

DeadlineTimer& Timer() {
  static DeadlineTimer timer;
  return timer;
}

}  // namespace

struct ContextState {
  StopSource source;
  std::optional<Context::Clock::time_point> deadline;
  Error deadline_cause;                  // the cause recorded when the deadline passes
  std::shared_ptr<ContextState> parent;  // outlives the callback registered on it
  std::atomic<bool> timed{false};        // has been given to the timer

  // The state's entry in the timer, guarded by the timer's mutex.
  DeadlineTimer::Entries::iterator timer_entry;
  bool in_timer = false;

  std::mutex mu;  // guards err and cause
  Error err;
  Error cause;

  // Cancels this context when the parent ends. Declared last so that it is unregistered from
  // the parent first when the state goes away: a parent holds no reference to its children.
  std::optional<StopCallback<std::function<void()>>> on_parent;

  ~ContextState() {
    if (timed) Timer().Remove(*this);
  }

  void Cancel(Error e, Error why) {
    {
      std::lock_guard lock(mu);
      if (err) return;
      err = std::move(e);
      cause = why ? std::move(why) : err;
    }
    // A canceled context no longer needs its deadline: drop it now rather than at the deadline.
    if (timed) Timer().Remove(*this);
    source.request_stop();
  }
  Error Err() {
    std::lock_guard lock(mu);
    return err;
  }
  Error Cause() {
    std::lock_guard lock(mu);
    return cause;
  }
};

namespace {

void DeadlineTimer::Add(ContextState& s, Context::Clock::time_point at,
                        std::weak_ptr<ContextState> weak) {
  std::lock_guard lock(mu_);
  s.timer_entry = entries_.emplace(at, Entry{&s, std::move(weak)});
  s.in_timer = true;
  if (!thread_.joinable()) thread_ = std::thread([this] { Run(); });
  // Only a new first entry changes how long the thread sleeps.
  if (s.timer_entry == entries_.begin()) cv_.notify_all();
}

void DeadlineTimer::Remove(ContextState& s) {
  std::lock_guard lock(mu_);
  if (!s.in_timer) return;
  entries_.erase(s.timer_entry);
  s.in_timer = false;
}

void DeadlineTimer::Run() {
  std::unique_lock lock(mu_);
  while (!stop_) {
    if (entries_.empty()) {
      cv_.wait(lock, [&] { return stop_ || !entries_.empty(); });
      continue;
    }
    auto first = entries_.begin();
    if (const auto at = first->first; Context::Clock::now() < at) {
      cv_.wait_until(lock, at);  // a copy: the entry may be removed meanwhile
      continue;
    }
    first->second.state->in_timer = false;
    std::shared_ptr<ContextState> s = first->second.weak.lock();
    entries_.erase(first);
    if (!s) continue;
    lock.unlock();
    s->Cancel(DeadlineExceeded, s->deadline_cause);
    s.reset();
    lock.lock();
  }
}

}  // namespace

std::size_t PendingDeadlines() { return Timer().Pending(); }

}  // namespace internal

struct ContextAccess {
  static const std::shared_ptr<internal::ContextState>& State(const Context& c) { return c.state_; }
  static Context Make(std::shared_ptr<internal::ContextState> s) { return Context(std::move(s)); }
};

namespace {

std::shared_ptr<internal::ContextState> NewChild(const Context& parent) {
  auto s = std::make_shared<internal::ContextState>();
  const auto& p = ContextAccess::State(parent);
  if (!p) return s;
  s->parent = p;
  s->deadline = p->deadline;
  std::weak_ptr<internal::ContextState> weak = s;
  // Runs at once when the parent has already ended.
  s->on_parent.emplace(p->source.get_token(), std::function<void()>([weak, p = p.get()] {
                         if (auto child = weak.lock()) child->Cancel(p->Err(), p->Cause());
                       }));
  return s;
}

CancelFunc CancelOf(const std::shared_ptr<internal::ContextState>& s) {
  std::weak_ptr<internal::ContextState> weak = s;
  return [weak] {
    if (auto st = weak.lock()) st->Cancel(Canceled, Error());
  };
}

}  // namespace

bool Context::Done() const { return state_ && state_->source.stop_requested(); }

Error Context::Err() const { return state_ ? state_->Err() : Error(); }

Error Context::Cause() const { return state_ ? state_->Cause() : Error(); }

std::optional<Context::Clock::time_point> Context::Deadline() const {
  return state_ ? state_->deadline : std::nullopt;
}

base::StopToken Context::StopToken() const {
  return state_ ? state_->source.get_token() : base::StopToken();
}

bool Context::WaitFor(Clock::duration timeout) const {
  return StopToken().WaitUntil(Clock::now() + timeout);
}

void Context::Wait() const { StopToken().Wait(); }

std::pair<Context, CancelFunc> WithCancel(const Context& parent) {
  auto s = NewChild(parent);
  CancelFunc cancel = CancelOf(s);
  return {ContextAccess::Make(std::move(s)), std::move(cancel)};
}

std::pair<Context, CancelCauseFunc> WithCancelCause(const Context& parent) {
  auto s = NewChild(parent);
  std::weak_ptr<internal::ContextState> weak = s;
  CancelCauseFunc cancel = [weak](Error cause) {
    if (auto st = weak.lock()) st->Cancel(Canceled, std::move(cause));
  };
  return {ContextAccess::Make(std::move(s)), std::move(cancel)};
}

std::pair<Context, CancelFunc> WithDeadline(const Context& parent, Context::Clock::time_point at,
                                            Error cause) {
  auto s = NewChild(parent);
  if (!s->deadline || at < *s->deadline) {
    s->deadline = at;
    s->deadline_cause = std::move(cause);
    if (Context::Clock::now() >= at) {
      s->Cancel(DeadlineExceeded, s->deadline_cause);
    } else {
      s->timed = true;
      internal::Timer().Add(*s, at, s);
      // Canceled through its parent meanwhile: Cancel may have looked for the entry too early.
      if (s->Err()) internal::Timer().Remove(*s);
    }
  }
  CancelFunc cancel = CancelOf(s);
  return {ContextAccess::Make(std::move(s)), std::move(cancel)};
}

std::pair<Context, CancelFunc> WithTimeout(const Context& parent, Context::Clock::duration d,
                                           Error cause) {
  return WithDeadline(parent, Context::Clock::now() + d, std::move(cause));
}

AfterFuncRegistration AfterFunc(const Context& ctx, std::function<void()> fn) {
  return std::make_unique<StopCallback<std::function<void()>>>(ctx.StopToken(), std::move(fn));
}

}  // namespace base

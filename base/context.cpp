#include "base/context.h"

#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <thread>

namespace base {

namespace internal {

struct ContextState {
  std::stop_source source;
  std::optional<Context::Clock::time_point> deadline;
  Error deadline_cause;                  // the cause recorded when the deadline passes
  std::shared_ptr<ContextState> parent;  // outlives the callback registered on it

  std::mutex mu;  // guards err and cause
  Error err;
  Error cause;

  // Cancels this context when the parent ends. Declared last so that it is unregistered from
  // the parent first when the state goes away: a parent holds no reference to its children.
  std::optional<StopCallback<std::function<void()>>> on_parent;

  void Cancel(Error e, Error why) {
    {
      std::lock_guard lock(mu);
      if (err) return;
      err = std::move(e);
      cause = why ? std::move(why) : err;
    }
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

// The one thread that cancels contexts at their deadlines. Entries hold weak references, so a
// context that nobody holds any more is simply skipped.
class DeadlineTimer {
 public:
  void Add(Context::Clock::time_point at, std::weak_ptr<ContextState> s) {
    std::lock_guard lock(mu_);
    entries_.emplace(at, std::move(s));
    ++generation_;
    if (!thread_.joinable()) {
      thread_ = std::jthread([this](std::stop_token st) { Run(st); });
    }
    cv_.notify_all();
  }

  ~DeadlineTimer() {
    if (thread_.joinable()) {
      thread_.request_stop();
      thread_.join();
    }
  }

 private:
  void Run(std::stop_token st) {
    std::unique_lock lock(mu_);
    while (!st.stop_requested()) {
      if (entries_.empty()) {
        WaitStop(cv_, lock, st, std::nullopt, [&] { return !entries_.empty(); });
        continue;
      }
      auto first = entries_.begin();
      if (Context::Clock::now() < first->first) {
        // Wakes early when an entry is added, which may be due sooner.
        std::uint64_t seen = generation_;
        WaitStop(cv_, lock, st, first->first, [&] { return generation_ != seen; });
        continue;
      }
      std::shared_ptr<ContextState> s = first->second.lock();
      entries_.erase(first);
      if (!s) continue;
      lock.unlock();
      s->Cancel(DeadlineExceeded, s->deadline_cause);
      s.reset();
      lock.lock();
    }
  }

  std::mutex mu_;  // guards entries_ and the start of thread_
  std::condition_variable cv_;
  std::multimap<Context::Clock::time_point, std::weak_ptr<ContextState>> entries_;
  std::uint64_t generation_ = 0;
  std::jthread thread_;
};

DeadlineTimer& Timer() {
  static DeadlineTimer timer;
  return timer;
}

}  // namespace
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

std::stop_token Context::StopToken() const {
  return state_ ? state_->source.get_token() : std::stop_token();
}

bool Context::WaitFor(Clock::duration timeout) const {
  if (!state_) return false;
  std::mutex mu;
  std::condition_variable cv;
  std::unique_lock lock(mu);
  WaitStop(cv, lock, StopToken(), Clock::now() + timeout, [] { return false; });
  return Done();
}

void Context::Wait() const {
  std::mutex mu;
  std::condition_variable cv;
  std::unique_lock lock(mu);
  WaitStop(cv, lock, StopToken(), std::nullopt, [] { return false; });
}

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
      internal::Timer().Add(at, s);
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

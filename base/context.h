// Cancellation scopes: a Context ends when it is canceled (with a cause), when its deadline
// passes, or when its parent ends. Built on base::StopSource; "run this when the context ends"
// is a base::StopCallback on StopToken(), or AfterFunc.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

#include "base/error.h"
#include "base/stop.h"

namespace base {

// Err() of a context that was canceled.
inline const Error Canceled = New("context canceled");
// Err() of a context whose deadline passed.
inline const Error DeadlineExceeded = New("context deadline exceeded");

namespace internal {
struct ContextState;
}

// A cheap, copyable handle; copies observe the same context. Safe to use from any thread.
class Context {
 public:
  using Clock = std::chrono::steady_clock;

  // The root context: never ends, has no deadline.
  static Context Background() { return Context(); }

  // Whether the context has ended.
  bool Done() const;
  // Canceled or DeadlineExceeded once ended; no error before.
  Error Err() const;
  // Why the context ended: the cause given to the cancel function, else Err().
  Error Cause() const;
  // The earliest deadline of this context and its ancestors.
  std::optional<Clock::time_point> Deadline() const;
  // Requested to stop when the context ends; a token that never stops for Background().
  base::StopToken StopToken() const;

  // Blocks until the context ends or the timeout passes; returns Done().
  bool WaitFor(Clock::duration timeout) const;
  // Blocks until the context ends (forever for Background()).
  void Wait() const;

 private:
  friend struct ContextAccess;
  Context() = default;
  explicit Context(std::shared_ptr<internal::ContextState> s) : state_(std::move(s)) {}
  std::shared_ptr<internal::ContextState> state_;
};

// Ends the context with Canceled; later calls do nothing.
using CancelFunc = std::function<void()>;
// Ends the context with Canceled and the given cause (Canceled when no error is given).
using CancelCauseFunc = std::function<void(Error cause)>;

std::pair<Context, CancelFunc> WithCancel(const Context& parent);
std::pair<Context, CancelCauseFunc> WithCancelCause(const Context& parent);
// The child ends at the deadline (or earlier with its parent or its cancel function).
std::pair<Context, CancelFunc> WithDeadline(const Context& parent, Context::Clock::time_point at,
                                            Error cause = Error());
std::pair<Context, CancelFunc> WithTimeout(const Context& parent, Context::Clock::duration d,
                                           Error cause = Error());

// Runs fn once, on the thread that ends the context (or right away on this thread if it has
// already ended), unless the returned registration is destroyed first.
using AfterFuncRegistration = std::unique_ptr<StopCallback<std::function<void()>>>;
[[nodiscard]] AfterFuncRegistration AfterFunc(const Context& ctx, std::function<void()> fn);

}  // namespace base

// Retrying a call that fails for a moment (a file another process holds open briefly): a
// bounded number of attempts with pauses that double from a first one, up to a cap.
#pragma once

#include <algorithm>
#include <chrono>

namespace base {

struct Backoff {
  int attempts = 1;                 // calls in all, at least one
  std::chrono::milliseconds first;  // the pause after the first failure
  std::chrono::milliseconds cap = std::chrono::milliseconds::max();  // the longest pause
};

// Calls op until it succeeds, fails in a way transient(error) does not accept, or the attempts
// are used up; returns the last result. pause(d) waits d (tests pass one that records).
template <typename Op, typename Transient, typename Pause>
auto RetryWithBackoff(const Backoff& b, Op&& op, Transient&& transient, Pause&& pause) {
  auto delay = b.first;
  for (int attempt = 1;; ++attempt) {
    auto r = op();
    if (r || attempt >= b.attempts || !transient(r.error())) return r;
    pause(delay);
    delay = delay > b.cap / 2 ? b.cap : std::min(delay * 2, b.cap);
  }
}

}  // namespace base

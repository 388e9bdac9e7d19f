#include "base/channel.h"

namespace base {

int Select(std::span<SelectCase> cases,
           std::optional<std::chrono::steady_clock::time_point> deadline, StopToken st) {
  thread_local std::size_t rotation = 0;
  std::size_t n = cases.size();
  auto try_all = [&]() -> int {
    std::size_t start = n ? rotation++ % n : 0;
    for (std::size_t i = 0; i < n; ++i) {
      std::size_t k = (start + i) % n;
      if (cases[k].try_receive()) return int(k);
    }
    return -1;
  };
  if (int k = try_all(); k >= 0) return k;

  internal::SelectWaiter waiter;
  for (auto& c : cases) c.add_waiter(&waiter);
  struct Unregister {
    std::span<SelectCase> cases;
    internal::SelectWaiter* w;
    ~Unregister() {
      for (auto& c : cases) c.remove_waiter(w);
    }
  } unregister{cases, &waiter};
  StopCallback on_stop(st, [&waiter] { waiter.Fire(); });

  for (;;) {
    // A value that arrived before the waiters were registered is seen here.
    if (int k = try_all(); k >= 0) return k;
    std::unique_lock lock(waiter.mu);
    auto fired = [&] { return waiter.fired; };
    if (deadline) {
      if (!waiter.cv.wait_until(lock, *deadline, fired)) return -1;
    } else {
      waiter.cv.wait(lock, fired);
    }
    if (st.stop_requested()) return -1;
    waiter.fired = false;
  }
}

}  // namespace base

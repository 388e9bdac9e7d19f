// The thread-safe callback list behind every event registration of the framework.
//
// Registration returns the function that removes exactly that registration; numbers are 64-bit
// and never reused, so a stale removal function never removes a later registration. Firing
// copies the list under the lock and calls the callbacks in registration order outside it, so
// callbacks may add and remove listeners while an event is delivered: one added during a fire
// is called from the next fire on, one removed during a fire is still called in it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace vantu {

// Sig is the callback's signature, such as void() or void(const QuitEvent&).
template <typename Sig>
class listeners {
 public:
  using Callback = std::function<Sig>;

  listeners() : core_(std::make_shared<Core>()) {}
  listeners(const listeners&) = delete;
  listeners& operator=(const listeners&) = delete;

  // Registers fn at the end of the list. The removal function may be called from any thread,
  // any number of times, also after the list is gone.
  std::function<void()> add(Callback fn) {
    std::uint64_t id;
    {
      std::lock_guard lock(core_->mu);
      id = ++core_->next;
      core_->list.push_back({id, std::move(fn)});
    }
    return [weak = std::weak_ptr<Core>(core_), id] {
      if (auto core = weak.lock()) core->remove(id);
    };
  }

  void remove(std::uint64_t id) { core_->remove(id); }

  std::size_t len() const {
    std::lock_guard lock(core_->mu);
    return core_->list.size();
  }

  // The callbacks in registration order; empty (no allocation) when there are none.
  std::vector<Callback> snapshot() const {
    std::lock_guard lock(core_->mu);
    std::vector<Callback> out;
    if (core_->list.empty()) return out;
    out.reserve(core_->list.size());
    for (const auto& e : core_->list) out.push_back(e.fn);
    return out;
  }

  // Drops every registration; numbering goes on from where it was.
  void clear() {
    std::vector<Entry> dropped;
    std::lock_guard lock(core_->mu);
    dropped.swap(core_->list);
  }

 private:
  struct Entry {
    std::uint64_t id;
    Callback fn;
  };
  struct Core {
    mutable std::mutex mu;  // guards next and list
    std::uint64_t next = 0;
    std::vector<Entry> list;

    void remove(std::uint64_t id) {
      Callback dropped;  // destroyed after the lock is released
      std::lock_guard lock(mu);
      for (auto it = list.begin(); it != list.end(); ++it) {
        if (it->id == id) {
          dropped = std::move(it->fn);
          list.erase(it);
          return;
        }
      }
    }
  };
  std::shared_ptr<Core> core_;
};

// Calls every listener of a no-argument list, in order, on this thread.
inline void fire(const listeners<void()>& l) {
  for (auto& fn : l.snapshot()) fn();
}

// Calls every listener with value, in order, on this thread.
template <typename Sig, typename V>
void fire1(const listeners<Sig>& l, V&& value) {
  for (auto& fn : l.snapshot()) fn(value);
}

}  // namespace vantu

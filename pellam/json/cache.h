// Process-wide caches of the JSON codec: per-type plans looked up without locks, and pooled
// encoder and decoder states.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/type_desc.h"

namespace pellam::json {

// The plan-building mutex shared by encode and decode plans.
std::mutex& planMutex();

template <typename Plan>
class PlanCache {
 public:
  struct Entry {
    const base::TypeDesc* rt;
    const Plan* plan;
  };

  // The published plan of rt, or nullptr; lock-free.
  const Plan* load(const base::TypeDesc* rt) {
    auto a = reinterpret_cast<std::uintptr_t>(rt);
    std::size_t slot = ((a >> 5) ^ (a >> 13)) & 255;
    const Entry* e = front_[slot].load(std::memory_order_acquire);
    if (e && e->rt == rt) return e->plan;
    const Map* m = m_.load(std::memory_order_acquire);
    if (!m) return nullptr;
    auto it = m->find(rt);
    if (it == m->end()) return nullptr;
    front_[slot].store(it->second, std::memory_order_release);
    return it->second->plan;
  }

  // Publishes new plans; call only with planMutex() held. Entries and plans live for the
  // process (the cache owns them).
  void publish(const std::vector<std::pair<const base::TypeDesc*, const Plan*>>& plans) {
    const Map* old = m_.load(std::memory_order_acquire);
    auto next = std::make_unique<Map>(old ? *old : Map{});
    for (const auto& [rt, plan] : plans) {
      entries_.push_back(std::make_unique<Entry>(Entry{rt, plan}));
      (*next)[rt] = entries_.back().get();
    }
    m_.store(next.get(), std::memory_order_release);
    maps_.push_back(std::move(next));
  }

 private:
  using Map = std::unordered_map<const base::TypeDesc*, const Entry*>;
  std::atomic<const Map*> m_{nullptr};
  std::array<std::atomic<const Entry*>, 256> front_{};
  // Every table and entry ever published stays alive: readers may hold them.
  std::vector<std::unique_ptr<Map>> maps_;
  std::vector<std::unique_ptr<Entry>> entries_;
};

// Pooled states: rows of four slots (standing in for the per-processor rows), each thread using
// the row of its ordinal, taken and filled with atomic exchanges; everything else goes to a
// shared pool that keeps at most a few. The rows are process-wide rather than thread-local, so
// no state has to be destroyed when a thread ends.
template <typename State>
class StateCache {
 public:
  std::unique_ptr<State> get() {
    for (auto& slot : row().slots) {
      if (slot.load(std::memory_order_relaxed)) {
        if (State* s = slot.exchange(nullptr, std::memory_order_acquire)) {
          return std::unique_ptr<State>(s);
        }
      }
    }
    {
      std::lock_guard lock(mu_);
      if (!pool_.empty()) {
        auto s = std::move(pool_.back());
        pool_.pop_back();
        return s;
      }
    }
    return std::make_unique<State>();
  }

  void put(std::unique_ptr<State> s, bool small) {
    if (small) {
      for (auto& slot : row().slots) {
        State* expected = nullptr;
        if (!slot.load(std::memory_order_relaxed) &&
            slot.compare_exchange_strong(expected, s.get(), std::memory_order_release,
                                         std::memory_order_relaxed)) {
          s.release();
          return;
        }
      }
    }
    std::lock_guard lock(mu_);
    if (pool_.size() < kPoolMax) pool_.push_back(std::move(s));
  }

 private:
  static constexpr std::size_t kPoolMax = 16;
  static constexpr unsigned kRows = 16;
  struct alignas(64) Row {
    std::array<std::atomic<State*>, 4> slots{};
  };
  Row& row() {
    static std::atomic<unsigned> next{0};
    thread_local unsigned ordinal = ~0u;  // trivially destructible
    if (ordinal == ~0u) ordinal = next.fetch_add(1, std::memory_order_relaxed);
    return rows_[ordinal % kRows];
  }
  std::array<Row, kRows> rows_{};
  std::mutex mu_;
  std::vector<std::unique_ptr<State>> pool_;
};

}  // namespace pellam::json

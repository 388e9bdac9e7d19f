// The worker team: a few long-lived threads that draw the bands of a frame alongside the caller.
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "vantu/internal/raster/raster.h"

namespace vantu::raster {
namespace {

// Set while this thread does a run's work: a run started from there runs inline, since the
// members it would wait for may be the ones running it.
thread_local bool inRun = false;

struct RunScope {
  bool saved = inRun;
  RunScope() { inRun = true; }
  ~RunScope() { inRun = saved; }
};

}  // namespace

struct Team::State {
  int maxThreads;
  std::mutex runMu;  // one run at a time
  std::mutex mu;
  std::condition_variable wake, done;
  std::vector<std::thread> threads;
  bool closing = false;
  // The current run, guarded by mu (next is claimed without it).
  const std::function<void(int, std::int64_t)>* fn = nullptr;
  std::int64_t parts = 0;
  std::atomic<std::int64_t> next{0};
  std::uint64_t gen = 0;
  int wanted = 0, nextMember = 1, active = 0;

  void work(int member) {
    for (;;) {
      std::int64_t p = next.fetch_add(1, std::memory_order_relaxed);
      if (p >= parts) return;
      (*fn)(member, p);
    }
  }

  void help() {
    std::unique_lock lk(mu);
    std::uint64_t seen = 0;
    for (;;) {
      wake.wait(lk, [&] { return closing || (gen != seen && wanted > 0); });
      if (closing) return;
      seen = gen;
      int member = nextMember++;
      wanted--;
      lk.unlock();
      {
        RunScope scope;
        work(member);
      }
      lk.lock();
      if (--active == 0) done.notify_all();
    }
  }
};

Team::Team(int maxThreads) : st_(std::make_unique<State>()) {
  st_->maxThreads = std::clamp(maxThreads, 0, 7);
}

Team::~Team() { Close(); }

void Team::Close() {
  std::lock_guard run(st_->runMu);
  {
    std::lock_guard lk(st_->mu);
    st_->closing = true;
  }
  st_->wake.notify_all();
  for (std::thread& t : st_->threads) t.join();
  st_->threads.clear();
}

Team& Team::Default() {
  static Team team;
  return team;
}

void Team::Run(int workers, std::int64_t parts, const std::function<void(int, std::int64_t)>& fn) {
  if (parts <= 0) return;
  workers = int(std::clamp<std::int64_t>(workers, 1, std::min<std::int64_t>(parts, 8)));
  State& s = *st_;
  if (inRun || workers == 1) {
    RunScope scope;
    for (std::int64_t p = 0; p < parts; p++) fn(0, p);
    return;
  }
  std::lock_guard run(s.runMu);
  int helpers;
  {
    std::lock_guard lk(s.mu);
    if (!s.closing) {
      while (int(s.threads.size()) < std::min(workers - 1, s.maxThreads)) {
        s.threads.emplace_back([&s] { s.help(); });
      }
    }
    helpers = s.closing ? 0 : std::min(workers - 1, int(s.threads.size()));
    s.fn = &fn;
    s.parts = parts;
    s.next.store(0, std::memory_order_relaxed);
    s.wanted = helpers;
    s.nextMember = 1;
    s.active = helpers;
    s.gen++;
  }
  s.wake.notify_all();
  {
    RunScope scope;
    s.work(0);
  }
  std::unique_lock lk(s.mu);
  s.done.wait(lk, [&] { return s.active == 0; });
  s.fn = nullptr;
}

}  // namespace vantu::raster

// Eight threads post, settle, release, interrupt, stop, restart and terminate one background
// loop. Run under the sanitizers: no race, no deadlock, and every accepted task runs once.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <random>
#include <thread>

#include "zolt/eventloop/eventloop_testing.h"

namespace zolt::eventloop {
namespace {

using namespace std::chrono_literals;
using testing::LoopFixture;
using testing::OnEngineThread;

constexpr int kStressThreads = 8;
constexpr int kStressOps = 300;

// What the workers share.
struct stressState {
  LoopFixture f;
  std::vector<std::atomic<int>> ran = std::vector<std::atomic<int>>(kStressThreads * kStressOps);
  std::vector<char> accepted = std::vector<char>(kStressThreads * kStressOps, 0);
  std::vector<std::atomic<int>> produced =
      std::vector<std::atomic<int>>(kStressThreads * kStressOps);
  std::vector<std::atomic<int>> made = std::vector<std::atomic<int>>(kStressThreads * kStressOps);
  std::mutex mu;  // guards settles and done
  std::condition_variable cv;
  std::deque<std::pair<int, SettleFunc>> settles;
  int done = 0;  // tasks that ran

  void taskRan(int id) {
    ran[id].fetch_add(1);
    {
      std::lock_guard lock(mu);
      ++done;
    }
    cv.notify_all();
  }

  // A task that makes a host promise on the loop's thread and hands its settle function out.
  void makePromise(int id) {
    f.loop->RunOnLoop([this, id](zolt::Runtime&) {
      auto pr = f.loop->NewPromise();
      if (!pr) return;
      made[id].fetch_add(1);
      std::lock_guard lock(mu);
      settles.emplace_back(id, pr->second);
    });
  }

  // Settles one handed-out promise, twice: only the first call counts.
  void settleOne() {
    std::pair<int, SettleFunc> s;
    {
      std::lock_guard lock(mu);
      if (settles.empty()) return;
      s = std::move(settles.front());
      settles.pop_front();
    }
    int id = s.first;
    for (int i = 0; i < 2; ++i) {
      s.second([this, id](zolt::Runtime&) -> base::Result<Value> {
        produced[id].fetch_add(1);
        return object::IntValue(id);
      });
    }
  }

  void restart() {
    f.rt->ClearInterrupt();
    (void)f.loop->Start();
  }

  void worker(int t) {
    std::mt19937 rng(static_cast<unsigned>(t) * 7919u + 1u);
    for (int i = 0; i < kStressOps; ++i) {
      int id = t * kStressOps + i;
      switch (rng() % 10) {
        case 0:
        case 1:
        case 2:
        case 3:
          accepted[id] = f.loop->RunOnLoop([this, id](zolt::Runtime&) { taskRan(id); }) ? 1 : 0;
          break;
        case 4: {
          ReleaseFunc release = f.loop->Hold();
          std::thread other([release] { release(nullptr); });
          release(nullptr);
          other.join();
          break;
        }
        case 5:
          makePromise(id);
          break;
        case 6:
          settleOne();
          break;
        case 7:
          f.loop->Interrupt(base::New("stress interrupt"));
          restart();
          break;
        case 8:
          (void)f.loop->Stop();
          restart();
          break;
        default:
          f.loop->StopNoWait();
          restart();
          break;
      }
    }
  }

  // Brings the loop back up and waits until every accepted task has run.
  bool drain() {
    int want = 0;
    for (char a : accepted) want += a;
    (void)f.loop->Stop();
    restart();
    std::unique_lock lock(mu);
    return cv.wait_for(lock, 60s, [&] { return done >= want; });
  }

  // Waits until every task queued so far has run (tasks run in the order they were queued).
  bool barrier() {
    auto reached = std::make_shared<std::atomic<bool>>(false);
    if (!f.loop->RunOnLoop([this, reached](zolt::Runtime&) {
          {
            std::lock_guard lock(mu);
            reached->store(true);
          }
          cv.notify_all();
        })) {
      return false;
    }
    std::unique_lock lock(mu);
    return cv.wait_for(lock, 60s, [&] { return reached->load(); });
  }
};

TEST(LoopStress, EightThreadsWorkOneBackgroundLoop) {
  OnEngineThread([] {
    auto s = std::make_unique<stressState>();
    Options o;
    o.onError = [](const base::Error&) {};
    if (!s->f.Make(o)) return;
    ASSERT_TRUE(s->f.loop->Start());
    std::vector<std::thread> threads;
    for (int t = 0; t < kStressThreads; ++t) threads.emplace_back([&s, t] { s->worker(t); });
    for (auto& th : threads) th.join();
    ASSERT_TRUE(s->drain());
    ASSERT_TRUE(s->barrier());
    // Settle what is still handed out, then let those settlements run too.
    while (true) {
      {
        std::lock_guard lock(s->mu);
        if (s->settles.empty()) break;
      }
      s->settleOne();
    }
    ASSERT_TRUE(s->barrier());
    int promises = 0;
    for (int id = 0; id < kStressThreads * kStressOps; ++id) {
      ASSERT_EQ(s->ran[id].load(), s->accepted[id] ? 1 : 0) << id;
      ASSERT_EQ(s->produced[id].load(), s->made[id].load()) << id;
      promises += s->made[id].load();
    }
    EXPECT_GT(promises, 0);
    s->f.loop->Terminate();
    EXPECT_FALSE(s->f.loop->RunOnLoop([](zolt::Runtime&) {}));
  });
}

// Posting threads race a termination: what was accepted runs at most once, nothing is accepted
// afterwards, and Terminate returns while they keep posting.
TEST(LoopStress, TerminateWhileThreadsPost) {
  OnEngineThread([] {
    LoopFixture f;
    if (!f.Make()) return;
    ASSERT_TRUE(f.loop->Start());
    constexpr int kEach = 2000;
    std::vector<std::atomic<int>> ran(kStressThreads * kEach);
    std::atomic<bool> terminated{false};
    std::atomic<int> acceptedAfter{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kStressThreads; ++t) {
      threads.emplace_back([&, t] {
        for (int i = 0; i < kEach; ++i) {
          int id = t * kEach + i;
          bool after = terminated.load();
          bool ok = f.loop->RunOnLoop([&ran, id](zolt::Runtime&) { ran[id].fetch_add(1); });
          if (ok && after) acceptedAfter.fetch_add(1);
          if (i % 64 == 0) f.loop->Hold()(nullptr);
        }
      });
    }
    f.loop->Terminate();
    terminated.store(true);
    for (auto& th : threads) th.join();
    EXPECT_EQ(acceptedAfter.load(), 0);
    for (auto& r : ran) ASSERT_LE(r.load(), 1);
  });
}

}  // namespace
}  // namespace zolt::eventloop

#include "vantu/framework.h"

#include <gtest/gtest.h>

#include <atomic>
#include <barrier>
#include <cstdint>
#include <mutex>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "vantu/internal/platform/headless/handler_testing.h"
#include "vantu/internal/platform/headless/headless.h"
#include "vantu/mainloop_internal.h"

namespace vantu {
namespace {

namespace headless = platform::headless;

// A framework on a fresh headless back end whose Dispatch drains the queue, as the
// application object does.
struct Harness {
  headless::TestHandler handler;
  Framework fw;

  explicit Harness(headless::Clock* clock = nullptr)
      : fw([clock] {
          headless::Options o;
          o.StepClock = clock;
          return headless::New(o);
        }) {
    handler.OnDispatch = [this] { fw.mainLoop().drain(); };
  }
  // What the application's Run does before its loop: Init, then signal the queue.
  void init() {
    ASSERT_TRUE(fw.backend().Init(handler, {}));
    fw.setInitialized();
    fw.backend().Signal();
  }
  // Runs the loop until fn, called from Ready, lets it quit.
  void run(std::function<void()> ready) {
    handler.OnReady = [this, ready = std::move(ready)] {
      ready();
      fw.backend().Quit();
    };
    ASSERT_TRUE(fw.backend().Run());
  }
};

// Returns at once from every wait, as if the time had passed.
class InstantClock final : public headless::Clock {
 public:
  bool WaitFor(std::condition_variable&, std::unique_lock<std::mutex>&, std::chrono::milliseconds,
               const std::function<bool()>& ready) override {
    return ready();
  }
};

TEST(MainLoop, ClosuresPostedBeforeRunRunAfterInitBeforeReady) {
  InstantClock clock;
  Harness h(&clock);
  std::vector<std::string> log;
  for (const char* name : {"a", "b", "c"}) {  // three threads, one after the other
    std::jthread([&log, name] { postMain([&log, name] { log.push_back(name); }); }).join();
  }
  h.fw.backend().Step();  // not initialised: no signal went out, nothing runs
  EXPECT_TRUE(log.empty());
  h.init();
  h.run([&] { log.push_back("ready"); });
  EXPECT_EQ(log, (std::vector<std::string>{"a", "b", "c", "ready"}));
}

TEST(MainLoop, ClosurePostedWhileDrainingRunsAfterThoseQueued) {
  Harness h;
  std::vector<std::string> log;
  postMain([&] {
    log.push_back("a");
    postMain([&] { log.push_back("d"); });
  });
  postMain([&] { log.push_back("b"); });
  postMain([&] { log.push_back("c"); });
  h.init();
  h.fw.backend().Step();
  EXPECT_EQ(log, (std::vector<std::string>{"a", "b", "c", "d"}));
}

TEST(MainLoop, NestedLoopKeepsDrainingInOrder) {
  Harness h;
  std::vector<std::string> log;
  bool third = false;
  postMain([&] {
    log.push_back("1 start");
    while (!third) h.fw.backend().Step();  // a modal loop inside the closure
    log.push_back("1 end");
  });
  postMain([&] { log.push_back("2"); });
  postMain([&] {
    log.push_back("3");
    third = true;
  });
  h.init();
  h.fw.backend().Step();
  EXPECT_EQ(log, (std::vector<std::string>{"1 start", "2", "3", "1 end"}));
}

TEST(MainLoop, OnMainFromAnotherThreadBeforeRunWaitsForTheLoop) {
  Harness h;
  std::atomic<bool> ran{false};
  std::thread::id ran_on;
  std::jthread caller([&] {
    onMain([&] { ran_on = std::this_thread::get_id(); });
    ran = true;
    backend().Wake();  // ends the Step the main thread may be waiting in
  });
  h.init();
  h.run([&] {
    while (!ran) h.fw.backend().Step();
  });
  EXPECT_EQ(ran_on, std::this_thread::get_id());
}

TEST(MainLoop, OnMainOnTheMainThreadRunsAtOnce) {
  Harness h;
  int calls = 0;
  onMain([&] { ++calls; });  // before Run
  EXPECT_EQ(calls, 1);
  h.fw.mainLoop().shutdown();
  onMain([&] { ++calls; });  // after shutdown
  EXPECT_EQ(calls, 2);
  EXPECT_EQ(onMainValue([] { return 7; }), 7);
}

TEST(MainLoop, AfterShutdownHandOffsReturnAtOnceWithZeroValues) {
  Harness h;
  h.init();
  h.fw.mainLoop().shutdown();
  EXPECT_TRUE(h.fw.mainLoop().stopped());
  bool ran = false;
  std::string s = "x";
  int n = -1;
  bool b = true;
  std::thread::id off_thread;
  std::jthread([&] {
    onMain([&] { ran = true; });
    postMain([&] { ran = true; });
    s = onMainValue([] { return std::string("y"); });
    n = onMainValue([] { return 5; });
    b = onMainValue([] { return true; });
  }).join();
  EXPECT_FALSE(ran);
  EXPECT_EQ(s, "");
  EXPECT_EQ(n, 0);
  EXPECT_FALSE(b);
  EXPECT_FALSE(h.fw.mainLoop().post([] {}));
  // offMain after the loop closed runs the work inline.
  EXPECT_EQ(offMain([&] {
              off_thread = std::this_thread::get_id();
              return 3;
            }),
            3);
  EXPECT_EQ(off_thread, std::this_thread::get_id());
  h.fw.backend().Step();
  EXPECT_FALSE(ran);
}

TEST(MainLoop, OffMainBeforeInitRunsInline) {
  Harness h;
  std::thread::id on;
  EXPECT_EQ(offMain([&] {
              on = std::this_thread::get_id();
              return std::string("v");
            }),
            "v");
  EXPECT_EQ(on, std::this_thread::get_id());
}

TEST(MainLoop, OffMainWhoseWorkCallsOnMainCompletes) {
  Harness h;
  h.init();
  std::thread::id main = std::this_thread::get_id(), work_on, inner_on;
  int got = 0;
  h.run([&] {
    got = offMain([&] {
      work_on = std::this_thread::get_id();
      return onMainValue([&] {
               inner_on = std::this_thread::get_id();
               return 41;
             }) +
             1;
    });
  });
  EXPECT_EQ(got, 42);
  EXPECT_NE(work_on, main);
  EXPECT_EQ(inner_on, main);
}

TEST(MainLoop, DeliverBeforeAwaitReturnsAtOnce) {
  Harness h;
  h.init();
  auto slot = newResultSlot<base::Error>();
  deliver(slot, base::New("done"));
  EXPECT_EQ(await(slot).message(), "done");
  // From another thread, while the main thread waits in Step.
  auto later = newResultSlot<int>();
  std::jthread producer([&] { deliver(later, 9); });
  EXPECT_EQ(await(later), 9);
}

TEST(MainLoop, ShutdownWhileThreadsPostLosesNothing) {
  for (std::uint32_t seed = 1; seed <= 12; ++seed) {
    SCOPED_TRACE(seed);
    Harness h;
    h.init();
    std::mt19937 rng(seed);
    constexpr int kThreads = 8, kBudget = 3000;
    std::atomic<int> accepted{0}, refused{0}, ran{0};
    {
      std::barrier start(kThreads + 1);
      std::vector<std::jthread> posters;
      for (int t = 0; t < kThreads; ++t) {
        posters.emplace_back([&] {
          start.arrive_and_wait();
          for (int i = 0; i < kBudget; ++i) {
            if (!h.fw.mainLoop().post([&] { ran.fetch_add(1, std::memory_order_relaxed); })) {
              refused.fetch_add(1, std::memory_order_relaxed);
              return;
            }
            accepted.fetch_add(1, std::memory_order_relaxed);
          }
        });
      }
      start.arrive_and_wait();
      // Shut down at a seed-chosen point while the posters are still at work.
      const int before = 1 + static_cast<int>(rng() % 500);
      while (ran.load() < before) h.fw.backend().Step();
      h.fw.mainLoop().shutdown();
    }
    // Whether any post met the close depends on how the threads were scheduled; what holds either
    // way is that every accepted closure ran.
    EXPECT_EQ(ran.load(), accepted.load());
  }
}

TEST(MainLoop, DestroyingTheFrameworkRunsWhatIsPending) {
  int ran = 0;
  {
    Harness h;
    postMain([&] { ++ran; });
  }
  EXPECT_EQ(ran, 1);
}

TEST(MainLoopDeath, FailingClosureEndsTheProcess) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        Harness h;
        postMain([] { throw std::runtime_error("boom"); });
        h.init();
        h.fw.backend().Step();
      },
      "vantu: a main-thread closure failed: boom");
}

TEST(MainLoopDeath, GuardBeforeRun) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        Harness h;
        requireInitialized("Clipboard.ReadText");
      },
      "vantu: Clipboard.ReadText called before App.Run; call it once the application is ready "
      "\\(App.WhenReady\\)");
  Harness h;
  bool passed = false;
  std::jthread([&] {
    requireInitialized("Clipboard.ReadText");  // other threads wait in their hand-off instead
    passed = true;
  }).join();
  EXPECT_TRUE(passed);
  h.init();
  requireInitialized("Clipboard.ReadText");
}

TEST(MainLoopDeath, OneFrameworkAtATime) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  Harness h;
  EXPECT_DEATH({ Framework second([] { return headless::New(); }); }, "vantu: a second framework");
}

}  // namespace
}  // namespace vantu

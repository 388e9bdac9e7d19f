#include "zolt/eventloop/deadline.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace zolt::eventloop {
namespace {

using namespace std::chrono_literals;

TEST(WakeSignal, ManyWakesCountAsOne) {
  wakeSignal w;
  for (int i = 0; i < 5; ++i) w.signal();
  EXPECT_TRUE(w.waitUntil(Clock::now() + 10s));
  EXPECT_FALSE(w.waitUntil(Clock::now() + 1ms));
}

TEST(WakeSignal, WakesABlockedReceiver) {
  wakeSignal w;
  std::thread t([&] { w.signal(); });
  w.wait();
  t.join();
}

TEST(DeadlineService, FiresAtTheDeadlineAndDisarmReportsIt) {
  deadlineService d;
  std::atomic<bool> ran{false};
  wakeSignal fired;
  ASSERT_TRUE(d.arm(Clock::now(), [&] {
    ran = true;
    fired.signal();
  }));
  ASSERT_TRUE(fired.waitUntil(Clock::now() + 10s));
  EXPECT_TRUE(d.disarm());
  EXPECT_TRUE(ran);
  // Disarmed before its deadline, a callback never runs.
  std::atomic<bool> late{false};
  ASSERT_TRUE(d.arm(Clock::now() + 1h, [&] { late = true; }));
  EXPECT_FALSE(d.disarm());
  EXPECT_FALSE(late);
}

// disarm does not return while the callback that has started is still running.
TEST(DeadlineService, DisarmWaitsForARunningCallback) {
  deadlineService d;
  std::atomic<int> stage{0};
  wakeSignal started;
  ASSERT_TRUE(d.arm(Clock::now(), [&] {
    started.signal();
    std::this_thread::sleep_for(20ms);
    stage = 1;
  }));
  started.wait();
  EXPECT_TRUE(d.disarm());
  EXPECT_EQ(stage.load(), 1);
}

}  // namespace
}  // namespace zolt::eventloop

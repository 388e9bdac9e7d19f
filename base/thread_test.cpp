#include "base/thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>

#include "base/log.h"

namespace base {

namespace {

// Each frame holds a page-sized buffer that is used after the recursive call, so the depth
// reached is real stack and the call cannot become a jump.
[[gnu::noinline]] std::size_t recurse(std::uintptr_t top, std::size_t want) {
  volatile char pad[4096];
  pad[0] = 1;
  std::size_t used = top - reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0));
  if (used >= want) return used;
  std::size_t deepest = recurse(top, want);
  pad[1] = 2;
  return deepest + std::size_t(pad[1] - 2);
}

TEST(Thread, LargeStackHoldsDeepRecursion) {
  constexpr std::size_t kUse = std::size_t(32) << 20;
  std::size_t used = 0;
  StackBounds bounds;
  auto t = StartThread(kLargeStack, [&] {
    bounds = CurrentStackBounds();
    used = recurse(reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0)), kUse);
  });
  ASSERT_TRUE(t) << t.error().message();
  t->Join();
  EXPECT_GE(used, kUse);
  EXPECT_GE(bounds.high - bounds.low, kLargeStack);
}

TEST(Thread, StackBoundsContainTheCurrentFrame) {
  StackBounds b = CurrentStackBounds();
  int local = 0;
  auto addr = reinterpret_cast<std::uintptr_t>(&local);
  auto frame = reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0));
  EXPECT_LT(b.low, frame);
  EXPECT_LE(frame, b.high);
  (void)addr;
}

TEST(Thread, DestructorStopsAndJoins) {
  std::atomic<bool> stopped = false;
  {
    auto t = StartThread(0, [&](StopToken st) {
      st.Wait();
      stopped = true;
    });
    ASSERT_TRUE(t);
  }
  EXPECT_TRUE(stopped);
}

TEST(TaskGroup, CloseStopsAndJoinsEveryTask) {
  std::atomic<int> finished = 0;
  TaskGroup g;
  for (int i = 0; i < 4; ++i) {
    ASSERT_TRUE(g.Go([&](StopToken st) {
      st.Wait();
      ++finished;
    }));
  }
  g.Close();
  EXPECT_EQ(finished.load(), 4);
  EXPECT_FALSE(g.Go([](StopToken) {}));
  g.Close();
}

TEST(TaskGroup, ExceptionIsLoggedAsFatal) {
  std::string logged;
  std::mutex mu;
  log::Default().SetConsole([&](std::string_view line) {
    std::lock_guard lock(mu);
    logged += line;
  });
  {
    TaskGroup g;
    ASSERT_TRUE(g.Go([](StopToken) { throw std::runtime_error("boom"); }));
    g.Wait();
  }
  log::Default().SetConsole(nullptr);
  EXPECT_NE(logged.find("level=ERROR msg=\"fatal\" error=boom"), std::string::npos) << logged;
}

TEST(WaitGroup, WaitsForEveryDone) {
  WaitGroup wg;
  std::atomic<int> n = 0;
  TaskGroup g;
  wg.Add(8);
  for (int i = 0; i < 8; ++i) {
    ASSERT_TRUE(g.Go([&](StopToken) {
      ++n;
      wg.Done();
    }));
  }
  wg.Wait();
  EXPECT_EQ(n.load(), 8);
  wg.Wait();  // a zero count does not block
}

}  // namespace
}  // namespace base

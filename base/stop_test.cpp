#include "base/stop.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "base/channel.h"
#include "base/context.h"

namespace base {
namespace {

TEST(Stop, WaitersWokenByStopInEveryRound) {
  // Stop while several threads wait, over and over: each round every waiter returns, so no wake
  // is lost and no callback is torn down while it runs elsewhere.
  for (int round = 0; round < 200; ++round) {
    std::stop_source src;
    Channel<int> ch;
    std::mutex mu;
    std::condition_variable cv;
    std::atomic<int> waiting{0}, stopped{0};
    std::vector<std::thread> threads;
    for (int k = 0; k < 4; ++k) {
      threads.emplace_back([&, k] {
        ++waiting;
        if (k % 2) {
          if (ch.Receive(src.get_token()).status == RecvStatus::kStopped) ++stopped;
        } else {
          std::unique_lock lock(mu);
          if (!WaitStop(cv, lock, src.get_token(), std::nullopt, [] { return false; })) ++stopped;
        }
      });
    }
    while (waiting < 4) std::this_thread::yield();
    if (round % 2) std::this_thread::sleep_for(std::chrono::microseconds(100));
    src.request_stop();
    for (auto& t : threads) t.join();
    ASSERT_EQ(stopped, 4) << round;
  }
}

TEST(Stop, CallbacksRunOnceAndMayEndThemselves) {
  std::stop_source src;
  std::atomic<int> runs{0};
  std::unique_ptr<StopCallback<std::function<void()>>> self;
  self = std::make_unique<StopCallback<std::function<void()>>>(src.get_token(), [&] {
    ++runs;
    self.reset();  // a callback may drop its own registration
  });
  {
    StopCallback dropped(src.get_token(), [&] { runs += 100; });
  }
  StopCallback kept(src.get_token(), [&] { ++runs; });
  src.request_stop();
  EXPECT_EQ(runs, 2);
  EXPECT_EQ(self, nullptr);
  StopCallback late(src.get_token(), [&] { ++runs; });  // runs at once
  EXPECT_EQ(runs, 3);
}

TEST(Stop, RegistrationsDroppedWhileStopping) {
  // Registrations destroyed on other threads while the stop runs their callbacks.
  for (int round = 0; round < 200; ++round) {
    auto [ctx, cancel] = WithCancel(Context::Background());
    std::atomic<int> ready{0}, runs{0};
    std::vector<std::thread> threads;
    for (int k = 0; k < 4; ++k) {
      threads.emplace_back([&, ctx] {
        auto reg = AfterFunc(ctx, [&] { ++runs; });
        ++ready;
        while (!ctx.Done()) std::this_thread::yield();
      });
    }
    while (ready < 4) std::this_thread::yield();
    cancel();
    for (auto& t : threads) t.join();
    ASSERT_EQ(runs, 4) << round;
    EXPECT_TRUE(ctx.WaitFor(std::chrono::seconds(0)));
  }
}

}  // namespace
}  // namespace base

#include "base/stop.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

#include "base/channel.h"
#include "base/context.h"
#include "base/thread.h"

namespace base {
namespace {

using namespace std::chrono_literals;

// Long enough never to pass on a loaded machine: a wait that ends by it has lost its wake-up.
constexpr auto kSafety = 60s;

TEST(Stop, WaitersWokenByStopInEveryRound) {
  // Stop while several threads wait (or are about to), over and over: every waiter returns by
  // the stop, none by its safety deadline.
  for (int round = 0; round < 200; ++round) {
    StopSource src;
    Channel<int> ch;
    std::mutex mu;
    std::condition_variable cv;
    std::atomic<int> stopped{0}, timed_out{0};
    WaitGroup started;
    TaskGroup tasks;
    started.Add(4);
    for (int k = 0; k < 4; ++k) {
      ASSERT_TRUE(tasks.Go([&, k](StopToken) {
        started.Done();
        const auto deadline = std::chrono::steady_clock::now() + kSafety;
        switch (k) {
          case 0: {
            auto r = ch.ReceiveUntil(deadline, src.get_token());
            ++(r.status == RecvStatus::kStopped ? stopped : timed_out);
            break;
          }
          case 1: {
            StopWake wake;
            std::unique_lock lock(mu);
            if (WaitStop(wake, cv, lock, src.get_token(), deadline, [] { return false; })) break;
            ++(src.stop_requested() ? stopped : timed_out);
            break;
          }
          case 2: {
            std::optional<int> v;
            if (Select({Recv(ch, v)}, deadline, src.get_token()) < 0) {
              ++(src.stop_requested() ? stopped : timed_out);
            }
            break;
          }
          default:
            ++(src.get_token().WaitUntil(deadline) ? stopped : timed_out);
        }
      }));
    }
    started.Wait();
    src.request_stop();
    tasks.Wait();
    ASSERT_EQ(stopped, 4) << round;
    ASSERT_EQ(timed_out, 0) << round;
  }
}

TEST(Stop, CallbacksRunOnceAndMayEndThemselves) {
  StopSource src;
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
  EXPECT_TRUE(src.request_stop());
  EXPECT_FALSE(src.request_stop());
  EXPECT_EQ(runs, 2);
  EXPECT_EQ(self, nullptr);
  StopCallback late(src.get_token(), [&] { ++runs; });  // runs at once
  EXPECT_EQ(runs, 3);
  StopCallback never(StopToken(), [&] { runs += 100; });
  EXPECT_EQ(runs, 3);
}

TEST(Stop, DroppingARegistrationWaitsForItsRunningCallback) {
  // The callback runs on the stopping thread and stays inside until released; the registration
  // is dropped meanwhile on this thread. What the callback writes before returning must be
  // visible once the destructor has returned.
  for (int round = 0; round < 100; ++round) {
    StopSource src;
    std::mutex mu;
    std::condition_variable cv;
    bool entered = false, release = false;
    int written = 0;  // plain on purpose: the destructor's wait orders it
    auto reg = std::make_unique<StopCallback<std::function<void()>>>(src.get_token(), [&] {
      {
        std::unique_lock lock(mu);
        entered = true;
        cv.notify_all();
        cv.wait(lock, [&] { return release; });
      }
      written = 1;
    });
    auto stopper = StartThread(0, [&] { src.request_stop(); });
    ASSERT_TRUE(stopper);
    {
      std::unique_lock lock(mu);
      cv.wait(lock, [&] { return entered; });
      release = true;
      cv.notify_all();
    }
    reg.reset();
    EXPECT_EQ(written, 1);
    stopper->Join();
  }
}

TEST(Stop, RegistrationsDroppedWhileStopping) {
  // Registrations destroyed on other threads while the stop runs their callbacks.
  for (int round = 0; round < 200; ++round) {
    auto [ctx, cancel] = WithCancel(Context::Background());
    std::atomic<int> runs{0};
    WaitGroup ready;
    TaskGroup tasks;
    ready.Add(4);
    for (int k = 0; k < 4; ++k) {
      ASSERT_TRUE(tasks.Go([&, ctx](StopToken) {
        auto reg = AfterFunc(ctx, [&] { ++runs; });
        ready.Done();
        ctx.Wait();
      }));
    }
    ready.Wait();
    cancel();
    tasks.Wait();
    ASSERT_EQ(runs, 4) << round;
    EXPECT_TRUE(ctx.WaitFor(0s));
  }
}

// Producers, consumers, a Select, a context waiter and the context's end (a cancel in the
// middle of the stream, or a deadline) in every round. Every wait must end by its condition:
// a value, the channel's close, or the context's end; none may reach its safety deadline, and
// no value may be lost or refused while the context is still running.
TEST(Stop, StressProducersConsumersCancellationsDeadlines) {
  constexpr int kRounds = 300, kProducers = 3, kConsumers = 3;
  for (int round = 0; round < kRounds; ++round) {
    const bool by_deadline = round % 2 == 1;
    auto [ctx, cancel] = by_deadline ? WithTimeout(Context::Background(), 100us * (round % 11))
                                     : WithCancel(Context::Background());
    Channel<int> ch(2);
    std::atomic<long long> sent{0}, got{0};
    std::atomic<int> received{0}, refused_open{0}, timed_out{0};
    TaskGroup tasks;
    for (int p = 0; p < kProducers; ++p) {
      ASSERT_TRUE(tasks.Go([&, p](StopToken) {
        for (int i = 1; !ctx.Done(); ++i) {
          const int v = p * 1000000 + i;
          if (!ch.Send(v, ctx.StopToken())) {
            if (!ctx.Done()) ++refused_open;
            return;
          }
          sent += v;
        }
      }));
    }
    for (int c = 0; c < kConsumers; ++c) {
      ASSERT_TRUE(tasks.Go([&, c](StopToken) {
        for (;;) {
          const auto deadline = std::chrono::steady_clock::now() + kSafety;
          std::optional<int> v;
          if (c == 0) {
            if (Select({Recv(ch, v)}, deadline, ctx.StopToken()) < 0) {
              if (!ctx.Done()) ++timed_out;
              return;
            }
          } else {
            auto r = ch.ReceiveUntil(deadline, ctx.StopToken());
            if (r.status == RecvStatus::kTimeout) ++timed_out;
            if (r.status != RecvStatus::kValue) return;
            v = r.value;
          }
          if (!v) return;
          got += *v;
          // A canceled round ends after some traffic, from inside a consumer.
          if (++received == 500 && !by_deadline) cancel();
        }
      }));
    }
    ASSERT_TRUE(tasks.Go([&](StopToken) {
      if (!ctx.WaitFor(kSafety)) ++timed_out;
    }));
    tasks.Wait();
    while (auto r = ch.TryReceive()) got += *r.value;  // sent after the consumers left
    ASSERT_EQ(timed_out, 0) << round;
    ASSERT_EQ(refused_open, 0) << round;
    ASSERT_EQ(sent.load(), got.load()) << round;
    cancel();
  }
}

}  // namespace
}  // namespace base

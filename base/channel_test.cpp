#include "base/channel.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include "base/thread.h"

namespace base {
namespace {

using namespace std::chrono_literals;

TEST(Channel, ManyProducersAndConsumersDeliverEachItemOnce) {
  constexpr int kProducers = 8, kConsumers = 8, kItems = 250;
  for (std::size_t capacity : {std::size_t(1), std::size_t(16), Channel<int>::kUnbounded}) {
    SCOPED_TRACE(capacity);
    Channel<int> ch(capacity);
    std::vector<std::atomic<int>> seen(kProducers * kItems);
    WaitGroup producers;
    TaskGroup tasks;
    producers.Add(kProducers);
    for (int p = 0; p < kProducers; ++p) {
      ASSERT_TRUE(tasks.Go([&, p](StopToken) {
        for (int i = 0; i < kItems; ++i) EXPECT_TRUE(ch.Send(p * kItems + i));
        producers.Done();
      }));
    }
    for (int c = 0; c < kConsumers; ++c) {
      ASSERT_TRUE(tasks.Go([&](StopToken) {
        while (auto v = ch.Receive()) seen[*v]++;
      }));
    }
    producers.Wait();
    ch.Close();
    tasks.Wait();
    for (std::size_t i = 0; i < seen.size(); ++i) ASSERT_EQ(seen[i].load(), 1) << "item " << i;
  }
}

// Values through a channel of capacity 1 with four threads on each side; on the side under
// test, half the threads wait with a stop token that is never triggered (or, for "receive, no
// token", a deadline that never passes). Every send must go through and every receive must
// return a value until the channel is closed, however often the other threads take the slot
// or the value first. Each item is one contended hand-off through the single slot: 20000 of
// them race often enough natively; under Wine, where every hand-off wakes a thread through the
// Wine server, 20000 took two minutes on a busy machine and 2000 take seconds.
TEST(Channel, UnfiredTokenChangesNothingUnderContention) {
#if defined(_WIN32)
  constexpr int kItems = 2000;
#else
  constexpr int kItems = 20000;
#endif
  constexpr int kThreads = 4;
  enum Wait { kPlain, kToken, kDeadline };
  struct Case {
    const char* name;
    Wait send;
    Wait receive;
  };
  const Case cases[] = {
      {"send, no token", kPlain, kPlain},
      {"send, token", kToken, kPlain},
      {"receive, no token", kPlain, kDeadline},
      {"receive, token", kPlain, kToken},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Channel<int> ch(1);
    StopSource never;
    std::atomic<int> next{0}, refused{0}, spurious{0}, received{0};
    std::atomic<long long> sum{0};
    WaitGroup senders;
    TaskGroup tasks;
    senders.Add(kThreads);
    for (int t = 0; t < kThreads; ++t) {
      const Wait how = t % 2 ? kPlain : c.send;
      ASSERT_TRUE(tasks.Go([&, how](StopToken) {
        for (int v; (v = next.fetch_add(1)) < kItems;) {
          if (!(how == kToken ? ch.Send(v, never.get_token()) : ch.Send(v))) ++refused;
        }
        senders.Done();
      }));
    }
    for (int t = 0; t < kThreads; ++t) {
      const Wait how = t % 2 ? kPlain : c.receive;
      ASSERT_TRUE(tasks.Go([&, how](StopToken) {
        for (;;) {
          Received<int> r;
          if (how == kToken) {
            r = ch.Receive(never.get_token());
          } else if (how == kDeadline) {
            r = ch.ReceiveFor(1h);
          } else if (auto v = ch.Receive()) {
            r = {RecvStatus::kValue, v};
          }
          if (r.status == RecvStatus::kClosed) break;
          if (r.status != RecvStatus::kValue) {
            ++spurious;
            continue;
          }
          ++received;
          sum += *r.value;
        }
      }));
    }
    senders.Wait();
    ch.Close();
    tasks.Wait();
    EXPECT_EQ(refused.load(), 0);
    EXPECT_EQ(spurious.load(), 0);
    EXPECT_EQ(received.load(), kItems);
    EXPECT_EQ(sum.load(), static_cast<long long>(kItems) * (kItems - 1) / 2);
  }
}

TEST(Channel, CloseDrainsThenReportsClosed) {
  Channel<std::string> ch(2);
  EXPECT_TRUE(ch.Send("a"));
  EXPECT_TRUE(ch.TrySend("b"));
  EXPECT_FALSE(ch.TrySend("c"));  // full
  ch.Close();
  EXPECT_FALSE(ch.Send("d"));
  EXPECT_EQ(ch.Receive(), "a");
  EXPECT_EQ(ch.ReceiveFor(1s).value, "b");
  EXPECT_EQ(ch.Receive(), std::nullopt);
  EXPECT_EQ(ch.ReceiveFor(1s).status, RecvStatus::kClosed);
}

TEST(Channel, TimedAndStoppableReceive) {
  Channel<int> ch;
  EXPECT_EQ(ch.ReceiveFor(1ms).status, RecvStatus::kTimeout);
  EXPECT_EQ(ch.TryReceive().status, RecvStatus::kTimeout);
  StopSource stop;
  stop.request_stop();
  EXPECT_EQ(ch.Receive(stop.get_token()).status, RecvStatus::kStopped);

  // A sender blocked on a full channel is released by its stop token.
  Channel<int> full(1);
  ASSERT_TRUE(full.Send(1));
  auto t = StartThread(0, [&](StopToken st) { EXPECT_FALSE(full.Send(2, st)); });
  ASSERT_TRUE(t);
  t->RequestStop();
  t->Join();
  EXPECT_EQ(full.size(), 1u);
}

TEST(Channel, SelectTakesFromWhicheverIsReady) {
  Channel<int> a, b;
  std::optional<int> va;
  std::optional<std::string> vb;
  Channel<std::string> c;

  ASSERT_TRUE(c.Send("x"));
  EXPECT_EQ(Select({Recv(a, va), Recv(c, vb)}), 1);
  EXPECT_EQ(vb, "x");

  // Blocks until another thread sends.
  auto t = StartThread(0, [&] { EXPECT_TRUE(a.Send(7)); });
  ASSERT_TRUE(t);
  EXPECT_EQ(Select({Recv(c, vb), Recv(a, va)}), 1);
  EXPECT_EQ(va, 7);
  t->Join();

  // A closed channel completes its case with nullopt.
  b.Close();
  std::optional<int> vbb = 1;
  EXPECT_EQ(Select({Recv(a, va), Recv(b, vbb)}), 1);
  EXPECT_EQ(vbb, std::nullopt);

  // Deadline and stop token.
  EXPECT_EQ(Select({Recv(a, va)}, std::chrono::steady_clock::now() + 1ms), -1);
  StopSource stop;
  auto s = StartThread(0, [&] { stop.request_stop(); });
  EXPECT_EQ(Select({Recv(a, va)}, std::nullopt, stop.get_token()), -1);
}

TEST(Channel, SelectUnderContention) {
  constexpr int kItems = 2000;
  Channel<int> a(4), b(4);
  TaskGroup tasks;
  ASSERT_TRUE(tasks.Go([&](StopToken) {
    for (int i = 0; i < kItems; ++i) a.Send(i);
    a.Close();
  }));
  ASSERT_TRUE(tasks.Go([&](StopToken) {
    for (int i = 0; i < kItems; ++i) b.Send(-i - 1);
    b.Close();
  }));
  long sum = 0;
  int open = 2, received = 0;
  std::optional<int> va, vb;
  bool a_open = true, b_open = true;
  while (open > 0) {
    std::vector<SelectCase> cases;
    if (a_open) cases.push_back(Recv(a, va));
    if (b_open) cases.push_back(Recv(b, vb));
    va.reset();
    vb.reset();
    int k = Select(std::span<SelectCase>(cases));
    ASSERT_GE(k, 0);
    bool from_a = a_open && k == 0;
    std::optional<int>& v = from_a ? va : vb;
    if (!v) {
      (from_a ? a_open : b_open) = false;
      --open;
      continue;
    }
    sum += *v;
    ++received;
  }
  EXPECT_EQ(received, 2 * kItems);
  EXPECT_EQ(sum, -long(kItems));
}

}  // namespace
}  // namespace base

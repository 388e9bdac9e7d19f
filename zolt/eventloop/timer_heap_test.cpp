#include "zolt/eventloop/timer_heap.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <utility>

namespace zolt::eventloop {
namespace {

std::shared_ptr<timer> heapTimer(std::int64_t when, std::uint64_t seq) {
  auto t = std::make_shared<timer>();
  t->when = when;
  t->seq = seq;
  return t;
}

// Every entry's index is its position and no child comes before its parent.
void expectHeapShape(const timerHeap& h) {
  const auto& items = h.items();
  for (std::size_t i = 0; i < items.size(); ++i) {
    ASSERT_EQ(items[i]->index, static_cast<std::ptrdiff_t>(i));
    if (i > 0) {
      ASSERT_FALSE(timerHeap::Less(*items[i], *items[(i - 1) / 2])) << i;
    }
  }
}

TEST(TimerHeap, PopsByDueTimeThenSequence) {
  timerHeap h;
  // (when, seq): equal due times leave in the order of their last push.
  std::vector<std::pair<std::int64_t, std::uint64_t>> in = {{30, 1}, {10, 2}, {20, 3}, {10, 4},
                                                            {10, 5}, {5, 6},  {20, 7}};
  for (auto [w, s] : in) h.push(heapTimer(w, s));
  expectHeapShape(h);
  std::vector<std::pair<std::int64_t, std::uint64_t>> out;
  while (!h.empty()) {
    auto t = h.pop();
    EXPECT_EQ(t->index, -1);
    out.emplace_back(t->when, t->seq);
  }
  std::sort(in.begin(), in.end());
  EXPECT_EQ(out, in);
}

// Removal at any position (clearTimeout, refresh) keeps the order of what is left.
TEST(TimerHeap, RandomRemovalsKeepTheOrder) {
  std::mt19937 rng(7);
  timerHeap h;
  std::vector<std::shared_ptr<timer>> all;
  std::uint64_t seq = 0;
  for (int round = 0; round < 2000; ++round) {
    int op = static_cast<int>(rng() % 3);
    if (op < 2 || h.empty()) {
      auto t = heapTimer(static_cast<std::int64_t>(rng() % 50), ++seq);
      all.push_back(t);
      h.push(t);
    } else {
      auto victim = h.items()[rng() % h.Len()];
      h.remove(victim->index);
      EXPECT_EQ(victim->index, -1);
    }
    if (round % 97 == 0) expectHeapShape(h);
  }
  expectHeapShape(h);
  std::int64_t lastWhen = -1;
  std::uint64_t lastSeq = 0;
  std::size_t n = h.Len();
  for (std::size_t i = 0; i < n; ++i) {
    auto t = h.pop();
    EXPECT_TRUE(t->when > lastWhen || (t->when == lastWhen && t->seq > lastSeq));
    lastWhen = t->when;
    lastSeq = t->seq;
  }
  auto left = h.drain();
  EXPECT_TRUE(left.empty());
}

TEST(TimerHeap, DrainForgetsPositions) {
  timerHeap h;
  for (int i = 0; i < 5; ++i) h.push(heapTimer(i, static_cast<std::uint64_t>(i)));
  auto out = h.drain();
  EXPECT_EQ(out.size(), 5u);
  EXPECT_TRUE(h.empty());
  for (auto& t : out) EXPECT_EQ(t->index, -1);
}

}  // namespace
}  // namespace zolt::eventloop

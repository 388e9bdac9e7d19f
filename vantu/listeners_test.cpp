#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "vantu/events.h"
#include "vantu/listeners_internal.h"

namespace vantu {
namespace {

TEST(Listeners, OrderAndRemoval) {
  listeners<void()> l;
  std::string log;
  l.add([&] { log += "A"; });
  auto removeB = l.add([&] { log += "B"; });
  l.add([&] { log += "C"; });
  fire(l);
  removeB();
  fire(l);
  removeB();  // a second call does nothing
  fire(l);
  EXPECT_EQ(log, "ABCACAC");
  EXPECT_EQ(l.len(), 2u);
}

TEST(Listeners, ChangesDuringAFireTakeEffectFromTheNextFire) {
  listeners<void(int)> l;
  std::vector<std::string> log;
  std::function<void()> removeSelf;
  removeSelf = l.add([&](int n) {
    log.push_back("self " + std::to_string(n));
    removeSelf();
  });
  bool added = false;
  l.add([&](int n) {
    log.push_back("adder " + std::to_string(n));
    if (!added) {
      added = true;
      l.add([&](int m) { log.push_back("new " + std::to_string(m)); });
    }
  });
  std::function<void()> removeLast;
  l.add([&](int n) {
    log.push_back("remover " + std::to_string(n));
    if (removeLast) removeLast();
  });
  removeLast = l.add([&](int n) { log.push_back("last " + std::to_string(n)); });
  fire1(l, 1);
  fire1(l, 2);
  EXPECT_EQ(log, (std::vector<std::string>{"self 1", "adder 1", "remover 1", "last 1", "adder 2",
                                           "remover 2", "new 2"}));
}

TEST(Listeners, ClearKeepsNumbering) {
  listeners<void()> l;
  int calls = 0;
  auto stale = l.add([&] { ++calls; });
  l.clear();
  EXPECT_EQ(l.len(), 0u);
  l.add([&] { ++calls; });
  stale();  // removes nothing: the new registration has a higher number
  fire(l);
  EXPECT_EQ(calls, 1);
  EXPECT_TRUE(l.snapshot().size() == 1);
}

TEST(Listeners, OnlyListenerRemovedLeavesNone) {
  listeners<void()> l;
  auto remove = l.add([] {});
  remove();
  EXPECT_EQ(l.len(), 0u);
  EXPECT_TRUE(l.snapshot().empty());
}

TEST(Listeners, RemovalFunctionOutlivesTheList) {
  std::function<void()> remove;
  {
    listeners<void()> l;
    remove = l.add([] {});
  }
  remove();  // the list is gone: nothing happens
}

TEST(Listeners, ConcurrentAddRemoveAndFire) {
  listeners<void()> l;
  std::atomic<int> calls{0};
  {
    std::vector<std::jthread> threads;
    for (int t = 0; t < 4; ++t) {
      threads.emplace_back([&] {
        for (int i = 0; i < 500; ++i) {
          auto remove = l.add([&] { calls.fetch_add(1, std::memory_order_relaxed); });
          fire(l);
          remove();
        }
      });
    }
  }
  EXPECT_EQ(l.len(), 0u);
  EXPECT_GE(calls.load(), 2000);
}

TEST(Preventable, EveryListenerRunsAndPreventionSticks) {
  listeners<void(QuitEvent*)> l;
  int called = 0;
  l.add([&](QuitEvent* e) {
    ++called;
    e->PreventDefault();
  });
  l.add([&](QuitEvent* e) {
    ++called;
    e->PreventDefault();
  });
  l.add([&](QuitEvent* e) {
    ++called;
    EXPECT_TRUE(e->DefaultPrevented());
  });
  QuitEvent e;
  fire1(l, &e);
  EXPECT_EQ(called, 3);
  EXPECT_TRUE(e.DefaultPrevented());
}

}  // namespace
}  // namespace vantu

#include "base/context.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>

#include "base/channel.h"
#include "base/context_internal.h"
#include "base/errorf.h"

namespace base {
namespace {

using namespace std::chrono_literals;

TEST(Context, BackgroundNeverEnds) {
  Context bg = Context::Background();
  EXPECT_FALSE(bg.Done());
  EXPECT_FALSE(bg.Err());
  EXPECT_FALSE(bg.Deadline());
  EXPECT_FALSE(bg.StopToken().stop_possible());
}

TEST(Context, CancelReachesDescendantsOnly) {
  auto [parent, cancel_parent] = WithCancel(Context::Background());
  auto [child, cancel_child] = WithCancel(parent);
  auto [grandchild, cancel_grandchild] = WithTimeout(child, 1h);
  auto [sibling, cancel_sibling] = WithCancel(Context::Background());

  std::atomic<int> callbacks = 0;
  auto reg = AfterFunc(grandchild, [&] { ++callbacks; });

  cancel_child();
  EXPECT_TRUE(child.Done());
  EXPECT_TRUE(grandchild.Done());
  EXPECT_TRUE(Is(grandchild.Err(), Canceled));
  EXPECT_FALSE(parent.Done());
  EXPECT_FALSE(sibling.Done());
  EXPECT_EQ(callbacks.load(), 1);

  cancel_child();  // idempotent
  cancel_parent();
  EXPECT_EQ(callbacks.load(), 1);
  // A child made from an ended context starts ended.
  auto [late, cancel_late] = WithCancel(parent);
  EXPECT_TRUE(late.Done());
  cancel_sibling();
  cancel_grandchild();
  cancel_late();
}

TEST(Context, CauseIsKeptAndInherited) {
  const Error why = New("worker: shutting down");
  auto [ctx, cancel] = WithCancelCause(Context::Background());
  auto [child, cancel_child] = WithCancel(ctx);
  cancel(why);
  cancel(New("second cause is ignored"));
  EXPECT_TRUE(Is(ctx.Err(), Canceled));
  EXPECT_TRUE(Is(ctx.Cause(), why));
  EXPECT_TRUE(Is(child.Cause(), why));
  cancel_child();

  auto [plain, cancel_plain] = WithCancel(Context::Background());
  cancel_plain();
  EXPECT_TRUE(Is(plain.Cause(), Canceled));
}

TEST(Context, DeadlineExpires) {
  const Error why = New("store: too slow");
  auto [parent, cancel_parent] = WithCancel(Context::Background());
  auto [ctx, cancel] = WithTimeout(parent, 20ms, why);
  auto [child, cancel_child] = WithTimeout(ctx, 1h);
  // A later deadline in a child does not extend the parent's.
  EXPECT_EQ(child.Deadline(), ctx.Deadline());
  // The callback runs on the timer's thread, possibly after waiters have seen the end.
  Channel<bool> ran;
  auto reg = AfterFunc(child, [&] { ran.Send(true); });

  ASSERT_TRUE(child.WaitFor(10s));
  EXPECT_TRUE(ctx.Done());
  EXPECT_TRUE(Is(ctx.Err(), DeadlineExceeded));
  EXPECT_TRUE(Is(ctx.Cause(), why));
  EXPECT_TRUE(Is(child.Err(), DeadlineExceeded));
  EXPECT_EQ(ran.ReceiveFor(10s).status, RecvStatus::kValue);
  EXPECT_FALSE(parent.Done());

  auto [past, cancel_past] = WithDeadline(Context::Background(), Context::Clock::now() - 1s);
  EXPECT_TRUE(past.Done());
  EXPECT_TRUE(Is(past.Err(), DeadlineExceeded));
  cancel();
  cancel_child();
  cancel_parent();
  cancel_past();
}

TEST(Context, CancelReleasesTheDeadline) {
  // A canceled context leaves the deadline timer at once, whether it is canceled itself,
  // through its parent, or simply dropped; a million of them must not pile up until their
  // deadlines.
  const std::size_t before = internal::PendingDeadlines();
  for (int i = 0; i < 10000; ++i) {
    auto [ctx, cancel] = WithTimeout(Context::Background(), 1h);
    cancel();
  }
  {
    auto [parent, cancel_parent] = WithCancel(Context::Background());
    auto [child, cancel_child] = WithTimeout(parent, 1h);
    auto [dropped, cancel_dropped] = WithTimeout(Context::Background(), 1h);
    EXPECT_EQ(internal::PendingDeadlines(), before + 2);
    cancel_parent();
    EXPECT_TRUE(child.Done());
    EXPECT_EQ(internal::PendingDeadlines(), before + 1);
  }
  EXPECT_EQ(internal::PendingDeadlines(), before);
}

TEST(Context, DroppedRegistrationDoesNotRun) {
  auto [ctx, cancel] = WithCancel(Context::Background());
  bool ran = false;
  {
    auto reg = AfterFunc(ctx, [&] { ran = true; });
  }
  cancel();
  EXPECT_FALSE(ran);
  // Registering on an ended context runs at once.
  auto reg = AfterFunc(ctx, [&] { ran = true; });
  EXPECT_TRUE(ran);
}

}  // namespace
}  // namespace base

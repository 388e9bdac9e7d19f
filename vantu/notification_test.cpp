#include "vantu/notification.h"

#include <gtest/gtest.h>

#include <thread>

#include "base/errorf.h"
#include "vantu/app.h"
#include "vantu/framework.h"
#include "vantu/internal/platform/headless/headless.h"
#include "vantu/mainloop_internal.h"
#include "vantu/modules_internal.h"

namespace vantu {
namespace {

namespace headless = platform::headless;

struct NotifyHarness {
  NotifyHarness()
      : fw([] { return headless::New(); }),
        app(fw.app()),
        driver(*headless::Driver::For(fw.backend())) {
    app.setForceStopDelay(std::chrono::nanoseconds::zero());
    app.setLaunchArguments({}, "");
    app.OnNotificationClick([this](const std::string& id) { appClicks.push_back(id); });
  }
  Framework fw;
  Application& app;
  headless::Driver driver;
  std::vector<std::string> appClicks;
};

// On the main thread: keeps the back end's loop running until cond holds (at most 20 s).
void notifyPump(const std::function<bool()>& cond) {
  for (int i = 0; i < 40 && !cond(); ++i) backend().Step();
}

TEST(Notifications, IDsAndSenders) {
  NotifyHarness h;
  auto a = NewNotification({});
  auto b = NewNotification({});
  EXPECT_NE(a->ID(), b->ID());
  for (const auto& n : {a, b}) {
    ASSERT_EQ(n->ID().size(), 32u);
    EXPECT_TRUE(n->ID().starts_with("vantu-"));
    EXPECT_EQ(n->ID().substr(6).find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ234567"),
              std::string::npos);
    EXPECT_EQ(n->opts_.ID, "");
  }
  NotificationOptions o;
  o.Title = "Build done";
  o.Sender = NotificationSender{"ci", "", "avatar"};
  EXPECT_EQ(NewNotification(o)->opts_.Sender->Name, "Build done");
}

TEST(Notifications, TakeoverRestoreDismissalAndClose) {
  NotifyHarness h;
  int firstClicks = 0, secondClicks = 0;
  h.app.WhenReady([&] {
    NotificationOptions o;
    o.ID = "n1";
    o.Title = "first";
    auto first = NewNotification(o);
    first->OnClick([&] { ++firstClicks; });
    ASSERT_TRUE(first->Show());
    notificationClicked("n1");
    // A second notification under the same ID takes the clicks; when its show fails the first
    // gets them back.
    o.Title = "second";
    auto second = NewNotification(o);
    second->OnClick([&] { ++secondClicks; });
    h.driver.UpdateModules(
        [](headless::ModuleRecord& m) { m.Fail["ShowNotification"] = base::Errorf("denied"); });
    auto failed = second->Show();
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().message(), "denied");
    notificationClicked("n1");
    h.driver.UpdateModules([](headless::ModuleRecord& m) { m.Fail.clear(); });
    ASSERT_TRUE(second->Show());
    notificationClicked("n1");
    // Closing the first removes the ID, which the second owns now, and its platform entry.
    first->Close();
    notificationClicked("n1");
    // Dismissed by the system: the entry goes, the click reaches only the application.
    o.ID = "n2";
    auto third = NewNotification(o);
    int thirdClicks = 0;
    third->OnClick([&] { ++thirdClicks; });
    ASSERT_TRUE(third->Show());
    ASSERT_NE(platform::As<platform::NotificationGoneHandler>(&h.app.handler()), nullptr);
    platform::As<platform::NotificationGoneHandler>(&h.app.handler())->NotificationGone("n2");
    notificationClicked("n2");
    EXPECT_EQ(thirdClicks, 0);
    std::lock_guard lock(Framework::Current().modules().notifications.mu);
    EXPECT_EQ(Framework::Current().modules().notifications.shown.count("n2"), 0u);
    h.app.Quit();
  });
  ASSERT_TRUE(h.app.Run());
  EXPECT_EQ(firstClicks, 2);
  EXPECT_EQ(secondClicks, 1);
  EXPECT_EQ(h.appClicks, (std::vector<std::string>{"n1", "n1", "n1", "n1", "n2"}));
  EXPECT_EQ(h.driver.Modules().RemovedNotifications, (std::vector<std::string>{"n1"}));
}

TEST(Notifications, ContextEndsWhileWaiting) {
  NotifyHarness h;
  h.driver.UpdateModules([](headless::ModuleRecord& m) { m.HoldShows = true; });
  base::Status result;
  std::thread waiter;
  auto [ctx, cancel] = base::WithCancel(base::Context::Background());
  NotificationOptions o;
  o.ID = "late";
  auto n = NewNotification(o);
  h.app.WhenReady([&] {
    waiter = std::thread([&] { result = n->ShowContext(ctx); });
    postMain([&] {
      // Once the show step has run and waits for the back end, the caller gives up.
      notifyPump([&] { return !h.driver.Modules().Shown.empty(); });
      cancel();
      // The back end reports the notification shown after all: it is taken back.
      h.driver.CompleteShows({});
      notifyPump([&] { return !h.driver.Modules().RemovedNotifications.empty(); });
      h.app.Quit();
    });
  });
  ASSERT_TRUE(h.app.Run());
  waiter.join();
  ASSERT_FALSE(result);
  EXPECT_TRUE(base::Is(result.error(), base::Canceled));
  EXPECT_EQ(h.driver.Modules().RemovedNotifications, (std::vector<std::string>{"late"}));
  // A context that ended before the call shows nothing.
  EXPECT_FALSE(n->ShowContext(ctx));
  EXPECT_EQ(h.driver.Modules().Shown.size(), 1u);
}

TEST(Notifications, FailsOnceTheLoopHasStopped) {
  NotifyHarness h;
  h.app.WhenReady([&] { h.app.Quit(); });
  ASSERT_TRUE(h.app.Run());
  base::Status result;
  NotificationOptions o;
  o.ID = "after";
  auto n = NewNotification(o);
  std::thread([&] { result = n->Show(); }).join();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message(), "vantu: the event loop has stopped");
  std::lock_guard lock(Framework::Current().modules().notifications.mu);
  EXPECT_TRUE(Framework::Current().modules().notifications.shown.empty());
}

}  // namespace
}  // namespace vantu

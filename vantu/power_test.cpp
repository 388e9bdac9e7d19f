#include "vantu/power.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "vantu/app_testing.h"
#include "vantu/mainloop_internal.h"

namespace vantu {
namespace {

using ::testing::ElementsAre;
using testing_app::RunningApp;

TEST(Secrets, NamesSizesAndNotFound) {
  RunningApp h;
  h.run([] {
    struct Case {
      std::string key;
      std::size_t value;
      const char* err;  // nullptr: accepted
    };
    const Case cases[] = {
        {std::string(256, 'k'), 1, nullptr},
        {std::string(257, 'k'), 1, "vantu: secret key has 257 bytes, more than 256"},
        {"", 1, "vantu: empty secret key"},
        {std::string("a\0b", 3), 1, "vantu: secret key \"a\\x00b\" contains NUL"},
        {"v", 2560, nullptr},
        {"v", 2561, "vantu: secret \"v\" has 2561 bytes, more than MaxSecretSize (2560)"},
    };
    for (const Case& c : cases) {
      auto st = Secrets.Set(c.key, std::string(c.value, 'x'));
      if (!c.err) {
        EXPECT_TRUE(st) << c.key.size();
        EXPECT_EQ(*Secrets.Get(c.key), std::string(c.value, 'x'));
      } else {
        ASSERT_FALSE(st) << c.key.size();
        EXPECT_EQ(st.error().message(), c.err);
      }
    }
    auto missing = Secrets.Get("absent");
    ASSERT_FALSE(missing);
    EXPECT_TRUE(missing.error().same(ErrSecretNotFound));
    // The empty service is the application's own; another service is separate.
    EXPECT_EQ(*Secrets.Service("").Get("v"), std::string(2560, 'x'));
    EXPECT_FALSE(Secrets.Service("other").Get("v"));
    auto bad = Secrets.Service(std::string(300, 's')).Get("v");
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().message(), "vantu: secret service has 300 bytes, more than 256");
    ASSERT_TRUE(Secrets.Delete("v"));
    EXPECT_TRUE(Secrets.Delete("v").error().same(ErrSecretNotFound));
  });
}

TEST(Secrets, OnTheMainThreadTheLoopKeepsTurning) {
  RunningApp h;
  h.app.WhenReady([&] {
    ASSERT_TRUE(Secrets.Set("k", "v"));  // runs on a framework task while the loop pumps
    EXPECT_EQ(*Secrets.Get("k"), "v");
  });
  h.run([] {});
}

TEST(Power, BatteryResumeAndKeepAwake) {
  RunningApp h;
  h.driver.UpdateApp([](platform::headless::AppRecord& r) { r.OnBattery = true; });
  Power.OnBatteryChanged([&](bool on) { h.note(on ? "battery" : "mains"); });
  Power.OnResume([&] { h.note("resume"); });
  h.run([&] {
    EXPECT_EQ(h.driver.App().PowerWatches, 1);
    EXPECT_TRUE(Power.IsOnBattery());
    auto post = [&](const char* kind) {
      h.driver.Post([kind](platform::AppHandler& a) { a.PowerEvent(kind); });
      h.settle();
    };
    post("power-source");  // same as when watching started: no change
    EXPECT_TRUE(h.taken().empty());
    h.driver.UpdateApp([](platform::headless::AppRecord& r) { r.OnBattery = false; });
    post("resume");
    EXPECT_THAT(h.taken(), ElementsAre("mains", "resume"));

    auto release = Power.KeepAwakeWithError("render", true);
    ASSERT_TRUE(release);
    EXPECT_THAT(h.driver.App().AwakeHolds, ElementsAre("render"));
    auto second = Power.KeepAwakeWithError("render", false);
    (*release)();
    (*release)();  // once only: the second hold stays
    EXPECT_THAT(h.driver.App().AwakeHolds, ElementsAre("render"));
    (*second)();
    EXPECT_TRUE(h.driver.App().AwakeHolds.empty());
    h.driver.UpdateApp([](platform::headless::AppRecord& r) { r.RefuseKeepAwake = true; });
    auto refused = Power.KeepAwakeWithError("x", false);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message(), "vantu: power keep-awake unavailable");
    auto run = Power.KeepRunning("sync");
    EXPECT_THAT(h.driver.App().RunningHolds, ElementsAre("sync"));
    run();
    EXPECT_TRUE(h.driver.App().RunningHolds.empty());
  });
}

TEST(Network, OnlyRealChangesReachListeners) {
  RunningApp h;
  h.driver.UpdateApp([](platform::headless::AppRecord& r) { r.Network = {true, false}; });
  Network.OnChanged([&](NetworkStatus s) {
    h.note(std::string(s.Online ? "online" : "offline") + (s.Metered ? " metered" : ""));
  });
  h.run([&] {
    EXPECT_EQ(h.driver.App().NetworkWatches, 1);
    EXPECT_TRUE(Network.Status().Online);
    auto report = [&](bool online, bool metered) {
      h.driver.Post([=](platform::AppHandler& a) { a.NetworkChanged({online, metered}); });
      h.settle();
    };
    report(true, false);  // as seen when watching started
    report(true, true);
    report(true, true);
    report(false, true);
  });
  EXPECT_THAT(h.taken(), ElementsAre("online metered", "offline metered"));
}

}  // namespace
}  // namespace vantu

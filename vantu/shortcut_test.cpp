#include "vantu/shortcut.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "vantu/app.h"
#include "vantu/framework.h"
#include "vantu/internal/platform/headless/headless.h"
#include "vantu/mainloop_internal.h"

namespace vantu {
namespace {

namespace headless = platform::headless;

struct ShortcutHarness {
  ShortcutHarness()
      : fw([] { return headless::New(); }),
        app(fw.app()),
        driver(*headless::Driver::For(fw.backend())) {
    app.setForceStopDelay(std::chrono::nanoseconds::zero());
    app.setLaunchArguments({}, "");
  }
  Framework fw;
  Application& app;
  headless::Driver driver;
};

// Off the loop: waits until cond holds; false after a long time.
bool shortcutEventually(const std::function<bool()>& cond) {
  for (int i = 0; i < 2000000 && !cond(); ++i) std::this_thread::yield();
  return cond();
}
// On the main thread: keeps the back end's loop running until cond holds (at most 20 s).
bool shortcutPump(const std::function<bool()>& cond) {
  for (int i = 0; i < 40 && !cond(); ++i) backend().Step();
  return cond();
}

TEST(GlobalShortcuts, SpellingsPressesAndBoundKeys) {
  ShortcutHarness h;
  int pressed = 0;
  std::vector<std::string> bound;
  h.app.WhenReady([&] {
    GlobalShortcutModule& g = GlobalShortcut();
    GlobalShortcutOptions opts;
    opts.Description = "open";
    opts.OnKeys = [&](const std::string& k) { bound.push_back(k); };
    ASSERT_TRUE(g.RegisterWith("ctrl+shift+k", opts, [&] { ++pressed; }));
    auto again = g.Register("Shift+Control+K", [] {});
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error().message(), "vantu: shortcut Ctrl+Shift+K is already registered");
    EXPECT_FALSE(g.Register("Ctrl+", [] {}));
    EXPECT_FALSE(g.IsRegistered("Ctrl+"));
    EXPECT_TRUE(g.IsRegistered("CmdOrCtrl+Shift+K"));
    auto keys = h.driver.Modules().Hotkeys;
    ASSERT_EQ(keys.size(), 1u);
    EXPECT_EQ(keys.begin()->second.Accelerator, "ctrl+shift+k");  // as the caller wrote it
    EXPECT_EQ(keys.begin()->second.Description, "open");
    int id = keys.begin()->first;
    g.pressed(id);
    g.bound(id, "Ctrl+Shift+K");
    g.bound(id, "Ctrl+Shift+K");
    g.bound(id, "Alt+K");
    g.Unregister("Ctrl+Shift+K");
    g.pressed(id);  // unregistered meanwhile: nothing
    EXPECT_TRUE(h.driver.Modules().Hotkeys.empty());
    // After UnregisterAll the same keys register again under a new identifier.
    ASSERT_TRUE(g.Register("F5", [] {}));
    g.UnregisterAll();
    ASSERT_TRUE(g.Register("F5", [] {}));
    EXPECT_GT(h.driver.Modules().Hotkeys.begin()->first, id + 1);
    h.app.Quit();
  });
  ASSERT_TRUE(h.app.Run());
  EXPECT_EQ(pressed, 1);
  EXPECT_EQ(bound, (std::vector<std::string>{"Ctrl+Shift+K", "Alt+K"}));
}

TEST(GlobalShortcuts, ReserveCommitRaceFromTwoThreads) {
  ShortcutHarness h;
  std::vector<base::Status> results(2);
  std::atomic<int> done{0};
  std::vector<std::thread> threads;
  h.app.WhenReady([&] {
    // The main thread is busy until both threads have tried: one reserved the keys, the other
    // found them reserved.
    for (int i = 0; i < 2; ++i) {
      threads.emplace_back([&, i] {
        const char* text = i == 0 ? "Alt+F9" : "alt + f9";
        results[static_cast<std::size_t>(i)] = GlobalShortcut().Register(text, [] {});
        ++done;
      });
    }
    EXPECT_TRUE(shortcutEventually([&] { return done.load() == 1; }));
    postMain([&] {
      EXPECT_TRUE(shortcutPump([&] { return done.load() == 2; }));
      h.app.Quit();
    });
  });
  ASSERT_TRUE(h.app.Run());
  for (auto& t : threads) t.join();
  int ok = 0, taken = 0;
  for (const auto& r : results) {
    if (r) ++ok;
    if (!r && r.error().message() == "vantu: shortcut Alt+F9 is already registered") ++taken;
  }
  EXPECT_EQ(ok, 1);
  EXPECT_EQ(taken, 1);
  EXPECT_EQ(h.driver.Modules().Hotkeys.size(), 1u);
}

TEST(GlobalShortcuts, UnregisterDuringRegistration) {
  ShortcutHarness h;
  base::Status result;
  std::atomic<bool> finished{false};
  std::thread registering;
  h.app.WhenReady([&] {
    registering = std::thread([&] {
      result = GlobalShortcut().Register("Ctrl+Alt+U", [] {});
      finished = true;
    });
    // Reserved, not yet registered: the main thread has not run the back-end step.
    ASSERT_TRUE(shortcutEventually([] { return GlobalShortcut().IsRegistered("Ctrl+Alt+U"); }));
    GlobalShortcut().Unregister("Ctrl+Alt+U");
    postMain([&] {
      EXPECT_TRUE(shortcutPump([&] { return finished.load(); }));
      h.app.Quit();
    });
  });
  ASSERT_TRUE(h.app.Run());
  registering.join();
  ASSERT_TRUE(finished.load());
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message(),
            "vantu: shortcut Ctrl+Alt+U was unregistered while it was being registered");
  EXPECT_TRUE(h.driver.Modules().Hotkeys.empty());
  EXPECT_FALSE(GlobalShortcut().IsRegistered("Ctrl+Alt+U"));
}

TEST(GlobalShortcuts, FailsOnceTheLoopHasStopped) {
  ShortcutHarness h;
  h.app.WhenReady([&] { h.app.Quit(); });
  ASSERT_TRUE(h.app.Run());
  base::Status result;
  std::thread([&] { result = GlobalShortcut().Register("Ctrl+Q", [] {}); }).join();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message(), "vantu: the event loop has stopped");
  EXPECT_FALSE(GlobalShortcut().IsRegistered("Ctrl+Q"));
}

}  // namespace
}  // namespace vantu

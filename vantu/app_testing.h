// For tests of the application object and the modules: the settings of a test application and
// an application that runs a test body while its loop turns.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "vantu/app.h"
#include "vantu/framework.h"
#include "vantu/internal/platform/headless/headless.h"
#include "vantu/mainloop_internal.h"

namespace vantu::testing_app {

namespace headless = platform::headless;

// No force-stop timer, unpackaged, no launch arguments.
inline void MakeQuiet(Application& app) {
  app.setForceStopDelay(std::chrono::nanoseconds::zero());
  Application::BuildInfo build;
  build.Identifier.clear();
  app.setBuildInfo(build);
  app.setLaunchArguments({}, "");
}

// Runs a test body on a background thread while the application's loop runs, then quits.
struct RunningApp {
  RunningApp()
      : fw([] { return headless::New(); }),
        app(fw.app()),
        driver(*headless::Driver::For(fw.backend())) {
    MakeQuiet(app);
  }
  void run(const std::function<void()>& body) {
    std::thread t;
    app.WhenReady([&] {
      t = std::thread([&] {
        body();
        app.Quit();
      });
    });
    ASSERT_TRUE(app.Run());
    t.join();
  }
  // Off the main thread: lets queued work run, in rounds. Each round passes a marker through
  // the back end's message queue and then through the main-thread queue, and waits for it:
  // every back-end message queued before the marker has been handled, and every closure those
  // messages posted has run. One round covers one hand-off of a chain (a message that posts a
  // closure that makes another message); the default covers the chains of these tests.
  void settle(int rounds = 4) {
    for (int i = 0; i < rounds; ++i) {
      auto reached = std::make_shared<std::promise<void>>();
      driver.Post(
          [reached](platform::AppHandler&) { postMain([reached] { reached->set_value(); }); });
      ASSERT_EQ(reached->get_future().wait_for(std::chrono::seconds(30)), std::future_status::ready)
          << "the main loop did not reach the marker";
    }
  }
  void note(std::string s) {
    std::lock_guard lock(mu);
    log.push_back(std::move(s));
  }
  std::vector<std::string> taken() {
    std::lock_guard lock(mu);
    return std::exchange(log, {});
  }

  Framework fw;
  Application& app;
  headless::Driver driver;
  std::mutex mu;
  std::vector<std::string> log;
};

}  // namespace vantu::testing_app

// For tests of the application object and the modules: the settings of a test application and
// an application that runs a test body while its loop turns.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "vantu/app.h"
#include "vantu/framework.h"
#include "vantu/internal/platform/headless/headless.h"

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
  // Lets what is queued on the main thread (and what that queues) run.
  // Closures queued there may sit behind messages of the back end: a few rounds with pauses.
  static void settle() {
    for (int i = 0; i < 10; ++i) {
      RunOnMain([] {});
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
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

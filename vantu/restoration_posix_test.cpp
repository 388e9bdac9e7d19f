#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "vantu/app.h"
#include "vantu/framework.h"
#include "vantu/internal/platform/headless/headless.h"

namespace vantu {
namespace {

struct RestoreHarness {
  explicit RestoreHarness(const std::filesystem::path& user_data) {
    app.setForceStopDelay(std::chrono::nanoseconds::zero());
    app.setLaunchArguments({}, "");
    app.SetPath("userData", user_data.string());
  }
  Framework fw{[] { return platform::headless::New(); }};
  Application& app = fw.app();
};

TEST(AppRestoration, DevelopmentModeOnly) {
  namespace fs = std::filesystem;
  fs::path dir = fs::temp_directory_path() / ("vantu-restore-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::path file = dir / "restoration.state";
  {
    ::setenv("VANTU_DEV", "1", 1);
    RestoreHarness h(dir);
    EXPECT_EQ(std::getenv("VANTU_DEV"), nullptr) << "taken out of the environment";
    std::string state = "blob";
    int saves = 0;
    h.app.OnSaveState([&] {
      if (++saves == 2) h.app.Quit();
      return state;
    });
    h.app.WhenReady([&] {
      EXPECT_EQ(h.app.RestoredState(), "");
      h.app.handler().PowerEvent("suspend");
      EXPECT_EQ(h.app.RestoredState(), "blob");
      EXPECT_TRUE(fs::exists(file)) << "kept in development mode";
      h.app.handler().PowerEvent("resume");
      EXPECT_TRUE(fs::exists(file)) << "resume forgets nothing in development mode";
      // The ticker rewrites it every second; its first save returns no bytes.
      state = "";
    });
    ASSERT_TRUE(h.app.Run());
    EXPECT_FALSE(fs::exists(file)) << "no bytes remove the file";
  }
  {
    RestoreHarness h(dir);  // not in development mode
    std::ofstream(file) << "old";
    h.app.WhenReady([&] {
      EXPECT_EQ(h.app.RestoredState(), "");
      h.app.Quit();
    });
    ASSERT_TRUE(h.app.Run());
    EXPECT_TRUE(fs::exists(file)) << "left in place";
  }
  fs::remove_all(dir);
}

}  // namespace
}  // namespace vantu

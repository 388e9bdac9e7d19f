#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "vantu/app.h"
#include "vantu/framework.h"
#include "vantu/internal/platform/headless/headless.h"

namespace vantu {
namespace {

namespace fs = std::filesystem;

struct AppPaths : ::testing::Test {
  Framework fw{[] { return platform::headless::New(); }};
  Application& app = fw.app();
  fs::path dir = fs::temp_directory_path() / "vantu-paths-test";

  void SetUp() override {
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  void TearDown() override { fs::remove_all(dir); }
};

TEST_F(AppPaths, PathsAreMadeOnDemandAndOverridesAreTakenAsGiven) {
  ::setenv("XDG_CONFIG_HOME", (dir / "config").c_str(), 1);
  ::setenv("XDG_CACHE_HOME", (dir / "cache").c_str(), 1);
  app.SetName("Tool");
  auto user = app.Path("userData");
  ASSERT_TRUE(user);
  EXPECT_EQ(*user, (dir / "config" / "Tool").string());
  EXPECT_TRUE(fs::is_directory(*user));
  auto logs = app.Path("logs");
  ASSERT_TRUE(logs);
  EXPECT_TRUE(fs::is_directory(dir / "config" / "Tool" / "logs"));
  app.SetPath("cache", (dir / "elsewhere").string());
  EXPECT_EQ(*app.Path("cache"), (dir / "elsewhere").string());
  EXPECT_FALSE(fs::exists(dir / "elsewhere")) << "an override is returned unchecked";
  auto unknown = app.Path("Documents");
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error().message(), "vantu: unknown path \"Documents\"");
  EXPECT_TRUE(app.Path("documents"));
  EXPECT_TRUE(app.Path("exe"));
  ::unsetenv("XDG_CONFIG_HOME");
  ::unsetenv("XDG_CACHE_HOME");
}

}  // namespace
}  // namespace vantu

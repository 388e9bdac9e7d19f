// Two real processes: this test binary starts itself again as the later instance.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "vantu/app.h"
#include "vantu/app_internal.h"
#include "vantu/framework.h"
#include "vantu/internal/platform/headless/headless.h"
#include "vantu/mainloop_internal.h"

extern char** environ;

namespace vantu {
namespace {

namespace fs = std::filesystem;

struct Instance {
  Framework fw{[] { return platform::headless::New(); }};
  Application& app = fw.app();
  explicit Instance(const std::string& user_data) {
    app.setForceStopDelay(std::chrono::nanoseconds::zero());
    app.SetName("SingleInstanceTest");
    app.SetPath("userData", user_data);
  }
};

// The later process: asks for the lock with the arguments given in the environment.
TEST(SingleInstanceChild, Run) {
  const char* dir = std::getenv("VANTU_SI_DIR");
  if (!dir) GTEST_SKIP() << "started only by the two-process tests";
  Instance later(dir);
  later.app.setLaunchArguments({"dorvelquib:open", "x.quib"}, "");
  later.app.setSingleInstanceGiveUp(std::chrono::milliseconds(300));
  std::_Exit(later.app.RequestSingleInstanceLock() ? 10 : 20);
}

// Starts the later process in wd; returns its exit status and how long it ran.
std::pair<int, std::chrono::steady_clock::duration> startLater(const std::string& dir,
                                                               const std::string& wd) {
  std::string exe = fs::read_symlink("/proc/self/exe").string();
  std::string filter = "--gtest_filter=SingleInstanceChild.Run";
  std::vector<std::string> env_text;
  for (char** e = environ; *e; ++e) env_text.emplace_back(*e);
  env_text.push_back("VANTU_SI_DIR=" + dir);
  std::vector<char*> env;
  for (auto& s : env_text) env.push_back(s.data());
  env.push_back(nullptr);
  char* argv[] = {exe.data(), filter.data(), nullptr};
  auto start = std::chrono::steady_clock::now();
  pid_t pid = 0;
  fs::path old = fs::current_path();
  fs::current_path(wd);
  int rc = posix_spawn(&pid, exe.c_str(), nullptr, nullptr, argv, env.data());
  fs::current_path(old);
  if (rc != 0) return {-1, {}};
  int status = 0;
  waitpid(pid, &status, 0);
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, std::chrono::steady_clock::now() - start};
}

struct SingleInstanceTwo : ::testing::Test {
  fs::path dir;
  void SetUp() override {
    dir = fs::temp_directory_path() /
          ("vantu-si-" +
           std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + "-" +
           std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir / "wd");
    std::ofstream(dir / "wd" / "x.quib") << "x";
  }
  void TearDown() override { fs::remove_all(dir); }
};

TEST_F(SingleInstanceTwo, HandsArgumentsAndFolderOverAndRemovesAStaleSocket) {
  std::string stale;
  {
    // A holder that ends without its finish step leaves its socket file behind.
    Instance crashed(dir.string());
    crashed.app.setLaunchArguments({}, "");
    ASSERT_TRUE(crashed.app.RequestSingleInstanceLock());
    stale = crashed.app.singleInstanceSocketPath();
  }
  ASSERT_TRUE(fs::exists(fs::symlink_status(stale)));
  Instance first(dir.string());
  first.app.setLaunchArguments({}, "");
  ASSERT_TRUE(first.app.RequestSingleInstanceLock());
  EXPECT_EQ(first.app.singleInstanceSocketPath(), stale);
  ASSERT_TRUE(first.app.RequestSingleInstanceLock()) << "a second call in one process";

  std::vector<std::string> got_args;
  std::string got_wd;
  std::vector<std::string> events;
  first.app.OnSecondInstance([&](const std::vector<std::string>& a, const std::string& wd) {
    got_args = a;
    got_wd = wd;
  });
  first.app.OnOpenURL([&](const std::string& u) { events.push_back(u); });
  first.app.OnOpenFile([&](const std::string& f) {
    events.push_back(f);
    first.app.Quit();
  });
  int status = -1;
  std::thread later([&] {
    status = startLater(dir.string(), (dir / "wd").string()).first;
    if (status != 20) first.app.Quit();
  });
  ASSERT_TRUE(first.app.Run());
  later.join();
  EXPECT_FALSE(fs::exists(fs::symlink_status(stale))) << "the finish step removes its socket";
  EXPECT_EQ(status, 20) << "the later process hands over and ends";
  EXPECT_EQ(got_args, (std::vector<std::string>{"dorvelquib:open", "x.quib"}));
  EXPECT_EQ(fs::path(got_wd), dir / "wd");
  EXPECT_EQ(events,
            (std::vector<std::string>{"dorvelquib:open", (dir / "wd" / "x.quib").string()}));
}

TEST_F(SingleInstanceTwo, AHungHolderMakesTheLaterStartGiveUp) {
  Instance first(dir.string());
  first.app.setLaunchArguments({}, "");
  ASSERT_TRUE(first.app.RequestSingleInstanceLock());
  // The holder stops answering but keeps the lock.
  first.app.stopSecondInstances();
  auto [status, took] = startLater(dir.string(), dir.string());
  EXPECT_EQ(status, 20);
  EXPECT_LT(took, std::chrono::seconds(20));
}

}  // namespace
}  // namespace vantu

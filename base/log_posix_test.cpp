// The log file's protections where the system has file modes and symbolic links.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "base/log.h"

namespace base::log {
namespace {

namespace fs = std::filesystem;

class LogFileTest : public testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::path(testing::TempDir()) /
           ("log_posix_test_" +
            std::string(testing::UnitTest::GetInstance()->current_test_info()->name()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    logger_.SetConsole([](std::string_view) {});
  }
  void TearDown() override { fs::remove_all(dir_); }
  fs::path dir_;
  Logger logger_;
};

TEST_F(LogFileTest, ExistingFileIsMadePrivate) {
  fs::path path = dir_ / "app.log";
  std::ofstream(path) << "old line\n";
  ASSERT_EQ(::chmod(path.c_str(), 0644), 0);
  ASSERT_TRUE(logger_.OpenFile(path.string()));
  logger_.CloseFile();
  struct stat st;
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(LogFileTest, LinkAtThePathIsNotFollowed) {
  fs::path target = dir_ / "elsewhere";
  std::ofstream(target) << "not a log\n";
  ASSERT_EQ(::chmod(target.c_str(), 0644), 0);
  fs::path path = dir_ / "app.log";
  fs::create_symlink(target, path);
  auto opened = logger_.OpenFile(path.string());
  ASSERT_FALSE(opened);
  logger_.Error("nowhere");
  struct stat st;
  ASSERT_EQ(::stat(target.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);
  EXPECT_EQ(fs::file_size(target), 10u);

  // Nor is anything else that is not a regular file.
  ASSERT_EQ(::mkfifo((dir_ / "fifo").c_str(), 0600), 0);
  EXPECT_FALSE(logger_.OpenFile((dir_ / "fifo").string()));
}

TEST_F(LogFileTest, FailedRotationIsRetriedOnTheNextLine) {
  // path.1 is a folder with something in it, so the file cannot be moved there.
  fs::path path = dir_ / "app.log";
  fs::create_directories(dir_ / "app.log.1" / "in-the-way");
  ASSERT_TRUE(logger_.OpenFile(path.string(), {.max_bytes = 400, .backups = 1}));
  for (int i = 0; i < 6; ++i) logger_.Info("line", "n", i, "pad", std::string(30, 'x'));
  const auto grown = fs::file_size(path);
  EXPECT_GT(grown, 400u) << "the file keeps its lines while it cannot rotate";

  // Once the obstacle is gone, the very next line rotates: the count was kept.
  fs::remove_all(dir_ / "app.log.1");
  logger_.Info("after");
  logger_.CloseFile();
  ASSERT_TRUE(fs::is_regular_file(dir_ / "app.log.1"));
  EXPECT_EQ(fs::file_size(dir_ / "app.log.1"), grown);
  EXPECT_LT(fs::file_size(path), 100u);
}

}  // namespace
}  // namespace base::log

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>

#include "base/file.h"

namespace base {
namespace {

TEST(File, CreatedFilesAndFoldersArePrivate) {
  std::string root = testing::TempDir() + "file_posix_test";
  std::filesystem::remove_all(root);
  ASSERT_TRUE(MakePrivateDirs(root + "/a/b"));
  auto f = OpenPrivateAppend(root + "/a/b/x.log");
  ASSERT_TRUE(f);
  std::fclose(*f);
  struct Case {
    std::string path;
    unsigned mode;
  } cases[] = {{root, 0700}, {root + "/a/b", 0700}, {root + "/a/b/x.log", 0600}};
  for (const auto& c : cases) {
    struct stat st;
    ASSERT_EQ(::stat(c.path.c_str(), &st), 0) << c.path;
    EXPECT_EQ(st.st_mode & 0777, c.mode) << c.path;
  }
  std::filesystem::remove_all(root);
}

// A pipe at the path is refused at once: opening it for reading must not wait for a writer.
TEST(File, ReadFileRefusesPipesWithoutBlocking) {
  std::string fifo = testing::TempDir() + "file_posix_test.fifo";
  std::filesystem::remove(fifo);
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  auto got = ReadFile(fifo);
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().message(), "read " + fifo + ": not a regular file");
  std::filesystem::remove(fifo);
}

}  // namespace
}  // namespace base

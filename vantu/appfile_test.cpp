#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "base/errorf.h"
#include "vantu/appfile_internal.h"

namespace vantu {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ms = std::chrono::milliseconds;

struct AppFile : ::testing::Test {
  fs::path dir;
  std::vector<ms> waits;
  Sleeper sleep = [this](ms d) { waits.push_back(d); };

  void SetUp() override {
    dir = fs::temp_directory_path() /
          (std::string("vantu-appfile-") +
           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  void TearDown() override { fs::remove_all(dir); }
  std::string path(const std::string& name) { return (dir / name).string(); }
  static FileStatus inUse() {
    FileStatus st;
    st.err = base::Errorf("rename x: in use");
    st.inUse = true;
    return st;
  }
};

TEST_F(AppFile, RetrySchedule) {
  int calls = 0;
  EXPECT_TRUE(retryInUse(
      [&] {
        ++calls;
        return calls <= 2 ? inUse() : FileStatus{};
      },
      sleep));
  EXPECT_THAT(waits, ElementsAre(ms(100), ms(200)));

  waits.clear();
  calls = 0;
  FileStatus st = retryInUse([&] { return ++calls, inUse(); }, sleep);
  EXPECT_FALSE(st);
  EXPECT_EQ(calls, 10);
  ASSERT_EQ(waits.size(), 9u);
  EXPECT_EQ(waits.back(), ms(900));

  waits.clear();
  auto missing = rename(path("nothing"), path("target"), sleep);
  ASSERT_FALSE(missing);
  EXPECT_TRUE(waits.empty()) << "a missing source is returned after the first attempt";
}

TEST_F(AppFile, ReadWaitsOnlyWhileAReplacementIsUnderWay) {
  auto plain = readAppFile(path("state.json"), sleep);
  ASSERT_FALSE(plain);
  EXPECT_TRUE(waits.empty());

  std::ofstream(path(".state.json.ABCDEFGH.tmp")) << "half";
  EXPECT_TRUE(beingReplaced(path("state.json")));
  EXPECT_FALSE(beingReplaced(path("state.js")));
  auto stale = readAppFile(path("state.json"), sleep);
  ASSERT_FALSE(stale);
  EXPECT_THAT(waits, ElementsAre(ms(10), ms(20), ms(30), ms(40)));
}

TEST_F(AppFile, WriteReplacesAndCleansUp) {
  std::string target = path("recent.json");
  ASSERT_TRUE(writeAppFile(target, [](SysFile& f) -> base::Status {
    if (auto st = f.Write("[1]"); !st) return std::unexpected(st.err);
    return {};
  }));
  EXPECT_EQ(*readAppFile(target), "[1]");
  auto failed = writeAppFile(target, [](SysFile& f) -> base::Status {
    (void)f.Write("partial");
    return std::unexpected(base::Errorf("encode failed"));
  });
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message(), "encode failed");
  EXPECT_EQ(*readAppFile(target), "[1]") << "the target is untouched";
  int entries = 0;
  for ([[maybe_unused]] auto& e : fs::directory_iterator(dir)) ++entries;
  EXPECT_EQ(entries, 1) << "the temporary sibling was removed";

  auto sibling = createSibling(target);
  ASSERT_TRUE(sibling);
  std::string name = fs::path((*sibling)->Path()).filename().string();
  ASSERT_EQ(name.size(), std::string(".recent.json.ABCDEFGH.tmp").size());
  EXPECT_TRUE(name.starts_with(".recent.json.") && name.ends_with(".tmp")) << name;
  for (char c : name.substr(13, 8))
    EXPECT_TRUE((c >= 'A' && c <= 'Z') || (c >= '2' && c <= '7')) << name;
  (void)(*sibling)->Close();
}

TEST_F(AppFile, LockOneByte) {
  std::unique_ptr<SysFile> a;
  ASSERT_TRUE(sysOpenLockFile(path("lock"), a));
  bool held = false;
  ASSERT_TRUE(lockFile(*a, held));
  EXPECT_FALSE(held);
}

}  // namespace
}  // namespace vantu

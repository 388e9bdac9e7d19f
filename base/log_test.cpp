#include "base/log.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace base::log {
namespace {

namespace fs = std::filesystem;

std::string readFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

class LogTest : public testing::Test {
 protected:
  void SetUp() override {
    dir_ =
        fs::path(testing::TempDir()) /
        ("log_test_" + std::string(testing::UnitTest::GetInstance()->current_test_info()->name()));
    fs::remove_all(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  fs::path dir_;
};

TEST_F(LogTest, LinesAreLogfmt) {
  Logger logger;
  std::string console;
  logger.SetConsole([&](std::string_view line) { console += line; });
  const base::Error err = New("store: disk full");
  logger.Info("saved dashboard", "path", "/a b/c.quib", "id", 42, "error", err, "ok", true, "empty",
              "", "quote", "say \"hi\"", "eq", "a=b", "tab", "x\ty");
  logger.Debug("not on the console");
  // time=2026-01-02T15:04:05.000Z
  std::string shape = console.substr(0, 30);
  for (char& c : shape) c = (c >= '0' && c <= '9') ? 'd' : c;
  EXPECT_EQ(shape, "time=dddd-dd-ddTdd:dd:dd.dddZ ") << console;
  EXPECT_EQ(console.substr(console.find(" level=")),
            " level=INFO msg=\"saved dashboard\" path=\"/a b/c.quib\" id=42 "
            "error=\"store: disk full\" ok=true empty=\"\" quote=\"say \\\"hi\\\"\" "
            "eq=\"a=b\" tab=\"x\\ty\"\n");
}

TEST_F(LogTest, FileGetsDebugAndAppends) {
  Logger logger;
  std::string console;
  logger.SetConsole([&](std::string_view line) { console += line; });
  fs::path path = dir_ / "logs" / "dorvel.log";
  ASSERT_TRUE(logger.OpenFile(path.string()));
  logger.Debug("starting", "addr", "127.0.0.1:0");
  logger.Warn("slow");
  logger.CloseFile();
  std::string text = readFile(path);
  EXPECT_NE(text.find("level=DEBUG msg=\"starting\" addr=127.0.0.1:0\n"), std::string::npos);
  EXPECT_NE(text.find("level=WARN msg=\"slow\"\n"), std::string::npos);
  EXPECT_EQ(console.find("DEBUG"), std::string::npos);

  // Reopening appends.
  ASSERT_TRUE(logger.OpenFile(path.string()));
  logger.Error("again");
  logger.CloseFile();
  EXPECT_EQ(readFile(path).find(text), 0u);
}

TEST_F(LogTest, RotatesKeepingBackups) {
  Logger logger;
  logger.SetConsole([](std::string_view) {});
  fs::path path = dir_ / "r.log";
  ASSERT_TRUE(logger.OpenFile(path.string(), {.max_bytes = 400, .backups = 3}));
  // Each line is about 100 bytes: four lines per file, 24 lines in all.
  for (int i = 0; i < 24; ++i) logger.Info("line", "n", i, "pad", std::string(30, 'x'));
  logger.CloseFile();

  auto lineNumbers = [&](const fs::path& p) {
    std::vector<int> ns;
    std::istringstream in(readFile(p));
    for (std::string line; std::getline(in, line);) {
      auto at = line.find(" n=");
      ns.push_back(std::stoi(line.substr(at + 3)));
    }
    return ns;
  };
  std::vector<int> current = lineNumbers(path);
  ASSERT_FALSE(current.empty());
  EXPECT_EQ(current.back(), 23);
  EXPECT_LE(fs::file_size(path), 400u);
  int next = current.front();
  for (int b = 1; b <= 3; ++b) {
    fs::path backup = path.string() + "." + std::to_string(b);
    ASSERT_TRUE(fs::exists(backup)) << backup;
    EXPECT_LE(fs::file_size(backup), 400u);
    std::vector<int> ns = lineNumbers(backup);
    ASSERT_FALSE(ns.empty());
    EXPECT_EQ(ns.back(), next - 1) << "backups continue one another";
    next = ns.front();
  }
  EXPECT_FALSE(fs::exists(path.string() + ".4"));
  EXPECT_GT(next, 0) << "the oldest lines were dropped";
}

}  // namespace
}  // namespace base::log

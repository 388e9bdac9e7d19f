#include "base/file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace base {
namespace {

namespace fs = std::filesystem;

// Paths are UTF-8 in our API; std::filesystem reads them as such only from char8_t text.
fs::path u8(const std::string& s) { return fs::path(std::u8string(s.begin(), s.end())); }

std::string readAll(const std::string& path) {
  std::ifstream in(u8(path), std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

Status appendText(const std::string& path, std::string_view text) {
  auto f = OpenPrivateAppend(path);
  if (!f) return std::unexpected(f.error());
  std::fwrite(text.data(), 1, text.size(), *f);
  std::fclose(*f);
  return {};
}

TEST(File, NonAsciiPathsCreateAppendAndReplace) {
  std::string root = testing::TempDir() + "file_test_\xc3\xa9t\xc3\xa9";
  fs::remove_all(u8(root));
  std::string dir = root + "/\xe6\x97\xa5\xe6\x9c\xac/\xf0\x9f\x93\x81";
  ASSERT_TRUE(MakePrivateDirs(dir));
  ASSERT_TRUE(MakePrivateDirs(dir));  // existing folders are fine
  EXPECT_TRUE(fs::is_directory(u8(dir)));

  std::string a = dir + "/caf\xc3\xa9.txt", b = dir + "/\xd0\xb4\xd0\xb0.txt";
  ASSERT_TRUE(appendText(a, "one\n"));
  ASSERT_TRUE(appendText(a, "two\n"));
  EXPECT_EQ(readAll(a), "one\ntwo\n");

  ASSERT_TRUE(appendText(b, "old"));
  ASSERT_TRUE(RenameFile(a, b));
  EXPECT_EQ(readAll(b), "one\ntwo\n");
  EXPECT_FALSE(fs::exists(u8(a)));

  auto missing = RenameFile(a, b);
  ASSERT_FALSE(missing);
  EXPECT_NE(missing.error().message().find("rename " + a + ": "), std::string::npos)
      << missing.error().message();
  EXPECT_FALSE(MakePrivateDirs(b + "/sub")) << "a file is in the way";
  fs::remove_all(u8(root));
}

TEST(File, ReadFileTakesRegularFilesOnly) {
  std::string root = testing::TempDir() + "file_read_\xc3\xa9";
  fs::remove_all(u8(root));
  ASSERT_TRUE(MakePrivateDirs(root));
  std::string big(200 * 1024, 'x');  // several read calls
  big += "end";
  ASSERT_TRUE(appendText(root + "/a.txt", big));
  ASSERT_TRUE(appendText(root + "/empty.txt", ""));

  auto whole = ReadFile(root + "/a.txt");
  ASSERT_TRUE(whole) << whole.error().message();
  EXPECT_EQ(*whole, big);
  EXPECT_EQ(ReadFile(root + "/empty.txt").value_or("?"), "");
  EXPECT_EQ(ReadFile(root + "/a.txt", big.size()).value_or("?"), big)
      << "a file of exactly the limit";

  struct Case {
    std::string path;
    std::size_t limit;
    std::string want;  // the start of the error text
  } cases[] = {
      {root, SIZE_MAX, "read " + root + ": is a directory"},
      {root + "/missing.txt", SIZE_MAX, "read " + root + "/missing.txt: "},
      {root + "/a.txt", big.size() - 1,
       "read " + root + "/a.txt: larger than " + std::to_string(big.size() - 1) + " bytes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    auto got = ReadFile(c.path, c.limit);
    ASSERT_FALSE(got);
    EXPECT_TRUE(got.error().message().starts_with(c.want)) << got.error().message();
  }
  fs::remove_all(u8(root));
}

TEST(File, RandomBytesDiffer) {
  unsigned char x[32] = {}, y[32] = {};
  ASSERT_TRUE(RandomBytes(x));
  ASSERT_TRUE(RandomBytes(y));
  EXPECT_NE(std::string_view(reinterpret_cast<char*>(x), 32),
            std::string_view(reinterpret_cast<char*>(y), 32));
}

}  // namespace
}  // namespace base

// The committed accessors must equal a fresh run of tools/l10n/gen.mjs over messages/en.json
// (skipped when Node is not installed).
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace {

namespace fs = std::filesystem;

std::string readFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

TEST(Generated, AccessorsMatchFreshRun) {
  if (std::system("node --version >/dev/null 2>&1") != 0) GTEST_SKIP() << "node not installed";
  fs::path root = DORVEL_SOURCE_ROOT;
  fs::path out = fs::temp_directory_path() / ("l10n_gen_" + std::to_string(::getpid()));
  std::string cmd = "node '" + (root / "tools/l10n/gen.mjs").string() + "' '" + out.string() + "'";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  for (const char* name : {"messages_gen.h", "messages_gen.cpp"}) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(readFile(root / "vantu/internal/l10n" / name) == readFile(out / name))
        << "regenerate with tools/l10n/gen.mjs";
  }
  fs::remove_all(out);
}

}  // namespace

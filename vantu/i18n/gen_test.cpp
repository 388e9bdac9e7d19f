// The committed generated tables must equal a fresh run of the generator on the installed
// CLDR data (skipped when Node or the data is not installed).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <unistd.h>

namespace {

namespace fs = std::filesystem;

std::string readFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

TEST(Generated, MatchesFreshRun) {
  fs::path root = DORVEL_SOURCE_ROOT;
  if (!fs::exists(root / "tools/npm/cldr/node_modules/cldr-core") ||
      std::system("node --version >/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "CLDR data or node not installed";
  }
  fs::path out = fs::temp_directory_path() / ("i18n_gen_" + std::to_string(::getpid()));
  fs::create_directories(out);
  std::string cmd = "node '" + (root / "tools/cldr/gen.js").string() + "' '" + out.string() + "'";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  int compared = 0;
  for (const auto& entry : fs::directory_iterator(out)) {
    SCOPED_TRACE(entry.path().filename().string());
    fs::path committed = root / "vantu/i18n" / entry.path().filename();
    ASSERT_TRUE(fs::exists(committed));
    EXPECT_TRUE(readFile(committed) == readFile(entry.path())) << "regenerate with tools/cldr/gen.js";
    ++compared;
  }
  fs::remove_all(out);
  EXPECT_GT(compared, 0);
}

}  // namespace

// Golden listings: each testdata/golden/NAME.js is compiled (as a module when its first line
// says "module:") and its listing compared with NAME.txt. Run with ZOLT_UPDATE_GOLDEN=1 to
// rewrite the listings after reviewing the change.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "zolt/compiler/compiler_testing.h"

namespace {

using namespace zolt::compiler::testing;
namespace fs = std::filesystem;

std::string readFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

TEST(Golden, Listings) {
  fs::path dir = fs::path(DORVEL_TESTDATA) / "golden";
  const char* env = std::getenv("ZOLT_UPDATE_GOLDEN");
  bool update = env && *env == '1';
  int seen = 0;
  std::vector<fs::path> files;
  for (const auto& e : fs::directory_iterator(dir))
    if (e.path().extension() == ".js") files.push_back(e.path());
  std::sort(files.begin(), files.end());
  for (const fs::path& js : files) {
    SCOPED_TRACE(js.filename().string());
    seen++;
    std::string src = readFile(js);
    bool module = src.starts_with("// module:");
    auto r = compileSource(src, module);
    ASSERT_TRUE(r) << errorText(r.error());
    auto st = verifyAll(**r);
    EXPECT_TRUE(st) << st.error().message();
    std::string got = listing(**r);
    fs::path txt = js;
    txt.replace_extension(".txt");
    if (update) {
      std::ofstream(txt, std::ios::binary) << got;
      continue;
    }
    EXPECT_EQ(got, readFile(txt)) << "listing differs; rerun with ZOLT_UPDATE_GOLDEN=1 to review";
  }
  EXPECT_GT(seen, 0);
}

}  // namespace

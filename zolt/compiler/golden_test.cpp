// Golden listings: each testdata/golden/NAME.js is compiled (as a module when its first line
// says "module:") and its listing compared with NAME.txt. Run with ZOLT_UPDATE_GOLDEN=1 to
// rewrite the listings after reviewing the change.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "base/file.h"
#include "zolt/compiler/compiler_testing.h"

namespace {

using namespace zolt::compiler::testing;
namespace fs = std::filesystem;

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
    auto read = base::ReadFile(js.string());
    ASSERT_TRUE(read) << read.error().message();
    const std::string& src = *read;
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
    auto want = base::ReadFile(txt.string());
    ASSERT_TRUE(want) << want.error().message() << "; rerun with ZOLT_UPDATE_GOLDEN=1 to write it";
    EXPECT_EQ(got, *want) << "listing differs; rerun with ZOLT_UPDATE_GOLDEN=1 to review";
  }
  EXPECT_GT(seen, 0);
}

}  // namespace

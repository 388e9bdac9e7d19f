// The regular-expression literals of the shared conformance suite: every file of the literal
// and RegExp folders whose front matter expects a parse-phase SyntaxError is refused, and every
// other file parses.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "zolt/syntax/parse_testing.h"
#include "zolt/syntax/parser.h"
#include "zolt/syntax/stack_thread.h"

namespace zolt::syntax {
namespace {

namespace fs = std::filesystem;

fs::path regexpSuiteRoot() {
  for (fs::path p = fs::path(DORVEL_SOURCE_ROOT); !p.empty(); p = p.parent_path()) {
    if (fs::exists(p / "shared/test262/test")) return p / "shared/test262/test";
    if (p == p.parent_path()) break;
  }
  return {};
}

// The front matter between "/*---" and "---*/".
std::string frontMatter(const std::string& src) {
  std::size_t b = src.find("/*---"), e = src.find("---*/");
  if (b == std::string::npos || e == std::string::npos || e < b) return {};
  return src.substr(b, e - b);
}

TEST(RegexpTest262, ParsePhase) {
  fs::path root = regexpSuiteRoot();
  if (root.empty()) GTEST_SKIP() << "shared/test262 not found";
  std::vector<fs::path> files;
  for (const char* dir : {"language/literals/regexp", "built-ins/RegExp"}) {
    for (const auto& e : fs::recursive_directory_iterator(root / dir)) {
      if (e.is_regular_file() && e.path().extension() == ".js" &&
          e.path().filename().string().find("_FIXTURE") == std::string::npos)
        files.push_back(e.path());
    }
  }
  std::sort(files.begin(), files.end());
  int negatives = 0, refused = 0, positives = 0;
  RunOnLargeStack(kParserStackBytes, [&] {
    for (const auto& f : files) {
      std::string src = testing::readFile(f);
      std::string meta = frontMatter(src);
      bool negative = meta.find("phase: parse") != std::string::npos;
      bool module = meta.find("module") != std::string::npos &&
                    meta.find("flags: [module") != std::string::npos;
      if (meta.find("onlyStrict") != std::string::npos) src = "'use strict';\n" + src;
      std::string out = testing::outcome(src, module);
      std::string name = fs::relative(f, root).string();
      if (negative) {
        negatives++;
        if (out != testing::kOk) {
          refused++;
        } else {
          ADD_FAILURE() << name << " parsed";
        }
      } else {
        positives++;
        EXPECT_EQ(out, testing::kOk) << name;
      }
    }
  });
  EXPECT_EQ(refused, negatives);
  EXPECT_GT(positives, 0);
  RecordProperty("negatives", negatives);
}

}  // namespace
}  // namespace zolt::syntax

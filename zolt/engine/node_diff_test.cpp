// Differential tests against node: each script under testdata/node_diff generates its cases from
// a fixed seed and evaluates to text, one line per case. This engine and node run the same
// script; every line must agree. Skipped when node is not installed.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/file.h"
#include "cmake/data_paths.h"
#include "zolt/engine/node_diff_testing.h"

namespace zolt::engine {
namespace {

// Runs testdata/node_diff/NAME in both engines and compares the lines. A line where node's
// answer contains `nodeFault` is node's own failure and is not compared.
void diffAgainstNode(const char* name, const char* nodeFault = nullptr) {
  if (!testing::NodeAvailable()) GTEST_SKIP() << "node is not available";
  const std::string path = std::string(DORVEL_TESTDATA) + "/node_diff/" + name;
  auto src = base::ReadFile(path);
  ASSERT_TRUE(src) << path;
  const std::string mine = testing::runScriptText(*src);
  const std::string outPath = ::testing::TempDir() + "node_diff_" + name + ".out";
  const std::string cmd =
      "node -e \"process.stdout.write(String(require('vm').runInThisContext("
      "require('fs').readFileSync(process.argv[1], 'utf8'))))\" \"" + path + "\" >\"" + outPath + "\"";
  ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
  auto theirs = base::ReadFile(outPath);
  std::remove(outPath.c_str());
  ASSERT_TRUE(theirs);
  const auto a = testing::SplitLines(mine), b = testing::SplitLines(*theirs);
  ASSERT_GT(b.size(), 10u) << *theirs;
  int shown = 0, differ = 0;
  for (std::size_t i = 0; i < std::max(a.size(), b.size()); i++) {
    const std::string& x = i < a.size() ? a[i] : std::string("<missing>");
    const std::string& y = i < b.size() ? b[i] : std::string("<missing>");
    if (x == y) continue;
    if (nodeFault != nullptr && y.find(nodeFault) != std::string::npos) {
      std::printf("%s line %zu: node fails (%s)\n", name, i + 1, nodeFault);
      continue;
    }
    differ++;
    if (shown++ < 25) ADD_FAILURE() << "line " << i + 1 << "\n  zolt: " << x << "\n  node: " << y;
  }
  EXPECT_EQ(differ, 0) << differ << " of " << b.size() << " lines differ";
  std::printf("%s: %zu cases compared with node\n", name, b.size());
}

TEST(NodeDiff, TypedArraysAndDataView) { diffAgainstNode("typed_array.js"); }
// node 20 fails to read back some graphs holding several errors ("Unable to deserialize cloned
// data"); those cases are its fault.
TEST(NodeDiff, StructuredClone) { diffAgainstNode("structured_clone.js", "Unable to deserialize cloned data"); }
// node 20 passes "" for captures that did not participate to the replacer of a global replace
// under u or v, where its own exec gives undefined; the script marks such lines.
TEST(NodeDiff, RegExpResults) { diffAgainstNode("regexp.js", "SELF-INCONSISTENT"); }

}  // namespace
}  // namespace zolt::engine

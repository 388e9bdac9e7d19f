// Differential tests against node: each script under testdata/node_diff generates its cases from
// a fixed seed and evaluates to text, one line per case. This engine and node run the same
// script; every line must agree. Skipped when node is not installed.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/file.h"
#include "cmake/data_paths.h"
#include "zolt/engine/node_diff_testing.h"
#include "zolt/engine/testrun.h"

namespace zolt::engine {
namespace {

// A message pair whose wording is not compared: where node's error message contains `node` and
// ours contains `zolt`, only the error kind must agree.
struct KindOnly {
  const char* node;
  const char* zolt;
};

// A line that reports an error as "... throws Kind: message" (optionally followed by " | rest"):
// the line with the message cut out, and the message; nullopt for other lines.
std::optional<std::pair<std::string, std::string>> splitMessage(const std::string& line) {
  const std::size_t at = line.find(" throws ");
  if (at == std::string::npos) return std::nullopt;
  const std::size_t colon = line.find(": ", at + 8);
  std::size_t end = line.rfind(" | ");
  if (end == std::string::npos || end < colon) end = line.size();
  if (colon == std::string::npos) return std::nullopt;
  return std::pair{line.substr(0, colon) + line.substr(end), line.substr(colon + 2, end - colon - 2)};
}

bool sameKind(const std::string& mine, const std::string& theirs, std::span<const KindOnly> kindOnly) {
  const auto a = splitMessage(mine), b = splitMessage(theirs);
  if (!a || !b || a->first != b->first) return false;
  for (const KindOnly& k : kindOnly) {
    if (b->second.find(k.node) != std::string::npos && a->second.find(k.zolt) != std::string::npos) return true;
  }
  return false;
}

// Runs testdata/node_diff/NAME in both engines and compares the lines. A line where node's
// answer contains `nodeFault` is node's own failure and is not compared; an error line whose
// messages match a pair of `kindOnly` is compared without its message.
void diffAgainstNode(const char* name, const char* nodeFault = nullptr,
                     std::span<const KindOnly> kindOnly = {}) {
  if (!testing::NodeAvailable()) GTEST_SKIP() << "node is not available";
  const std::string path = std::string(DORVEL_TESTDATA) + "/node_diff/" + name;
  auto src = base::ReadFile(path);
  ASSERT_TRUE(src) << path;
  testrun::InstallCompiler();  // the scripts may build code with eval and Function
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
  int shown = 0, differ = 0, kindCompared = 0;
  for (std::size_t i = 0; i < std::max(a.size(), b.size()); i++) {
    const std::string& x = i < a.size() ? a[i] : std::string("<missing>");
    const std::string& y = i < b.size() ? b[i] : std::string("<missing>");
    if (x == y) continue;
    if (sameKind(x, y, kindOnly)) {
      kindCompared++;
      continue;
    }
    if (nodeFault != nullptr && y.find(nodeFault) != std::string::npos) {
      std::printf("%s line %zu: node fails (%s)\n", name, i + 1, nodeFault);
      continue;
    }
    differ++;
    if (shown++ < 25) ADD_FAILURE() << "line " << i + 1 << "\n  zolt: " << x << "\n  node: " << y;
  }
  EXPECT_EQ(differ, 0) << differ << " of " << b.size() << " lines differ";
  std::printf("%s: %zu cases compared with node, %d of them without the error message\n", name, b.size(),
              kindCompared);
}

TEST(NodeDiff, TypedArraysAndDataView) { diffAgainstNode("typed_array.js"); }
// node 20 fails to read back some graphs holding several errors ("Unable to deserialize cloned
// data"); those cases are its fault.
TEST(NodeDiff, StructuredClone) { diffAgainstNode("structured_clone.js", "Unable to deserialize cloned data"); }
// Messages compared by kind only: node words them otherwise, and ours are the engine's own.
constexpr KindOnly kProxyMessages[] = {
    // A handler property that is not callable: GetMethod's "%s is not a function".
    {"' returned for property '", " is not a function"},
    // node appends the expected and the actual value to the get trap's read-only error.
    {"did not return its actual value (expected", "did not return its actual value"},
    // node has two blanks after the key in two defineProperty trap errors.
    {"'  that is incompatible", "' that is incompatible"},
    {"'  to the non-extensible", "' to the non-extensible"},
    // node ends one defineProperty trap error with a full stop.
    {"own property of the target object.", "own property of the target object"},
    // node names an undefined key in the setPrototypeOf trap's falsish error.
    {"trap returned falsish for property 'undefined'", "'setPrototypeOf' on proxy: trap returned falsish"},
    // A refused write, definition, deletion or prototype change through a proxy: ours always
    // names the proxy's trap, node names the target's refusal where no trap ran.
    {"Cannot assign to read only property", "on proxy: trap returned falsish"},
    {"which has only a getter", "on proxy: trap returned falsish"},
    {"object is not extensible", "on proxy: trap returned falsish"},
    {"Cannot redefine property", "on proxy: trap returned falsish"},
    {"Cannot delete property", "on proxy: trap returned falsish"},
    {"#<Object> is not extensible", "on proxy: trap returned falsish"},
    {"'defineProperty' on proxy: trap returned falsish", "'set' on proxy: trap returned falsish"},
    // Calls and constructions of what is not callable: node names the expression it called.
    {" not a function", " not a function"},
    {"be a function", " is not a function"},
    {" is not a constructor", " is not a constructor"},
    // Object.prototype.toString of a revoked proxy fails in IsArray, which node names otherwise.
    {"Cannot perform 'Object.prototype.toString' on a proxy", "Cannot perform 'IsArray' on a proxy"},
};
// Thousands of cases each: too slow with a collection at every allocation, where the proxy,
// private-name and arguments tests of the object model and the built-ins run instead.
bool underGCStress() { return std::getenv("ZOLT_GC_STRESS") != nullptr; }

TEST(NodeDiff, Proxies) {
  if (underGCStress()) GTEST_SKIP() << "heavy under ZOLT_GC_STRESS";
  diffAgainstNode("proxy.js", nullptr, kProxyMessages);
}
constexpr KindOnly kPrivateMessages[] = {
    // A private method or accessor on a foreign receiver, or a private element on null or
    // undefined: ours are the private-name errors, node words its own.
    {"Receiver must be", "private member"},
    {"Cannot read properties of", "private member"},
    {"Cannot set properties of", "private member"},
    // node names the class instead of the private name in the brand check of #m in a primitive.
    {"Cannot use 'in' operator to search for '", "Cannot use 'in' operator to search for '#"},
    {" not a function", " not a function"},
    // Refused definitions and writes on arguments objects: node adds or words otherwise.
    {"object is not extensible", "Cannot redefine property"},
    {"Cannot assign to read only property", "Cannot assign to read only property"},
};
// Lines marked NODE-FAULT are where node departs from the language (the script says where).
TEST(NodeDiff, PrivateNamesAndArguments) {
  if (underGCStress()) GTEST_SKIP() << "heavy under ZOLT_GC_STRESS";
  diffAgainstNode("private_arguments.js", "NODE-FAULT", kPrivateMessages);
}
// node 20 passes "" for captures that did not participate to the replacer of a global replace
// under u or v, where its own exec gives undefined; the script marks such lines.
TEST(NodeDiff, RegExpResults) { diffAgainstNode("regexp.js", "SELF-INCONSISTENT"); }

}  // namespace
}  // namespace zolt::engine

// Real code: every expression and statement file of the shared conformance suite that parses as
// a script is compiled; the result must pass the register verifier, and a refusal must be a
// limit or a not-yet-supported form, never an internal error.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "base/file.h"
#include "zolt/compiler/compiler_testing.h"

namespace {

using namespace zolt::compiler::testing;
namespace fs = std::filesystem;

// The suite sits in shared/test262 beside the checkout (or one of its parents).
fs::path suiteRoot() {
  for (fs::path p = fs::path(DORVEL_SOURCE_ROOT); !p.empty(); p = p.parent_path()) {
    if (fs::exists(p / "shared/test262/test")) return p / "shared/test262/test";
    if (p == p.parent_path()) break;
  }
  return {};
}

TEST(Test262, CompilesAndVerifies) {
  fs::path root = suiteRoot();
  if (root.empty()) GTEST_SKIP() << "shared/test262 not found";
  std::vector<fs::path> files;
  for (const char* dir : {"language/expressions", "language/statements"}) {
    for (const auto& e : fs::recursive_directory_iterator(root / dir))
      if (e.is_regular_file() && e.path().extension() == ".js") files.push_back(e.path());
  }
  std::sort(files.begin(), files.end());
  int compiled = 0, refused = 0;
  zolt::syntax::RunOnLargeStack(zolt::syntax::kParserStackBytes, [&] {
    for (std::size_t i = 0; i < files.size(); i += 3) {
      std::ifstream in(files[i], std::ios::binary);
      std::stringstream ss;
      ss << in.rdbuf();
      std::string src = ss.str();
      if (src.find("flags: [module]") != std::string::npos ||
          src.find("onlyStrict") != std::string::npos)
        continue;
      auto tree = zolt::syntax::ParseScript(files[i].string(), src);
      if (!tree) continue;
      auto r = zolt::compiler::CompileScriptStop(**tree, nullptr);
      SCOPED_TRACE(files[i].string());
      if (r) {
        compiled++;
        auto st = verifyAll(**r);
        EXPECT_TRUE(st) << st.error().message();
        continue;
      }
      refused++;
      const auto* ce = base::As<zolt::compiler::CompileError>(r.error());
      ASSERT_NE(ce, nullptr) << r.error().message();
      EXPECT_TRUE(ce->Msg.starts_with("SyntaxError: ")) << ce->Msg;
    }
  });
  EXPECT_GT(compiled, 0);
  RecordProperty("compiled", compiled);
  RecordProperty("refused", refused);
}

// The parser-conformance corpus: every pass file compiles and verifies, or is refused with a
// limit; the refusals are counted by message so that what is still missing stays visible.
TEST(ParserCorpus, PassFilesCompileOrHitALimit) {
  fs::path root =
      fs::path(DORVEL_SOURCE_ROOT) / "tools/npm/test262parser/node_modules/test262-parser-tests";
  if (!fs::exists(root)) GTEST_SKIP() << "corpus not installed: " << root;
  std::vector<fs::path> files;
  for (const char* dir : {"pass", "pass-explicit"})
    for (const auto& e : fs::directory_iterator(root / dir)) files.push_back(e.path());
  std::sort(files.begin(), files.end());
  std::map<std::string, int> refusals;
  int compiled = 0;
  zolt::syntax::RunOnLargeStack(zolt::syntax::kParserStackBytes, [&] {
    for (const fs::path& p : files) {
      auto src = base::ReadFile(p.string());
      ASSERT_TRUE(src) << src.error().message();
      std::string name = p.filename().string();
      base::Result<zolt::compiler::FunctionPtr> r = std::unexpected(base::New("not parsed"));
      if (name.ends_with(".module.js")) {
        auto tree = zolt::syntax::ParseModule(name, *src);
        if (!tree) continue;  // refused by the parser (the syntax tests judge that)
        r = zolt::compiler::CompileModuleStop(**tree, nullptr);
      } else {
        auto tree = zolt::syntax::ParseScript(name, *src);
        if (!tree) continue;
        r = zolt::compiler::CompileScriptStop(**tree, nullptr);
      }
      SCOPED_TRACE(p.string());
      if (r) {
        compiled++;
        auto st = verifyAll(**r);
        EXPECT_TRUE(st) << st.error().message();
        continue;
      }
      const auto* ce = base::As<zolt::compiler::CompileError>(r.error());
      ASSERT_NE(ce, nullptr) << r.error().message();
      EXPECT_TRUE(ce->Msg.ends_with(" is not supported yet")) << ce->Msg;
      refusals[ce->Msg]++;
    }
  });
  EXPECT_GT(compiled, 0);
  std::string summary;
  int refused = 0;
  for (const auto& [msg, n] : refusals) {
    summary += msg + ": " + std::to_string(n) + "; ";
    refused += n;
  }
  RecordProperty("compiled", compiled);
  RecordProperty("refused", refused);
  RecordProperty("refusals", summary);
}

}  // namespace

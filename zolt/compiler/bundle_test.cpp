// Large real bundles from the npm folders of the repo (the TypeScript compiler and an ECMAScript
// parser, in its script and module builds): each compiles with no refusal and no internal error, and every
// function of the result passes the register verifier.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "base/file.h"
#include "zolt/compiler/compiler_testing.h"

namespace {

using namespace zolt::compiler::testing;
namespace fs = std::filesystem;

int countFunctions(const zolt::bytecode::Function& fn) {
  int n = 1;
  for (const auto& c : fn.Children) n += countFunctions(*c);
  return n;
}

TEST(Bundles, CompileAndVerify) {
  if (std::getenv("ZOLT_GC_STRESS")) GTEST_SKIP() << "megabytes of source";
  const fs::path npm = fs::path(DORVEL_SOURCE_ROOT) / "tools/npm";
  std::vector<fs::path> files;
  const fs::path tsLib = npm / "tscorpus/node_modules/typescript/lib";
  if (fs::exists(tsLib))
    for (const auto& e : fs::directory_iterator(tsLib))
      if (e.path().extension() == ".js") files.push_back(e.path());
  for (const char* name : {"acorn.js", "acorn.mjs"}) {
    const fs::path acorn = npm / "parsebench/node_modules/acorn/dist" / name;
    if (fs::exists(acorn)) files.push_back(acorn);
  }
  if (files.empty()) GTEST_SKIP() << "npm bundles not installed under " << npm;
  std::sort(files.begin(), files.end());
  for (const fs::path& p : files) {
    SCOPED_TRACE(p.string());
    auto src = base::ReadFile(p.string());
    ASSERT_TRUE(src) << src.error().message();
    auto r = compileSource(*src, p.extension() == ".mjs");
    ASSERT_TRUE(r) << errorText(r.error());
    auto st = verifyAll(**r);
    EXPECT_TRUE(st) << st.error().message();
    RecordProperty(p.filename().string(), countFunctions(**r));
  }
}

}  // namespace

// Eval code compiled against a direct eval site's description: declaration instantiation into
// the caller's eval-variable object, its parameters or the globals, strict eval code, and nested
// eval sites that reuse the caller's level records.
#include <gtest/gtest.h>

#include "zolt/compiler/compiler_testing.h"

namespace {

using namespace zolt::compiler::testing;
namespace zc = zolt::compiler;

// The first eval site of fn or its children, depth first.
std::shared_ptr<const zolt::bytecode::EvalScope> evTestFirstSite(const zolt::bytecode::Function& fn) {
  if (fn.Extra && !fn.Extra->Evals.empty()) return fn.Extra->Evals[0];
  for (const auto& c : fn.Children)
    if (auto s = evTestFirstSite(*c)) return s;
  return nullptr;
}

struct EvTestResult {
  std::shared_ptr<const zc::EvalCaller> caller;
  zc::FunctionPtr fn;
  std::string text;
};

EvTestResult evTestCompile(const std::string& outer, const std::string& code) {
  EvTestResult out;
  auto r = compileSource(outer, false);
  EXPECT_TRUE(r) << errorText(r.error());
  if (!r) return out;
  auto site = evTestFirstSite(**r);
  EXPECT_NE(site, nullptr);
  if (!site) return out;
  out.caller = zc::EvalCallerOf(site);
  auto tree = zolt::syntax::ParseEval("e.js", std::make_shared<const std::string>(code),
                                      &out.caller->env);
  EXPECT_TRUE(tree) << tree.error().message();
  if (!tree) return out;
  auto fn = zc::CompileEvalStop(**tree, nullptr);
  EXPECT_TRUE(fn) << errorText(fn.error());
  if (!fn) return out;
  auto st = verifyAll(**fn);
  EXPECT_TRUE(st) << st.error().message();
  out.fn = *fn;
  out.text = listing(**fn);
  return out;
}

TEST(EvalCode, DeclarationsAndScopes) {
  struct Case {
    std::string name, outer, code;
    std::vector<std::string> want, not_;
  };
  const Case cases[] = {
      {"vars and functions go to the holder, made on first need",
       "function f() { eval(''); }",
       "var a; function g() {}",
       {"JmpNotUndef", "NewObject", "LoadNull", "SetProto", "ToObject", "JmpWith", "DefineField"},
       {"SetGlobal"}},
      {"a function named like a parameter is stored into it", "function f(x) { eval(''); }",
       "function x() {}", {"SetEnv"}, {"NewObject", "DefineField"}},
      {"sloppy eval at the top level declares globals", "eval('');",
       "var v; function h() {}",
       {"SetGlobal", "globals lexical=[] function=[h] var=[v] annexb=[]"}, {"NewObject"}},
      {"strict eval code keeps its declarations", "function f() { eval(''); }",
       "'use strict'; var s = 1; function k() {}", {}, {"NewObject", "globals", "JmpWith"}},
      {"eval code reads the caller's variables", "function f(p) { let q = 2; eval(''); }",
       "p + q", {"GetEnvChk"}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = evTestCompile(c.outer, c.code);
    for (const auto& w : c.want) EXPECT_NE(r.text.find(w), std::string::npos) << w << "\n" << r.text;
    for (const auto& w : c.not_) EXPECT_EQ(r.text.find(w), std::string::npos) << w << "\n" << r.text;
  }
}

TEST(EvalCode, NestedSitesReuseTheCallersLevels) {
  auto r = evTestCompile("function f(p) { eval(''); }", "eval('p')");
  ASSERT_TRUE(r.fn);
  auto inner = evTestFirstSite(*r.fn);
  ASSERT_NE(inner, nullptr);
  ASSERT_NE(inner->Env, nullptr);
  // The eval code has no environment of its own: its site starts at the caller's level record.
  EXPECT_EQ(inner->Env.get(), r.caller->scope->Env.get());
  EXPECT_EQ(inner->Var, 0);
}

// Every CallEval of fn and its children names a site the function itself describes.
void evTestSitesKnown(const zolt::bytecode::Function& fn, int& calls) {
  namespace bc = zolt::bytecode;
  const std::size_t sites = fn.Extra ? fn.Extra->Evals.size() : 0;
  for (std::size_t pc = 0; pc < fn.Code.size(); pc += 1 + std::size_t(bc::ExtraWords(bc::OpOf(fn.Code[pc])))) {
    if (bc::OpOf(fn.Code[pc]) != bc::Op::CallEval) continue;
    calls++;
    EXPECT_LT(fn.Code[pc + 1], sites) << fn.Name << " at " << pc;
  }
  for (const auto& c : fn.Children) evTestSitesKnown(*c, calls);
}

// Sibling functions compiled one after another may reuse the addresses of an earlier function's
// compile state and environments: a later one must still get its own site descriptions.
TEST(EvalCode, SiblingFunctionsGetTheirOwnSites) {
  const char* cases[] = {
      "run(function () { eval('')(x); });\n"
      "run(function () { function g() { [] instanceof p; } });\n"
      "run(function () { eval(''); function g() { try { } finally { } } });\n",
      "function a() { eval('1'); }\nfunction b() { function c() {} }\nfunction d() { eval('2'); }\n",
      "function a() { { let x; eval('x'); } }\nfunction b() { { let y; eval('y'); } }\n"
      "function c() { eval('3'); }\n",
      "var f = [1, 2, 3].map(function (i) { return function () { return eval('i'); }; });\n",
  };
  for (const char* src : cases) {
    SCOPED_TRACE(src);
    auto r = compileSource(src, false);
    ASSERT_TRUE(r) << errorText(r.error());
    int calls = 0;
    evTestSitesKnown(**r, calls);
    EXPECT_GT(calls, 0);
  }
}

}  // namespace

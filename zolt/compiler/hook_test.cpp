// The dynamic code entry points: functions assembled from parameter and body texts (against the
// node runtime's verdicts and texts, testdata/dynamic_cases.txt from dynamic_cases.mjs), the
// refusal of texts that break out of their place, eval code and scripts.
#include <gtest/gtest.h>

#include <sstream>

#include "base/file.h"
#include "zolt/compiler/compiler_testing.h"

namespace {

using namespace zolt::compiler::testing;
namespace zc = zolt::compiler;

std::string hkTestUnhex(const std::string& h) {
  if (h == "-") return "";
  std::string out;
  for (std::size_t i = 0; i + 1 < h.size(); i += 2)
    out.push_back(char(std::stoi(h.substr(i, 2), nullptr, 16)));
  return out;
}

std::string hkTestMessage(const base::Error& e) {
  if (const auto* ce = base::As<zc::CompileError>(e)) return ce->Message();
  if (const auto* se = base::As<zolt::syntax::SyntaxError>(e)) return se->Message();
  return e.message();
}

TEST(Hook, FunctionTextsAgreeWithNode) {
  auto data = base::ReadFile(std::string(DORVEL_SOURCE_ROOT) +
                             "/zolt/compiler/testdata/dynamic_cases.txt");
  ASSERT_TRUE(data) << data.error().message();
  zc::Context ctx;
  zc::Hook hook(ctx);
  std::istringstream in(*data);
  std::string line;
  int n = 0;
  while (std::getline(in, line)) {
    if (line.empty()) continue;
    std::istringstream f(line);
    std::string kind, params, body, verdict, text;
    std::getline(f, kind, '\t');
    std::getline(f, params, '\t');
    std::getline(f, body, '\t');
    std::getline(f, verdict, '\t');
    std::getline(f, text, '\t');
    params = hkTestUnhex(params);
    body = hkTestUnhex(body);
    int k = std::stoi(kind);
    auto r = hook.CompileFunction("anon.js", params, body, k & 1, k & 2);
    SCOPED_TRACE("kind " + kind + " params [" + params + "] body [" + body + "]");
    n++;
    if (verdict == "error") {
      EXPECT_FALSE(r) << "accepted";
      continue;
    }
    ASSERT_TRUE(r) << errorText(r.error());
    ASSERT_EQ((*r)->Children.size(), 1u);
    const zolt::bytecode::Function& fn = *(*r)->Children[0];
    EXPECT_EQ(fn.Name, "anonymous");
    EXPECT_EQ(fn.SourceText(), hkTestUnhex(text));
    EXPECT_TRUE(verifyAll(**r)) << listing(**r);
  }
  EXPECT_GT(n, 40);
}

TEST(Hook, BreakOutsAreRefusedWithTheirMessages) {
  zc::Context ctx;
  zc::Hook hook(ctx);
  struct Case {
    std::string params, body;
    bool generator;
    std::string message;  // "" for a parse error of the parser's own
  };
  const Case cases[] = {
      {"){ (function(", "})", false, "Arg string terminates parameters early"},
      {"", "} function g() {", false, "Function body ends the function early"},
      {"", "} function* anonymous() {", true, "Function body ends the function early"},
      {"", "}; function* g() {", true, "Function body ends the function early"},
      {"", "}) (", false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.params + " | " + c.body);
    auto r = hook.CompileFunction("d.js", c.params, c.body, c.generator, false);
    ASSERT_FALSE(r);
    const auto* ce = base::As<zc::CompileError>(r.error());
    if (c.message.empty()) {
      EXPECT_EQ(ce, nullptr);
      EXPECT_NE(base::As<zolt::syntax::SyntaxError>(r.error()), nullptr);
      continue;
    }
    ASSERT_NE(ce, nullptr) << r.error().message();
    EXPECT_EQ(ce->Msg, "SyntaxError: " + c.message);
    EXPECT_EQ(ce->Message(), c.message);
    EXPECT_EQ(ce->Name, "d.js");
    EXPECT_EQ(ce->Line, 1);
    EXPECT_EQ(ce->Col, 1);
  }
  zc::CompileError internal;
  internal.Msg = "internal: broken";
  EXPECT_EQ(internal.Message(), "internal: broken");
}

TEST(Hook, AssembledFunctions) {
  zc::Context ctx;
  zc::Hook hook(ctx);
  auto r = hook.CompileFunction("f.js", "a,b", "return a + b", false, false);
  ASSERT_TRUE(r) << errorText(r.error());
  EXPECT_EQ((*r)->SourceText(), "function anonymous(a,b\n) {\nreturn a + b\n}");
  EXPECT_EQ((*r)->Kind, zolt::bytecode::Kind::Script);
  EXPECT_EQ((*r)->Children[0]->Kind, zolt::bytecode::Kind::Normal);

  // The function's own name is a global of the unit: the body reads the global object.
  r = hook.CompileFunction("f.js", "", "return anonymous", false, false);
  ASSERT_TRUE(r) << errorText(r.error());
  std::string text = listing(**r);
  EXPECT_NE(text.find("GetGlobal"), std::string::npos) << text;

  r = hook.CompileFunction("f.js", "", "yield 1", true, false);
  ASSERT_TRUE(r) << errorText(r.error());
  EXPECT_EQ((*r)->SourceText().substr(0, 10), "function* ");
  EXPECT_TRUE((*r)->Children[0]->Generator);
}

TEST(Hook, ScriptsAndEvalCode) {
  zc::Context ctx;
  zc::Hook hook(ctx);
  auto s = hook.CompileScript("s.js", std::make_shared<const std::string>("var x = 1; x + 1"));
  ASSERT_TRUE(s) << errorText(s.error());
  auto bad = hook.CompileScript("s.js", std::make_shared<const std::string>("var ="));
  ASSERT_FALSE(bad);
  EXPECT_NE(base::As<zolt::syntax::SyntaxError>(bad.error()), nullptr);

  // Indirect eval: global code, no caller levels.
  auto e = hook.CompileEval("e.js", std::make_shared<const std::string>("var g = 2; g"), nullptr);
  ASSERT_TRUE(e) << errorText(e.error());

  // Direct eval against a caller's description, and the stop function's error unchanged.
  auto outer = compileSource("function f(a) { let b = a; return eval('a + b'); }", false);
  ASSERT_TRUE(outer) << errorText(outer.error());
  const auto& fn = *(*outer)->Children[0];
  ASSERT_TRUE(fn.Extra && !fn.Extra->Evals.empty());
  auto d = hook.CompileEval("e.js", std::make_shared<const std::string>("a + b"),
                            fn.Extra->Evals[0]);
  ASSERT_TRUE(d) << errorText(d.error());
  auto stopped = hook.CompileFunction("f.js", "", "return 1", false, false,
                                      [] { return base::New("interrupted"); });
  ASSERT_FALSE(stopped);
  EXPECT_EQ(stopped.error().message(), "interrupted");
  EXPECT_EQ(hkTestMessage(stopped.error()), "interrupted");
}

}  // namespace

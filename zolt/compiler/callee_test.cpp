// Callee descriptions: the text of each call instruction's callee as the source wrote it, and
// the per-source cache behind them.
#include <gtest/gtest.h>

#include <sstream>

#include "base/file.h"

#include "zolt/compiler/compiler_testing.h"

namespace {

using namespace zolt::compiler::testing;
namespace zc = zolt::compiler;
namespace bc = zolt::bytecode;

bool ceTestIsCall(bc::Op op) {
  return op == bc::Op::Call || op == bc::Op::New || op == bc::Op::CallSpread ||
         op == bc::Op::NewSpread || op == bc::Op::CallEval || op == bc::Op::ApplyArguments;
}

// The descriptions of every call instruction of fn, in code order, then its children's.
void ceTestDescribeAll(zc::Context& ctx, const bc::Function& fn, std::vector<std::string>& out) {
  for (std::uint32_t i = 0; i < fn.Code.size(); i += 1 + bc::ExtraWords(bc::OpOf(fn.Code[i])))
    if (ceTestIsCall(bc::OpOf(fn.Code[i]))) out.push_back(ctx.DescribeCallee(&fn, i));
  for (const auto& c : fn.Children) ceTestDescribeAll(ctx, *c, out);
}

std::vector<std::string> ceTestDescribe(zc::Context& ctx, const std::string& src) {
  std::vector<std::string> out;
  auto r = compileSource(src, false);
  EXPECT_TRUE(r) << errorText(r.error());
  if (r) ceTestDescribeAll(ctx, **r, out);
  return out;
}

TEST(Callee, DescriptionsOfCallShapes) {
  zc::Context ctx;
  using V = std::vector<std::string>;
  struct Case {
    std::string src;
    V want;
  };
  const Case cases[] = {
      {"obj.run()", {"obj.run"}},
      {"obj?.run()", {"obj?.run"}},
      {"obj[key]()", {"obj[key]"}},
      {"obj['run']()", {"obj.run"}},
      {"obj[0]()", {"obj[0]"}},
      {"f()()", {"f", "f(...)"}},
      {"new Foo().run()", {"Foo", "(intermediate value).run"}},
      {"new x.Y()", {"x.Y"}},
      {"a(); b()", {"a", "b"}},
      {"(a + b + c)()", {"(a + b + c)"}},
      {"(a - b + c)()", {"((a - b) + c)"}},
      {"(a ** b ** c)()", {"(a ** (b ** c))"}},
      {"(a && b || c)()", {"((a && b) || c)"}},
      {"(1 + 2)()", {"3"}},
      {"(-0)()", {"0"}},
      {"(1e21)()", {"1e+21"}},
      {"('x')()", {"\"x\""}},
      {"(!0)()", {"true"}},
      {"(null)()", {"null"}},
      {"(cond ? f : g)()", {"(intermediate value)(intermediate value)(intermediate value)"}},
      {"(function () {})()", {"(intermediate value)"}},
      {"(() => 0)()", {"(intermediate value)"}},
      {"(a, b)()", {"(a , b)"}},
      {"(typeof a)()", {"(typeof a)"}},
      {"(-a)()", {"(-a)"}},
      {"(a++)()", {"(a++)"}},
      {"[a, , b]()", {"[a,(intermediate value),b]"}},
      {"({a: 1, b})()", {"{(intermediate value)(intermediate value)}"}},
      {"`${a}x${b}`()", {"ab"}},
      {"/x/gi()", {"/x/gi"}},
      {"(a = b)()", {"a"}},
      {"this.f()", {"this.f"}},
      {"tag`x`", {"tag"}},
      // The class's own calls of its initialisers have no source call and no description.
      {"class A { x = f(); static y = g(); constructor() { h(); } }", {"", "", "h", "f", "g"}},
      {"function outer() { inner(); }", {"inner"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.src);
    EXPECT_EQ(ceTestDescribe(ctx, c.src), c.want);
  }
}

// Shapes whose outermost call fails, with node's callee text (testdata/callee_cases.txt from
// callee_cases.mjs); the outermost call is the last call instruction of the script.
TEST(Callee, AgreesWithNodeOnCallShapes) {
  auto data = base::ReadFile(std::string(DORVEL_SOURCE_ROOT) +
                             "/zolt/compiler/testdata/callee_cases.txt");
  ASSERT_TRUE(data) << data.error().message();
  zc::Context ctx;
  std::istringstream in(*data);
  std::string line;
  int n = 0;
  while (std::getline(in, line)) {
    auto tab = line.find('\t');
    if (tab == std::string::npos) continue;
    std::string src = line.substr(0, tab), want = line.substr(tab + 1);
    SCOPED_TRACE(src);
    auto r = compileSource(src, false);
    ASSERT_TRUE(r) << errorText(r.error());
    std::string got = "(no call)";
    const bc::Function& fn = **r;
    for (std::uint32_t i = 0; i < fn.Code.size(); i += 1 + bc::ExtraWords(bc::OpOf(fn.Code[i])))
      if (ceTestIsCall(bc::OpOf(fn.Code[i]))) got = ctx.DescribeCallee(&fn, i);
    EXPECT_EQ(got, want);
    n++;
  }
  EXPECT_GT(n, 40);
}

TEST(Callee, NoDescriptionWithoutAMatch) {
  zc::Context ctx;
  // Not a call instruction, outside the code, no function.
  auto r = compileSource("f()", false);
  ASSERT_TRUE(r);
  EXPECT_EQ(ctx.DescribeCallee(nullptr, 0), "");
  EXPECT_EQ(ctx.DescribeCallee(r->get(), 0), "");
  EXPECT_EQ(ctx.DescribeCallee(r->get(), std::uint32_t((*r)->Code.size())), "");
  // A source over the size budget is not parsed again.
  std::string big = "f();\n" + std::string(std::size_t(5) << 20, ' ');
  EXPECT_EQ(ceTestDescribe(ctx, big), std::vector<std::string>{""});
  // A callee too long to show gets none.
  std::string chain = "a";
  for (int i = 0; i < 200; i++) chain += ".b";
  EXPECT_EQ(ceTestDescribe(ctx, chain + "()"), std::vector<std::string>{""});
}

TEST(Callee, OneParsePerSourceAndABoundedCache) {
  zc::Context ctx;
  // Many functions of one source, described in turn, cycling: every one keeps its text.
  std::string src;
  for (int i = 0; i < 100; i++)
    src += "function f" + std::to_string(i) + "() { o.m" + std::to_string(i) + "(); }\n";
  auto r = compileSource(src, false);
  ASSERT_TRUE(r);
  for (int round = 0; round < 2; round++)
    for (std::size_t i = 0; i < (*r)->Children.size(); i++) {
      std::vector<std::string> got;
      ceTestDescribeAll(ctx, *(*r)->Children[i], got);
      EXPECT_EQ(got, std::vector<std::string>{"o.m" + std::to_string(i)});
    }
  // More sources than the cache keeps still describe correctly.
  for (int i = 0; i < 20; i++)
    EXPECT_EQ(ceTestDescribe(ctx, "x" + std::to_string(i) + ".y()"),
              std::vector<std::string>{"x" + std::to_string(i) + ".y"});
}

}  // namespace

// The limits of the instruction format: registers, constants, jump distances, inline-cache
// slots, environment slots and argument counts, each just at and just past its bound, and the
// retry that moves bindings into the environment when registers run out.
#include <gtest/gtest.h>

#include <functional>

#include "zolt/compiler/compiler_internal.h"
#include "zolt/compiler/compiler_testing.h"

namespace {

using namespace zolt::compiler::testing;
using zolt::bytecode::Function;
using zolt::compiler::FunctionPtr;

std::string repeat(int n, const std::function<std::string(int)>& f, const char* sep = "") {
  std::string out;
  for (int i = 0; i < n; i++) out += (i ? sep : "") + f(i);
  return out;
}

// A function with n block-scoped lets: one register each, none of them spillable.
std::string lets(int n) {
  return "function f() { { " +
         repeat(n, [](int i) { return "let v" + std::to_string(i) + " = 0;"; }) + " } }";
}
std::string params(int n) {
  return "function f(" +
         repeat(
             n, [](int i) { return "p" + std::to_string(i); }, ",") +
         ") {}";
}
std::string constants(int n) {
  return "function f() { var x; " +
         repeat(n, [](int i) { return "x = " + std::to_string(i) + ".5;"; }) + " }";
}
std::string forward(int n) {
  return "function f(c, x, y) { if (c) { " + repeat(n, [](int) { return "x = y;"; }) + " } }";
}
std::string backward(int n) {
  return "function f(x, y) { while (true) { " + repeat(n, [](int) { return "x = y;"; }) + " } }";
}
std::string slots(int n) {
  return "function f(o) { " + repeat(n, [](int) { return "o.a;"; }) + " }";
}
// A yield, or a direct eval, inside n nested block environments (each block's let is captured).
std::string suspendDepth(int n, const std::string& head = "function* g() { ",
                         const std::string& at = "yield; ") {
  return head +
         repeat(n, [](int i) {
           std::string v = "b" + std::to_string(i);
           return "{ let " + v + "; () => " + v + "; ";
         }) +
         at + repeat(n, [](int) { return "}"; }) + " }";
}
std::string arguments(int n) {
  return "function f(g) { g(" +
         repeat(
             n, [](int) { return "0"; }, ",") +
         "); }";
}

const Function& child(const FunctionPtr& top) { return *top->Children.at(0); }

struct Case {
  std::string name;
  std::string src;
  std::string want;  // "ok" or the compile error's message
};

TEST(Limits, AtAndPastEachBound) {
  const std::string regs =
      "SyntaxError: function needs more than 256 registers is not supported yet";
  const std::string jump =
      "SyntaxError: jump offset out of range (a jump over more than 32767 instructions) is not "
      "supported yet";
  const Case cases[] = {
      {"256 lets", lets(256), "ok"},
      {"257 lets", lets(257), regs},
      {"256 params", params(256), "ok"},
      {"257 params", params(257), regs},
      {"65536 constants", constants(65536), "ok"},
      {"65537 constants", constants(65537),
       "SyntaxError: function needs more than 65536 constants is not supported yet"},
      {"forward 32767", forward(32767), "ok"},
      {"forward 32768", forward(32768), jump},
      {"backward -32768", backward(32767), "ok"},
      {"backward -32769", backward(32768), jump},
      {"65536 slots", slots(65536), "ok"},
      {"65537 slots", slots(65537),
       "SyntaxError: function needs more than 65536 property and global variable accesses is not "
       "supported yet"},
      {"253 arguments", arguments(253), "ok"},
      {"254 arguments", arguments(254), regs},
      {"yield at environment depth 255", suspendDepth(255), "ok"},
      {"yield at environment depth 256", suspendDepth(256),
       "SyntaxError: generator too large is not supported yet"},
      {"direct eval at environment depth 255", suspendDepth(255, "function f() { ", "eval(''); "),
       "ok"},
      {"direct eval at environment depth 256", suspendDepth(256, "function f() { ", "eval(''); "),
       "SyntaxError: function too large for a direct eval is not supported yet"},
      {"256 arguments", arguments(256),
       "SyntaxError: too many arguments in one call is not supported yet"},
  };
  {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      auto r = compileSource(c.src, false);
      if (c.want == "ok") {
        ASSERT_TRUE(r) << errorText(r.error());
        auto st = verifyAll(**r);
        EXPECT_TRUE(st) << st.error().message();
      } else {
        ASSERT_FALSE(r);
        const auto* ce = base::As<zolt::compiler::CompileError>(r.error());
        ASSERT_NE(ce, nullptr) << r.error().message();
        EXPECT_EQ(ce->Msg, c.want);
      }
    }
  }
}

// The deepest nesting the parser accepts compiles without exhausting the native stack.
TEST(Limits, DeepNesting) {
  const int n = 9000;
  auto nest = [&](std::string open, std::string mid, std::string close) {
    std::string s;
    for (int i = 0; i < n; i++) s += open;
    s += mid;
    for (int i = 0; i < n; i++) s += close;
    return s;
  };
  const std::string cases[] = {
      "var x, y; if (" + nest("!", "x", "") + ") y();",
      "var a, b; a = " + nest("a ? b : ", "b", ""),
      "var a, b; " + nest("a = ", "b", "") + ";",
      [&] {
        std::string s;
        for (int i = 0; i < n / 8; i++) s += "(function () { return ";
        s += "1";
        for (int i = 0; i < n / 8; i++) s += "; })";
        return s + ";";
      }(),
      "var a; " + nest("{ ", "a;", " }"),
      "var a; " + nest("if (a) ", "a;", ""),
  };
  for (const std::string& src : cases) {
    SCOPED_TRACE(src.substr(0, 40));
    auto r = compileSource(src, false);
    // A long conditional chain may exceed the jump range; that is a limit, not a crash.
    if (r) {
      auto st = verifyAll(**r);
      EXPECT_TRUE(st) << st.error().message();
    } else {
      EXPECT_TRUE(errorText(r.error()).ends_with("is not supported yet")) << errorText(r.error());
    }
  }
}

const Function* childNamed(const Function& top, std::string_view name) {
  for (const auto& c : top.Children)
    if (c->Name == name) return c.get();
  return nullptr;
}

// 300 variables do not fit the registers: the function is compiled again with its variables in
// its environment, and the retry leaves no trace on the rest of the unit.
TEST(Limits, SpillRetryMovesVariablesIntoTheEnvironment) {
  std::string big =
      "function big() { var " +
      repeat(
          300, [](int i) { return "v" + std::to_string(i) + " = " + std::to_string(i); }, ", ") +
      "; return " +
      repeat(
          300, [](int i) { return "v" + std::to_string(i); }, " + ") +
      "; }";
  auto alone = compileSource(big, false);
  ASSERT_TRUE(alone) << errorText(alone.error());
  auto mixed = compileSource("var q = 1; function before() { var a = q; return () => a; }\n" + big +
                                 "\nfunction after(x) { return x + 1; }",
                             false);
  ASSERT_TRUE(mixed) << errorText(mixed.error());
  for (const auto& r : {alone, mixed}) {
    auto st = verifyAll(**r);
    EXPECT_TRUE(st) << st.error().message();
  }
  const Function* a = childNamed(**alone, "big");
  const Function* m = childNamed(**mixed, "big");
  ASSERT_TRUE(a && m);
  EXPECT_EQ(a->CaptureLayout.size(), 108u);  // 300 - 192 of them
  std::string la = listing(*a), lm = listing(*m);
  EXPECT_NE(la.find("SetEnv "), std::string::npos);
  EXPECT_NE(la.find("GetEnv0 "), std::string::npos);
  // Same code apart from the line table (the function starts on another line).
  EXPECT_EQ(la.substr(0, la.find("  lines")), lm.substr(0, lm.find("  lines")));
}

// A key-run literal sets the register window flag, so the shortage first recompiles the
// function without key runs; that still does not fit, so its variable moves to the environment.
TEST(Limits, HoistRetryThenSpillRetry) {
  std::string src = "function f() { var o = {a: 1, b: 2}; { " +
                    repeat(256, [](int i) { return "let v" + std::to_string(i) + " = o;"; }) +
                    " } }";
  auto r = compileSource(src, false);
  ASSERT_TRUE(r) << errorText(r.error());
  auto st = verifyAll(**r);
  EXPECT_TRUE(st) << st.error().message();
  const Function& f = child(*r);
  std::string l = listing(f);
  EXPECT_EQ(l.find("NewObjectLit"), std::string::npos);
  EXPECT_NE(l.find("NewObject "), std::string::npos);
  EXPECT_EQ(f.CaptureLayout.size(), 1u);
  EXPECT_EQ(f.NumRegs, 256);
}

// Hoisting takes the register the block then lacks: the function is compiled again without
// hoisting, its literal loaded inside the loop, while another function keeps its hoisted load.
TEST(Limits, HoistRetryDropsHoistingOfThatFunctionOnly) {
  std::string src = "function f(c, x) { while (c) { x = x * 1000; { " +
                    repeat(254, [](int i) { return "let v" + std::to_string(i) + " = x;"; }) +
                    " } } }\nfunction g(c, x) { while (c) x = x * 1000; }";
  auto r = compileSource(src, false);
  ASSERT_TRUE(r) << errorText(r.error());
  auto st = verifyAll(**r);
  EXPECT_TRUE(st) << st.error().message();
  std::string f = listing(*childNamed(**r, "f"));
  std::string g = listing(*childNamed(**r, "g"));
  EXPECT_GT(f.find("LoadInt 2 1000"), f.find("JmpF 0"));
  EXPECT_LT(g.find("LoadInt 2 1000"), g.find("JmpF 0"));
}

// The spill set: the least used candidates first, equal counts in scope order, at least 32 of
// them, parameters and captured bindings never.
TEST(Limits, SpillVictimsAreTheLeastUsed) {
  struct Case {
    std::string name;
    std::string src;
    std::vector<std::string> want;  // sorted names
  };
  std::string forty = repeat(40, [](int i) { return "var w" + std::to_string(i) + ";"; });
  std::string keepers = repeat(8, [](int i) {
    std::string v = "w" + std::to_string(i);
    return v + "++;" + v + "++;";
  });
  std::vector<std::string> last32;
  for (int i = 8; i < 40; i++) last32.push_back("w" + std::to_string(i));
  std::sort(last32.begin(), last32.end());
  std::vector<std::string> first32;
  for (int i = 0; i < 32; i++) first32.push_back("w" + std::to_string(i));
  std::sort(first32.begin(), first32.end());
  const Case cases[] = {
      {"heavily used stay", "function f(p) { " + forty + keepers + " }", last32},
      {"equal counts in scope order", "function f(p) { " + forty + " }", first32},
      {"fewer than 32: all but parameters and captured",
       "function f(p, q) { var a, b, c; () => c; p; p; }", {"a", "b"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto tree = zolt::syntax::ParseScript("t.js", c.src);
    ASSERT_TRUE(tree) << tree.error().message();
    auto* d = zolt::syntax::As<zolt::syntax::FuncDecl>((*tree)->Body[0]);
    ASSERT_NE(d, nullptr);
    auto v = zolt::compiler::spillVictims(d->Func);
    ASSERT_TRUE(v);
    std::vector<std::string> got;
    for (const auto* b : *v) got.emplace_back(b->Name);
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, c.want);
  }
}

}  // namespace

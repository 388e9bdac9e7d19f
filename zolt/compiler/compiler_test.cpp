// Compile errors and their positions, cancellation, and the constant pool and line table rules.
#include <gtest/gtest.h>

#include <thread>

#include "zolt/compiler/compiler_internal.h"
#include "zolt/compiler/compiler_testing.h"

namespace {

using namespace zolt::compiler::testing;
namespace zc = zolt::compiler;

struct ErrorCase {
  std::string src;
  bool module;
  std::string want;  // "line:col: message"
};

TEST(Compiler, ErrorsAndTheirPositions) {
  const std::string later = " is not supported yet";
  std::string zeros = "0";
  for (int i = 0; i < 300; i++) zeros += ",0";
  const ErrorCase cases[] = {
      {"f(" + zeros + ");", false, "1:1: SyntaxError: too many arguments in one call" + later},
      {"function f() { x.y;\n  g(" + zeros + "); }", true,
       "2:3: SyntaxError: too many arguments in one call" + later},
      {"class A { m() { super.x(" + zeros + "); } }", false,
       "1:17: SyntaxError: too many arguments in one call" + later},
  };
  for (const ErrorCase& c : cases) {
    SCOPED_TRACE(c.src);
    auto r = compileSource(c.src, c.module);
    if (r) {
      EXPECT_EQ(c.want, "ok");
      continue;
    }
    std::string got = errorText(r.error());
    if (!base::As<zc::CompileError>(r.error())) got = "parse: " + got;
    EXPECT_EQ(got, c.want);
  }
}

TEST(Compiler, CompileErrorText) {
  std::string src = "\n  f(0";
  for (int i = 0; i < 300; i++) src += ",0";
  auto r = compileSource(src + ");", false);
  ASSERT_FALSE(r);
  const auto* ce = base::As<zc::CompileError>(r.error());
  ASSERT_NE(ce, nullptr);
  EXPECT_EQ(r.error().message(),
            "t.js:2:3: SyntaxError: too many arguments in one call is not supported yet");
  EXPECT_EQ(ce->Message(), "too many arguments in one call is not supported yet");
  EXPECT_EQ(ce->Pos, 3);
}

TEST(Compiler, StopCallbackEndsWithItsError) {
  const base::Error stop = base::New("stopped here");
  int calls = 0;
  auto r = compileSource("var a = 1; a++;", false, [&] {
    calls++;
    return stop;
  });
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().same(stop));
  EXPECT_EQ(calls, 1);

  // A long statement list is polled every 1024 statements.
  std::string src;
  for (int i = 0; i < 3000; i++) src += "a;";
  calls = 0;
  auto ok = compileSource(src, false, [&] {
    calls++;
    return base::Error();
  });
  ASSERT_TRUE(ok) << errorText(ok.error());
  EXPECT_TRUE(verifyAll(**ok));
  EXPECT_EQ(calls, 3);
}

// A bare function state over a one-line file, for the rules of constants and line entries.
struct bareState {
  zolt::syntax::File file{"t.js", std::make_shared<const std::string>("abc def")};
  zc::scriptState script;
  zc::hoistState hoist;
  zc::compiler c{&file, &script, &hoist};
  zc::funcState fs{&c, nullptr, nullptr, zolt::bytecode::Kind::Script};
};

TEST(Compiler, ConstantPoolSharing) {
  bareState b;
  auto& fs = b.fs;
  EXPECT_NE(fs.numberConst(0.0), fs.numberConst(-0.0));
  EXPECT_EQ(fs.numberConst(1.5), fs.numberConst(1.5));
  auto v = fs.stringConst("k");
  auto k = fs.nameConst("k");
  EXPECT_NE(v, k);
  EXPECT_FALSE(fs.consts[v].Key);
  EXPECT_TRUE(fs.consts[k].Key);
  EXPECT_EQ(fs.stringConst("k"), v);
  auto u = fs.stringConst("h\xC3\xA9");
  EXPECT_FALSE(fs.consts[u].IsASCII);
  EXPECT_EQ(fs.consts[u].Units, (std::vector<std::uint16_t>{'h', 0xE9}));
  EXPECT_TRUE(fs.consts[v].IsASCII);
  EXPECT_TRUE(fs.consts[v].Units.empty());
}

TEST(Compiler, LineEntriesOnlyForNewPositions) {
  bareState b;
  auto& fs = b.fs;
  fs.curPos = 0;
  fs.emitA(zolt::bytecode::Op::LoadUndef, 0);
  fs.emitA(zolt::bytecode::Op::LoadUndef, 1);  // same offset: no entry
  fs.curPos = 4;
  fs.emitA(zolt::bytecode::Op::LoadUndef, 0);  // new column: entry
  fs.emitExtra(7);                             // extra words never make entries
  fs.curPos = -1;
  fs.emitA(zolt::bytecode::Op::LoadUndef, 0);  // no position: no entry
  ASSERT_EQ(fs.lines.size(), 2u);
  EXPECT_EQ(fs.lines[0].PC, 0u);
  EXPECT_EQ(fs.lines[1].PC, 2u);
  EXPECT_EQ(fs.lines[1].Col, 5);
}

}  // namespace

namespace {

// Up to 256 captured bindings keep scope order; beyond, parameters come first and the rest by
// descending use count, so the most used bindings get the short slots.
TEST(Compiler, EnvOrderBeyond256Captured) {
  for (int n : {256, 257}) {
    SCOPED_TRACE(n);
    std::string src = "function f(p) { var ";
    for (int i = 0; i < n - 1; i++) src += (i ? ", v" : "v") + std::to_string(i);
    std::string last = "v" + std::to_string(n - 2);
    src += "; return () => p + " + last + " + " + last + " + v0";
    for (int i = 1; i < n - 1; i++) src += " + v" + std::to_string(i);
    src += "; }";
    auto tree = zolt::syntax::ParseScript("t.js", src);
    ASSERT_TRUE(tree) << tree.error().message();
    auto* fn = zolt::syntax::Cast<zolt::syntax::FuncDecl>((*tree)->Body[0])->Func;
    auto order = zc::envOrder(fn, fn->Scope);
    ASSERT_EQ(order.size(), std::size_t(n));
    EXPECT_EQ(order[0]->Name, "p");
    EXPECT_EQ(order[1]->Name, n == 256 ? "v0" : last);
  }
}

}  // namespace

namespace {

// The initialisation check the tests run beside the verifier finds a register read before any
// write, and accepts parameters as written on entry.
TEST(Compiler, InitialisationCheckSeesUnwrittenReads) {
  zolt::bytecode::Function fn;
  fn.Name = "t";
  fn.NumRegs = 2;
  fn.Code = {zolt::bytecode::EncodeABC(zolt::bytecode::Op::Add, 1, 0, 0),
             zolt::bytecode::EncodeABC(zolt::bytecode::Op::Ret, 1, 0, 0)};
  EXPECT_EQ(uninitialisedRead(fn), "t: Add at 0 reads R[0] before any write");
  fn.NumParams = 1;
  EXPECT_EQ(uninitialisedRead(fn), "");
}

}  // namespace

TEST(Compiler, HandlerRangesSkipOuterCloseGaps) {
  bareState b;
  auto& fs = b.fs;
  using zolt::bytecode::HandlerKind;
  auto outer = fs.openGuard();
  fs.code.resize(2);
  auto inner = fs.openGuard();
  fs.closeGaps.push_back({4, 5, 0});   // closes the outer level's iterator: cut out
  fs.closeGaps.push_back({6, 7, 1});   // the inner level's own close: kept
  fs.closeGaps.push_back({9, 10, 0});  // reaches the range's end
  fs.addHandler(inner, 10, 12, HandlerKind::Catch, 3);
  ASSERT_EQ(fs.handlers.size(), 2u);
  EXPECT_EQ(fs.handlers[0].Start, 2u);
  EXPECT_EQ(fs.handlers[0].End, 4u);
  EXPECT_EQ(fs.handlers[1].Start, 5u);
  EXPECT_EQ(fs.handlers[1].End, 9u);
  EXPECT_EQ(fs.handlers[1].Handler, 12u);
  EXPECT_EQ(fs.handlers[1].Reg, 3);
  fs.closeGuard();
  EXPECT_EQ(fs.closeGaps.size(), 3u);
  fs.handlers.clear();
  fs.addHandler(outer, 12, 12, HandlerKind::Finally, 0);
  ASSERT_EQ(fs.handlers.size(), 1u);
  EXPECT_EQ(fs.handlers[0].Start, 0u);
  EXPECT_EQ(fs.handlers[0].End, 12u);
  fs.closeGuard();
  EXPECT_EQ(fs.guards, 0);
  EXPECT_TRUE(fs.closeGaps.empty());
}

// Degenerate shapes of the statements with handlers and of patterns: each compiles and verifies.
TEST(Compiler, EdgeShapesCompileAndVerify) {
  const char* cases[] = {
      "try {} catch (e) { e; }",
      "try {} finally {}",
      "try { throw 1 } catch { } finally { }",
      "function f() { try { return; } finally { try { return 1; } finally { } } }",
      "function f(x) { for (;;) { try { continue; } finally { break; } } }",
      "switch (0) {}",
      "switch (0) { default: }",
      "function f(x) { switch (x) { case 1: let a = 1; default: a; } }",
      "for (const x of []) {}",
      "for (var k in null) {}",
      "a: for (x in {}) for (y of []) continue a;",
      "var {} = {}; var [] = [];",
      "function f([a = 1, [b] = [], {c} = {}] = [], ...{length}) { return a + b + c + length; }",
      "var o = {}; [o.a, ...o.b] = [1, 2];",
      "({a: [b = 1] = []} = {});",
      "try { } catch ([a, {b}]) { a + b; }",
      "for (let [k, v] of new Map) for (const {[k]: w} in v) w;",
  };
  for (const char* src : cases) {
    SCOPED_TRACE(src);
    auto r = compileSource(src, false);
    ASSERT_TRUE(r) << errorText(r.error());
    auto st = verifyAll(**r);
    EXPECT_TRUE(st) << st.error().message();
  }
}

namespace {

// A context's spare scratch state passes between compilations, also on several threads at once,
// without changing what they produce.
TEST(Compiler, ContextCompilesLikeTheFreeEntryPoints) {
  const std::string src =
      "function f(a) { var s = 0; for (var i = 0; i < a.length; i++) s += a[i] * 3; return s; }";
  auto want = compileSource(src, false);
  ASSERT_TRUE(want) << errorText(want.error());
  auto tree = zolt::syntax::ParseScript("t.js", src);
  ASSERT_TRUE(tree);
  zc::Context ctx;
  std::vector<std::string> got(8);
  std::vector<std::thread> threads;
  for (std::size_t t = 0; t < got.size(); t++) {
    threads.emplace_back([&, t] {
      zolt::syntax::RunOnLargeStack(zolt::syntax::kParserStackBytes, [&] {
        for (int i = 0; i < 20; i++) {
          auto r = ctx.CompileScript(**tree);
          if (r) got[t] = listing(**r);
        }
      });
    });
  }
  for (auto& th : threads) th.join();
  for (const auto& g : got) EXPECT_EQ(g, listing(**want));
}

}  // namespace
